#include "exact/frontier_exact.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <algorithm>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "descent/cancellation.hpp"
#include "descent/guided_descent.hpp"
#include "descent/uniform_descent.hpp"
#include "pilot/pilot.hpp"
#include "support/exact_tutte.hpp"
#include "support/sample_moments.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::Polynomial;

struct NamedGraph {
  const char* name;
  EdgeList edges;
};

//   0 --- 1        the diamond: two triangles sharing the edge 1-2
//   |   / |
//   |  /  |
//   2 --- 3
const EdgeList kDiamond = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}};

//   0 --- 1     5 === 6 (o)      9 (o)(o)   three components: a triangle
//    \   /       \   /                      with a pendant edge, a digon
//      2 --- 3     7                        with a loop and a triangle, and
//                                           a vertex with two loops only
const EdgeList kComponents = {{0, 1}, {5, 6}, {1, 2}, {9, 9}, {2, 0}, {5, 6}, {6, 6},
                              {2, 3}, {6, 7}, {7, 5}, {9, 9}};

std::vector<NamedGraph> smallGraphs() {
  return {
      {"no edges", {}},
      {"single loop", {{0, 0}}},
      {"single bridge", {{0, 1}}},
      {"path of 4", testing::pathGraph(4)},
      {"cycle of 5", testing::cycleGraph(5)},
      {"K4", testing::completeGraph(4)},
      {"K5", testing::completeGraph(5)},
      {"diamond", kDiamond},
      {"multigraph with loops and parallel edges", testing::mixedMultigraph()},
      {"several components, loop-only vertex", kComponents},
      {"theta", testing::thetaGraph(3, 2)},
      {"wheel W6", testing::wheelGraph(6)},
      {"bouquet of 3 loops", testing::bouquetGraph(3)},
      {"3x4 grid", testing::gridGraph(3, 4)},
      {"random 8 vertices 14 edges", testing::randomConnectedGraph(8, 14, 5)},
  };
}

mpq_class rationalValue(const Polynomial& p, const mpq_class& x, const mpq_class& y) {
  mpq_class sum = 0;
  for (const auto& [cell, c] : p) {
    mpq_class term = static_cast<long>(c);
    for (int i = 0; i < cell.first; ++i) term *= x;
    for (int j = 0; j < cell.second; ++j) term *= y;
    sum += term;
  }
  return sum;
}

mpz_class fromBig(const testing::BigInt& value) { return mpz_class(value.str()); }

TEST(ExactPolynomial, MatchesTheSubsetExpansion) {
  for (const auto& g : smallGraphs()) {
    const Polynomial expected = testing::exactTutte(g.edges);
    for (bool allCores : {false, true}) {
      const ExactPolynomial p = exactPolynomial(g.edges, {}, nullptr, allCores);
      EXPECT_EQ(p.edgeCount, static_cast<int>(g.edges.size())) << g.name;
      Polynomial got;
      for (const ExactCell& c : p.cells) {
        ASSERT_TRUE(c.coefficient.fits_slong_p()) << g.name;
        got[{c.xPower, c.yPower}] = c.coefficient.get_si();
      }
      EXPECT_EQ(got, expected) << g.name << " allCores " << allCores;
    }
  }
}

TEST(ExactPolynomial, EveryEdgeOrderGivesTheSubsetExpansion) {
  // The planned orders never put, say, a vertex's last two edges where a
  // block's representative retires with a second member of its block; any
  // order may. Shuffled orders, with the whole polynomial and a point where
  // a wrong count of closing blocks shows (x - 1 = 2).
  std::mt19937 shuffle(12345);
  for (const auto& g : smallGraphs()) {
    const Polynomial expected = testing::exactTutte(g.edges);
    for (int trial = 0; trial < 8; ++trial) {
      EdgeList order = g.edges;
      std::shuffle(order.begin(), order.end(), shuffle);
      ExactPlan plan = planExact(order, std::nullopt);
      plan.order = order;
      Polynomial got;
      for (const ExactCell& c : exactPolynomial(plan, {}, nullptr, trial % 2 == 0).cells)
        got[{c.xPower, c.yPower}] = c.coefficient.get_si();
      EXPECT_EQ(got, expected) << g.name << " trial " << trial;
      ExactPlan point = planExact(order, ExactPoint{3, mpq_class(-1, 2)});
      point.order = order;
      EXPECT_EQ(exactValue(point), rationalValue(expected, 3, mpq_class(-1, 2))) << g.name << " trial " << trial;
    }
  }
}

