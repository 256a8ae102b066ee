#include "estimator/guided.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "estimator/guidance.hpp"
#include "support/exact_tutte.hpp"
#include "support/sample_moments.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::distinctVertices;
using testing::Moments;
using testing::Polynomial;

constexpr int kNoLimit = 1 << 30;

GraphState stateOf(const EdgeList& edges) { return buildGraphState(distinctVertices(edges), edges); }

GuidanceModel modelOf(double tauPower, double logAlpha, double logBeta, double logX = 0.7, double logY = 1.1) {
  GuidanceModel m;
  m.tauPower = tauPower;
  m.logAlpha = logAlpha;
  m.logBeta = logBeta;
  m.logX = logX;
  m.logY = logY;
  return m;
}

// log of tau, exactly counted (matrix-tree theorem).
long double logSpanningTrees(const EdgeList& edges) {
  return std::log(testing::spanningTrees(edges).convert_to<long double>());
}

TEST(SelectProportional, KeepsEverythingWithoutDrawingWhenTheBudgetSuffices) {
  RunGenerator random(1, 1, 1);
  RunGenerator untouched(1, 1, 1);
  std::vector<std::pair<std::size_t, double>> kept;
  // Keys are logarithms of sizes, so a negative key is an ordinary small weight. Three places for
  // three candidates keep each with probability 1.
  selectProportional({0.0, -3.0, 2.0}, 3, random, kept);
  EXPECT_EQ(kept, (std::vector<std::pair<std::size_t, double>>{{0, 1.0}, {1, 1.0}, {2, 1.0}}));
  // Generators with equal keys give equal streams, so equal next values show that the selection
  // consumed no draw.
  EXPECT_EQ(random.next(), untouched.next());
}

TEST(SelectProportional, InclusionFrequenciesFollowTheCappedProportions) {
  // Sizes 8, 1, 1, 1, 1 with B = 3: the first is capped at 1, the other two
  // places are shared equally by the four (1/2 each).
  const std::vector<double> keys = {std::log(8.0), 0.0, 0.0, 0.0, 0.0};
  // Uncapped, the first would get 3 * 8 / 12 = 2, hence the cap at 1.
  const std::vector<double> expected = {1.0, 0.5, 0.5, 0.5, 0.5};
  std::vector<int> counts(keys.size(), 0);
  const int draws = 20000;
  for (int d = 0; d < draws; ++d) {
    RunGenerator random(7, 0, static_cast<std::uint64_t>(d));
    std::vector<std::pair<std::size_t, double>> kept;
    selectProportional(keys, 3, random, kept);
    ASSERT_EQ(kept.size(), 3u);
    for (auto [i, p] : kept) {
      ++counts[i];
      // The reported probability must be exact in each draw; the frequencies are checked below.
      EXPECT_DOUBLE_EQ(p, expected[i]);
    }
  }
  // At p = 0.5 the standard deviation is sqrt(0.25 / 20000) = 0.0035, so 0.02 allows more than
  // five of them.
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_NEAR(counts[i] / double(draws), expected[i], 0.02) << "candidate " << i;
}

struct NamedGraph {
  const char* name;
  EdgeList edges;
};

std::vector<NamedGraph> smallGraphs() {
  return {
      {"K4", testing::completeGraph(4)},
      {"multigraph with loops and parallel edges", testing::mixedMultigraph()},
      {"two components", {{0, 1}, {1, 2}, {2, 0}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {5, 5}, {3, 5}}},
      {"3x3 grid", testing::gridGraph(3, 3)},
  };
}

