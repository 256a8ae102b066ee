// The pilot's judgements stated on tables of scores (relative variance x
// work per run; lower is better), with the pilot's default margins.

#include "pilot/pilot_decision.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brelox {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PilotDecision, TheVerdictOnTheDecidingRuns) {
  const PilotSettings pilot;  // margin 1.5, close call below 8
  struct Case {
    std::string what;
    double guided, uniform;
    Verdict verdict;
    bool uniformWhenNoMoreRuns;
  };
  const Case cases[] = {
      {"ten times better: the guide", 1.0, 10.0, Verdict::guide, false},
      {"exactly the close-call bound: the guide", 1.0, 8.0, Verdict::guide, false},
      {"three times better: measured again", 1.0, 3.0, Verdict::measureAgain, false},
      {"better by less than the margin: uniform", 1.0, 1.4, Verdict::uniform, true},
      {"exactly the margin: uniform", 2.0, 3.0, Verdict::uniform, true},
      {"worse: uniform", 5.0, 1.0, Verdict::uniform, true},
      {"a guide whose runs never reach the value: uniform", kInf, 100.0, Verdict::uniform, true},
      {"uniform runs that never reach it: the guide", 100.0, kInf, Verdict::guide, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verdictOn(c.guided, c.uniform, pilot), c.verdict) << c.what;
    EXPECT_EQ(keepsUniform(c.guided, c.uniform, pilot), c.uniformWhenNoMoreRuns) << c.what;
  }
}

TEST(PilotDecision, AGuideCompetesWithinTheRatioOfTheBudgets) {
  struct Case {
    double guided, uniform, budgetRatio;
    bool competes;
  };
  const Case cases[] = {
      {1.0, 2.0, 1.0, true},    // better at the same budget
      {2.0, 2.0, 1.0, false},   // a tie at the same budget ends the search
      {9.0, 2.0, 5.0, true},    // behind by 4.5 where the runs' budget is 5 times the search's
      {11.0, 2.0, 5.0, false},  // behind by more than that
      {kInf, kInf, 5.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guideCompetes(c.guided, c.uniform, c.budgetRatio), c.competes)
        << c.guided << " against " << c.uniform << " at ratio " << c.budgetRatio;
  }
}

TEST(PilotDecision, UniformRunsThatAgreeEndThePilot) {
  PilotSettings pilot;
  pilot.uniformIsEnough = 0.005;
  EXPECT_TRUE(uniformIsEnough(0.0, pilot));
  EXPECT_TRUE(uniformIsEnough(0.005, pilot));
  EXPECT_FALSE(uniformIsEnough(0.0051, pilot));
  EXPECT_FALSE(uniformIsEnough(kInf, pilot));
}

TEST(PilotDecision, TheScoreIsTheWorseReadingTimesTheWork) {
  // Runs that agree with each other but sit a decade below the value they
  // should average to: their spread says nothing, their error all.
  const std::vector<WideFloat> agreeingLow(10, WideFloat(1.0));
  EXPECT_NEAR(scoreOf(agreeingLow, 4.0, WideFloat(10.0)), 0.81 * 4.0, 1e-12);
  // Runs spread over decades around the reference: the spread decides.
  const std::vector<WideFloat> spread = {WideFloat(0.01), WideFloat(1.0), WideFloat(100.0)};
  EXPECT_GT(scoreOf(spread, 1.0, WideFloat(33.67)), 1e4);
  // Work below one child counts as one.
  EXPECT_EQ(scoreOf(agreeingLow, 0.0, WideFloat(10.0)), scoreOf(agreeingLow, 1.0, WideFloat(10.0)));
}

// The pilot takes its share of the runs' work however few the runs: first
// its counts shrink, then its budgets; only a pilot already at every floor
// may pass the share. Work per unit of budget 50 (any value scales alike).
TEST(PilotDecision, ThePilotIsSizedToAShareOfTheRunsToCome) {
  struct Case {
    std::string what;
    double runsToCome;
    int fullBudget;
    PilotSizes sizes;  // searchBudget, decidingBudget, runs, candidates, deciding
  };
  const PilotSettings defaults;
  const Case cases[] = {
      {"many runs: as configured", 1e9, 100, {20, 100, 16, 24, 48}},
      {"2,500 runs at B = 100: a few runs fewer", 2500, 100, {20, 100, 15, 22, 45}},
      {"2,000 runs at B = 10: fewer runs, then a smaller budget", 2000, 10, {8, 8, 9, 14, 28}},
      {"500 runs at B = 100: the floors, smaller budgets", 500, 100, {9, 45, 6, 10, 24}},
      {"200 runs at B = 100", 200, 100, {3, 19, 6, 6, 24}},
      {"20 runs at B = 100: budget 1", 20, 100, {1, 1, 6, 4, 24}},
      {"2 runs: every floor, past the share", 2, 100, {1, 1, 6, 4, 24}},
      {"B = 1: nothing smaller", 20, 1, {1, 1, 6, 4, 24}},
  };
  for (const Case& c : cases) {
    PilotSettings pilot = defaults;
    pilot.budget = std::min(20, c.fullBudget);
    pilot.runsToCome = c.runsToCome;
    pilot.fullBudget = c.fullBudget;
    const PilotSizes s = pilotSizes(pilot, 50.0);
    EXPECT_EQ(s.searchBudget, c.sizes.searchBudget) << c.what;
    EXPECT_EQ(s.decidingBudget, c.sizes.decidingBudget) << c.what;
    EXPECT_EQ(s.runs, c.sizes.runs) << c.what;
    EXPECT_EQ(s.candidates, c.sizes.candidates) << c.what;
    EXPECT_EQ(s.deciding, c.sizes.deciding) << c.what;
    const double share = plannedWork(s, pilot, 50.0) / (c.runsToCome * 50.0 * c.fullBudget);
    const bool atEveryFloor = s.searchBudget == 1 && s.decidingBudget == 1 && s.runs == pilot.minRuns &&
                              s.candidates == 4 && s.deciding == pilot.minDecidingRuns;
    EXPECT_TRUE(share <= pilot.share || atEveryFloor) << c.what << ": " << share;
  }
}

// Under a time budget the pilot is sized for the runs that fit in it at the
// nominal pace, never for more than it would be without one.
TEST(PilotDecision, ATimeBudgetBoundsTheRunsToCome) {
  struct Case {
    std::string what;
    double seconds;
    double workPerBudget;
    int edges;
    double runs;
  };
  const Case cases[] = {
      {"no budget: the runs to come", std::numeric_limits<double>::infinity(), 800.0, 435, 2000.0},
      // 800 * 100 * 435 children-edges a run, on two cores for a minute.
      {"K30's runs in a minute", 60.0, 800.0, 435, 2.0 * 60.0 * kNominalChildEdges / (800.0 * 100 * 435)},
      {"a small graph's runs: all of them", 60.0, 40.0, 24, 2000.0},
      {"a spent budget: none", 0.0, 800.0, 435, 0.0},
  };
  for (const Case& c : cases) {
    PilotSettings pilot;
    pilot.runsToCome = 2000.0;
    pilot.fullBudget = 100;
    pilot.secondsToCome = c.seconds;
    EXPECT_NEAR(runsToComeWithin(pilot, c.workPerBudget, c.edges), c.runs, 1e-9 * c.runs) << c.what;
  }
}

}  // namespace
}  // namespace brelox