TEST(ExactValue, MatchesTheSubsetExpansionAtRationalPoints) {
  // Integer and fractional points, negative ones, and the lines x = 1 and
  // y = 1 (where the random-cluster form would divide by zero).
  const std::vector<std::pair<mpq_class, mpq_class>> points = {
      {2, 3},  {mpq_class(1, 2), 3}, {5, mpq_class(3, 2)}, {mpq_class(-1, 2), 2}, {-2, -3}, {0, 0},
      {1, 1},  {2, 1},               {1, 2},               {1, 0},                {0, 1},   {1, mpq_class(-1, 3)},
      {mpq_class(3, 7), 1},          {-1, -1},             {3, mpq_class(-5, 4)}};
  for (const auto& g : smallGraphs()) {
    const Polynomial expected = testing::exactTutte(g.edges);
    for (const auto& [x, y] : points) {
      const mpq_class value = exactValue(g.edges, x, y, {}, nullptr, false);
      EXPECT_EQ(value, rationalValue(expected, x, y)) << g.name << " at (" << x << ", " << y << ")";
    }
  }
}

TEST(ExactValue, MidSizeGraphsAgainstIndependentCounts) {
  // Beyond the subset expansion: spanning trees by the matrix-tree theorem,
  // T(2, 2) = 2^E, and the oracle's own sweep at integer points.
  const std::vector<NamedGraph> graphs = {
      {"7x7 grid", testing::gridGraph(7, 7)},
      {"random 14 vertices 34 edges", testing::randomConnectedGraph(14, 34, 3)},
      {"mixed multigraph with K5 attached",
       [] {
         EdgeList e = testing::mixedMultigraph();
         for (const auto& [u, v] : testing::completeGraph(5)) e.emplace_back(u + 4, v + 4);
         return e;
       }()},
  };
  for (const auto& g : graphs) {
    EXPECT_EQ(exactValue(g.edges, 1, 1), mpq_class(fromBig(testing::spanningTrees(g.edges)))) << g.name;
    mpz_class two = 1;
    two <<= static_cast<mp_bitcnt_t>(g.edges.size());
    EXPECT_EQ(exactValue(g.edges, 2, 2), mpq_class(two)) << g.name;
    for (auto [x, y] : {std::pair{2, 0}, {0, 2}, {3, 1}, {-1, 3}}) {
      EXPECT_EQ(exactValue(g.edges, x, y), mpq_class(fromBig(testing::tutteAt(g.edges, x, y))))
          << g.name << " at (" << x << ", " << y << ")";
    }
  }
  // The whole polynomial of the 5x5 grid at the same points.
  const EdgeList grid = testing::gridGraph(5, 5);
  const ExactPolynomial p = exactPolynomial(grid);
  for (auto [x, y] : {std::pair{2, 0}, {0, 2}, {3, 1}, {-1, 3}, {1, 1}})
    EXPECT_EQ(evaluate(p, x, y), mpq_class(fromBig(testing::tutteAt(grid, x, y)))) << "(" << x << ", " << y << ")";
}

TEST(ExactValue, SerialAndParallelSweepsAgree) {
  const EdgeList grid = testing::gridGraph(6, 9);
  const mpq_class x(-3, 2), y(7, 3);
  ExactRunInfo serial, parallel;
  EXPECT_EQ(exactValue(grid, x, y, {}, nullptr, false, &serial), exactValue(grid, x, y, {}, nullptr, true, &parallel));
  EXPECT_EQ(serial.largestStepStates, parallel.largestStepStates);
  EXPECT_EQ(serial.width, parallel.width);
  const ExactPolynomial a = exactPolynomial(grid, {}, nullptr, false);
  const ExactPolynomial b = exactPolynomial(grid, {}, nullptr, true);
  ASSERT_EQ(a.cells.size(), b.cells.size());
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    EXPECT_EQ(a.cells[i].xPower, b.cells[i].xPower);
    EXPECT_EQ(a.cells[i].yPower, b.cells[i].yPower);
    EXPECT_EQ(a.cells[i].coefficient, b.cells[i].coefficient);
  }
}

