/*
 * Tests the weighted random choice of candidates and the estimates of guided descents. The first
 * two tests drive selectProportional alone; the exact-point tests turn a graph into a state, a
 * model and a plan, run estimateGuidedPolynomial and compare each run with a known value; the last
 * looks only at the plan. Generators are built from fixed numbers, so a failure repeats.
 */
#include "descent/guided_descent.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graph/frontier_order.hpp"
#include "support/exact_tutte.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::stateOf;

// log of tau, exactly counted (matrix-tree theorem).
long double logSpanningTrees(const EdgeList& edges) {
  return std::log(testing::spanningTrees(edges).convert_to<long double>());
}

TEST(SelectProportional, KeepsEverythingWithoutDrawingWhenTheBudgetSuffices) {
  RunGenerator random(1, 1, 1);
  RunGenerator untouched(1, 1, 1);
  std::vector<std::pair<std::size_t, double>> kept;
  // The keys are logarithms of sizes, so zero and negative ones are ordinary candidates. A budget
  // equal to their number keeps each with probability 1, in list order.
  selectProportional({0.0, -3.0, 2.0}, 3, random, kept);
  EXPECT_EQ(kept, (std::vector<std::pair<std::size_t, double>>{{0, 1.0}, {1, 1.0}, {2, 1.0}}));
  // Equal next values show that the selection consumed no random numbers.
  EXPECT_EQ(random.next(), untouched.next());
}

TEST(SelectProportional, InclusionFrequenciesFollowTheCappedProportions) {
  // Sizes 8, 1, 1, 1, 1 with B = 3: the first is capped at 1, the other two
  // places are shared equally by the four (1/2 each).
  const std::vector<double> keys = {std::log(8.0), 0.0, 0.0, 0.0, 0.0};
  // Uncapped, the first would get 3 * 8 / 12 = 2, which is no probability, hence the cap.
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
      EXPECT_DOUBLE_EQ(p, expected[i]);
    }
  }
  // The standard deviation of a frequency near 1/2 over 20000 draws is about 0.0035, so 0.02
  // leaves more than five of them.
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_NEAR(counts[i] / double(draws), expected[i], 0.02) << "candidate " << i;
}

TEST(GuidedExactPoints, EveryRunOfTheTenByTenGridIsItsSpanningTreeCount) {
  const EdgeList grid = testing::gridGraph(10, 10);
  const long double exactLog10 = logSpanningTrees(grid) / std::log(10.0L);
  const GraphState state = stateOf(frontierOrder(grid));
  GuidanceModel model;
  ASSERT_TRUE(exactModel(guidancePoint(1, 1, false, true), model));
  const GuidedPlan plan = makeGuidedPlan(state, model);
  // Each run is checked by itself, not the mean of the runs: at an exact point neither the
  // generator nor the budget may change the result.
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
    EXPECT_NEAR(run.pointValue->log10Abs(), grid.size() * std::log10(2.0), 1e-10) << "run " << r;
  }
}

TEST(GuidedPlan, TheDefaultTableLimitLeavesRoomForTheResistances) {
  // 4 GiB written as a shift of a 32-bit size_t is 0: every table was
  // refused there and every guided run went without resistances.
  EXPECT_GE(kDefaultMaxTableBytes, std::size_t(1) << 30);
  const EdgeList grid = testing::gridGraph(10, 10);
  const GraphState state = stateOf(frontierOrder(grid));
  GuidanceModel model;
  // A nonzero power makes the plan need resistance tables. A plan that goes without them carries a
  // power of 0, which the comparison of tauPower below would catch.
  model.tauPower = 0.5;
  const GuidedPlan plan = makeGuidedPlan(state, model);
  ASSERT_NE(plan.resistances, nullptr);
  EXPECT_EQ(plan.model.tauPower, model.tauPower);
  EXPECT_LE(plan.resistances->bytes(), kDefaultMaxTableBytes);
}

}  // namespace
}  // namespace brelox
