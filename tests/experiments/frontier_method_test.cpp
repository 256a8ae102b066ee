// The frontier method through the runners: unbiased against exact values
// where its reductions leave blocks to sample, exact where they leave none,
// its figures in the reports, its refusals, and auto's choice of it.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "experiments/exact_method.hpp"
#include "experiments/experiments.hpp"
#include "experiments/frontier_runs.hpp"
#include "numeric/running_stats.hpp"
#include "report_text.hpp"
#include "support/run_request.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

Request frontierRequest(int B, int N, double x, double y, Mode mode = Mode::polynomial) {
  CallSettings s;
  s.B = B;
  s.N = N;
  s.x = x;
  s.y = y;
  if (mode == Mode::truncated) s.truncation = 1;
  s.method = Method::frontier;
  s.seed = 3;
  s.mcore = 0;
  return requestOf(s);
}

// Graphs whose reductions leave a block (a grid, K6 with a pendant tree
// and a loop, a random graph with parallel edges), every block sampled, at
// points with both signs of u and w and one at x = 1: the mean of many runs
// is within 5 standard errors of the exact value.
TEST(FrontierMethod, RunsAverageToTheExactValue) {
  // Under the sanitizers the runs are there for what they touch, not for
  // the power of the check (2000 runs a case took a minute there).
#ifdef BRELOX_SANITIZED
  constexpr int kRuns = 300;
#else
  constexpr int kRuns = 2000;
#endif
  EdgeList k6 = testing::completeGraph(6);
  k6.push_back({5, 6});
  k6.push_back({6, 7});
  k6.push_back({2, 2});
  k6.push_back({0, 1});
  EdgeList random = testing::randomConnectedGraph(9, 16, 5);
  random.push_back(random[3]);
  struct Case {
    const char* name;
    EdgeList edges;
    double x;
    double y;
  };
  const Case cases[] = {
      {"grid 4x4 (2, 1)", testing::gridGraph(4, 4), 2, 1},
      {"grid 4x4 (1, 2)", testing::gridGraph(4, 4), 1, 2},
      {"K6 and a tail (2, 3)", k6, 2, 3},
      {"K6 and a tail (1.5, 0.5)", k6, 1.5, 0.5},
      {"random (3, 2)", random, 3, 2},
      {"random (-0.5, 2)", random, -0.5, 2},
  };
  for (const Case& c : cases) {
    const testing::Polynomial exact = testing::exactTutte(c.edges);
    const double value = static_cast<double>(testing::evaluate(exact, c.x, c.y));
    const Request request = frontierRequest(2, kRuns, c.x, c.y);
    const FrontierPlan plan(c.edges, testing::distinctVertices(c.edges), request, 0);
    EXPECT_GE(plan.used().sampledBlocks, 1) << c.name;
    RunningStats runs;
    for (int r = 0; r < request.N; ++r) {
      RunGenerator random(request.seed, 1, static_cast<std::uint64_t>(r));
      runs.add(plan.run(random, request.B, false));
    }
    const double mean = runs.mean().toDouble();
    const double se = std::fabs(mean) * runs.relativeError();
    EXPECT_LE(std::fabs(mean - value), 5 * se + 1e-9 * std::fabs(value)) << c.name << ": " << mean << " vs " << value;
  }
}

// A series-parallel graph with a tree and a loop on it reduces to its
// factor: every run is the exact value, RE 0, and the report says so.
TEST(FrontierMethod, AGraphTheReductionsSettleIsExact) {
  EdgeList graph = testing::thetaGraph(3, 4);
  graph.push_back({1, 30});
  graph.push_back({30, 30});
  const testing::Polynomial exact = testing::exactTutte(graph);
  std::ostringstream text;
  const Result result =
      testing::run(graph, testing::distinctVertices(graph), frontierRequest(5, 20, 2, 3), &text);
  ASSERT_TRUE(result.frontier);
  EXPECT_EQ(result.frontier->blocks, 0);
  EXPECT_NEAR(result.averageEstimate().toDouble(), static_cast<double>(testing::evaluate(exact, 2, 3)), 1e-6);
  EXPECT_EQ(result.averageError(), 0.0);
  EXPECT_NE(text.str().find("Frontier: the reductions left 0 of " + std::to_string(graph.size()) +
                            " edges in 0 blocks, every one exact"),
            std::string::npos)
      << text.str();
  // A point value alone: no coefficient table in the report.
  EXPECT_EQ(text.str().find("AVERAGE COEFICIENTS"), std::string::npos) << text.str();
}

TEST(FrontierMethod, ItsFiguresAreInTheJsonDocument) {
  std::ostringstream json;
  const EdgeList grid = testing::gridGraph(5, 5);
  testing::run(grid, 25, frontierRequest(4, 30, 2, 1), &json, ReportFormat::json);
  const auto doc = nlohmann::json::parse(json.str());
  EXPECT_EQ(doc["settings"]["method"], "frontier");
  EXPECT_EQ(doc["frontier"]["inputEdges"], 40);
  EXPECT_EQ(doc["frontier"]["blocks"], 1);
  EXPECT_TRUE(doc["frontier"]["gamma"].is_number());
}

TEST(FrontierMethod, ABudgetWhoseStatesCannotFitIsRefusedInOneLine) {
  // Wide enough that no exact sweep settles it.
  const EdgeList grid = testing::gridGraph(14, 14);
  Request request = frontierRequest(2000000000, 10, 2, 1);
  try {
    testing::run(grid, 196, request);
    FAIL() << "not refused";
  } catch (const RequestRefused& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("The budget B=2000000000 needs at least ", 0), 0u) << what;
    EXPECT_NE(what.find(" for the states of one step; about "), std::string::npos) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
  }
}

// Where no sweep fits, auto's runs are frontier runs on a graph of 2000
// edges or more at a point with x, y >= 1, guided elsewhere and on smaller
// graphs; the reason line says which.
TEST(FrontierMethod, AutoTakesItAtPointsWithoutSignsWhereNoSweepFits) {
  if (!exactMethodBuilt()) GTEST_SKIP() << "built without GMP";
  const EdgeList large = testing::gridGraph(33, 33);  // 2112 edges
  const EdgeList small = testing::gridGraph(24, 24);
  struct Case {
    const EdgeList* graph;
    double x;
    double y;
    Mode mode;
    const char* reasonStart;
  };
  const Case cases[] = {{&large, 2, 1, Mode::polynomial, "frontier: "},
                        {&large, 1, 3, Mode::polynomial, "frontier: "},
                        {&large, 0.5, 2, Mode::polynomial, "guided: "},
                        {&large, 0, 2, Mode::truncated, "guided: "},
                        // The guided look-ahead is exact there.
                        {&large, 1, 1, Mode::polynomial, "guided: "},
                        {&large, 2, 2, Mode::polynomial, "guided: "},
                        {&small, 2, 1, Mode::polynomial, "guided: "}};
  for (const Case& c : cases) {
    Request request = frontierRequest(2, 2, c.x, c.y, c.mode);
    request.method = Method::automatic;
    const Result result = testing::run(*c.graph, testing::distinctVertices(*c.graph), request);
    ASSERT_TRUE(result.exact);
    EXPECT_FALSE(result.exact->ran);
    EXPECT_EQ(result.exact->reason.rfind(c.reasonStart, 0), 0u) << result.exact->reason;
    EXPECT_EQ(result.frontier.has_value(), std::string(c.reasonStart) == "frontier: ");
    EXPECT_EQ(result.guidance.has_value(), std::string(c.reasonStart) == "guided: ");
  }
}

}  // namespace
}  // namespace brelox
