#include "pilot/pilot.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "descent/run_request.hpp"
#include "pilot/pilot_runs.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::stateOf;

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
// selection's tails shrink as B grows): its runs use their budget, where
// the pilot's share of the runs' work allows. For two runs it does not:
// every phase after the first fitting round runs at budget 1.
TEST(Guidance, TheDecisionRunsAtTheBudgetOfTheRunsToComeWhereTheShareAllows) {
  const GraphState state = pilotInput();
  struct Case {
    double runsToCome;
    std::map<std::string, std::set<int>> budgets;
  };
  const Case cases[] = {
      {1e9,
       {{"uniform deciding", {12}}, {"uniform search", {4}}, {"guided deciding", {12}}, {"guided search", {4}}}},
      {2, {{"uniform deciding", {1}}, {"guided deciding", {1}}, {"guided search", {4, 1}}}},
  };
  for (const Case& c : cases) {
    PilotSettings pilot = twoBudgetPilot();
    pilot.runsToCome = c.runsToCome;
    std::map<std::string, std::set<int>> budgets;
    auto run = [&](const GuidedPlan* plan, int budget, std::uint64_t r, std::vector<ExpansionRecord>* record) {
      budgets[std::string(plan ? "guided " : "uniform ") + (r >= kFirstDeciding ? "deciding" : "search")].insert(
          budget);
      PilotResult result;
      result.work = 25.0 * budget;
      if (plan == nullptr) {
        result.value = WideFloat(r % 2 == 0 ? 2.0 : 0.5);  // far from agreeing: the search goes on
        return result;
      }
      result.value = guidedPilotRun(state, *plan, budget, r, record);
      return result;
    };
    chooseGuidance(state, guidancePoint(2, 0, true, true), pilot, run);
    EXPECT_EQ(budgets, c.budgets) << c.runsToCome << " runs to come";
  }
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

// Uniform runs that already agree within 1% end the pilot before the fit
// and the search: nothing could pay for them. Only the first fitting
// round's runs, which size the pilot, come before them.
TEST(Guidance, CloseUniformRunsEndThePilotBeforeTheSearch) {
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
  EXPECT_EQ(guidedRuns, pilot.sampleRuns);
  EXPECT_EQ(choice.rounds, 0);
}

// In the polynomial mode the pilot scores runs by their value at the
// guiding point, and makes them as point runs there, without the
// coefficient table: the same draws, the same value (to rounding) and the
// same work as the polynomial runs it stands for, for both methods, on a
// multigraph with a loop and parallel edges.
TEST(PilotRuns, APolynomialRunsValueAtTheGuidingPointIsAPointRunsValue) {
  EdgeList graph = testing::gridGraph(4, 5);
  graph.push_back({0, 0});
  graph.push_back({3, 4});
  const GraphState state = stateOf(frontierOrder(graph));
  struct Case {
    double x, y;     // the point asked, in the polynomial mode
    bool wanted;     // a point given
  };
  for (const Case c : {Case{2, 3, true}, Case{0.5, 4, true}, Case{-1, 2, true}, Case{0, 0, false}}) {
    const GuidancePoint point = guidancePoint(c.x, c.y, false, c.wanted);
    GuidanceModel model;
    exactModel(point, model);
    model.tauPower = 0.6;
    model.logAlpha = 0.3;
    model.logBeta = 0.1;
    const GuidedPlan plan = makeGuidedPlan(state, model);
    const PilotRuns pilotRuns{state, state, false, c.x, c.y, c.wanted, 5, nullptr};
    const PilotRun pilotRun = pilotRuns.asPilotRun(point);
    for (const GuidedPlan* p : {static_cast<const GuidedPlan*>(nullptr), &plan}) {
      for (const int B : {1, 6}) {
        for (std::uint64_t r = 0; r < 8; ++r) {
          RunGenerator random(5, kPilotExperiment, r);
          RunCost cost;
          const RunRequest request{B, 0, c.x, c.y, false, c.wanted, nullptr};
          const WideFloat expected = guideValueAt(polynomialRun(state, p, request, random, &cost), point);
          const PilotResult got = pilotRun(p, B, r, nullptr);
          EXPECT_NEAR(got.value.toDouble() / expected.toDouble(), 1.0, 1e-12)
              << (p ? "guided" : "uniform") << " at (" << c.x << ", " << c.y << "), B=" << B << ", run " << r;
          const double work = p ? (2.0 + kResistanceWork) * static_cast<double>(cost.statesExpanded)
                                : static_cast<double>(cost.childrenBuilt);
          EXPECT_EQ(got.work, work) << (p ? "guided" : "uniform") << " B=" << B;
        }
      }
    }
  }
}

// A pilot whose share of a time budget has passed starts no run (its
// resistance tables are not built either) and hands back to uniform
// selection; one whose share is still ahead chooses as ever.
TEST(Guidance, APilotOutOfTimeHandsBackToUniformSelection) {
  const GraphState state = pilotInput();
  for (const bool late : {true, false}) {
    SCOPED_TRACE(late ? "share spent" : "share ahead");
    PilotSettings pilot;
    pilot.allCores = false;
    pilot.budget = 4;
    pilot.runs = 6;
    const auto now = std::chrono::steady_clock::now();
    pilot.deadline = late ? now - std::chrono::seconds(1) : now + std::chrono::hours(1);
    int runs = 0;
    auto run = [&](const GuidedPlan* plan, int budget, std::uint64_t r, std::vector<ExpansionRecord>* record) {
      ++runs;
      PilotResult result;
      result.work = 100;
      result.value = plan ? guidedPilotRun(state, *plan, budget, r, record) : WideFloat(r % 2 == 0 ? 2.0 : 0.5);
      return result;
    };
    const GuidanceChoice choice = chooseGuidance(state, guidancePoint(2, 0, true, true), pilot, run);
    EXPECT_EQ(choice.outOfTime, late);
    if (late) {
      EXPECT_TRUE(choice.useUniform);
      EXPECT_EQ(runs, 0);
    } else {
      EXPECT_GT(runs, 0);
      EXPECT_GT(choice.rounds, 0);
    }
  }
}

}  // namespace
}  // namespace brelox
