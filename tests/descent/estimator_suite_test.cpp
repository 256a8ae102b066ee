// What every estimator of the polynomial must do, stated once and checked
// for each: the uniform descent, and the guided descent under an exact, a
// skewed and a flat look-ahead, and one that counts parallel edges (any
// positive look-ahead keeps the runs unbiased, so a poor one must pass too).
//
//   - without selection (a budget above every depth) every run is exact;
//   - with selection, means lie within 5 standard errors of exact values;
//   - a cancellation flag stops a run, before or between depths;
//   - values far beyond the range of a double come out whole;
//   - a run is the same on one core or all of them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "descent/guided_descent.hpp"
#include "descent/run_request.hpp"
#include "support/sample_moments.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::Moments;
using testing::Polynomial;

constexpr int kNoLimit = 1 << 30;  // a budget that never cuts

using testing::stateOf;

// The runs of one estimator on one input state.
struct Runs {
  std::function<PolynomialRun(int B, int mcore, double x, double y, RunGenerator&, const std::atomic<bool>*)> polynomial;
  std::function<WideFloat(int B, int mcore, double x, double y, RunGenerator&, const std::atomic<bool>*)> truncated;
};

struct Estimator {
  std::string name;
  std::function<Runs(const GraphState& input)> on;
};

// The runs of a plan, through the one entry both descents share: uniform
// selection for a null plan.
Runs runsOf(const GraphState& input, std::shared_ptr<const GuidedPlan> plan) {
  auto request = [](int B, int mcore, double x, double y, bool truncated, const std::atomic<bool>* cancel) {
    return RunRequest{B, mcore, x, y, truncated, !truncated, cancel};
  };
  Runs runs;
  runs.polynomial = [=](int B, int mcore, double x, double y, RunGenerator& random, const std::atomic<bool>* cancel) {
    return polynomialRun(input, plan.get(), request(B, mcore, x, y, false, cancel), random);
  };
  runs.truncated = [=](int B, int mcore, double x, double y, RunGenerator& random, const std::atomic<bool>* cancel) {
    return truncatedRun(input, plan.get(), request(B, mcore, x, y, true, cancel), random);
  };
  return runs;
}

Estimator uniform() {
  return {"uniform", [](const GraphState& input) { return runsOf(input, nullptr); }};
}

// A logGamma makes the look-ahead count each state's parallel edges too,
// and its simple degrees. The suite's graphs are small enough that the
// tables are the cheaper source of resistances; per-state inverses, which
// dense graphs take, are asked for by name.
Estimator guided(const std::string& name, double tauPower, double logAlpha, double logBeta,
                 std::optional<double> logGamma = std::nullopt,
                 ResistanceSource source = ResistanceSource::cheaper) {
  return {"guided " + name, [=](const GraphState& input) {
            GuidanceModel model;
            model.tauPower = tauPower;
            model.logAlpha = logAlpha;
            model.logBeta = logBeta;
            model.parallelTerm = logGamma.has_value();
            model.logGamma = logGamma.value_or(0.0);
            model.degreePower = logGamma ? 1.0 : 0.0;
            model.logX = 0.7;
            model.logY = 1.1;
            return runsOf(input, std::make_shared<const GuidedPlan>(
                                     makeGuidedPlan(input, model, kDefaultMaxTableBytes, source)));
          }};
}

class EveryEstimator : public ::testing::TestWithParam<Estimator> {};

