// The exact method through the runners: exact values in the reports' forms,
// its refusal above the sweep's limits, and auto's choice.

#include "experiments/exact_method.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <cmath>
#include <string>

#include "experiments/experiments.hpp"
#include "report_text.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

Request exactRequest(Mode mode, int x, int y, Method method = Method::exact) {
  Request r = testing::request(2, 1, 1, 2, 0, x, y, mode);
  r.method = method;
  r.seed = 1;
  return r;
}

TEST(ExactMethod, EveryExperimentIsTheExactValueWithRe0) {
  if (!exactMethodBuilt()) GTEST_SKIP() << "built without GMP";
  // K6: T(0, 1) = 560 (truncated); the mixed multigraph's whole table.
  const std::string truncated =
      testing::maskTimes(testing::report(Mode::truncated, testing::completeGraph(6), exactRequest(Mode::truncated, 0, 1)));
  EXPECT_NE(truncated.find("Exact: frontier width"), std::string::npos) << truncated;
  EXPECT_EQ(testing::fieldsOfLines(truncated, {"Point estimator:   ", " RE "}).size(), 2u) << truncated;
  EXPECT_NE(truncated.find("Point estimator:   560 RE 0\n"), std::string::npos) << truncated;

  const EdgeList mixed = testing::mixedMultigraph();
  const testing::Polynomial expected = testing::exactTutte(mixed);
  const Result result = testing::run(mixed, 5, exactRequest(Mode::polynomial, 2, 3));
  ASSERT_TRUE(result.exact && result.exact->ran);
  ASSERT_EQ(result.exact->coefficients.size(), expected.size());
  for (const auto& [powers, digits] : result.exact->coefficients)
    EXPECT_EQ(std::stoll(digits), expected.at({powers.first, powers.second}));
  EXPECT_EQ(result.exact->value, std::to_string(static_cast<long long>(testing::evaluate(expected, 2, 3))));
  EXPECT_EQ(result.polynomial.averagePointError(), 0.0);
  EXPECT_EQ(result.polynomial.maxAverageError(), 0.0);

  std::ostringstream json;
  testing::run(mixed, 5, exactRequest(Mode::polynomial, 2, 3), &json, ReportFormat::json);
  const auto doc = nlohmann::json::parse(json.str());
  EXPECT_EQ(doc["settings"]["method"], "exact");
  EXPECT_TRUE(doc["exact"]["ran"].get<bool>());
  EXPECT_EQ(doc["summary"]["exact"], result.exact->value);
  EXPECT_EQ(doc["summary"]["exactCoefficients"].size(), expected.size());
}

TEST(ExactMethod, ValuesBeyondAnyDoubleComeOutInFull) {
  if (!exactMethodBuilt()) GTEST_SKIP() << "built without GMP";
  // T(C_n; 2, 1) = 2^n - 1 for the cycle of n = 1100 edges.
  const Result result = testing::run(testing::cycleGraph(1100), 1100, exactRequest(Mode::truncated, 2, 1));
  ASSERT_TRUE(result.exact);
  EXPECT_EQ(result.exact->value.size(), 332u);
  EXPECT_EQ(result.exact->value.back(), '5');  // 2^1100 ends in 6
  EXPECT_NEAR(result.truncated.averageEstimate().log10Abs(), 1100 * std::log10(2.0), 1e-12);
}

