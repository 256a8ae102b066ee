#include "descent/uniform_descent.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "support/sample_moments.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::distinctVertices;
using testing::Moments;
using testing::Polynomial;

constexpr int kNoLimit = 1 << 30;  // a budget that never cuts

using testing::stateOf;

std::map<std::pair<int, int>, double> cellsOf(const CoefficientTable& table) {
  std::map<std::pair<int, int>, double> cells;
  for (const Cell& c : table.cells) cells[{c.bridges, c.loops}] = c.value.toDouble();
  return cells;
}

TEST(ExactRuns, LeafInputsAndEdgeCases) {
  RunGenerator random(1, 1, 0);
  // A single bridge at (2, 3): one cell, value x = 2.
  PolynomialRun bridge = estimatePolynomial(stateOf({{0, 1}}), 10, 0, 2, 3, true, random);
  EXPECT_EQ(cellsOf(bridge.table), (std::map<std::pair<int, int>, double>{{{1, 0}, 1.0}}));
  EXPECT_EQ(bridge.pointValue->toDouble(), 2.0);
  // The point is evaluated when it is wanted, whatever its coordinates:
  // -1 is no marker of a missing one.
  EXPECT_FALSE(estimatePolynomial(stateOf({{0, 1}}), 10, 0, 2, 3, false, random).pointValue.has_value());
  EXPECT_EQ(estimatePolynomial(stateOf({{0, 1}}), 10, 0, -1, 3, true, random).pointValue->toDouble(), -1.0);
  const EdgeList diamondEdges = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}};
  const Polynomial diamond = testing::exactTutte(diamondEdges);
  for (auto [x, y] : {std::pair{2, -1}, {-1, -1}, {-1, 2}}) {
    const PolynomialRun run = estimatePolynomial(stateOf(diamondEdges), kNoLimit, 0, x, y, true, random);
    ASSERT_TRUE(run.pointValue.has_value()) << x << ", " << y;
    EXPECT_EQ(run.pointValue->toDouble(), static_cast<double>(testing::evaluate(diamond, x, y))) << x << ", " << y;
  }
  // Budget 0: nothing survives the first selection; a wanted point is 0.
  const PolynomialRun empty = estimatePolynomial(stateOf(testing::cycleGraph(3)), 0, 0, 1, 1, true, random);
  EXPECT_TRUE(empty.table.cells.empty());
  EXPECT_EQ(empty.pointValue->toDouble(), 0.0);
  EXPECT_EQ(estimateTruncated(stateOf(testing::cycleGraph(3)), 0, 0, 0, 1, random).toDouble(), 0.0);
  // Pruned at once: a triangle with a pendant edge at x = 0, without draws.
  RunGenerator untouched = random;
  EXPECT_EQ(estimateTruncated(stateOf({{0, 1}, {1, 2}, {2, 0}, {2, 3}}), 1, 0, 0, 1, random).toDouble(), 0.0);
  EXPECT_EQ(random.next(), untouched.next());
  // The weight divides by the whole Level, pruned states included.
  EXPECT_EQ(estimateTruncated(stateOf(testing::cycleGraph(3)), 2, 0, 0, 1, random).toDouble(), 1.0);
}

TEST(ExactRuns, TriangleWithBudgetOneTakesTheSpreadOutValues) {
  std::map<std::pair<std::pair<int, int>, double>, int> outcomes;
  for (int r = 0; r < 4000; ++r) {
    RunGenerator random(99, 1, static_cast<std::uint64_t>(r));
    const PolynomialRun run = estimatePolynomial(stateOf(testing::cycleGraph(3)), 1, 0, -1, -1, false, random);
    ASSERT_EQ(run.table.cells.size(), 1u);
    const Cell& c = run.table.cells.front();
    ++outcomes[{{c.bridges, c.loops}, c.value.toDouble()}];
  }
  ASSERT_EQ(outcomes.size(), 3u);
  const int halfDelete = outcomes[{{2, 0}, 2.0}];
  const int bridgeAfterContract = outcomes[{{1, 0}, 4.0}];
  const int loopAfterContract = outcomes[{{0, 1}, 4.0}];
  EXPECT_NEAR(halfDelete, 2000, 150);
  EXPECT_NEAR(bridgeAfterContract, 1000, 150);
  EXPECT_NEAR(loopAfterContract, 1000, 150);
}

