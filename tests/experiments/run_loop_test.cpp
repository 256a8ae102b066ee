/*
 * Checks how a series of runs is divided over the cores and how the results come back. A table
 * covers the choice between the two spreads; the other tests drive the loop with a run function
 * and a combining function that share state captured from the test body. Combining writes to plain
 * variables, so these tests depend on combinations never overlapping, while what overlapping runs
 * write is atomic or has one slot per run.
 */
#include "experiments/run_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <utility>
#include <stdexcept>
#include <thread>
#include <vector>

#include <tbb/global_control.h>

#include "numeric/floating_point.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

GraphState gridState(int side) { return buildGraphState(side * side, testing::gridGraph(side, side)); }

TEST(ChooseRunSpread, ByCoresRunsAndTheWidthOfTheDepths) {
  const GraphState small = gridState(3);   // no depth of it is worth spreading
  const GraphState large = gridState(30);  // at B = 100 its depths are
  struct Case {
    const char* name;
    int count, mcore, B;
    const GraphState& input;
    int cores;
    RunSpread expected;
  };
  // Rows close to each other pin the turning points: on the large graph with two cores and B =
  // 100, 3 runs give levels and 4 give runs, while lowering B to 1 turns the 3-run row to runs.
  const Case cases[] = {
      {"mcore 0", 200, 0, 100, large, 2, RunSpread::levels},
      {"one core", 200, 1, 100, large, 1, RunSpread::levels},
      {"one run", 1, 1, 100, large, 2, RunSpread::levels},
      {"no runs", 0, 1, 10, small, 2, RunSpread::levels},
      {"many runs, large graph", 4, 1, 100, large, 2, RunSpread::runs},
      {"few runs, large graph", 3, 1, 100, large, 2, RunSpread::levels},
      {"few runs, small graph", 2, 1, 100, small, 2, RunSpread::runs},
      {"few runs, large graph at budget 1", 3, 1, 1, large, 2, RunSpread::runs},
      {"few runs, large graph at budget 0", 3, 1, 0, large, 2, RunSpread::runs},
      {"many runs, any mcore but 0", 200, -7, 10, small, 8, RunSpread::runs},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseRunSpread(c.count, c.mcore, c.B, c.input, c.cores), c.expected) << c.name;
}

// Runs of uneven length, so that they finish out of order; and many short
// ones, which go to the cores in large batches.
int slowRun(int r) {
  if (r % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return 3 * r + 1;
}
int quickRun(int r) { return 3 * r + 1; }

TEST(ForEachRunInOrder, CombinesEveryRunOnceInOrderWithBoundedRunsInFlight) {
  for (RunSpread spread : {RunSpread::levels, RunSpread::runs}) {
    for (int threads : {1, 2, 3}) {
      const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
      // Both functions need the same signature, since the two pairs must have one type to form the
      // list.
      for (auto [count, run] : {std::pair{300, &slowRun}, std::pair{20000, &quickRun}}) {
        std::atomic<int> inFlight{0};
        std::atomic<int> mostInFlight{0};
        std::vector<int> combined;
        forEachRunInOrder(
            count, spread,
            [&, run = run](int r) {
              // Counts runs started but not yet combined, so a finished run waiting for its turn
              // still counts.
              const int now = ++inFlight;
              int most = mostInFlight;
              // Raises the maximum without a lock. A failed exchange reloads most: with now = 5
              // and most = 3, if another thread stores 6 first, the loop sees 6 and ends.
              while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
              }
              return run(r);
            },
            [&](int r, int value) {
              --inFlight;
              EXPECT_EQ(value, 3 * r + 1);
              combined.push_back(r);
            });
        // Must stop the test on a mismatch, because the next loop indexes combined up to count.
        ASSERT_EQ(combined.size(), static_cast<std::size_t>(count)) << threads;
        for (int r = 0; r < count; ++r) ASSERT_EQ(combined[r], r);
        // Memory does not follow the number of runs.
        EXPECT_LE(mostInFlight, mostRunsInFlight(availableCores())) << threads;
        // Keeps the bound above meaningful: were it 20000 or more, the long series could not
        // exceed it.
        EXPECT_LT(mostRunsInFlight(availableCores()), 20000);
        if (spread == RunSpread::levels) {
          EXPECT_EQ(mostInFlight, 1);
        }
      }
    }
  }
}

TEST(ForEachRunInOrder, NoRunsForACountOfZeroOrLess) {
  for (int count : {0, -3}) {
    int calls = 0;
    // Both functions raise the same counter, so a stray run or a stray combination would show.
    forEachRunInOrder(count, RunSpread::runs, [&](int) { return ++calls; }, [&](int, int) { ++calls; });
    EXPECT_EQ(calls, 0);
  }
}

TEST(ForEachRunInOrder, AFailingRunReachesTheCaller) {
  for (RunSpread spread : {RunSpread::levels, RunSpread::runs}) {
    EXPECT_THROW(forEachRunInOrder(
                     50, spread,
                     [](int r) {
                       // Fails in mid-series, with runs before and after it; under the runs spread
                       // the exception may have to cross threads.
                       if (r == 17) throw std::runtime_error("run 17");
                       return r;
                     },
                     [](int, int) {}),
                 std::runtime_error);
  }
}

TEST(ForEachRunInOrder, RunsAndCombinationsUseTheCallersFloatingPointSettings) {
  // A thread the system starts may compute otherwise (on Windows, at another
  // x87 precision); rounding downward here makes any such thread stand out.
  const int saved = std::fegetround();
  std::fesetround(FE_DOWNWARD);
  // Taken after the rounding change, so the expected settings include it.
  const FloatingPointSettings callers = FloatingPointSettings::ofThisThread();
  constexpr int kCount = 20000;
  // Not bool, whose packed elements share bytes: runs on different threads write neighbouring
  // slots at once.
  std::vector<char> runSame(kCount, 0);
  int combinedSame = 0;
  forEachRunInOrder(
      kCount, RunSpread::runs,
      [&](int r) {
        runSame[static_cast<std::size_t>(r)] = FloatingPointSettings::ofThisThread() == callers;
        return r;
      },
      [&](int, int) { combinedSame += FloatingPointSettings::ofThisThread() == callers; });
  // Restored before the checks, so that they and later tests round as before.
  std::fesetround(saved);
  EXPECT_EQ(std::count(runSame.begin(), runSame.end(), 1), kCount);
  EXPECT_EQ(combinedSame, kCount);
}

}  // namespace
}  // namespace brelox
