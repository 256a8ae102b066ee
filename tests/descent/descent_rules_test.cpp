// The rules both descents share: which states are worth nothing, what a
// leaf is worth, and when a depth is spread over the cores.

#include "descent/descent_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/test_graphs.hpp"

namespace brelox {
namespace {

TEST(Pruning, DropsOnlyWhatIsWorthZeroAtATruncatedPoint) {
  const GraphState withBridge = testing::classifiedStateOf(testing::pathGraph(2));
  const GraphState withLoop = testing::classifiedStateOf(testing::bouquetGraph(1));
  const GraphState ordinaryOnly = testing::classifiedStateOf(testing::cycleGraph(3));
  struct Case {
    std::string what;
    Pruning pruning;
    bool bridge, loop, ordinary;
  };
  const Case cases[] = {
      {"truncated at x = 0", Pruning::at(0, 2, true), true, false, false},
      {"truncated at y = 0", Pruning::at(2, 0, true), false, true, false},
      {"truncated at (0, 0)", Pruning::at(0, 0, true), true, true, false},
      {"truncated at a point off both axes", Pruning::at(-1, 3, true), false, false, false},
      {"the polynomial mode never drops", Pruning::at(0, 0, false), false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.pruning.worthNothing(withBridge), c.bridge) << c.what;
    EXPECT_EQ(c.pruning.worthNothing(withLoop), c.loop) << c.what;
    EXPECT_EQ(c.pruning.worthNothing(ordinaryOnly), c.ordinary) << c.what;
  }
}

TEST(LeafValues, AreTheWeightTimesXToTheBridgesAndYToTheLoops) {
  LeafValues at(-3, 2);
  EXPECT_EQ(at(5.0, 0, 0).toDouble(), 5.0);
  EXPECT_EQ(at(5.0, 3, 2).toDouble(), 5.0 * -27.0 * 4.0);
  EXPECT_EQ(at(0.5, 1, 10).toDouble(), 0.5 * -3.0 * 1024.0);
  // Far beyond the range of a double: 2^2000 exactly.
  LeafValues two(2, 1);
  EXPECT_NEAR(two(1.0, 2000, 7).log10Abs(), 2000 * std::log10(2.0), 1e-9);
  // A coordinate 0 makes every leaf with that kind of edge worth 0.
  LeafValues zero(0, 1);
  EXPECT_TRUE(zero(7.0, 1, 0).isZero());
  EXPECT_EQ(zero(7.0, 0, 4).toDouble(), 7.0);
}

TEST(WorthSpreading, OnlyDepthsWithEnoughWork) {
  const GraphState small = testing::classifiedStateOf(testing::cycleGraph(4));
  const GraphState large = testing::classifiedStateOf(testing::gridGraph(30, 30));
  EXPECT_FALSE(worthSpreading(1, large));
  EXPECT_FALSE(worthSpreading(4, small));
  EXPECT_TRUE(worthSpreading(64, large));
}

}  // namespace
}  // namespace brelox
