// The arithmetic of a run's weights and leaves in three number types:
// plain double (ends at 1.8e308), brelox::WideFloat (double mantissa, 64-bit
// exponent) and Boost.Multiprecision's 53-bit binary float with a 64-bit
// exponent, with and without expression templates.
//
// A recorded descent of the 10x10 grid at B = 100 fixes the work: per depth
// the weight update, per leaf its share of the weight, its term at the point
// and the per-cell sums. Replaying it in each type measures the arithmetic
// alone; the same descent run with each type measures whole runs; and the
// share of the wide arithmetic in an estimatePolynomial run follows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <boost/multiprecision/cpp_bin_float.hpp>

#include "descent/level.hpp"
#include "descent/uniform_descent.hpp"
#include "numeric/wide_float.hpp"
#include "graph/graph_state.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

namespace mp = boost::multiprecision;
using BoostBackend = mp::cpp_bin_float<53, mp::digit_base_2, void, std::int64_t>;
using BoostFloat = mp::number<BoostBackend>;
using BoostFloatNoET = mp::number<BoostBackend, mp::et_off>;

constexpr unsigned kSeed = 4242;
constexpr int kPointX = 2;
constexpr int kPointY = 3;

// --- a value as mantissa in [0.5, 1) and binary exponent, for comparisons ---
struct Split {
  double mantissa;
  std::int64_t exponent;
};
Split split(double v) {
  int e = 0;
  const double m = std::frexp(v, &e);
  return {m, e};
}
Split split(const WideFloat& v) { return {v.mantissa(), v.exponent()}; }
template <typename Backend, mp::expression_template_option ET>
Split split(const mp::number<Backend, ET>& v) {
  long e = 0;
  const double m = mp::frexp(v, &e).template convert_to<double>();
  return {m, static_cast<std::int64_t>(e)};
}
bool finite(double v) { return std::isfinite(v); }
bool finite(const WideFloat& v) { return v.isFinite(); }
template <typename Backend, mp::expression_template_option ET>
bool finite(const mp::number<Backend, ET>& v) {
  return mp::isfinite(v);
}

// |a - b| / |b|, for values of any magnitude.
template <typename A, typename B>
double relativeDifference(const A& a, const B& b) {
  const Split sa = split(a), sb = split(b);
  if (sb.mantissa == 0.0) return sa.mantissa == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  const double scaled = std::ldexp(sa.mantissa, static_cast<int>(std::clamp<std::int64_t>(sa.exponent - sb.exponent, -2000, 2000)));
  return std::fabs(scaled - sb.mantissa) / std::fabs(sb.mantissa);
}

// --- the recorded work of one run ---
struct Depth {
  std::int32_t listed;       // children listed
  std::int32_t parents;      // states of the Level they were listed from
  std::int32_t built;        // states of the new Level
  std::int32_t leafBegin, leafEnd;
};
struct Trace {
  std::vector<Depth> depths;
  std::vector<std::pair<std::int32_t, std::int32_t>> leaves;  // (bridges, loops)
};

template <typename Number>
struct Cells {
  std::int32_t bridges, loops;
  Number value;
};

template <typename Number>
struct Outcome {
  std::vector<Cells<Number>> table;
  Number point = Number(0.0);
};

template <typename Number>
class Powers {
 public:
  explicit Powers(int base) : base_(static_cast<double>(base)) { values_.push_back(Number(1.0)); }
  const Number& operator[](std::int32_t k) {
    while (static_cast<std::int32_t>(values_.size()) <= k) values_.push_back(values_.back() * Number(base_));
    return values_[static_cast<std::size_t>(k)];
  }

 private:
  double base_;
  std::vector<Number> values_;
};

