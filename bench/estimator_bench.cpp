// Whole runs of the estimator: how a run's time grows with the graph and the
// budget, what all cores buy, and the time targets.
//
// A run at budget B walks E depths and builds at most B children per depth,
// each a copy of a state of O(V + E) integers, so its cost should grow like
// E^2 * B and not faster. The counter ns/E2B (thread CPU time per run over
// E^2 * B) shows it: it should stay flat or fall as E or B grows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "numeric/random.hpp"
#include "descent/uniform_descent.hpp"
#include "experiments/experiments.hpp"
#include "support/run_request.hpp"
#include "graph/graph_state.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

constexpr unsigned kSeed = 20240521;

struct Input {
  GraphState state;
  std::int32_t edges = 0;
  std::int32_t vertices = 0;
};

Input inputOf(const EdgeList& list) {
  Input in;
  in.vertices = testing::distinctVertices(list);
  in.edges = static_cast<std::int32_t>(list.size());
  in.state = buildGraphState(in.vertices, list);
  return in;
}

Input grid(int side) { return inputOf(testing::gridGraph(side, side)); }

// Average degree 4; the seed fixes the graph of each size.
Input randomGraph(int vertices) {
  return inputOf(testing::randomConnectedGraph(vertices, 2 * vertices, 7919u + static_cast<unsigned>(vertices)));
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Runs the polynomial estimate at (1, 1), whose value (an estimate of the
// number of spanning trees) is positive for every connected graph.
void polynomialRuns(benchmark::State& bm, const Input& in, int B, int mcore) {
  std::uint64_t runNumber = 0;
  const double cpuStart = threadCpuSeconds();
  for (auto _ : bm) {
    RunGenerator random(kSeed, 1, runNumber++);
    PolynomialRun run = estimatePolynomial(in.state, B, mcore, 1, 1, true, random);
    if (!run.pointValue || !run.pointValue->isFinite() || !(run.pointValue->mantissa() > 0.0)) {
      bm.SkipWithError("point value at (1,1) not finite and positive");
      return;
    }
    benchmark::DoNotOptimize(run);
  }
  const double cpu = threadCpuSeconds() - cpuStart;
  const double e = in.edges;
  bm.counters["E"] = e;
  bm.counters["V"] = in.vertices;
  bm.counters["B"] = B;
  bm.counters["ns/E2B"] = 1e9 * cpu / (static_cast<double>(bm.iterations()) * e * e * B);
}

void BM_PolynomialGrid(benchmark::State& bm) {
  const Input in = grid(static_cast<int>(bm.range(0)));
  polynomialRuns(bm, in, 10, 0);
}
BENCHMARK(BM_PolynomialGrid)
    ->ArgName("side")
    ->Arg(4)->Arg(6)->Arg(8)->Arg(10)->Arg(14)->Arg(20)->Arg(30)
    ->Unit(benchmark::kMillisecond);

void BM_PolynomialRandom(benchmark::State& bm) {
  const Input in = randomGraph(static_cast<int>(bm.range(0)));
  polynomialRuns(bm, in, 10, 0);
}
BENCHMARK(BM_PolynomialRandom)
    ->ArgName("V")
    ->RangeMultiplier(2)->Range(16, 1024)
    ->Unit(benchmark::kMillisecond);

void BM_PolynomialBudget(benchmark::State& bm) {
  const Input in = grid(10);
  polynomialRuns(bm, in, static_cast<int>(bm.range(0)), 0);
}
BENCHMARK(BM_PolynomialBudget)
    ->ArgName("B")
    ->Arg(1)->Arg(3)->Arg(10)->Arg(30)->Arg(100)->Arg(300)
    ->Unit(benchmark::kMillisecond);

// One core against all: elapsed time, since the parallel expansion spends
// its CPU time on other threads.
void BM_CoresK5(benchmark::State& bm) {
  const Input in = inputOf(testing::completeGraph(5));
  polynomialRuns(bm, in, 10, static_cast<int>(bm.range(0)));
}
BENCHMARK(BM_CoresK5)->ArgName("mcore")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Grids by side and budget: 4x4 at B = 10 is small enough for the serial
// path; 10x10 and 20x20 at B = 100 show where the parallel loop starts to
// pay; 30x30 at B = 100 is the target of at least 1.6x (and, with mcore 0,
// of at most 3 s per run).
void BM_CoresGrid(benchmark::State& bm) {
  const Input in = grid(static_cast<int>(bm.range(0)));
  polynomialRuns(bm, in, static_cast<int>(bm.range(1)), static_cast<int>(bm.range(2)));
}
BENCHMARK(BM_CoresGrid)
    ->ArgNames({"side", "B", "mcore"})
    ->Args({4, 10, 0})->Args({4, 10, 1})
    ->Args({10, 100, 0})->Args({10, 100, 1})
    ->Args({20, 100, 0})->Args({20, 100, 1})
    ->Args({30, 100, 0})->Args({30, 100, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The speed-up the machine itself offers right now: a loop of independent
// arithmetic, serial against the same parallel loop the expansion uses. On
// a shared machine a busy second core shows here first; read the figures
// above against it.
// One round of independent arithmetic, serially or with the parallel loop
// the estimator uses.
void arithmeticRound(bool parallel, std::vector<double>& out) {
  auto item = [&](std::size_t i) {
    double x = static_cast<double>(i);
    for (int k = 0; k < 20000; ++k) x = x * 0.999999 + 1.0;
    out[i] = x;
  };
  if (!parallel) {
    for (std::size_t i = 0; i < out.size(); ++i) item(i);
  } else {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, out.size()), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) item(i);
    });
  }
  benchmark::DoNotOptimize(out.data());
}

