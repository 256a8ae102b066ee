// What the per-run generator costs a run, against the C library rand that
// the selection used before: on the 10x10 grid at B = 100, polynomial runs
// on one core.
//
// A run's draws are one ascending Fisher-Yates shuffle per depth that lists
// more than B children. Two measures:
//   - the draws alone: the shuffles of a recorded run, replayed with each
//     source, against the time of a whole run (precise; the added cost is
//     their difference over the run);
//   - whole runs: the same descent with either source, alternated run by run
//     (the work of a run varies a little with its choices, so this one only
//     checks the first).
// The rand draw below is the selection's former one, kept here for the
// comparison only.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

#include "descent/level.hpp"
#include "numeric/random.hpp"
#include "descent/uniform_descent.hpp"
#include "graph/graph_state.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

constexpr int kSide = 10;
constexpr int kBudget = 100;
constexpr std::uint64_t kSeed = 20261216;

// The former draw: as many rand results as the range needs, with rejection.
struct CLibraryRand {
  std::uint64_t below(std::uint64_t bound) {
    const std::uint64_t base = static_cast<std::uint64_t>(RAND_MAX) + 1;
    for (;;) {
      std::uint64_t span = 1;
      std::uint64_t value = 0;
      while (span < bound) {
        value = value * base + static_cast<std::uint64_t>(std::rand());
        span *= base;
      }
      const std::uint64_t limit = span - span % bound;
      if (value < limit) return value % bound;
    }
  }
};

template <typename Source>
void shuffleAndCut(ChildList& children, int B, Source& source) {
  if (static_cast<long long>(children.size()) <= B) return;
  for (std::size_t k = 1; k < children.size(); ++k) {
    const auto r = static_cast<std::size_t>(source.below(k + 1));
    std::swap(children[k], children[r]);
  }
  children.resize(static_cast<std::size_t>(B));
}

GraphState gridState() { return buildGraphState(kSide * kSide, testing::gridGraph(kSide, kSide)); }

// The serial polynomial descent, its selection drawing from source; returns
// the number of leaves and records the size of every list it cut.
template <typename Source>
std::size_t descend(GraphState input, Source& source, std::vector<std::size_t>* cutLists) {
  Level level;
  level.push_back(std::move(input));
  ChildList children;
  Level spare;
  std::size_t leaves = 0;
  bool final = collectChildren(level, children);
  while (!final) {
    if (cutLists && static_cast<int>(children.size()) > kBudget) cutLists->push_back(children.size());
    shuffleAndCut(children, kBudget, source);
    expandLevelSerial(level, children, spare);
    for (GraphState& s : level) {
      s.ensureClassified();
      leaves += s.ordinaryCount() == 0;
    }
    final = collectChildren(level, children);
  }
  return leaves;
}

const std::vector<std::size_t>& recordedCuts() {
  static const std::vector<std::size_t> cuts = [] {
    std::vector<std::size_t> lists;
    RunGenerator random(kSeed, 1, 0);
    descend(gridState(), random, &lists);
    return lists;
  }();
  return cuts;
}

// The shuffles of the recorded run.
template <typename Source>
std::uint64_t replayDraws(Source& source, ChildList& scratch) {
  std::uint64_t check = 0;
  for (std::size_t n : recordedCuts()) {
    scratch.resize(n);
    for (std::size_t i = 0; i < n; ++i) scratch[i] = static_cast<ChildCode>(i);
    shuffleAndCut(scratch, kBudget, source);
    check += static_cast<std::uint64_t>(scratch.front());
  }
  return check;
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Best of five rounds of 200 replays: nanoseconds per run's draws.
template <typename MakeSource>
double drawNanoseconds(MakeSource makeSource) {
  ChildList scratch;
  double best = std::numeric_limits<double>::infinity();
  std::uint64_t run = 0;
  for (int round = 0; round < 5; ++round) {
    const double start = threadCpuSeconds();
    for (int k = 0; k < 200; ++k) {
      auto source = makeSource(run++);
      benchmark::DoNotOptimize(replayDraws(source, scratch));
    }
    best = std::min(best, 1e9 * (threadCpuSeconds() - start) / 200);
  }
  return best;
}

// Whole estimatePolynomial runs, then the draws of a run with either source.
void BM_GeneratorShareOfRun(benchmark::State& bm) {
  const GraphState input = gridState();
  std::uint64_t run = 0;
  const double start = threadCpuSeconds();
  for (auto _ : bm) {
    RunGenerator random(kSeed, 1, run++);
    PolynomialRun result = estimatePolynomial(input, kBudget, 0, 1, 1, true, random);
    if (!result.pointValue || !(result.pointValue->mantissa() > 0.0)) {
      bm.SkipWithError("point value at (1,1) not positive");
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  const double runNs = 1e9 * (threadCpuSeconds() - start) / static_cast<double>(bm.iterations());
  std::srand(static_cast<unsigned>(kSeed));
  const double randNs = drawNanoseconds([](std::uint64_t) { return CLibraryRand(); });
  const double generatorNs = drawNanoseconds([](std::uint64_t r) { return RunGenerator(kSeed, 2, r); });
  std::size_t draws = 0;
  for (std::size_t n : recordedCuts()) draws += n - 1;
  bm.counters["draws"] = static_cast<double>(draws);
  bm.counters["run_ms"] = runNs * 1e-6;
  bm.counters["rand_us"] = randNs * 1e-3;
  bm.counters["generator_us"] = generatorNs * 1e-3;
  bm.counters["generatorShare%"] = 100.0 * generatorNs / runNs;
  bm.counters["addedCost%"] = 100.0 * (generatorNs - randNs) / runNs;
}
BENCHMARK(BM_GeneratorShareOfRun)->Unit(benchmark::kMillisecond);

// Whole descents, the two sources alternated run by run.
void BM_RunsWithEitherSource(benchmark::State& bm) {
  const GraphState input = gridState();
  std::srand(static_cast<unsigned>(kSeed));
  CLibraryRand rand;
  double randSeconds = 0, generatorSeconds = 0;
  std::uint64_t run = 0;
  for (auto _ : bm) {
    double start = threadCpuSeconds();
    benchmark::DoNotOptimize(descend(input, rand, nullptr));
    randSeconds += threadCpuSeconds() - start;
    RunGenerator random(kSeed, 3, run++);
    start = threadCpuSeconds();
    benchmark::DoNotOptimize(descend(input, random, nullptr));
    generatorSeconds += threadCpuSeconds() - start;
  }
  const double n = static_cast<double>(bm.iterations());
  bm.counters["rand_ms"] = 1e3 * randSeconds / n;
  bm.counters["generator_ms"] = 1e3 * generatorSeconds / n;
  bm.counters["difference%"] = 100.0 * (generatorSeconds - randSeconds) / randSeconds;
}
BENCHMARK(BM_RunsWithEitherSource)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace
}  // namespace brelox

BENCHMARK_MAIN();