// The arithmetic of a run, in the order estimatePolynomial does it.
template <typename Number>
class Arithmetic {
 public:
  Arithmetic() : xPowers_(kPointX), yPowers_(kPointY) {}
  void depth(std::int32_t listed, std::int32_t parents) {
    weight_ *= Number(static_cast<double>(listed) / static_cast<double>(parents));
  }
  void leaf(std::int32_t bridges, std::int32_t loops, std::int32_t levelSize) {
    const Number inc = Number(1.0 / static_cast<double>(levelSize)) * weight_;
    leaves_.push_back({bridges, loops, inc});
    point_ += inc * xPowers_[bridges] * yPowers_[loops];
  }
  Outcome<Number> finish() {
    std::stable_sort(leaves_.begin(), leaves_.end(), [](const Cells<Number>& a, const Cells<Number>& b) {
      return a.bridges != b.bridges ? a.bridges < b.bridges : a.loops < b.loops;
    });
    Outcome<Number> out;
    for (const auto& c : leaves_) {
      if (!out.table.empty() && out.table.back().bridges == c.bridges && out.table.back().loops == c.loops) {
        out.table.back().value += c.value;
      } else {
        out.table.push_back(c);
      }
    }
    out.point = point_;
    return out;
  }

 private:
  Number weight_ = Number(1.0);
  Number point_ = Number(0.0);
  std::vector<Cells<Number>> leaves_;
  Powers<Number> xPowers_, yPowers_;
};

// The serial polynomial run, with its arithmetic in Number and its work
// optionally recorded. Same selection and expansion as estimatePolynomial
// with mcore 0, so with the same seed it builds the same states.
template <typename Number>
Outcome<Number> descend(GraphState input, int B, RunGenerator& random, Trace* trace) {
  Arithmetic<Number> arithmetic;
  Level level;
  level.push_back(std::move(input));
  level.front().ensureClassified();
  if (level.front().ordinaryCount() == 0) {
    arithmetic.leaf(level.front().bridgeCount(), level.front().loopCount(), 1);
    return arithmetic.finish();
  }
  ChildList children;
  Level spare;
  bool final = collectChildren(level, children);
  while (!final) {
    const auto listed = static_cast<std::int32_t>(children.size());
    const auto parents = static_cast<std::int32_t>(level.size());
    arithmetic.depth(listed, parents);
    selectChildren(children, B, random);
    expandLevelSerial(level, children, spare);
    const auto built = static_cast<std::int32_t>(level.size());
    const auto leafBegin = trace ? static_cast<std::int32_t>(trace->leaves.size()) : 0;
    for (GraphState& s : level) {
      s.ensureClassified();
      if (s.ordinaryCount() > 0) continue;
      arithmetic.leaf(s.bridgeCount(), s.loopCount(), built);
      if (trace) trace->leaves.emplace_back(s.bridgeCount(), s.loopCount());
    }
    if (trace) trace->depths.push_back({listed, parents, built, leafBegin, static_cast<std::int32_t>(trace->leaves.size())});
    final = collectChildren(level, children);
  }
  return arithmetic.finish();
}

template <typename Number>
Outcome<Number> replay(const Trace& trace) {
  Arithmetic<Number> arithmetic;
  for (const Depth& d : trace.depths) {
    arithmetic.depth(d.listed, d.parents);
    for (std::int32_t i = d.leafBegin; i < d.leafEnd; ++i) {
      arithmetic.leaf(trace.leaves[static_cast<std::size_t>(i)].first, trace.leaves[static_cast<std::size_t>(i)].second, d.built);
    }
  }
  return arithmetic.finish();
}

GraphState gridState(int side) {
  const EdgeList list = testing::gridGraph(side, side);
  return buildGraphState(side * side, list);
}

struct Recorded {
  Trace trace;
  Outcome<WideFloat> wide;
};

Recorded record(int side, int B) {
  Recorded r;
  RunGenerator random(kSeed, 1, 0);
  r.wide = descend<WideFloat>(gridState(side), B, random, &r.trace);
  return r;
}

const Recorded& grid10() {
  static const Recorded r = record(10, 100);
  return r;
}

// A run far beyond the double range: weights reach about 2^1740.
const Recorded& grid30() {
  static const Recorded r = record(30, 10);
  return r;
}

