// A budget whose states cannot fit is refused before anything is reported;
// one that fits, or a tree too narrow to reach it, runs as before.

#include "experiments/budget_memory.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "descent/depth_memory.hpp"
#include "report_text.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

constexpr int kLargestBudget = std::numeric_limits<int>::max();

Request budgetRequest(int B, Method method, Mode mode = Mode::polynomial, int x = -1, int y = -1) {
  Request r = testing::request(1, B, 1, 0, 0, x, y, mode);
  r.method = method;
  r.seed = 1;
  return r;
}

TEST(BudgetMemory, FiguresOfABudget) {
  struct Case {
    const char* name;
    EdgeList graph;
    Request request;
    double available;
    int runsAtOnce;
    double sureStates;  // of one run, in one depth
    bool fits;
    int fittingB;
  };
  const EdgeList k30 = testing::completeGraph(30);
  const EdgeList grid = testing::gridGraph(10, 10);
  const double gridBytes = static_cast<double>(testing::stateOf(grid).memoryBytes());
  const std::vector<Case> cases = {
      // The case: 10^6 states of K30 under an 8 GB limit.
      {"K30 uniform", k30, budgetRequest(1000000, Method::uniform), 7.9e9, 1, 1e6, false, 470000},
      {"K30 uniform, room", k30, budgetRequest(1000000, Method::uniform), 25e9, 1, 1e6, true, 1000000},
      // Guided at (1, 1) is sure to guide: both children of a full depth.
      {"K30 guided", k30, budgetRequest(1000000, Method::guided), 7.9e9, 1, 2e6, false, 310000},
      // Guided at (0, 1) may select uniformly (the pilot decides).
      {"K30 guided at (0, 1)", k30, budgetRequest(1000000, Method::guided, Mode::truncated, 0, 1), 7.9e9, 1, 1e6, false,
       310000},
      // At (1, 0) a loop can come at depth 2: only 4 states are sure, but
      // random paths show the tree far wider than B.
      {"K30 at (1, 0)", k30, budgetRequest(1000000, Method::uniform, Mode::truncated, 1, 0), 7.9e9, 1, 4, false, 470000},
      {"K30 at (0, 1), room", k30, budgetRequest(1000000, Method::uniform, Mode::truncated, 0, 1), 25e9, 1, 1e6, true,
       1000000},
      // Pruned at y = 0, a cycle's tree stays two states wide.
      {"cycle at (1, 0)", testing::cycleGraph(1000), budgetRequest(kLargestBudget, Method::uniform, Mode::truncated, 1, 0),
       1e6, 1, 2, true, 10},
      // Two runs at once halve the budget offered, not the sure part.
      {"grid, two runs", grid, budgetRequest(kLargestBudget, Method::uniform), 5e8, 2, kLargestBudget, false,
       static_cast<int>(std::floor(5e8 / (4 * gridBytes) / 1000) * 1000)},
      // A cycle's tree is two states wide whatever the budget.
      {"cycle", testing::cycleGraph(1000), budgetRequest(kLargestBudget, Method::uniform), 1e6, 1, 2, true, 10},
      {"B = 0", grid, budgetRequest(0, Method::uniform), 1e6, 1, 0, true, 0},
  };
  for (const Case& c : cases) {
    const GraphState input = testing::stateOf(c.graph);
    const BudgetMemory b = budgetMemory(c.request, input, c.available, c.runsAtOnce);
    EXPECT_EQ(b.sureBytes, c.sureStates * static_cast<double>(input.memoryBytes())) << c.name;
    EXPECT_EQ(b.fits(), c.fits) << c.name;
    EXPECT_EQ(b.fittingB, c.fittingB) << c.name;
  }
}

TEST(BudgetMemory, TheRefusalLine) {
  struct Case {
    BudgetMemory budget;
    const char* line;
  };
  const Case cases[] = {
      {{1000000, 8.36e9, 7.9e9, 470000},
       "The budget B=1000000 needs at least 8.3 GB for the states of one depth; about 7.9 GB of memory is "
       "available; B=470000 would fit"},
      {{2147483647, 1.35e13, 5.2e8, 41000},
       "The budget B=2147483647 needs at least 13 TB for the states of one depth; about 520 MB of memory is "
       "available; B=41000 would fit"},
      {{5, 2.5e6, 9.99e5, 0},
       "The budget B=5 needs at least 2.5 MB for the states of one depth; about 0.9 MB of memory is available; "
       "not even B=1 would fit"},
      {{1000000, 3.3e4, 7.9e9, 470000, 1.66e10},
       "The budget B=1000000 needs about 16 GB for the states of one depth (random paths show the tree wider than "
       "B); about 7.9 GB of memory is available; B=470000 would fit"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusalOf(c.budget), c.line);
}

TEST(BudgetMemory, MemoryAvailableIsPositiveAndFinite) {
  const double room = memoryAvailable();
  EXPECT_GT(room, 0.0);
  EXPECT_LT(room, std::numeric_limits<double>::infinity());
}

// Refused by the runners before the report begins, in both formats, and
// for auto where it turns to the guided method; not refused where there
// is nothing to run or the tree is narrow.
TEST(BudgetMemory, RefusedBeforeTheReportBegins) {
  const EdgeList grid = testing::gridGraph(10, 10);
  const EdgeList k30 = testing::completeGraph(30);
  struct Case {
    const char* name;
    const EdgeList* graph;
    Request request;
  };
  Request autoGuided = budgetRequest(kLargestBudget, Method::automatic);
  const std::vector<Case> refused = {
      {"uniform", &grid, budgetRequest(kLargestBudget, Method::uniform)},
      {"guided", &grid, budgetRequest(kLargestBudget, Method::guided)},
      {"truncated at (0, 1) of K30", &k30, budgetRequest(kLargestBudget, Method::uniform, Mode::truncated, 0, 1)},
      {"auto, turned guided", &k30, autoGuided},
      // Sure of 4 states only, yet far wider than B by its random paths.
      {"truncated at (2, 0) of K30", &k30, budgetRequest(10000000, Method::uniform, Mode::truncated, 2, 0)},
      {"guided at (2, 0) of K30", &k30, budgetRequest(10000000, Method::guided, Mode::truncated, 2, 0)},
  };
  for (const Case& c : refused) {
    for (const ReportFormat format : {ReportFormat::text, ReportFormat::json}) {
      std::ostringstream report;
      try {
        testing::run(*c.graph, testing::distinctVertices(*c.graph), c.request, &report, format);
        ADD_FAILURE() << c.name << ": not refused";
      } catch (const RequestRefused& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The budget B=" + std::to_string(c.request.B) + " needs ", 0), 0u)
            << e.what();
      }
      EXPECT_EQ(report.str(), "") << c.name;
    }
  }
  Request noRuns = budgetRequest(kLargestBudget, Method::uniform);
  noRuns.N = 0;
  Request noExperiments = budgetRequest(kLargestBudget, Method::guided);
  noExperiments.expnum = 0;
  const EdgeList cycle = testing::cycleGraph(300);
  for (const Case& c : {Case{"N = 0", &grid, noRuns}, Case{"expnum = 0", &grid, noExperiments},
                        Case{"a cycle", &cycle, budgetRequest(kLargestBudget, Method::uniform)}}) {
    EXPECT_NO_THROW(testing::run(*c.graph, testing::distinctVertices(*c.graph), c.request)) << c.name;
  }
}

}  // namespace
}  // namespace brelox
