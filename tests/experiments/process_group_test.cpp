// Runs shared among processes, without MPI: K threads stand in for K
// processes, each with its own view of the group. The shared runs must give
// the single-process figures up to the rounding of the combination, the
// same bits every time for the same K, and only the first process prints.

#include "experiments/process_group.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "experiments/budget_memory.hpp"
#include "experiments/cell_statistics.hpp"
#include "report_text.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

// Where the threads meet: every exchange is two rendezvous, one after all
// have put their numbers down and one after all have taken theirs.
class Hub {
 public:
  explicit Hub(int size) : size_(size), slots_(static_cast<std::size_t>(size)) {}
  int size() const { return size_; }
  std::vector<PackedNumbers>& slots() { return slots_; }
  void meet() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t generation = generation_;
    if (++arrived_ == size_) {
      arrived_ = 0;
      ++generation_;
      wake_.notify_all();
      return;
    }
    wake_.wait(lock, [&] { return generation_ != generation; });
  }

 private:
  const int size_;
  std::vector<PackedNumbers> slots_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int arrived_ = 0;
  std::uint64_t generation_ = 0;
};

class ThreadGroup final : public ProcessGroup {
 public:
  ThreadGroup(Hub& hub, int rank) : hub_(hub), rank_(rank) {}
  int rank() const override { return rank_; }
  int size() const override { return hub_.size(); }
  void broadcast(PackedNumbers& numbers) override {
    if (rank_ == 0) hub_.slots()[0] = numbers;
    hub_.meet();
    if (rank_ != 0) numbers = hub_.slots()[0];
    hub_.meet();
  }
  std::vector<PackedNumbers> gather(const PackedNumbers& mine) override {
    hub_.slots()[static_cast<std::size_t>(rank_)] = mine;
    hub_.meet();
    std::vector<PackedNumbers> all;
    if (rank_ == 0) all = hub_.slots();
    hub_.meet();
    return all;
  }

 private:
  Hub& hub_;
  const int rank_;
};