void BM_MachineParallelism(benchmark::State& bm) {
  std::vector<double> out(100);
  for (auto _ : bm) arithmeticRound(bm.range(0) != 0, out);
}
BENCHMARK(BM_MachineParallelism)->ArgName("mcore")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A whole experiment of N = 200 runs, as the console program makes it:
// mcore 0 against mcore 1, which spreads the runs over the cores (or, for
// few runs of a large graph, the depths of each run). Both must print the
// same estimate, bit for bit, for the same seed: the first setting measured
// records it and the other is checked against it.
struct Experiment {
  const char* name;
  EdgeList edges;
  int B;
};

const Experiment& experimentCase(int index) {
  static const std::vector<Experiment> cases = {
      {"K5", testing::completeGraph(5), 10},
      {"grid 4x4", testing::gridGraph(4, 4), 10},
      {"grid 10x10", testing::gridGraph(10, 10), 10},
      {"grid 10x10", testing::gridGraph(10, 10), 100},
      {"grid 30x30", testing::gridGraph(30, 30), 10},
      {"random, 500 edges", testing::randomConnectedGraph(250, 500, 7919u + 250u), 10},
  };
  return cases.at(static_cast<std::size_t>(index));
}

void BM_Experiment200(benchmark::State& bm) {
  const Experiment& c = experimentCase(static_cast<int>(bm.range(0)));
  Request s = testing::request(1, c.B, 200, 0, static_cast<int>(bm.range(1)), 1, 1);
  s.seed = kSeed;
  const std::int32_t vertices = testing::distinctVertices(c.edges);
  WideFloat estimate;
  for (auto _ : bm) {
    estimate = testing::runPolynomial(c.edges, vertices, s, nullptr).averagePointEstimate();
    benchmark::DoNotOptimize(estimate);
  }
  static std::map<std::pair<std::int64_t, std::int64_t>, WideFloat> recorded;
  const auto key = std::make_pair(bm.range(0), static_cast<std::int64_t>(c.B));
  const auto [it, first] = recorded.emplace(key, estimate);
  if (!first && !(it->second == estimate)) bm.SkipWithError("mcore 0 and 1 gave different estimates");
  if (!estimate.isFinite() || !(estimate.mantissa() > 0.0)) bm.SkipWithError("estimate not finite and positive");
  bm.SetLabel(std::string(c.name) + ", B=" + std::to_string(c.B));
  bm.counters["E"] = static_cast<double>(c.edges.size());
}
BENCHMARK(BM_Experiment200)
    ->ArgNames({"graph", "mcore"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The cost of making an experiment's runs in rounds: the same N = 2000 runs
// in one round, and in the rounds a target RE that is never met makes (100,
// 150, 225, ... up to N), each ending where the cores wait for the slowest
// run. Both must give the same estimate to rounding.
void BM_RoundsOverhead(benchmark::State& bm) {
  const bool rounds = bm.range(1) != 0;
  const Experiment& c = experimentCase(static_cast<int>(bm.range(0)));
  Request s = testing::request(1, c.B, 2000, 0, 1, 2, 1);
  s.seed = kSeed;
  if (rounds) s.targetRE = 1e-12;
  const std::int32_t vertices = testing::distinctVertices(c.edges);
  Result result;
  for (auto _ : bm) {
    result = testing::run(c.edges, vertices, s);
    benchmark::DoNotOptimize(result);
  }
  if (rounds && (result.runs.empty() || result.runs.front().stopped.runs != 2000))
    bm.SkipWithError("the rounds did not make N runs");
  bm.SetLabel(std::string(c.name) + ", B=" + std::to_string(c.B) + (rounds ? ", rounds" : ", one round"));
}
BENCHMARK(BM_RoundsOverhead)
    ->ArgNames({"graph", "rounds"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The speed-up of mcore 1 over mcore 0 on the same experiment, measured in
// pairs (the order alternating) with the machine's own parallelism taken
// just before and after each pair: on a shared machine a pair counts only
// when the machine offered 1.9-2.1x around it ("accepted"; "speedup" is
// their median, "allPairs" the median of every pair).
double elapsedSeconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double machineParallelism() {
  std::vector<double> out(100);
  double best = 0.0;
  for (int round = 0; round < 3; ++round) {
    const double serial = elapsedSeconds([&] { arithmeticRound(false, out); });
    const double parallel = elapsedSeconds([&] { arithmeticRound(true, out); });
    best = std::max(best, serial / parallel);
  }
  return best;
}

double median(std::vector<double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_SpeedupAt200(benchmark::State& bm) {
  const Experiment& c = experimentCase(static_cast<int>(bm.range(0)));
  const std::int32_t vertices = testing::distinctVertices(c.edges);
  Request s = testing::request(1, c.B, 200, 0, 0, 1, 1);
  s.seed = kSeed;
  std::vector<double> all, accepted;
  for (auto _ : bm) {
    const double before = machineParallelism();
    WideFloat estimates[2];
    double seconds[2];
    const bool serialFirst = all.size() % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      const int mcore = serialFirst ? k : 1 - k;
      Request run = s;
      run.mcore = mcore;
      seconds[mcore] = elapsedSeconds([&] {
        estimates[mcore] = testing::runPolynomial(c.edges, vertices, run, nullptr).averagePointEstimate();
      });
    }
    const double after = machineParallelism();
    if (!(estimates[0] == estimates[1])) {
      bm.SkipWithError("mcore 0 and 1 gave different estimates");
      return;
    }
    const double speedup = seconds[0] / seconds[1];
    all.push_back(speedup);
    // A ratio well above 2 means the serial measure was slowed, not a quiet machine.
    const bool quiet = std::min(before, after) >= 1.9 && std::max(before, after) <= 2.1;
    if (quiet) accepted.push_back(speedup);
  }
  bm.SetLabel(std::string(c.name) + ", B=" + std::to_string(c.B));
  bm.counters["pairs"] = static_cast<double>(all.size());
  bm.counters["accepted"] = static_cast<double>(accepted.size());
  bm.counters["speedup"] = median(accepted);
  bm.counters["lowest"] = accepted.empty() ? std::nan("") : *std::min_element(accepted.begin(), accepted.end());
  bm.counters["highest"] = accepted.empty() ? std::nan("") : *std::max_element(accepted.begin(), accepted.end());
  bm.counters["allPairs"] = median(all);
}
BENCHMARK(BM_SpeedupAt200)->ArgName("graph")->Arg(0)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeedupAt200)->ArgName("graph")->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeedupAt200)->ArgName("graph")->Arg(2)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeedupAt200)->ArgName("graph")->Arg(3)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeedupAt200)->ArgName("graph")->Arg(4)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeedupAt200)->ArgName("graph")->Arg(5)->Iterations(7)->Unit(benchmark::kMillisecond);

// Targets: at most 50 ms per run on the 10x10 grid, B = 100, one core.
void BM_TargetPolynomial10x10(benchmark::State& bm) {
  const Input in = grid(10);
  polynomialRuns(bm, in, 100, 0);
}
BENCHMARK(BM_TargetPolynomial10x10)->Unit(benchmark::kMillisecond);

void BM_TargetTruncated10x10(benchmark::State& bm) {
  const Input in = grid(10);
  // A single run may lose every state to the pruning and return 0, so only
  // the sum over the runs must be positive.
  WideFloat sum = 0.0;
  std::uint64_t runNumber = 0;
  for (auto _ : bm) {
    RunGenerator random(kSeed, 1, runNumber++);
    const WideFloat value = estimateTruncated(in.state, 100, 0, 0, 1, random);
    if (!value.isFinite() || value.mantissa() < 0.0) {
      bm.SkipWithError("truncated value at (0,1) not finite and non-negative");
      return;
    }
    sum += value;
  }
  if (!(sum.mantissa() > 0.0)) bm.SkipWithError("every truncated run returned 0");
  bm.counters["E"] = in.edges;
}
BENCHMARK(BM_TargetTruncated10x10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brelox

BENCHMARK_MAIN();