TEST(ExactValue, OrdersWithManyActiveVerticesGiveTheSameResults) {
  // Loops first keep every vertex active with few states: keys of 16 slots
  // (4-bit fields, full word) and of 22 (5-bit fields over two words).
  //   a cycle 0-1-...-(n-1)-0, a loop at every vertex, a chord 0-(n/2) and
  //   a second 0-1 edge
  for (int n : {16, 22}) {
    EdgeList loopsFirst;
    for (int v = 0; v < n; ++v) loopsFirst.emplace_back(v, v);
    for (int v = 0; v + 1 < n; ++v) loopsFirst.emplace_back(v, v + 1);
    loopsFirst.emplace_back(n - 1, 0);
    loopsFirst.emplace_back(0, n / 2);
    loopsFirst.emplace_back(0, 1);
    const ExactPoint point{mpq_class(-1, 2), 3};
    const ExactPlan narrow = planExact(loopsFirst, point);
    ExactPlan wide = narrow;
    wide.order = loopsFirst;
    ExactRunInfo info;
    EXPECT_EQ(exactValue(wide, {}, nullptr, true, &info), exactValue(narrow)) << n;
    EXPECT_EQ(info.width, n);
    EXPECT_LT(narrow.width, 6);
    ExactPlan widePolynomial = planExact(loopsFirst, std::nullopt);
    widePolynomial.order = loopsFirst;
    const ExactPolynomial a = exactPolynomial(widePolynomial);
    const ExactPolynomial b = exactPolynomial(loopsFirst);
    ASSERT_EQ(a.cells.size(), b.cells.size()) << n;
    for (std::size_t i = 0; i < a.cells.size(); ++i) EXPECT_EQ(a.cells[i].coefficient, b.cells[i].coefficient) << n;
    EXPECT_EQ(evaluate(a, point.x, point.y), exactValue(narrow)) << n;
  }
}

TEST(ExactPlan, NarrowOrderAndCountedStates) {
  // A 4 x 30 strip numbered across its length: the file order is 31 wide,
  // the breadth-first order about 5.
  const EdgeList strip = testing::gridGraph(4, 30);
  const ExactPlan plan = planExact(strip, std::nullopt);
  EXPECT_LE(plan.width, 6);
  EXPECT_TRUE(plan.statesCounted);
  EXPECT_EQ(plan.order.size(), strip.size());
  ExactRunInfo info;
  exactValue(strip, 2, 3, {}, nullptr, true, &info);
  EXPECT_EQ(info.width, plan.width);
  EXPECT_EQ(info.largestStepStates, plan.estimatedStates);  // counted, so exact
  EXPECT_GT(plan.estimatedSeconds, 0.0);
}

TEST(ExactPlan, PlannedSecondsFollowWhatTheSweepsTook) {
  // Plans only (nothing is run): each planned time within a factor of 2 of
  // what its sweep took on 2 cores (bench/exact_time_model.py, geometric
  // means of the measurements in bench/README.md). Each case
  // leans on one part of the cost: states, the length of point numbers,
  // coefficient tables (small ones past the caches on K13), the many steps
  // of a long path.
  struct Case {
    const char* name;
    EdgeList edges;
    std::optional<ExactPoint> point;
    double taken;
  };
  const ExactPoint integer{2, 0};
  const ExactPoint real{0, mpq_class(13, 4)};
  const std::vector<Case> cases = {
      {"12x12 grid at (2, 0)", testing::gridGraph(12, 12), integer, 1.5},
      {"12x12 grid at (0, 3.25)", testing::gridGraph(12, 12), real, 2.2},
      {"K14 at (2, 0)", testing::completeGraph(14), integer, 1.4},
      {"path of 5,000 edges at (2, 0)", testing::pathGraph(5000), integer, 0.08},
      {"10x10 grid, whole polynomial", testing::gridGraph(10, 10), std::nullopt, 11.0},
      {"K13, whole polynomial", testing::completeGraph(13), std::nullopt, 1.7},
      {"path of 5,000 edges, whole polynomial", testing::pathGraph(5000), std::nullopt, 3.7},
  };
  for (const Case& c : cases) {
    const double planned = planExact(c.edges, c.point).estimatedSeconds;
    EXPECT_GE(planned, c.taken / 2) << c.name;
    EXPECT_LE(planned, c.taken * 2) << c.name;
  }
}