// Runs work(group) on `size` threads at once; rethrows the first process's
// exception, and expects the others to have failed alike.
void onProcesses(int size, const std::function<void(ProcessGroup&)>& work) {
  Hub hub(size);
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(size));
  std::vector<std::thread> threads;
  for (int rank = 0; rank < size; ++rank) {
    threads.emplace_back([&, rank] {
      ThreadGroup group(hub, rank);
      try {
        work(group);
      } catch (...) {
        failures[static_cast<std::size_t>(rank)] = std::current_exception();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& f : failures) EXPECT_EQ(f == nullptr, failures[0] == nullptr) << "processes failed differently";
  if (failures[0]) std::rethrow_exception(failures[0]);
}

TEST(RunBlock, EveryRunOnceInContiguousBlocksOfNearlyEqualSize) {
  struct Case {
    int N;
    int size;
  };
  for (const Case c : {Case{10, 3}, Case{40, 2}, Case{2, 3}, Case{1, 1}, Case{7, 7}, Case{2147483647, 5}}) {
    int next = 0;
    for (int rank = 0; rank < c.size; ++rank) {
      const RunBlock b = runBlock(c.N, rank, c.size);
      EXPECT_EQ(b.first, next) << c.N << " over " << c.size;
      EXPECT_TRUE(b.count == c.N / c.size || b.count == c.N / c.size + 1) << c.N << " over " << c.size;
      next += b.count;
    }
    EXPECT_EQ(next, c.N);
  }
  for (const int N : {0, -5}) EXPECT_EQ(runBlock(N, 1, 3).count, 0);
}

TEST(PackedNumbers, ReadBackInOrderAndRefuseToReadPastTheEnd) {
  PackedNumbers n;
  const WideFloat huge = WideFloat(1e300) * WideFloat(1e300);
  n.add(std::int64_t{-7});
  n.add(huge);
  n.add(0.25);
  RunningStats stats;
  stats.add(3.0);
  stats.add(huge);
  n.add(stats);
  PackedReader in(n);
  EXPECT_EQ(in.integer(), -7);
  EXPECT_EQ(in.wide(), huge);
  EXPECT_EQ(in.real(), 0.25);
  const RunningStats back = in.stats();
  EXPECT_EQ(back.count(), 2);
  EXPECT_EQ(back.mean(), stats.mean());
  EXPECT_EQ(back.relativeError(), stats.relativeError());
  EXPECT_THROW(in.integer(), std::out_of_range);
  EXPECT_THROW(in.real(), std::out_of_range);
}

// Cells reached in one block only, a block without runs and a cell every
// block reaches: the blocks' statistics appended in order are the whole's.
TEST(CellStatistics, BlocksAppendedInOrderGiveTheWholeTables) {
  auto table = [](std::vector<Cell> cells) { return CoefficientTable{4, std::move(cells)}; };
  const std::vector<CoefficientTable> runs = {
      table({{0, 1, 2.0}, {1, 0, 5.0}}), table({{0, 1, 3.0}}), table({}),
      table({{0, 1, 1.0}, {2, 2, 1e300}}), table({{3, 0, 4.0}}), table({{0, 1, 6.0}, {1, 0, 1.0}})};
  CellStatistics whole;
  for (std::size_t r = 0; r < runs.size(); ++r) whole.addRun(static_cast<std::int64_t>(r), runs[r]);
  PolynomialExperimentReport expected;
  whole.reduce(static_cast<std::int64_t>(runs.size()), expected);

  const std::vector<std::pair<int, int>> blocks = {{0, 2}, {2, 2}, {4, 0}, {4, 2}};
  CellStatistics combined;
  std::int64_t runsSoFar = 0;
  for (const auto& [first, count] : blocks) {
    CellStatistics block;
    for (int k = 0; k < count; ++k) block.addRun(k, runs[static_cast<std::size_t>(first + k)]);
    block.padTo(count);
    combined.append(runsSoFar, count, block.cells());
    runsSoFar += count;
  }
  PolynomialExperimentReport actual;
  combined.reduce(runsSoFar, actual);
  ASSERT_EQ(actual.meanTable.cells.size(), expected.meanTable.cells.size());
  for (std::size_t i = 0; i < expected.meanTable.cells.size(); ++i) {
    EXPECT_EQ(actual.meanTable.cells[i].first, expected.meanTable.cells[i].first);
    EXPECT_NEAR((actual.meanTable.cells[i].second / expected.meanTable.cells[i].second).toDouble(), 1.0, 1e-12);
    EXPECT_NEAR(actual.errorTable.cells[i].second / expected.errorTable.cells[i].second, 1.0, 1e-12);
  }
  EXPECT_NEAR(actual.maxRE / expected.maxRE, 1.0, 1e-12);
}

void expectClose(WideFloat expected, WideFloat actual, const std::string& what) {
  if (expected.isZero() || expected.isNaN()) {
    EXPECT_TRUE(expected.isZero() ? actual.isZero() : actual.isNaN()) << what;
    return;
  }
  EXPECT_NEAR((actual / expected).toDouble(), 1.0, 1e-12) << what;
}

void expectClose(double expected, double actual, const std::string& what) {
  if (std::isnan(expected) || expected == 0.0) {
    EXPECT_TRUE(std::isnan(expected) ? std::isnan(actual) : actual == 0.0) << what << ": " << actual;
    return;
  }
  EXPECT_NEAR(actual / expected, 1.0, 1e-12) << what;
}

template <typename Value>
void expectClose(const SparseTable<Value>& expected, const SparseTable<Value>& actual, const std::string& what) {
  ASSERT_EQ(expected.cells.size(), actual.cells.size()) << what;
  for (std::size_t i = 0; i < expected.cells.size(); ++i) {
    EXPECT_EQ(expected.cells[i].first, actual.cells[i].first) << what;
    expectClose(expected.cells[i].second, actual.cells[i].second, what);
  }
}

struct Shared {
  PolynomialSummary summary;
  std::string report;
};

// The first process's summary and report; the others must print nothing.
Shared polynomialOnProcesses(int size, const EdgeList& edges, Request s) {
  Shared first;
  std::vector<std::string> printed(static_cast<std::size_t>(size));
  onProcesses(size, [&](ProcessGroup& group) {
    Request mine = s;
    mine.group = &group;
    std::ostringstream out;
    const PolynomialSummary summary = testing::runPolynomial(edges, testing::distinctVertices(edges), mine, &out);
    printed[static_cast<std::size_t>(group.rank())] = out.str();
    if (group.rank() == 0) first.summary = summary;
  });
  first.report = printed[0];
  return first;
}

// The point, the whole table, several experiments, blocks of unequal size
// (N = 25 over 3) and a block for every process: the polynomial mode, both
// methods (the guided one's pilot on the first process only).
TEST(SharedRuns, PolynomialFiguresAreTheSingleProcessFigures) {
  const EdgeList grid = testing::gridGraph(3, 4);
  for (const Method method : {Method::uniform, Method::guided}) {
    Request s = testing::settings(2, 3, 25, 2, 2, 3);
    s.method = method;
    s.seed = 41;
    std::ostringstream single;
    const PolynomialSummary expected = testing::runPolynomial(grid, testing::distinctVertices(grid), s, &single);
    const std::string what = method == Method::guided ? "guided" : "uniform";
    for (const int size : {1, 3}) {
      const Shared shared = polynomialOnProcesses(size, grid, s);
      const std::string k = what + ", " + std::to_string(size) + " processes";
      ASSERT_EQ(shared.summary.experimentEstimates.size(), 2u) << k;
      for (std::size_t e = 0; e < 2; ++e) {
        expectClose(expected.experimentEstimates[e], shared.summary.experimentEstimates[e], k + " estimate");
        expectClose(expected.experimentErrors[e], shared.summary.experimentErrors[e], k + " RE");
      }
      expectClose(expected.averageCoefficients, shared.summary.averageCoefficients, k + " coefficients");
      expectClose(expected.averageErrors, shared.summary.averageErrors, k + " coefficient REs");
      // Six digits cannot tell the rounding apart.
      EXPECT_EQ(std::regex_replace(testing::maskTimes(shared.report), std::regex("by a [^ ]+ s pilot"), ""),
                std::regex_replace(testing::maskTimes(single.str()), std::regex("by a [^ ]+ s pilot"), ""))
          << k;
    }
    // The same bits for the same number of processes.
    const Shared once = polynomialOnProcesses(3, grid, s);
    const Shared again = polynomialOnProcesses(3, grid, s);
    EXPECT_EQ(once.summary.averagePointEstimate(), again.summary.averagePointEstimate()) << what;
    EXPECT_EQ(once.summary.averagePointError(), again.summary.averagePointError()) << what;
  }
}

TEST(SharedRuns, TruncatedFiguresAreTheSingleProcessFigures) {
  const EdgeList k5 = testing::completeGraph(5);
  Request s = testing::settings(3, 2, 31, 1, 0, 1);
  s.seed = 9;
  const TruncatedSummary expected = testing::runTruncated(k5, 5, s, nullptr);
  TruncatedSummary shared;
  onProcesses(4, [&](ProcessGroup& group) {
    Request mine = s;
    mine.group = &group;
    const TruncatedSummary summary = testing::runTruncated(k5, 5, mine, nullptr);
    if (group.rank() == 0) shared = summary;
  });
  ASSERT_EQ(shared.experimentEstimates.size(), 3u);
  for (std::size_t e = 0; e < 3; ++e) {
    expectClose(expected.experimentEstimates[e], shared.experimentEstimates[e], "estimate");
    expectClose(expected.experimentErrors[e], shared.experimentErrors[e], "RE");
  }
  expectClose(expected.totalError(), shared.totalError(), "experiment RE");
}

// Reads the request's graph and prints its text report, on the first
// process only when the runs are shared, as the console programs do.
void readAndPrint(Request request, std::ostream& out) {
  const Graph graph = readGraph(request);
  TextReport text(out);
  const bool prints = !request.group || request.group->rank() == 0;
  estimate(request, graph, prints ? &text : nullptr);
}

// Only the first process reads the file; its graph and seed are everyone's.
TEST(SharedRuns, OnlyTheFirstProcessReadsTheFileAndTheyFailTogether) {
  const EdgeList k4 = testing::completeGraph(4);
  const std::string path = testing::writeGraphFile(k4, "process_group");
  Request s = testing::settings(1, 2, 10, 2, 2, 1);
  s.seed = 5;
  s.problem = path;
  std::ostringstream single;
  readAndPrint(s, single);
  std::ostringstream shared;
  onProcesses(3, [&](ProcessGroup& group) {
    Request mine = s;
    mine.group = &group;
    if (group.rank() != 0) {
      mine.seed = 1000 + static_cast<std::uint64_t>(group.rank());
      mine.problem = "/nonexistent/elsewhere.txt";
    }
    readAndPrint(mine, shared);
  });
  std::remove(path.c_str());
  EXPECT_EQ(testing::maskTimes(shared.str()), testing::maskTimes(single.str()));

  EXPECT_THROW(onProcesses(3,
                           [&](ProcessGroup& group) {
                             Request mine = s;
                             mine.group = &group;
                             mine.problem = "/nonexistent/brelox/none.txt";
                             mine.mode = Mode::truncated;
                             readAndPrint(mine, shared);
                           }),
               GraphFileError);
}

// Each process weighs the budget against its own memory; when one cannot
// fit it, all refuse with its words, and none starts a run.
TEST(SharedRuns, ABudgetOneProcessCannotFitIsRefusedByAll) {
  const EdgeList grid = testing::gridGraph(6, 6);
  const Graph graph{grid, testing::distinctVertices(grid)};
  for (const int shortRank : {0, 2}) {
    std::vector<std::string> said(3);
    Hub hub(3);
    std::vector<std::thread> threads;
    for (int rank = 0; rank < 3; ++rank) {
      threads.emplace_back([&, rank] {
        ThreadGroup group(hub, rank);
        Request r = testing::request(1, 1000, 3, 0, 0, -1, -1);
        r.group = &group;
        try {
          refuseBudgetThatCannotFit(r, graph, runBlock(r.N, rank, 3).count, rank == shortRank ? 1e5 : 1e12);
        } catch (const RequestRefused& e) {
          said[static_cast<std::size_t>(rank)] = e.what();
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_NE(said[0].find("about 0.1 MB of memory is available"), std::string::npos) << said[0];
    EXPECT_EQ(said[1], said[0]);
    EXPECT_EQ(said[2], said[0]);
  }
}

}  // namespace
}  // namespace brelox