// The 11 x 11 grid's whole table is out of reach, its value at a point is
// not: the point is swept alone, and the reports say so and print no table.
TEST(ExactMethod, APointWhoseTableIsOutOfReachIsSweptAlone) {
  if (!exactMethodBuilt()) GTEST_SKIP() << "built without GMP";
  const EdgeList grid = testing::gridGraph(11, 11);
  const Request asked = exactRequest(Mode::polynomial, 3, 1);
  const Result result = testing::run(grid, 121, asked);
  ASSERT_TRUE(result.exact && result.exact->ran && result.exact->pointOnly);
  EXPECT_TRUE(result.exact->coefficients.empty());
  // The exact value, computed independently by a transfer-matrix program.
  EXPECT_EQ(result.exact->value.substr(0, 8), "18347674");
  EXPECT_EQ(result.exact->value.size(), 75u);
  const std::string text = testing::maskTimes(testing::report(Mode::polynomial, grid, asked));
  EXPECT_NE(text.find("Exact: the point's value alone; the whole coefficient table is out of reach\n"),
            std::string::npos)
      << text;
  // No table, so no coefficient RE: said in words, null in the JSON.
  EXPECT_NE(text.find("MIN RE: none MAX_RE: none (no coefficient table)\nPoint estimator: 1.83477e+74 RE: 0\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("COEFICIENTS"), std::string::npos) << text;
  std::ostringstream json;
  testing::run(grid, 121, asked, &json, ReportFormat::json);
  const auto doc = nlohmann::json::parse(json.str());
  EXPECT_TRUE(doc["exact"]["pointOnly"].get<bool>());
  EXPECT_TRUE(doc["experiments"][0]["minRE"].is_null()) << json.str();
  EXPECT_TRUE(doc["experiments"][0]["maxRE"].is_null()) << json.str();
  EXPECT_TRUE(std::isnan(result.polynomial.experimentMinErrors.at(0)));
  EXPECT_EQ(doc["summary"]["exact"], result.exact->value);
  EXPECT_FALSE(doc["summary"].contains("coefficients"));
}

TEST(ExactMethod, AboveTheSweepsLimitsItIsRefusedInOneLine) {
  if (!exactMethodBuilt()) GTEST_SKIP() << "built without GMP";
  try {
    testing::run(testing::completeGraph(40), 40, exactRequest(Mode::truncated, 0, 1));
    FAIL() << "K40 was not refused";
  } catch (const RequestRefused& e) {
    const std::string why = e.what();
    EXPECT_EQ(why.rfind("frontier width", 0), 0u) << why;
    EXPECT_NE(why.find("use --method guided"), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

TEST(ExactMethod, AutoTakesTheSweepWhereItIsQuickAndGuidedElsewhere) {
  if (!exactMethodBuilt()) GTEST_SKIP() << "built without GMP";
  const Result narrow = testing::run(testing::gridGraph(3, 12), 36, exactRequest(Mode::truncated, 0, 2, Method::automatic));
  ASSERT_TRUE(narrow.exact);
  EXPECT_TRUE(narrow.exact->ran);
  EXPECT_EQ(narrow.exact->reason.rfind("exact: the sweep", 0), 0u) << narrow.exact->reason;
  EXPECT_EQ(narrow.exact->subsetVertices, 0);  // quick by the sweep, so the sweep's report
  EXPECT_FALSE(narrow.guidance);

  Request wide = exactRequest(Mode::truncated, 0, 2, Method::automatic);
  wide.B = 4;
  wide.N = 4;
  std::ostringstream text;
  const Result guided = testing::run(testing::completeGraph(30), 30, wide, &text);
  ASSERT_TRUE(guided.exact);
  EXPECT_FALSE(guided.exact->ran);
  EXPECT_EQ(guided.exact->reason.rfind("guided:", 0), 0u) << guided.exact->reason;
  EXPECT_TRUE(guided.guidance);
  EXPECT_EQ(testing::splitLines(text.str()).at(0), "Method: auto chose " + guided.exact->reason);
}

// Dense graphs past the sweep go by their vertex subsets, under both
// method names; past both routes the refusal speaks of the subsets. Only
// chosen, not made, but for K14, whose report is checked.
TEST(ExactMethod, DenseGraphsGoByTheirVertexSubsets) {
  if (!exactMethodBuilt()) GTEST_SKIP() << "built without GMP";
  struct Case {
    int n;
    Mode mode;
    int x, y;
    Method method;
    const char* chosen;  // the reason's start (auto), or "" for exact
    int subsetVertices;
  };
  const Case cases[] = {
      {16, Mode::truncated, 2, 0, Method::exact, "", 16},
      {16, Mode::truncated, 2, 0, Method::automatic, "exact: the sums over the vertex subsets of 16 vertices", 16},
      {20, Mode::polynomial, 2, 1, Method::automatic, "exact: the sums over the vertex subsets of 20 vertices", 20},
      {26, Mode::truncated, 0, 2, Method::automatic, "guided: a sweep of frontier width 26", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("K" + std::to_string(c.n));
    const ExactUsed used = chooseExact(exactRequest(c.mode, c.x, c.y, c.method), Graph{testing::completeGraph(c.n), c.n});
    EXPECT_EQ(used.subsetVertices, c.subsetVertices);
    EXPECT_EQ(used.ran, c.subsetVertices > 0);
    EXPECT_EQ(used.reason.rfind(c.chosen, 0), 0u) << used.reason;
    if (c.n == 20) EXPECT_TRUE(used.pointOnly) << "K20's whole table is far beyond auto's time";
    if (c.n == 26)
      EXPECT_NE(used.reason.find("; the sums over the vertex subsets of 26 vertices need about "), std::string::npos)
          << used.reason;
  }
  try {
    chooseExact(exactRequest(Mode::polynomial, -1, -1), Graph{testing::completeGraph(26), 26});
    FAIL() << "K26 was not refused";
  } catch (const RequestRefused& e) {
    EXPECT_EQ(std::string(e.what()).rfind("26 vertices: the exact sum over vertex subsets would need about ", 0), 0u)
        << e.what();
  }
  // T(K14; 2, 0) = 14!, the acyclic orientations.
  const Request asked = exactRequest(Mode::truncated, 2, 0);
  const Result result = testing::run(testing::completeGraph(14), 14, asked);
  ASSERT_TRUE(result.exact && result.exact->ran);
  EXPECT_EQ(result.exact->value, "87178291200");
  const std::string text = testing::maskTimes(testing::report(Mode::truncated, testing::completeGraph(14), asked));
  EXPECT_NE(text.find("Exact: sums over the 16384 vertex subsets of 14 vertices (no runs: every figure is exact)\n"),
            std::string::npos)
      << text;
  std::ostringstream json;
  testing::run(testing::completeGraph(14), 14, asked, &json, ReportFormat::json);
  const auto doc = nlohmann::json::parse(json.str());
  EXPECT_EQ(doc["exact"]["route"], "subsets");
  EXPECT_EQ(doc["exact"]["vertices"], 14);
}

// Sampled runs at a negative coordinate may be off by decades with an RE of
// 1: there auto takes a sweep it would leave to the runs elsewhere (a
// 14-wide grid 40 long: minutes). Only chosen, not made.
TEST(ExactMethod, AutoTakesALongerSweepAtANegativeCoordinate) {
  if (!exactMethodBuilt()) GTEST_SKIP() << "built without GMP";
  const Graph grid{testing::gridGraph(40, 14), 560};
  struct Case {
    Mode mode;
    int x, y;
    bool hasPoint;
    const char* chosen;
  };
  const Case cases[] = {
      {Mode::truncated, 2, 0, true, "guided:"},   {Mode::truncated, 0, -2, true, "exact:"},
      {Mode::polynomial, 2, -1, true, "exact:"},  {Mode::polynomial, -1, -1, true, "exact:"},
      {Mode::polynomial, 2, 1, true, "guided:"},  {Mode::polynomial, -1, -1, false, "guided:"},
  };
  for (const Case& c : cases) {
    Request r = exactRequest(c.mode, c.x, c.y, Method::automatic);
    r.hasPoint = c.hasPoint;
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    const std::optional<ExactUsed> used = chooseExact(r, grid);
    EXPECT_EQ(used->reason.rfind(c.chosen, 0), 0u) << used->reason;
    EXPECT_EQ(used->ran, std::string(c.chosen) == "exact:");
  }
}

}  // namespace
}  // namespace brelox