TEST(ExactRefusal, StatesPastADoubleAreNotAbout) {
  ExactPlan plan;
  plan.width = 30;
  plan.estimatedStates = std::numeric_limits<double>::infinity();
  try {
    checkExactLimits(plan, ExactLimits{});
    FAIL() << "an infinite count of states was not refused";
  } catch (const ExactTooLarge& e) {
    EXPECT_STREQ(e.what(), "frontier width 30: exact evaluation would need more than 1e308 states; use --method guided");
  }
}

TEST(ExactRefusal, WideGraphsAreRefusedAtOnceWithOneLine) {
  const auto started = std::chrono::steady_clock::now();
  // K40: 40 active vertices, beyond any state key; Bell numbers of states.
  try {
    exactValue(testing::completeGraph(40), 2, 2);
    FAIL() << "K40 was not refused";
  } catch (const ExactTooLarge& e) {
    EXPECT_TRUE(std::regex_match(e.what(), std::regex("frontier width (39|40): exact evaluation would need about "
                                                      "[0-9.]+e\\+[0-9]+ states; use --method guided")))
        << e.what();
  }
  EXPECT_FALSE(withinExactLimits(planExact(testing::completeGraph(40), std::nullopt), ExactLimits{}));
  EXPECT_TRUE(withinExactLimits(planExact(testing::gridGraph(6, 6), std::nullopt), ExactLimits{}));
  // A 22 x 22 grid fits the keys but not the default limits.
  EXPECT_THROW(exactPolynomial(testing::gridGraph(22, 22)), ExactTooLarge);
  EXPECT_THROW(exactValue(testing::gridGraph(22, 22), 1, 1), ExactTooLarge);
  // Tight limits of either kind refuse a small grid.
  ExactLimits fewStates;
  fewStates.maxStates = 10;
  EXPECT_THROW(exactValue(testing::gridGraph(6, 6), 2, 3, fewStates), ExactTooLarge);
  ExactLimits fewBytes;
  fewBytes.maxBytes = 1000;
  try {
    exactPolynomial(testing::gridGraph(6, 6), fewBytes);
    FAIL() << "not refused";
  } catch (const ExactTooLarge& e) {
    EXPECT_NE(std::string(e.what()).find("GB of memory; use --method guided"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 20.0);
}

TEST(ExactRefusal, AStepOverTheLimitsIsRefusedEvenWhenThePlanMissed) {
  ExactPlan plan = planExact(testing::gridGraph(7, 7), ExactPoint{2, 3});
  plan.estimatedStates = 1;  // as if the estimate had been far too low
  plan.estimatedBytes = 0;
  ExactLimits limits;
  limits.maxStates = 50;
  EXPECT_THROW(exactValue(plan, limits), ExactTooLarge);
}

TEST(ExactCancellation, ASetFlagStopsTheSweep) {
  std::atomic<bool> cancel{true};
  EXPECT_THROW(exactValue(testing::gridGraph(5, 5), 2, 3, {}, &cancel), Cancelled);
  EXPECT_THROW(exactPolynomial(testing::gridGraph(5, 5), {}, &cancel), Cancelled);
  cancel = false;
  EXPECT_EQ(exactValue(testing::gridGraph(2, 2), 2, 3, {}, &cancel), mpq_class(2 * 2 * 2 + 2 * 2 + 2 + 3));
}

TEST(ExactNumbers, DecimalTextIsReadExactly) {
  const std::vector<std::pair<std::string, mpq_class>> good = {
      {"2", 2},          {"-0.75", mpq_class(-3, 4)}, {"2.5", mpq_class(5, 2)}, {"1e-3", mpq_class(1, 1000)},
      {".5", mpq_class(1, 2)}, {"3.", 3},            {"+1E+2", 100},           {"-0", 0},
      {"0.1", mpq_class(1, 10)}, {"12.50e1", 125},   {"-7e0", -7}};
  for (const auto& [text, value] : good) EXPECT_EQ(parseExactDecimal(text), value) << text;
  for (const std::string bad : {"", "-", ".", "1e", "1e+", "1.2.3", " 1", "1 ", "abc", "0x10", "1/2", "inf", "e5"})
    EXPECT_THROW(parseExactDecimal(bad), std::invalid_argument) << '"' << bad << '"';
}

TEST(ExactNumbers, WideFloatAndExactText) {
  mpz_class big = 1;
  big <<= 3000;
  big += 1;
  const WideFloat w = toWideFloat(big);
  EXPECT_EQ(w.mantissa(), 0.5);
  EXPECT_EQ(w.exponent(), 3001);
  EXPECT_EQ(toWideFloat(mpz_class(-6)).toDouble(), -6.0);
  EXPECT_EQ(toWideFloat(mpq_class(-3, 4)).toDouble(), -0.75);
  EXPECT_EQ(toWideFloat(mpq_class(1, 3)).toDouble(), 1.0 / 3.0);
  EXPECT_TRUE(toWideFloat(mpq_class(0)).isZero());
  mpz_class tenToThe500;
  mpz_ui_pow_ui(tenToThe500.get_mpz_t(), 10, 500);
  EXPECT_NEAR(toWideFloat(mpq_class(tenToThe500, 3)).log10Abs(), 500 - std::log10(3.0), 1e-12);
  EXPECT_NEAR(toWideFloat(mpq_class(7, tenToThe500)).log10Abs(), std::log10(7.0) - 500, 1e-12);
  EXPECT_EQ(toExactString(tenToThe500), "1" + std::string(500, '0'));
  EXPECT_EQ(toExactString(mpq_class(-6, 8)), "-3/4");
  EXPECT_EQ(toExactString(mpq_class(10, 2)), "5");
  EXPECT_EQ(toExactString(mpz_class(-12)), "-12");
}

// The exact sweep as the oracle of both estimators beyond the subset
// expansion's reach: a 4 x 20 strip (136 edges).
TEST(ExactOracle, BothEstimatorsAreUnbiasedOnAFourByTwentyStrip) {
#ifdef BRELOX_SANITIZED
  GTEST_SKIP() << "statistical test: release builds only";
#endif
  const EdgeList strip = testing::gridGraph(4, 20);
  const GraphState state = buildGraphState(testing::distinctVertices(strip), strip);
  const int runs = 200;
  const int B = 8;
  auto exactOf = [&](int x, int y) { return exactValue(strip, x, y).get_d(); };
  // Truncated mode at x = 0 or y = 0, polynomial mode's point elsewhere.
  for (auto [x, y] : {std::pair{2, 0}, {0, 2}}) {
    testing::Moments uniform, guided;
    GuidanceModel model;
    model.logX = x > 0 ? std::log(double(x)) : 0.0;
    model.logY = y > 0 ? std::log(double(y)) : 0.0;
    const GuidedPlan plan = makeGuidedPlan(state, model);
    for (int r = 0; r < runs; ++r) {
      RunGenerator a(31, static_cast<std::uint64_t>(x * 10 + y), static_cast<std::uint64_t>(r));
      uniform.add(estimateTruncated(state, B, 0, x, y, a).toDouble());
      RunGenerator b(37, static_cast<std::uint64_t>(x * 10 + y), static_cast<std::uint64_t>(r));
      guided.add(estimateGuidedTruncated(state, plan, B, 0, x, y, b).toDouble());
    }
    const std::string at = " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    uniform.expectNear(exactOf(x, y), runs, "uniform" + at);
    guided.expectNear(exactOf(x, y), runs, "guided" + at);
  }
  for (auto [x, y] : {std::pair{2, 3}, {1, 2}}) {
    testing::Moments uniform, guided;
    GuidanceModel model;
    model.logX = std::log(double(x));
    model.logY = std::log(double(y));
    const GuidedPlan plan = makeGuidedPlan(state, model);
    for (int r = 0; r < runs; ++r) {
      RunGenerator a(41, static_cast<std::uint64_t>(x * 10 + y), static_cast<std::uint64_t>(r));
      uniform.add(estimatePolynomial(state, B, 0, x, y, true, a).pointValue->toDouble());
      RunGenerator b(43, static_cast<std::uint64_t>(x * 10 + y), static_cast<std::uint64_t>(r));
      guided.add(estimateGuidedPolynomial(state, plan, B, 0, x, y, true, b).pointValue->toDouble());
    }
    const std::string at = " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    uniform.expectNear(exactOf(x, y), runs, "uniform" + at);
    guided.expectNear(exactOf(x, y), runs, "guided" + at);
  }
}

}  // namespace
}  // namespace brelox