TEST(GuidedExact, WithoutSelectionEveryRunIsTheTuttePolynomial) {
  std::vector<NamedGraph> graphs = smallGraphs();
  graphs.push_back({"no edges", {}});
  graphs.push_back({"single loop", {{0, 0}}});
  graphs.push_back({"single bridge", {{0, 1}}});
  for (const auto& g : graphs) {
    const Polynomial exact = testing::exactTutte(g.edges);
    const GraphState state = stateOf(g.edges);
    const GuidedPlan plan = makeGuidedPlan(state, modelOf(0.5, 0.2, -0.1));
    RunGenerator random(3, 1, 0);
    const PolynomialRun run = estimateGuidedPolynomial(state, plan, kNoLimit, 0, 2, 3, true, random);
    std::map<std::pair<int, int>, double> cells;
    for (const Cell& c : run.table.cells) cells[{c.bridges, c.loops}] = c.value.toDouble();
    std::map<std::pair<int, int>, double> expected;
    for (auto [cell, c] : exact) expected[cell] = static_cast<double>(c);
    EXPECT_EQ(cells, expected) << g.name;
    EXPECT_DOUBLE_EQ(run.pointValue->toDouble(), static_cast<double>(testing::evaluate(exact, 2, 3))) << g.name;
    for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {0, 2}, {2, 0}, {0, 0}}) {
      const double v = estimateGuidedTruncated(state, plan, kNoLimit, 0, x, y, random).toDouble();
      EXPECT_DOUBLE_EQ(v, static_cast<double>(testing::evaluate(exact, x, y))) << g.name << " (" << x << "," << y << ")";
    }
  }
}


TEST(GuidedUnbiased, MeansLieWithinFiveStandardErrorsOfTheExactValues) {
#ifdef BRELOX_SANITIZED
  GTEST_SKIP() << "statistical test: release builds only";
#endif
  // Exact guides, a poor one, and none: unbiased whatever h is.
  const std::vector<std::pair<const char*, GuidanceModel>> models = {
      {"tau", modelOf(1, 0, 0)}, {"skewed", modelOf(0.5, 0.9, -0.6)}, {"flat", modelOf(0, 0, 0)}};
  const int runs = 2000;
  for (const auto& g : smallGraphs()) {
    const Polynomial exact = testing::exactTutte(g.edges);
    const GraphState state = stateOf(g.edges);
    const int m = static_cast<int>(g.edges.size());
    for (const auto& [modelName, model] : models) {
      const GuidedPlan plan = makeGuidedPlan(state, model);
      for (int B : {1, 2, 3}) {
        for (int mcore : {0, 1}) {
          const std::string tag = std::string(g.name) + " " + modelName + " B=" + std::to_string(B) +
                                  " mcore=" + std::to_string(mcore);
          std::vector<Moments> cells((m + 1) * (m + 1));
          Moments point;
          for (int r = 0; r < runs; ++r) {
            RunGenerator random(11, static_cast<std::uint64_t>(B), static_cast<std::uint64_t>(r));
            const PolynomialRun run = estimateGuidedPolynomial(state, plan, B, mcore, 2, 3, true, random);
            std::vector<double> dense((m + 1) * (m + 1), 0.0);
            for (const Cell& c : run.table.cells) dense[c.bridges * (m + 1) + c.loops] = c.value.toDouble();
            for (std::size_t k = 0; k < dense.size(); ++k) cells[k].add(dense[k]);
            point.add(run.pointValue->toDouble());
          }
          for (int i = 0; i <= m; ++i)
            for (int j = 0; j <= m; ++j) {
              // A cell that poor guides reach in a handful of runs has no
              // measurable standard error; it is checked where it is reached.
              if (cells[i * (m + 1) + j].hits < 50) continue;
              const auto it = exact.find({i, j});
              cells[i * (m + 1) + j].expectNear(it == exact.end() ? 0 : it->second, runs,
                                                tag + " cell (" + std::to_string(i) + "," + std::to_string(j) + ")");
            }
          point.expectNear(testing::evaluate(exact, 2, 3), runs, tag + " point (2,3)");
          for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {0, 2}, {2, 0}}) {
            Moments truncated;
            for (int r = 0; r < runs; ++r) {
              RunGenerator random(13, static_cast<std::uint64_t>(x * 10 + y), static_cast<std::uint64_t>(r));
              truncated.add(estimateGuidedTruncated(state, plan, B, mcore, x, y, random).toDouble());
            }
            truncated.expectNear(testing::evaluate(exact, x, y), runs,
                                 tag + " truncated (" + std::to_string(x) + "," + std::to_string(y) + ")");
          }
        }
      }
    }
  }
}