// Values far beyond the range of a double.

TEST(WideValues, CycleOfElevenHundredEdgesIsExactWithBudgetTwo) {
  const int n = 1100;
  const GraphState cycle = stateOf(testing::cycleGraph(n));
  // T(C_n; x, y) = y + x + x^2 + ... + x^(n-1).
  auto closedForm = [n](int x, int y) {
    WideFloat sum = static_cast<double>(y);
    for (int k = 1; k < n; ++k) sum += integerPower(x, k);
    return sum;
  };
  RunGenerator random(1, 1, 0);
  for (auto [x, y] : {std::pair{2, 1}, {1, 2}}) {
    const PolynomialRun run = estimatePolynomial(cycle, 2, 0, x, y, true, random);
    EXPECT_EQ(toString(*run.pointValue, 12), toString(closedForm(x, y), 12)) << x << "," << y;
    EXPECT_EQ(run.table.cells.size(), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(toString(estimatePolynomial(cycle, 2, 0, 2, 1, true, random).pointValue.value()), "1.3583e+331");
}

TEST(WideValues, PathIsALeafWorthTwoToTheEdges) {
  const GraphState path = stateOf(testing::pathGraph(1100));
  RunGenerator random(1, 1, 0);
  const WideFloat value = estimateTruncated(path, 5, 0, 2, 0, random);
  EXPECT_EQ(value, integerPower(2, 1100));
  EXPECT_EQ(toString(value), "1.3583e+331");
  EXPECT_TRUE(std::isinf(value.toDouble()));
}

TEST(WideValues, ChainOfTrianglesAtTwoTwoIsExactInEveryRun) {
  // T(2, 2) = 2^E, and at (2, 2) the delete and contract subtrees of every
  // state are worth the same, so each run is exact whatever the selection.
  const GraphState chain = stateOf(testing::triangleChain(700));
  for (int mcore : {0, 1}) {
    RunGenerator random(5, 1, static_cast<std::uint64_t>(mcore));
    const WideFloat value = estimateTruncated(chain, 3, mcore, 2, 2, random);
    EXPECT_EQ(toString(value, 12), toString(integerPower(8, 700), 12));
  }
}

// Blocks of two parallel edges glued in a chain: T = (x + y)^k. At (20, 21)
// the two children of a block differ a little, so runs scatter but the
// spread stays moderate even over 700 blocks (a point such as (1, 1) on a
// chain of triangles needs paths that a sample of any practical size never
// meets, so its sample mean is no test of bias).
EdgeList digonChain(int blocks) {
  EdgeList g;
  for (int b = 0; b < blocks; ++b) {
    g.emplace_back(b, b + 1);
    g.emplace_back(b, b + 1);
  }
  return g;
}

TEST(WideValues, ChainOfBlocksBeyondTheDoubleRangeIsUnbiased) {
#ifdef BRELOX_SANITIZED
  GTEST_SKIP() << "statistical test: release builds only";
#endif
  const int k = 700;
  const GraphState chain = stateOf(digonChain(k));
  const WideFloat exact = integerPower(41, k);
  ASSERT_TRUE(std::isinf(exact.toDouble()));
  const int runs = 300;
  long double sum = 0, squares = 0;
  for (int r = 0; r < runs; ++r) {
    RunGenerator random(77, 1, static_cast<std::uint64_t>(r));
    const WideFloat value = estimateTruncated(chain, 1, 0, 20, 21, random);
    ASSERT_TRUE(value.isFinite());
    ASSERT_TRUE(std::isinf(value.toDouble()));
    const long double scaled = (value / exact).toDouble();
    sum += scaled;
    squares += scaled * scaled;
  }
  const long double mean = sum / runs;
  const long double standardError = std::sqrt((squares / runs - mean * mean) / runs);
  EXPECT_GT(standardError, 0);
  EXPECT_LE(std::fabs(mean - 1), 5 * standardError) << "mean/exact " << static_cast<double>(mean);
}

}  // namespace
}  // namespace brelox
