#include "graph/weighted_graph.hpp"
#include "sweep/sampled_sweep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "descent/cancellation.hpp"
#include "graph/frontier_order.hpp"
#include "support/sample_moments.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

SweepRun runAt(int B, double x, double y, double gamma = 1.0) {
  SweepRun run;
  run.B = B;
  run.x = x;
  run.y = y;
  run.score.gamma = gamma;
  return run;
}

// The oracle: T_w summed over every subset of edges, kept as a table of
// sum over A of (weights of A) by (components(A) - components(H), nullity)
// so that one pass over the subsets serves every point.
class SubsetExpansion {
 public:
  SubsetExpansion(const WeightedGraph& g, bool magnitudes) : g_(g), magnitudes_(magnitudes) {
    parent_.resize(static_cast<std::size_t>(g.vertexCount));
    size_.assign(parent_.size(), 1);
    for (std::size_t v = 0; v < parent_.size(); ++v) parent_[v] = static_cast<int>(v);
    components_ = g.vertexCount;
    for (const WeightedEdge& e : g.edges) join(e.u, e.v);
    wholeComponents_ = components_;
    history_.clear();
    for (std::size_t v = 0; v < parent_.size(); ++v) parent_[v] = static_cast<int>(v);
    size_.assign(parent_.size(), 1);
    components_ = g.vertexCount;
    table_.assign(g.edges.size() + 1, std::vector<double>(g.edges.size() + 1, 0.0));
    enumerate(0, 1.0, 0);
  }
  double at(double x, double y) const {
    double u = x - 1, w = y - 1;
    if (magnitudes_) u = std::fabs(u), w = std::fabs(w);
    double sum = 0;
    for (std::size_t i = 0; i < table_.size(); ++i)
      for (std::size_t j = 0; j < table_[i].size(); ++j)
        if (table_[i][j] != 0) sum += table_[i][j] * std::pow(u, static_cast<double>(i)) * std::pow(w, static_cast<double>(j));
    return sum;
  }

 private:
  int find(int a) const {
    while (parent_[static_cast<std::size_t>(a)] != a) a = parent_[static_cast<std::size_t>(a)];
    return a;
  }
  void join(int a, int b) {
    a = find(a), b = find(b);
    if (a == b) {
      history_.push_back(-1);
      return;
    }
    if (size_[static_cast<std::size_t>(a)] < size_[static_cast<std::size_t>(b)]) std::swap(a, b);
    parent_[static_cast<std::size_t>(b)] = a;
    size_[static_cast<std::size_t>(a)] += size_[static_cast<std::size_t>(b)];
    --components_;
    history_.push_back(b);
  }
  void undo() {
    const int b = history_.back();
    history_.pop_back();
    if (b < 0) return;
    const int a = parent_[static_cast<std::size_t>(b)];
    size_[static_cast<std::size_t>(a)] -= size_[static_cast<std::size_t>(b)];
    parent_[static_cast<std::size_t>(b)] = b;
    ++components_;
  }
  void enumerate(std::size_t k, double product, int taken) {
    if (k == g_.edges.size()) {
      const int nullity = taken - (g_.vertexCount - components_);
      table_[static_cast<std::size_t>(components_ - wholeComponents_)][static_cast<std::size_t>(nullity)] += product;
      return;
    }
    const WeightedEdge& e = g_.edges[k];
    const double absent = magnitudes_ ? std::fabs(e.absent) : e.absent;
    const double present = magnitudes_ ? std::fabs(e.present) : e.present;
    if (absent != 0) enumerate(k + 1, product * absent, taken);
    if (present != 0) {
      join(e.u, e.v);
      enumerate(k + 1, product * present, taken + 1);
      undo();
    }
  }

  const WeightedGraph& g_;
  bool magnitudes_;
  std::vector<int> parent_, size_, history_;
  int components_ = 0, wholeComponents_ = 0;
  std::vector<std::vector<double>> table_;
};