TEST(GuidedExactPoints, EveryRunOfTheTenByTenGridIsItsSpanningTreeCount) {
  const EdgeList grid = testing::gridGraph(10, 10);
  const long double exactLog10 = logSpanningTrees(grid) / std::log(10.0L);
  const GraphState state = stateOf(frontierOrder(grid));
  GuidanceModel model;
  // Stops here on failure, since the plan would otherwise be built from a model that exactModel
  // did not accept.
  ASSERT_TRUE(exactModel(guidancePoint(1, 1, false, true), model));
  const GuidedPlan plan = makeGuidedPlan(state, model);
  for (int B : {1, 7}) {
    for (int r = 0; r < 5; ++r) {
      RunGenerator random(5, 1, static_cast<std::uint64_t>(r));
      const PolynomialRun run = estimateGuidedPolynomial(state, plan, B, 0, 1, 1, true, random);
      // 1e-9 relative is 4.3e-10 in log10.
      EXPECT_NEAR(run.pointValue->log10Abs(), static_cast<double>(exactLog10), 4.3e-10) << "B " << B << " run " << r;
    }
  }
}

TEST(GuidedExactPoints, OnTheHyperbolaEveryRunIsExact) {
  // (2, 2) lies on (x - 1)(y - 1) = 1, where T = 2^E.
  const EdgeList grid = testing::gridGraph(6, 7);
  const GraphState state = stateOf(grid);
  GuidanceModel model;
  ASSERT_TRUE(exactModel(guidancePoint(2, 2, false, true), model));
  const GuidedPlan plan = makeGuidedPlan(state, model);
  for (int r = 0; r < 5; ++r) {
    RunGenerator random(9, 1, static_cast<std::uint64_t>(r));
    const PolynomialRun run = estimateGuidedPolynomial(state, plan, 3, 0, 2, 2, true, random);
    // The 6 by 7 grid has 36 + 35 = 71 edges, so the expected value is 71 * 0.30103, about 21.37.
    EXPECT_NEAR(run.pointValue->log10Abs(), grid.size() * std::log10(2.0), 1e-10) << "run " << r;
  }
}

TEST(GuidedPlan, TheDefaultTableLimitLeavesRoomForTheResistances) {
  // 4 GiB written as a shift of a 32-bit size_t is 0: every table was
  // refused there and every guided run went without resistances.
  EXPECT_GE(kDefaultMaxTableBytes, std::size_t(1) << 30);
  const EdgeList grid = testing::gridGraph(10, 10);
  const GraphState state = stateOf(frontierOrder(grid));
  const GuidanceModel model = modelOf(0.5, 0.2, -0.1);
  const GuidedPlan plan = makeGuidedPlan(state, model);
  ASSERT_NE(plan.resistances, nullptr);
  EXPECT_EQ(plan.model.tauPower, model.tauPower);
  EXPECT_LE(plan.resistances->bytes(), kDefaultMaxTableBytes);
}

TEST(FrontierResistances, MatchTheSpanningTreeRatiosOfBothChildren) {
  // tau(G - e) / tau(G) = 1 - R_e for the branching edge of states met in a
  // descent of a multigraph with parallel edges and a loop.
  const EdgeList edges = {{0, 1}, {0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 3}, {2, 2}, {2, 4}, {4, 3}, {4, 0}};
  GraphState state = stateOf(edges);
  state.ensureClassified();
  const auto tables = FrontierResistances::build(state, std::size_t(1) << 20);
  ASSERT_TRUE(tables.has_value());
  ResistanceScratch scratch;
  auto logTau = [](const GraphState& s) {
    EdgeList current;
    for (const Edge& e : s.edges()) {
      const VertexIndex a = s.currentVertex(s.vertexIndex(e.u));
      const VertexIndex b = s.currentVertex(s.vertexIndex(e.v));
      current.emplace_back(a, b);
    }
    // Renumber densely for the oracle.
    std::map<int, int> dense;
    for (auto& [u, v] : current) {
      u = dense.emplace(u, static_cast<int>(dense.size())).first->second;
      v = dense.emplace(v, static_cast<int>(dense.size())).first->second;
    }
    return logSpanningTrees(current);
  };
  for (int step = 0; state.ordinaryCount() > 0; ++step) {
    const EdgeId k = state.firstOrdinaryEdge();
    const double r = tables->resistance(state, k, scratch);
    GraphState deleted = state;
    deleted.deleteOrdinaryEdge(k);
    GraphState contracted = state;
    contracted.contractOrdinaryEdge(k);
    const long double before = logTau(state);
    EXPECT_NEAR(std::exp(logTau(deleted) - before), 1 - r, 1e-12) << "step " << step;
    EXPECT_NEAR(std::exp(logTau(contracted) - before), r, 1e-12) << "step " << step;
    // Alternate the branch taken so both kinds of state are met.
    state = step % 2 == 0 ? contracted : deleted;
  }
}

}  // namespace
}  // namespace brelox