INSTANTIATE_TEST_SUITE_P(Estimators, EveryEstimator,
                         ::testing::Values(uniform(), guided("tau", 1, 0, 0), guided("skewed", 0.5, 0.9, -0.6),
                                           guided("flat", 0, 0, 0), guided("parallel", 0.5, 0.9, -0.6, -0.8),
                                           guided("dense tau", 1, 0, 0, std::nullopt, ResistanceSource::densePerState),
                                           guided("dense parallel", 0.5, 0.9, -0.6, -0.8,
                                                  ResistanceSource::densePerState)),
                         [](const ::testing::TestParamInfo<Estimator>& info) {
                           std::string name;
                           for (const char c : info.param.name) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

struct NamedGraph {
  const char* name;
  EdgeList edges;
};

// Where a descent meets parallel classes and pendant edges, a guided one
// counts contractions that end a branch instead of building them, and hands
// a class's size down a run of deletions through it.
EdgeList parallelEdges(int k) { return EdgeList(static_cast<std::size_t>(k), {0, 1}); }

// Classes of 3, 2 and 4 edges around a triangle, ids in class order.
EdgeList parallelTriangle() {
  return {{0, 1}, {0, 1}, {0, 1}, {1, 2}, {1, 2}, {2, 0}, {2, 0}, {2, 0}, {2, 0}};
}

// Two triangles joined only by a class of three edges: once two of them are
// deleted the third is a bridge.
EdgeList parallelBond() { return {{0, 3}, {0, 3}, {0, 3}, {0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}}; }

// Spokes of 3, 2, 1, 1 and 1 edges from vertex 0, a loop, and a triangle on
// the hub with a doubled side.
EdgeList spokedStar() {
  return {{0, 1}, {0, 1}, {0, 1}, {0, 2}, {2, 0}, {0, 3}, {4, 0}, {0, 5}, {0, 0}, {0, 6}, {6, 7}, {7, 0}, {6, 7}};
}

// K4 with three pendant edges at one vertex and one at each other.
EdgeList pendantK4() {
  EdgeList edges = testing::completeGraph(4);
  for (const auto& pendant : EdgeList{{0, 10}, {0, 11}, {0, 12}, {1, 13}, {2, 14}, {3, 15}}) edges.push_back(pendant);
  return edges;
}

std::map<std::pair<int, int>, double> cellsOf(const CoefficientTable& table) {
  std::map<std::pair<int, int>, double> cells;
  for (const Cell& c : table.cells) cells[{c.bridges, c.loops}] = c.value.toDouble();
  return cells;
}

TEST_P(EveryEstimator, WithoutSelectionEveryRunIsTheTuttePolynomial) {
  //        0 ===== 1  parallel edges, a loop, a bridge: testing::mixedMultigraph
  const std::vector<NamedGraph> graphs = {
      {"triangle", testing::cycleGraph(3)},
      {"K4", testing::completeGraph(4)},
      {"multigraph with loops and parallel edges", testing::mixedMultigraph()},
      {"single bridge", {{0, 1}}},
      {"single loop", {{0, 0}}},
      {"two components", {{0, 1}, {1, 2}, {2, 0}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {5, 5}, {3, 5}}},
      {"theta", testing::thetaGraph(3, 2)},
      {"3x3 grid", testing::gridGraph(3, 3)},
      {"no edges", {}},
      {"eight parallel edges", parallelEdges(8)},
      {"triangle of parallel classes", parallelTriangle()},
      {"bond of parallel edges", parallelBond()},
      {"star with parallel spokes", spokedStar()},
      {"K4 with pendant edges", pendantK4()},
  };
  for (const auto& g : graphs) {
    const Polynomial exact = testing::exactTutte(g.edges);
    std::map<std::pair<int, int>, double> expected;
    for (auto [cell, c] : exact) expected[cell] = static_cast<double>(c);
    const Runs runs = GetParam().on(stateOf(g.edges));
    for (int mcore : {0, 1}) {
      const std::string tag = std::string(g.name) + " mcore " + std::to_string(mcore);
      RunGenerator random(3, 1, 0);
      const PolynomialRun run = runs.polynomial(kNoLimit, mcore, 2, 3, random, nullptr);
      EXPECT_EQ(run.table.edgeCount, static_cast<int>(g.edges.size())) << tag;
      EXPECT_EQ(cellsOf(run.table), expected) << tag;
      ASSERT_TRUE(run.pointValue.has_value()) << tag;
      EXPECT_DOUBLE_EQ(run.pointValue->toDouble(), static_cast<double>(testing::evaluate(exact, 2, 3))) << tag;
      for (auto [x, y] : {std::pair{0.5, 3.0}, {5.0, 1.5}, {-0.5, 2.0}}) {
        const PolynomialRun real = runs.polynomial(kNoLimit, mcore, x, y, random, nullptr);
        EXPECT_NEAR(real.pointValue->toDouble(), static_cast<double>(testing::evaluate(exact, x, y)),
                    1e-12 * std::fabs(static_cast<double>(testing::evaluate(exact, x, y))))
            << tag << " (" << x << "," << y << ")";
      }
      for (auto [x, y] : {std::pair{0.0, 1.0}, {1, 0}, {0, 2}, {2, 0}, {0, 0}, {0, -2}, {0, 2.5}, {0.25, 0}}) {
        EXPECT_DOUBLE_EQ(runs.truncated(kNoLimit, mcore, x, y, random, nullptr).toDouble(),
                         static_cast<double>(testing::evaluate(exact, x, y)))
            << tag << " (" << x << "," << y << ")";
      }
    }
  }
}

TEST_P(EveryEstimator, MeansLieWithinFiveStandardErrorsOfTheExactValues) {
#ifdef BRELOX_SANITIZED
  GTEST_SKIP() << "statistical test: release builds only";
#endif
  const std::vector<NamedGraph> graphs = {
      {"K4", testing::completeGraph(4)},
      {"K5", testing::completeGraph(5)},
      {"3x3 grid", testing::gridGraph(3, 3)},
      {"multigraph", testing::mixedMultigraph()},
      {"triangle of parallel classes", parallelTriangle()},
      {"star with parallel spokes", spokedStar()},
  };
  const int runs = 2000;
  // Every configuration draws from streams of its own, as an experiment does.
  std::uint64_t experiment = 0;
  for (const auto& g : graphs) {
    const Polynomial exact = testing::exactTutte(g.edges);
    const Runs estimator = GetParam().on(stateOf(g.edges));
    const int m = static_cast<int>(g.edges.size());
    for (int B : {1, 2, 3}) {
      const std::string tag = std::string(g.name) + " B=" + std::to_string(B);
      std::vector<Moments> cells((m + 1) * (m + 1));
      Moments point;
      ++experiment;
      for (int r = 0; r < runs; ++r) {
        RunGenerator random(424242, experiment, static_cast<std::uint64_t>(r));
        const PolynomialRun run = estimator.polynomial(B, 0, 2, 3, random, nullptr);
        std::vector<double> dense((m + 1) * (m + 1), 0.0);
        for (const Cell& c : run.table.cells) dense[c.bridges * (m + 1) + c.loops] = c.value.toDouble();
        for (std::size_t k = 0; k < dense.size(); ++k) cells[k].add(dense[k]);
        point.add(run.pointValue->toDouble());
      }
      for (int i = 0; i <= m; ++i) {
        for (int j = 0; j <= m; ++j) {
          // A cell that a poor guide reaches in a handful of runs has no
          // measurable standard error; it is checked where it is reached.
          if (cells[i * (m + 1) + j].hits < 50) continue;
          const auto it = exact.find({i, j});
          cells[i * (m + 1) + j].expectNear(it == exact.end() ? 0 : it->second, runs,
                                            tag + " cell (" + std::to_string(i) + "," + std::to_string(j) + ")");
        }
      }
      point.expectNear(testing::evaluate(exact, 2, 3), runs, tag + " point (2,3)");
      for (auto [x, y] : {std::pair{0.5, 3.0}, {5.0, 1.5}, {-0.5, 2.0}}) {
        Moments real;
        ++experiment;
        for (int r = 0; r < runs; ++r) {
          RunGenerator random(424242, experiment, static_cast<std::uint64_t>(r));
          real.add(estimator.polynomial(B, 0, x, y, random, nullptr).pointValue->toDouble());
        }
        real.expectNear(testing::evaluate(exact, x, y), runs,
                        tag + " point (" + std::to_string(x) + "," + std::to_string(y) + ")");
      }
      for (auto [x, y] : {std::pair{0.0, 1.0}, {1, 0}, {0, 2}, {2, 0}, {0, -1}, {0, 2.5}, {0.5, 0}}) {
        Moments truncated;
        ++experiment;
        for (int r = 0; r < runs; ++r) {
          RunGenerator random(424242, experiment, static_cast<std::uint64_t>(r));
          truncated.add(estimator.truncated(B, 0, x, y, random, nullptr).toDouble());
        }
        truncated.expectNear(testing::evaluate(exact, x, y), runs,
                             tag + " truncated (" + std::to_string(x) + "," + std::to_string(y) + ")");
      }
    }
  }
}

TEST_P(EveryEstimator, ACancellationFlagStopsTheRun) {
  const std::atomic<bool> set{true};
  const std::atomic<bool> clear{false};
  const Runs triangle = GetParam().on(stateOf(testing::cycleGraph(3)));
  RunGenerator random(1, 1, 0);
  for (int mcore : {0, 1}) {
    EXPECT_THROW(triangle.polynomial(10, mcore, 1, 1, random, &set), Cancelled);
    EXPECT_THROW(triangle.truncated(10, mcore, 0, 1, random, &set), Cancelled);
    EXPECT_EQ(triangle.polynomial(10, mcore, 1, 1, random, &clear).pointValue->toDouble(), 3.0);
    EXPECT_EQ(triangle.truncated(10, mcore, 0, 1, random, &clear).toDouble(), 1.0);
  }
  // A graph without ordinary edges has no depth to stop between.
  EXPECT_EQ(GetParam().on(stateOf({{0, 1}})).polynomial(10, 0, 2, 3, random, &set).pointValue->toDouble(), 2.0);
  // A flag set from another thread while a long run goes on stops it
  // between two depths.
  const Runs grid = GetParam().on(stateOf(testing::gridGraph(20, 20)));
  for (int mcore : {0, 1}) {
    std::atomic<bool> cancel{false};
    std::thread canceller([&cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      cancel = true;
    });
    EXPECT_THROW(grid.truncated(100000, mcore, 0, 1, random, &cancel), Cancelled) << "mcore " << mcore;
    canceller.join();
  }
}

TEST_P(EveryEstimator, ValuesBeyondTheRangeOfADoubleComeOutWhole) {
  // T(C_n; x, y) = x^(n-1) + ... + x + y: at (2, 1) it is 2^1100 - 1, whose
  // nearest value with a double's mantissa is 2^1100. Each depth holds one
  // cycle and one leaf, so a budget of 2 keeps everything.
  const int n = 1100;
  const Runs cycle = GetParam().on(stateOf(testing::cycleGraph(n)));
  RunGenerator random(5, 1, 0);
  const PolynomialRun run = cycle.polynomial(2, 0, 2, 1, random, nullptr);
  EXPECT_NEAR(run.pointValue->log10Abs(), n * std::log10(2.0), 1e-12);
  EXPECT_EQ(run.table.cells.size(), static_cast<std::size_t>(n));
  // T(C_n; -2, 1) = ((-2)^n - 1) / (-3) + 1: negative and huge for even n.
  const WideFloat negative = cycle.polynomial(2, 0, -2, 1, random, nullptr).pointValue.value();
  EXPECT_LT(negative, WideFloat(0.0));
  EXPECT_NEAR(negative.log10Abs(), n * std::log10(2.0) - std::log10(3.0), 1e-12);
}

TEST_P(EveryEstimator, ARunIsTheSameOnOneCoreOrAll) {
  const Runs grid = GetParam().on(stateOf(testing::gridGraph(8, 8)));
  for (const int B : {30, 200}) {
    RunGenerator first(2024, 1, 0), second(2024, 1, 0);
    const PolynomialRun serial = grid.polynomial(B, 0, 2, 1, first, nullptr);
    const PolynomialRun parallel = grid.polynomial(B, 1, 2, 1, second, nullptr);
    EXPECT_EQ(cellsOf(serial.table), cellsOf(parallel.table)) << "B=" << B;
    EXPECT_EQ(serial.pointValue->mantissa(), parallel.pointValue->mantissa()) << "B=" << B;
    EXPECT_EQ(serial.pointValue->exponent(), parallel.pointValue->exponent()) << "B=" << B;
    RunGenerator third(7, 1, 0), fourth(7, 1, 0);
    EXPECT_EQ(grid.truncated(B, 0, 0, 2, third, nullptr).toDouble(), grid.truncated(B, 1, 0, 2, fourth, nullptr).toDouble())
        << "B=" << B;
  }
}

// Both descents count their work in one form: children built, and for the
// guided descent the states it expanded, two children each.
TEST(RunCost, BothDescentsCountTheChildrenTheyBuild) {
  const GraphState grid = stateOf(testing::gridGraph(4, 4));
  RunRequest request;
  request.B = 5;
  request.x = 2;
  request.y = 1;
  request.pointWanted = true;
  RunGenerator first(1, 1, 0), second(1, 1, 0);
  RunCost uniformCost;
  polynomialRun(grid, nullptr, request, first, &uniformCost);
  EXPECT_GT(uniformCost.childrenBuilt, 0);
  GuidanceModel model;
  const GuidedPlan plan = makeGuidedPlan(grid, model);
  RunCost guidedCost;
  std::vector<ExpansionRecord> record;
  polynomialRun(grid, &plan, request, second, &guidedCost, &record);
  EXPECT_GT(guidedCost.statesExpanded, 0);
  EXPECT_EQ(guidedCost.childrenBuilt, 2 * guidedCost.statesExpanded);
  EXPECT_EQ(static_cast<std::int64_t>(record.size()), guidedCost.statesExpanded);
}

}  // namespace
}  // namespace brelox