// Largest relative difference between two outcomes, cell by cell and at the point.
template <typename A, typename B>
double largestDifference(const Outcome<A>& a, const Outcome<B>& b) {
  if (a.table.size() != b.table.size()) return std::numeric_limits<double>::infinity();
  double worst = relativeDifference(a.point, b.point);
  for (std::size_t i = 0; i < a.table.size(); ++i) {
    if (a.table[i].bridges != b.table[i].bridges || a.table[i].loops != b.table[i].loops)
      return std::numeric_limits<double>::infinity();
    worst = std::max(worst, relativeDifference(a.table[i].value, b.table[i].value));
  }
  return worst;
}

constexpr double kAgreement = 1e-15;

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// --- the arithmetic of one recorded run, per type ---
template <typename Number>
void BM_ReplayGrid10(benchmark::State& bm) {
  const Recorded& r = grid10();
  Outcome<Number> out;
  for (auto _ : bm) {
    out = replay<Number>(r.trace);
    benchmark::DoNotOptimize(out);
  }
  const double diff = largestDifference(out, r.wide);
  if (!finite(out.point) || !(split(out.point).mantissa > 0.0) || diff > kAgreement) {
    bm.SkipWithError(("disagrees with WideFloat by " + std::to_string(diff)).c_str());
    return;
  }
  bm.counters["leaves"] = static_cast<double>(r.trace.leaves.size());
  bm.counters["depths"] = static_cast<double>(r.trace.depths.size());
  bm.counters["perLeaf"] = benchmark::Counter(static_cast<double>(r.trace.leaves.size()),
                                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  bm.counters["maxRelDiff"] = diff;
}
BENCHMARK_TEMPLATE(BM_ReplayGrid10, double)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ReplayGrid10, WideFloat)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ReplayGrid10, BoostFloat)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ReplayGrid10, BoostFloatNoET)->Unit(benchmark::kMicrosecond);

// Beyond the double range only the wide types can hold the values.
template <typename Number>
void BM_ReplayGrid30(benchmark::State& bm) {
  const Recorded& r = grid30();
  Outcome<Number> out;
  for (auto _ : bm) {
    out = replay<Number>(r.trace);
    benchmark::DoNotOptimize(out);
  }
  const double diff = largestDifference(out, r.wide);
  if (!finite(out.point) || diff > kAgreement) {
    bm.SkipWithError(("disagrees with WideFloat by " + std::to_string(diff)).c_str());
    return;
  }
  bm.counters["leaves"] = static_cast<double>(r.trace.leaves.size());
  bm.counters["log10Point"] = r.wide.point.log10Abs();
  bm.counters["maxRelDiff"] = diff;
}
BENCHMARK_TEMPLATE(BM_ReplayGrid30, WideFloat)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ReplayGrid30, BoostFloat)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ReplayGrid30, BoostFloatNoET)->Unit(benchmark::kMicrosecond);

// Plain double cannot: its point value overflows. Shown, not timed.
void BM_DoubleOverflowsOnGrid30(benchmark::State& bm) {
  const Outcome<double> out = replay<double>(grid30().trace);
  for (auto _ : bm) benchmark::DoNotOptimize(out);
  if (std::isfinite(out.point)) bm.SkipWithError("expected the double point value to overflow");
  bm.counters["doubleFinite"] = std::isfinite(out.point) ? 1.0 : 0.0;
}
BENCHMARK(BM_DoubleOverflowsOnGrid30)->Iterations(1);