// Parallel pairs, a loop on a vertex with other edges, a loop on a vertex
// of no other edge, a pendant edge and a second component.
WeightedGraph multigraph() {
  return unweighted({{0, 1}, {0, 1}, {1, 2}, {2, 0}, {2, 2}, {2, 3}, {3, 3}, {3, 4}, {4, 1},
                       {4, 1}, {5, 6}, {6, 7}, {7, 5}, {8, 8}, {4, 9}}, 0);
}

// A 3 x 3 grid with a parallel edge, a loop and a pendant edge, listed out
// of order (so the sweep's order is not the input's and every weight must
// follow its edge), with weights of both signs, one edge that is never left
// out (absent 0) and one never taken (present 0).
WeightedGraph weightedGraph() {
  WeightedGraph g;
  g.vertexCount = 10;
  g.edges = {{4, 5, 0.5, 1.5},  {0, 1, 1.0, 1.0},   {7, 8, -0.7, 1.2}, {2, 5, 1.3, -0.4}, {3, 6, 2.0, 0.25},
             {1, 4, 0.8, 0.9},  {4, 5, 1.1, -1.3},  {0, 3, 0.0, 1.4},  {5, 8, 0.6, 0.0},  {1, 2, -1.5, 0.7},
             {6, 7, 0.9, 2.1},  {3, 4, 1.2, -0.8},  {6, 6, 0.75, 1.6}, {8, 9, 1.25, 0.5}, {4, 7, -0.6, -1.1}};
  return g;
}

struct Fixture {
  std::string name;
  WeightedGraph graph;
};

const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> all = {{"K5", unweighted(testing::completeGraph(5), 0)},
#ifdef BRELOX_SANITIZED
                                           // 2^24 subsets are minutes under the sanitizers.
                                           {"grid3x4", unweighted(testing::gridGraph(3, 4), 0)},
#else
                                           {"grid4x4", unweighted(testing::gridGraph(4, 4), 0)},
#endif
                                           {"multigraph", multigraph()},
                                           {"weighted", weightedGraph()}};
  return all;
}

// The oracle's table for each fixture, made once.
const SubsetExpansion& oracle(std::size_t fixture) {
  static std::vector<std::unique_ptr<SubsetExpansion>> made(fixtures().size());
  if (!made[fixture]) made[fixture] = std::make_unique<SubsetExpansion>(fixtures()[fixture].graph, false);
  return *made[fixture];
}

// x = 1 (closures worth 0), y = 1 (cycles worth 0), and signed points.
const std::vector<std::pair<double, double>> kPoints = {{1, 1},  {2, 1},    {1, 2},    {3, 2},
                                                         {2, 3},  {-1, 0.5}, {0.5, -2}, {-0.5, -1}};