namespace brelox {
namespace {

TEST(Guidance, ExactModelsAndGuidingPoints) {
  struct Case {
    int x, y;
    bool truncated, pointWanted;
    double gx, gy;
    bool exact;
  };
  const std::vector<Case> cases = {
      {1, 1, false, true, 1, 1, true},     // spanning trees
      {2, 2, false, true, 2, 2, true},     // on the hyperbola
      {3, 2, false, true, 3, 2, false},    // (3 - 1)(2 - 1) = 2
      {-1, -1, false, false, 1, 1, true},  // no point: the coefficients, guided at (1, 1)
      {0, 3, false, true, 1, 1, true},     // polynomial mode, a zero coordinate: (1, 1)
      {-2, 3, false, true, 1, 1, true},    // negative: (1, 1)
      {0, 2, true, true, 0, 2, false},     // truncated: the point itself
      {-3, 0, true, true, 3, 0, false},    // truncated, negative: its size
  };
  for (const Case& c : cases) {
    const GuidancePoint p = guidancePoint(c.x, c.y, c.truncated, c.pointWanted);
    EXPECT_EQ(p.x, c.gx) << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.gy) << c.x << "," << c.y;
    GuidanceModel m;
    EXPECT_EQ(exactModel(p, m), c.exact) << c.x << "," << c.y;
  }
}

// The pilot tests' input: the 4x4 grid in the guided runs' edge order.
GraphState pilotInput() {
  GraphState state = stateOf(frontierOrder(testing::gridGraph(4, 4)));
  state.ensureClassified();
  return state;
}

// The run number where the pilot's guided-or-uniform decision starts.
constexpr std::uint64_t kFirstDeciding = std::uint64_t{1} << 32;

// A pilot that searches at B = 4 and decides for runs at B = 12, serially.
PilotSettings twoBudgetPilot() {
  PilotSettings pilot;
  pilot.allCores = false;
  pilot.budget = 4;
  pilot.fullBudget = 12;
  return pilot;
}

// A real guided run of pilot run r at (2, 0), recording its states for the
// fits (the tests replace its value by one of their own, where they like).
WideFloat guidedPilotRun(const GraphState& state, const GuidedPlan& plan, int budget, std::uint64_t r,
                         std::vector<ExpansionRecord>* record) {
  RunGenerator random(21, 0, r);
  GuidedRunInfo info;
  info.expansions = record;
  return estimateGuidedTruncated(state, plan, budget, 0, 2, 0, random, &info);
}

// The safeguard: whatever the fit, uniform selection is chosen when its
// short runs score better, and not otherwise.
TEST(Guidance, UniformIsChosenWhenItScoresBetter) {
  const GraphState state = pilotInput();
  PilotSettings pilot;
  pilot.budget = 4;
  pilot.runs = 8;
  pilot.allCores = false;
  for (const bool guidedSpreads : {false, true}) {
    auto run = [&](const GuidedPlan* plan, int budget, std::uint64_t r, std::vector<ExpansionRecord>* record) {
      PilotResult result;
      if (plan == nullptr) {
        // Uniform runs that spread by a factor 2 around the value.
        result.value = WideFloat(r % 2 == 0 ? 2.0 : 0.5);
        result.work = 100;
        return result;
      }
      result.value = guidedPilotRun(state, *plan, budget, r, record);
      // A guide whose runs spread by a factor 1000 at the same work.
      if (guidedSpreads) result.value *= WideFloat(r % 2 == 0 ? 1000.0 : 0.001);
      result.work = 100;
      return result;
    };
    const GuidanceChoice choice = chooseGuidance(state, guidancePoint(2, 0, true, true), pilot, run);
    EXPECT_EQ(choice.useUniform, guidedSpreads);
    EXPECT_EQ(choice.useUniform, choice.uniformScore <= pilot.guidedMargin * choice.guidedScore);
    EXPECT_GT(choice.rounds, 0);
  }
}

// A guide that wins the decision's first runs by less than closeCall is
// measured again, and its later runs decide.
TEST(Guidance, CloseCallsAreMeasuredAgain) {
  const GraphState state = pilotInput();
  PilotSettings pilot;
  pilot.allCores = false;
  for (const bool laterRunsSpread : {false, true}) {
    auto run = [&](const GuidedPlan* plan, int, std::uint64_t r, std::vector<ExpansionRecord>*) {
      PilotResult result;
      result.work = 100;
      // Uniform runs spread by a factor 2, guided ones by 1.46 (about a
      // quarter of the relative variance), except, when laterRunsSpread,
      // the runs after the decision's first batch, which spread by 4.
      double spread = plan == nullptr ? 2.0 : 1.46;
      if (plan != nullptr && laterRunsSpread && r >= kFirstDeciding + static_cast<std::uint64_t>(pilot.decidingRuns))
        spread = 4.0;
      result.value = WideFloat(r % 2 == 0 ? spread : 1.0 / spread);
      return result;
    };
    const GuidanceChoice choice = chooseGuidance(state, guidancePoint(2, 0, true, true), pilot, run);
    EXPECT_EQ(choice.useUniform, laterRunsSpread);
  }
}

// The search may run at a small budget, but the guided-or-uniform decision
// is about the runs to come, whose relative merits change with B (uniform
// selection's tails shrink as B grows): its runs use their budget.
TEST(Guidance, TheDecisionRunsAtTheBudgetOfTheRunsToCome) {
  const GraphState state = pilotInput();
  const PilotSettings pilot = twoBudgetPilot();
  std::map<std::string, std::set<int>> budgets;
  auto run = [&](const GuidedPlan* plan, int budget, std::uint64_t r, std::vector<ExpansionRecord>* record) {
    budgets[std::string(plan ? "guided " : "uniform ") + (r >= kFirstDeciding ? "deciding" : "search")].insert(budget);
    PilotResult result;
    result.work = 100;
    if (plan == nullptr) {
      result.value = WideFloat(r % 2 == 0 ? 2.0 : 0.5);  // far from agreeing: the search goes on
      return result;
    }
    result.value = guidedPilotRun(state, *plan, budget, r, record);
    return result;
  };
  chooseGuidance(state, guidancePoint(2, 0, true, true), pilot, run);
  const std::map<std::string, std::set<int>> expected = {
      {"uniform deciding", {12}}, {"uniform search", {4}}, {"guided deciding", {12}}, {"guided search", {4}}};
  EXPECT_EQ(budgets, expected);
}

// A guide a little behind uniform selection at the search's small budget
// may be far ahead at the runs' budget, so it goes on to the decision; one
// behind by more than the budgets' ratio ends the pilot there.
TEST(Guidance, TheSearchHandsBackOnlyAGuideFarBehindForItsBudget) {
  const GraphState state = pilotInput();
  const PilotSettings pilot = twoBudgetPilot();
  struct Case {
    double guidedSpreadAtSearch;  // uniform runs spread by 2 at both budgets
    bool useUniform;
  };
  for (const Case c : {Case{2.2, false}, Case{8.0, true}}) {
    int guidedDecidingRuns = 0;
    auto run = [&](const GuidedPlan* plan, int b, std::uint64_t r, std::vector<ExpansionRecord>* record) {
      PilotResult result;
      result.work = 100;
      double spread = 2.0;
      if (plan != nullptr) {
        guidedPilotRun(state, *plan, b, r, record);
        guidedDecidingRuns += r >= kFirstDeciding;
        spread = b == pilot.budget ? c.guidedSpreadAtSearch : 1.05;
      }
      result.value = WideFloat(r % 2 == 0 ? spread : 1.0 / spread);
      return result;
    };
    const GuidanceChoice choice = chooseGuidance(state, guidancePoint(2, 0, true, true), pilot, run);
    EXPECT_EQ(choice.useUniform, c.useUniform) << c.guidedSpreadAtSearch;
    EXPECT_EQ(guidedDecidingRuns == 0, c.useUniform) << c.guidedSpreadAtSearch;
  }
}

// A few runs per candidate may favour a starting form by luck; the fit
// meets it again on the deciding streams and wins there.
TEST(Guidance, TheFitIsMeasuredAgainOnTheDecidingStreams) {
  const GraphState state = pilotInput();
  PilotSettings pilot;
  pilot.allCores = false;
  auto onTheSearchGrid = [](double a) { return std::fmod(a * 16.0, 1.0) == 0.0; };
  auto run = [&](const GuidedPlan* plan, int b, std::uint64_t r, std::vector<ExpansionRecord>* record) {
    PilotResult result;
    result.work = 100;
    double spread = 2.0;  // uniform runs
    if (plan != nullptr) {
      guidedPilotRun(state, *plan, b, r, record);
      // The starting forms and the search's steps (a on a grid of 1/16)
      // look good on the search's streams only; the fit (any other a) is
      // good on the deciding ones only.
      const bool lucky = onTheSearchGrid(plan->model.tauPower) == (r < kFirstDeciding);
      spread = lucky ? 1.05 : 4.0;
    }
    result.value = WideFloat(r % 2 == 0 ? spread : 1.0 / spread);
    return result;
  };
  const GuidanceChoice choice = chooseGuidance(state, guidancePoint(2, 0, true, true), pilot, run);
  EXPECT_FALSE(choice.useUniform);
  EXPECT_FALSE(onTheSearchGrid(choice.plan.model.tauPower)) << choice.plan.model.tauPower;
}

// Candidates that miss most of the value agree on too little, and so do
// uniform runs here; their means must not become the yardstick that the
// right candidates are measured by (on K18 at (0, 1) that handed the runs
// to uniform selection, 4 decades low).
TEST(Guidance, RunsThatAgreeOnTooLittleDoNotSetTheReference) {
  const GraphState state = pilotInput();
  PilotSettings pilot = twoBudgetPilot();
  for (const int budget : {4, 12}) {  // without and with a search budget of its own
    pilot.fullBudget = budget;
    auto run = [&](const GuidedPlan* plan, int b, std::uint64_t r, std::vector<ExpansionRecord>* record) {
      PilotResult result;
      result.work = 100;
      const double jitter = r % 2 == 0 ? 1.2 : 0.8;
      if (plan == nullptr) {
        result.value = WideFloat(1e-4 * jitter);
        return result;
      }
      guidedPilotRun(state, *plan, b, r, record);
      // T is 1: two of the pilot's starting models find it; the third, the
      // fits and the search's steps a thousandth, so most means sit low.
      const bool finds = plan->model.tauPower == 1.0 || plan->model.tauPower == 0.5;
      result.value = WideFloat((finds ? 1.0 : 1e-3) * jitter);
      return result;
    };
    const GuidanceChoice choice = chooseGuidance(state, guidancePoint(2, 0, true, true), pilot, run);
    EXPECT_FALSE(choice.useUniform) << "budget " << budget;
    EXPECT_TRUE(choice.plan.model.tauPower == 1.0 || choice.plan.model.tauPower == 0.5) << "budget " << budget;
  }
}

// Uniform runs that already agree within 1% end the pilot before any
// guided run: nothing could pay for them.
TEST(Guidance, CloseUniformRunsEndThePilotAtOnce) {
  const GraphState state = pilotInput();
  PilotSettings pilot;
  pilot.allCores = false;
  int guidedRuns = 0;
  auto run = [&](const GuidedPlan* plan, int, std::uint64_t r, std::vector<ExpansionRecord>*) {
    PilotResult result;
    result.work = 100;
    if (plan != nullptr) ++guidedRuns;
    result.value = WideFloat(plan == nullptr ? (r % 2 == 0 ? 1.01 : 0.99) : 1.0);
    return result;
  };
  const GuidanceChoice choice = chooseGuidance(state, guidancePoint(2, 0, true, true), pilot, run);
  EXPECT_TRUE(choice.useUniform);
  EXPECT_EQ(guidedRuns, 0);
  EXPECT_EQ(choice.rounds, 0);
}

}  // namespace
}  // namespace brelox