// --- the per-leaf operations alone, on varied operands ---
template <typename Number>
void BM_LeafOperation(benchmark::State& bm) {
  std::srand(kSeed);
  constexpr int kOps = 4096;
  std::vector<double> shares(kOps), ratios(kOps);
  std::vector<std::int32_t> bridges(kOps), loops(kOps);
  for (int i = 0; i < kOps; ++i) {
    shares[i] = 1.0 / (1 + std::rand() % 100);
    ratios[i] = (1 + std::rand() % 200) / static_cast<double>(1 + std::rand() % 100);
    bridges[i] = std::rand() % 100;
    loops[i] = std::rand() % 80;
  }
  Powers<Number> xPowers(kPointX), yPowers(kPointY);
  xPowers[100];
  yPowers[80];
  Number sum = Number(0.0);
  for (auto _ : bm) {
    Number weight = Number(1.0);
    for (int i = 0; i < kOps; ++i) {
      if ((i & 7) == 0) weight *= Number(ratios[i]);
      const Number inc = Number(shares[i]) * weight;
      sum += inc * xPowers[bridges[i]] * yPowers[loops[i]];
    }
    benchmark::DoNotOptimize(sum);
  }
  if (!finite(sum)) bm.SkipWithError("sum not finite");
  bm.counters["perLeaf"] = benchmark::Counter(kOps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(BM_LeafOperation, double);
BENCHMARK_TEMPLATE(BM_LeafOperation, WideFloat);
BENCHMARK_TEMPLATE(BM_LeafOperation, BoostFloat);
BENCHMARK_TEMPLATE(BM_LeafOperation, BoostFloatNoET);

// --- whole runs with each type: the cost per run with and without the wide type ---
template <typename Number>
void BM_RunGrid10(benchmark::State& bm) {
  const GraphState input = gridState(10);
  Outcome<Number> first;
  bool recorded = false;
  std::uint64_t run = 0;
  for (auto _ : bm) {
    RunGenerator random(kSeed, 1, run++);
    Outcome<Number> out = descend<Number>(input, 100, random, nullptr);
    if (!recorded) {
      first = std::move(out);
      recorded = true;
    }
  }
  // The first run used the recording's generator, so it must match the recording.
  const double diff = largestDifference(first, grid10().wide);
  if (diff > kAgreement) bm.SkipWithError(("first run disagrees by " + std::to_string(diff)).c_str());
  bm.counters["maxRelDiff"] = diff;
}
BENCHMARK_TEMPLATE(BM_RunGrid10, double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RunGrid10, WideFloat)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RunGrid10, BoostFloat)->Unit(benchmark::kMillisecond);

// The share of the wide arithmetic in estimatePolynomial runs of the 10x10
// grid at B = 100, one core: the run is timed here, the arithmetic of the
// recorded run (same seed, same leaves) in each type after the loop.
void BM_WideShareOfRun(benchmark::State& bm) {
  const GraphState input = gridState(10);
  const Recorded& r = grid10();
  bool checked = false;
  std::uint64_t runNumber = 0;
  const double cpuStart = threadCpuSeconds();
  for (auto _ : bm) {
    RunGenerator random(kSeed, 1, runNumber++);
    PolynomialRun run = estimatePolynomial(input, 100, 0, kPointX, kPointY, true, random);
    if (!checked) {
      // estimatePolynomial takes its powers from pow, the replay multiplies
      // them up, so the point value may differ by rounding only.
      bool same = run.table.cells.size() == r.wide.table.size();
      for (std::size_t i = 0; same && i < run.table.cells.size(); ++i)
        same = run.table.cells[i].value == r.wide.table[i].value;
      if (!same || relativeDifference(*run.pointValue, r.wide.point) > 1e-13) {
        bm.SkipWithError("recorded run differs from estimatePolynomial");
        return;
      }
      checked = true;
    }
    benchmark::DoNotOptimize(run);
  }
  const double runNs = 1e9 * (threadCpuSeconds() - cpuStart) / static_cast<double>(bm.iterations());
  auto timeReplay = [&](auto tag) {
    using Number = decltype(tag);
    constexpr int kRepeats = 200;
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 5; ++round) {
      const auto start = std::chrono::steady_clock::now();
      for (int k = 0; k < kRepeats; ++k) benchmark::DoNotOptimize(replay<Number>(r.trace));
      best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kRepeats);
    }
    return best;
  };
  bm.counters["leaves"] = static_cast<double>(r.trace.leaves.size());
  const double wideNs = timeReplay(WideFloat());
  const double doubleNs = timeReplay(0.0);
  bm.counters["runCpu_ms"] = runNs * 1e-6;
  bm.counters["wideArith_us"] = wideNs * 1e-3;
  bm.counters["doubleArith_us"] = doubleNs * 1e-3;
  bm.counters["wideShare%"] = 100.0 * wideNs / runNs;
  bm.counters["addedCost%"] = 100.0 * (wideNs - doubleNs) / runNs;
}
BENCHMARK(BM_WideShareOfRun)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brelox

BENCHMARK_MAIN();