std::string where(const Fixture& f, double x, double y) {
  return f.name + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

TEST(SampledSweep, WeightedFixtureIsReorderedBySweep) {
  // Otherwise the matching of weights to reordered edges goes untested.
  EdgeList pairs;
  for (const WeightedEdge& e : weightedGraph().edges) pairs.emplace_back(e.u, e.v);
  EXPECT_NE(frontierOrder(pairs), pairs);
}

TEST(SampledSweep, ExactSweepMatchesTheSubsetSum) {
  for (std::size_t f = 0; f < fixtures().size(); ++f) {
    const SampledSweep sweep(fixtures()[f].graph);
    for (const auto& [x, y] : kPoints) {
      const double exact = oracle(f).at(x, y);
      const std::optional<WideFloat> value = exactSweep(sweep, x, y, 1 << 20);
      ASSERT_TRUE(value.has_value()) << where(fixtures()[f], x, y);
      EXPECT_NEAR(value->toDouble(), exact, 1e-9 * std::max(1.0, std::fabs(exact))) << where(fixtures()[f], x, y);
    }
  }
}

TEST(SampledSweep, RunWithRoomForEveryStateIsTheExactSweep) {
  for (std::size_t f = 0; f < fixtures().size(); ++f) {
    const SampledSweep sweep(fixtures()[f].graph);
    for (const auto& [x, y] : kPoints) {
      RunGenerator random(5, 0, 0);
      const SweepRun run = runAt(1000, x, y, 0.6);
      const SweepOutcome outcome = sampledRun(sweep, run, random);
      EXPECT_TRUE(outcome.exact) << where(fixtures()[f], x, y);
      EXPECT_EQ(outcome.value, *exactSweep(sweep, x, y, 1 << 20)) << where(fixtures()[f], x, y);
      // The largest step is what the exact sweep needs room for, no less.
      const auto largest = static_cast<std::size_t>(outcome.largestPopulation);
      EXPECT_TRUE(exactSweep(sweep, x, y, largest).has_value()) << where(fixtures()[f], x, y);
      EXPECT_FALSE(exactSweep(sweep, x, y, largest - 1).has_value()) << where(fixtures()[f], x, y);
      // One state fewer than the largest step: the run has to choose.
      RunGenerator again(5, 0, 0);
      const SweepRun tight = runAt(static_cast<int>(largest) - 1, x, y);
      EXPECT_FALSE(sampledRun(sweep, tight, again).exact) << where(fixtures()[f], x, y);
    }
  }
}

TEST(SampledSweep, RunsAreUnbiasedAtSmallB) {
#ifdef BRELOX_SANITIZED
  constexpr int kRuns = 200;
#else
  constexpr int kRuns = 3000;
#endif
  struct Setting {
    int B;
    double gamma;
  };
  for (const Setting& s : {Setting{2, 1.0}, Setting{5, 0.6}, Setting{2, 1.7}}) {
    for (std::size_t f = 0; f < fixtures().size(); ++f) {
      const SampledSweep sweep(fixtures()[f].graph);
      for (const auto& [x, y] : kPoints) {
        const SweepRun run = runAt(s.B, x, y, s.gamma);
        testing::Moments moments;
        int exactRuns = 0;
        for (int r = 0; r < kRuns; ++r) {
          RunGenerator random(11, 1, static_cast<std::uint64_t>(r));
          const SweepOutcome outcome = sampledRun(sweep, run, random);
          moments.add(outcome.value.toDouble());
          exactRuns += outcome.exact ? 1 : 0;
        }
        // A run is exact exactly when no step of the whole sweep had more
        // than B children (the multigraph's frontier is narrow enough at
        // B = 5): then every run is, else none.
        RunGenerator unused(0, 0, 0);
        const bool fits = sampledRun(sweep, runAt(1 << 20, x, y), unused).largestPopulation <= s.B;
        EXPECT_EQ(exactRuns, fits ? kRuns : 0) << where(fixtures()[f], x, y);
        moments.expectNear(oracle(f).at(x, y), kRuns,
                           where(fixtures()[f], x, y) + " B " + std::to_string(s.B) + " gamma " + std::to_string(s.gamma));
      }
    }
  }
}

TEST(SampledSweep, SameSeedSameValueBitForBit) {
  const SampledSweep sweep(unweighted(testing::gridGraph(4, 4), 0));
  const SweepRun run = runAt(3, 0.5, -2, 0.7);
  for (std::uint64_t r = 0; r < 20; ++r) {
    RunGenerator first(3, 0, r), second(3, 0, r);
    const SweepOutcome a = sampledRun(sweep, run, first);
    const SweepOutcome b = sampledRun(sweep, run, second);
    EXPECT_EQ(a.value.mantissa(), b.value.mantissa());
    EXPECT_EQ(a.value.exponent(), b.value.exponent());
    EXPECT_EQ(a.largestPopulation, b.largestPopulation);
  }
  // And the runs do choose: the streams make a difference.
  RunGenerator one(3, 0, 0), other(3, 0, 1);
  EXPECT_NE(sampledRun(sweep, run, one).value, sampledRun(sweep, run, other).value);
}

TEST(SampledSweep, ThreadsShareOnePlan) {
  const SampledSweep sweep(unweighted(testing::gridGraph(5, 5), 0));
  const SweepRun run = runAt(4, 3, 2, 1.4);
  constexpr int kThreads = 4, kRunsEach = 8;
  std::vector<WideFloat> alone(kThreads * kRunsEach), shared(kThreads * kRunsEach);
  for (int r = 0; r < kThreads * kRunsEach; ++r) {
    RunGenerator random(6, 0, static_cast<std::uint64_t>(r));
    alone[static_cast<std::size_t>(r)] = sampledRun(sweep, run, random).value;
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kRunsEach; ++k) {
        const int r = k * kThreads + t;
        RunGenerator random(6, 0, static_cast<std::uint64_t>(r));
        shared[static_cast<std::size_t>(r)] = sampledRun(sweep, run, random).value;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(shared, alone);
}

TEST(SampledSweep, AbsoluteRunsAddTheTermsMagnitudes) {
  const std::size_t weighted = 3;
  const SubsetExpansion magnitudes(fixtures()[weighted].graph, true);
  const SampledSweep sweep(fixtures()[weighted].graph);
  for (const auto& [x, y] : kPoints) {
    SweepRun run = runAt(1000, x, y);
    run.absolute = true;
    RunGenerator random(2, 0, 0);
    const SweepOutcome whole = sampledRun(sweep, run, random);
    ASSERT_TRUE(whole.exact);
    const double mass = magnitudes.at(x, y);
    EXPECT_NEAR(whole.value.toDouble(), mass, 1e-9 * mass) << x << ", " << y;
    EXPECT_GE(mass * (1 + 1e-12), std::fabs(oracle(weighted).at(x, y))) << x << ", " << y;
  }
  // Sampled, the mass is estimated without bias too.
#ifdef BRELOX_SANITIZED
  constexpr int kRuns = 600;
#else
  constexpr int kRuns = 3000;
#endif
  SweepRun run = runAt(2, -0.5, -1);
  run.absolute = true;
  testing::Moments moments;
  for (int r = 0; r < kRuns; ++r) {
    RunGenerator random(4, 1, static_cast<std::uint64_t>(r));
    const WideFloat value = sampledRun(sweep, run, random).value;
    EXPECT_GE(value.mantissa(), 0.0);
    moments.add(value.toDouble());
  }
  moments.expectNear(magnitudes.at(-0.5, -1), kRuns, "absolute weighted at (-0.5, -1)");
}

TEST(SampledSweep, CancelledRunThrowsAndProgressReachesTheLastStep) {
  const SampledSweep sweep(unweighted(testing::gridGraph(6, 6), 0));
  std::atomic<bool> cancel{true};
  std::atomic<std::int64_t> done{-1};
  SweepRun run = runAt(10, 2, 1);
  run.cancel = &cancel;
  run.stepsDone = &done;
  RunGenerator random(1, 0, 0);
  EXPECT_THROW(sampledRun(sweep, run, random), Cancelled);
  cancel = false;
  sampledRun(sweep, run, random);
  EXPECT_EQ(done.load(), static_cast<std::int64_t>(sweep.steps()));
}

TEST(SampledSweep, SmallGraphsAndBadInput) {
  // No edge at all: the empty product.
  const SampledSweep none(WeightedGraph{3, {}});
  EXPECT_EQ(none.steps(), 0u);
  RunGenerator random(1, 0, 0);
  const SweepOutcome empty = sampledRun(none, runAt(1, 2, 3), random);
  EXPECT_EQ(empty.value, WideFloat(1.0));
  EXPECT_TRUE(empty.exact);
  // A weighted loop alone: absent + w present.
  const SampledSweep loop(WeightedGraph{1, {{0, 0, 0.5, 2.0}}});
  EXPECT_EQ(sampledRun(loop, runAt(1, 7, 3), random).value, WideFloat(4.5));
  EXPECT_EQ(*exactSweep(loop, 7, -1, 1), WideFloat(-3.5));
  // A cycle at x = 1 and y = 1 on every state: the point where closing a
  // block and closing a cycle are both worth nothing, T(C_4; 1, 1) = 4.
  const SampledSweep cycle(unweighted(testing::cycleGraph(4), 0));
  EXPECT_EQ(*exactSweep(cycle, 1, 1, 100), WideFloat(4.0));
  EXPECT_THROW(SampledSweep(WeightedGraph{2, {{0, 2, 1, 1}}}), std::invalid_argument);
  EXPECT_THROW(SampledSweep(WeightedGraph{2, {{-1, 1, 1, 1}}}), std::invalid_argument);
  EXPECT_THROW(sampledRun(cycle, runAt(0, 2, 1), random), std::invalid_argument);
  EXPECT_THROW(sampledRun(cycle, runAt(2, 2, 1, 0.0), random), std::invalid_argument);
}

// A spider of 260 legs of two edges, listed level by level, and one edge
// between two feet: every order of it that the sweep may take holds about
// one vertex per leg, past what a byte labels. It is a 5-cycle with trees
// hanging off it, so T = x^516 (x^4 + x^3 + x^2 + x + y).
TEST(SampledSweep, WideFrontierTakesWiderLabels) {
  constexpr int kLegs = 260;
  EdgeList edges;
  for (int leg = 0; leg < kLegs; ++leg) edges.emplace_back(0, 1 + leg);
  for (int leg = 0; leg < kLegs; ++leg) edges.emplace_back(1 + leg, 1 + kLegs + leg);
  edges.emplace_back(1 + kLegs, 2 + kLegs);
  const SampledSweep sweep(unweighted(edges, 0));
  ASSERT_GE(sweep.width(), 255);
  EXPECT_EQ(sweep.labelBytes(), 2u);
  EXPECT_EQ(sweep.stateBytes(), 2u * static_cast<std::size_t>(sweep.width()) + sizeof(WideFloat));
  // gamma = x - 1: a tree's future is u^(blocks) up to a constant.
  const double x = 1.5, y = 2;
  const double log10Exact = (2 * kLegs + 1 - 5) * std::log10(x) + std::log10(x * x * x * x + x * x * x + x * x + x + y);
#ifdef BRELOX_SANITIZED
  constexpr int kRuns = 20;
#else
  constexpr int kRuns = 300;
#endif
  testing::Moments moments;
  for (int r = 0; r < kRuns; ++r) {
    RunGenerator random(8, 1, static_cast<std::uint64_t>(r));
    const WideFloat value = sampledRun(sweep, runAt(4, x, y, 0.5), random).value;
    ASSERT_GT(value.mantissa(), 0.0);
    moments.add(std::pow(10.0L, static_cast<long double>(value.log10Abs() - log10Exact)));
  }
  moments.expectNear(1.0, kRuns, "spider, relative to its exact value");
}

// A tree's states are worth u^(blocks) ahead, up to a constant: the pilot
// should lean below 1 where u < 1 and above 1 where u > 1. The spider of
// the wide-frontier case, 60 legs.
TEST(SampledSweep, PilotLeansTheWayTheFutureDoes) {
  constexpr int kLegs = 60;
  EdgeList edges;
  for (int leg = 0; leg < kLegs; ++leg) edges.emplace_back(0, 1 + leg);
  for (int leg = 0; leg < kLegs; ++leg) edges.emplace_back(1 + leg, 1 + kLegs + leg);
  edges.emplace_back(1 + kLegs, 2 + kLegs);
  const SampledSweep sweep(unweighted(edges, 0));
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    EXPECT_LT(pilotScore(sweep, 1.5, 2, 40, seed, 60.0).gamma, 1.0) << seed;
    EXPECT_GT(pilotScore(sweep, 3, 1, 40, seed, 60.0).gamma, 1.0) << seed;
  }
  EXPECT_EQ(pilotScore(sweep, 1.5, 2, 40, 3, 60.0).gamma, pilotScore(sweep, 1.5, 2, 40, 3, 60.0).gamma);
  // No time at all: the neutral score.
  EXPECT_EQ(pilotScore(sweep, 3, 1, 40, 1, 0.0).gamma, 1.0);
}

}  // namespace
}  // namespace brelox
