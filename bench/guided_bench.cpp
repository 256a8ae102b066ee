// What a resistance costs the guided estimator, against what it guides.
//
// Every expanded state needs the effective resistance of its branching edge;
// guiding pays only if that costs about as much as building the state's two
// children. The states measured are those a guided descent meets at
// successive depths of a grid (B = 1 at (1, 1)), so merged frontiers are
// included. Each benchmark checks its result: resistances lie in (0, 1).
//
// Then whole guided calls on graphs made mostly of parallel or pendant
// edges (BM_GuidedCallAtOneOne, BM_GuidedRunAtTwoThree), whose cost once grew
// with the square of the edge count; each checks its value against the
// closed form.
//
// And one truncated run at (2, 0) on K_n, B = 100, one core
// (BM_CompleteGraphRunAtTwoZero): with and without the degree term (second
// argument, the term's power), what the term adds to a run, which the pilot
// counts as kDegreeTermWork per child; and by the third argument the
// resistances: none (tau's power 0), the frontier tables, or the per-state
// inverses, what they add, which the pilot counts as kResistanceWork and
// kDenseResistanceWork children per state. Each checks that the run is
// within a factor of ten of T(K_n; 2, 0) = n! (but without tau, whose
// guide is too poor for that); ns_per_state is the time per expanded state.

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "descent/frontier_resistance.hpp"
#include "descent/guided_descent.hpp"
#include "graph/frontier_order.hpp"
#include "graph/graph_state.hpp"
#include "graph/rank_nullity.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

struct Walk {
  std::vector<GraphState> states;  // one per depth, classified
  std::shared_ptr<FrontierResistances> tables;
};

// States of one descent that alternates deletion and contraction.
const Walk& walkOf(int side) {
  static std::vector<std::pair<int, Walk>> cache;
  for (auto& [s, w] : cache)
    if (s == side) return w;
  const EdgeList grid = frontierOrder(testing::gridGraph(side, side));
  GraphState state = buildGraphState(testing::distinctVertices(grid), grid);
  state.ensureClassified();
  Walk walk;
  walk.tables = std::make_shared<FrontierResistances>(*FrontierResistances::build(state, std::size_t(8) << 30));
  for (int depth = 0; state.ordinaryCount() > 0; ++depth) {
    walk.states.push_back(state);
    const EdgeId k = state.firstOrdinaryEdge();
    if (depth % 2 == 0) state.contractOrdinaryEdge(k); else state.deleteOrdinaryEdge(k);
  }
  cache.emplace_back(side, std::move(walk));
  return cache.back().second;
}

void BM_Resistance(benchmark::State& bm) {
  const Walk& walk = walkOf(static_cast<int>(bm.range(0)));
  ResistanceScratch scratch;
  std::size_t i = 0;
  for (auto _ : bm) {
    const GraphState& s = walk.states[i];
    const double r = walk.tables->resistance(s, s.firstOrdinaryEdge(), scratch);
    if (!(r > 0.0 && r < 1.0)) throw std::logic_error("resistance outside (0, 1)");
    benchmark::DoNotOptimize(r);
    i = (i + 1) % walk.states.size();
  }
  bm.counters["frontier"] = walk.tables->largestFrontier();
}

void BM_BuildBothChildren(benchmark::State& bm) {
  const Walk& walk = walkOf(static_cast<int>(bm.range(0)));
  GraphState deleted;
  GraphState contracted;
  std::size_t i = 0;
  for (auto _ : bm) {
    const GraphState& s = walk.states[i];
    const EdgeId k = s.firstOrdinaryEdge();
    deleted = s;
    deleted.deleteOrdinaryEdge(k);
    contracted = s;
    contracted.contractOrdinaryEdge(k);
    if (deleted.ordinaryCount() >= s.ordinaryCount()) throw std::logic_error("deletion kept the edge");
    benchmark::DoNotOptimize(contracted);
    i = (i + 1) % walk.states.size();
  }
}

void BM_BuildTables(benchmark::State& bm) {
  const EdgeList grid = frontierOrder(testing::gridGraph(static_cast<int>(bm.range(0)), static_cast<int>(bm.range(0))));
  GraphState state = buildGraphState(testing::distinctVertices(grid), grid);
  state.ensureClassified();
  for (auto _ : bm) {
    auto tables = FrontierResistances::build(state, std::size_t(8) << 30);
    if (!tables) throw std::logic_error("no tables");
    bm.counters["MB"] = static_cast<double>(tables->bytes()) / 1e6;
  }
}

// What every guided plan (and every MPI process's copy of it) pays before
// its tables: the root's rank and nullity.
void BM_RankAndNullity(benchmark::State& bm) {
  const EdgeList grid = frontierOrder(testing::gridGraph(static_cast<int>(bm.range(0)), static_cast<int>(bm.range(0))));
  GraphState state = buildGraphState(testing::distinctVertices(grid), grid);
  state.ensureClassified();
  const auto side = static_cast<std::int32_t>(bm.range(0));
  for (auto _ : bm) {
    const auto [rank, nullity] = rankAndNullity(state);
    if (rank != side * side - 1 || nullity != (side - 1) * (side - 1)) throw std::logic_error("wrong rank or nullity");
  }
}

// The graphs of the whole calls: range(0) picks the shape, range(1) is the
// edge count k. Two vertices joined by k parallel edges, T = x + y + ... +
// y^(k-1); a star of k pendant edges, T = x^k.
enum Shape : std::int64_t { kParallel = 0, kStar = 1 };

EdgeList shapeOf(std::int64_t shape, std::int64_t k) {
  EdgeList edges;
  edges.reserve(static_cast<std::size_t>(k));
  for (std::int64_t i = 1; i <= k; ++i) edges.emplace_back(0, shape == kParallel ? 1 : static_cast<VertexNumber>(i));
  return edges;
}

// log10 T at (2, 3): 2 + 3 + ... + 3^(k-1) = 2 + (3^k - 3) / 2, or 2^k.
double log10At23(std::int64_t shape, std::int64_t k) {
  const double kd = static_cast<double>(k);
  if (shape == kStar) return kd * std::log10(2.0);
  return kd * std::log10(3.0) - std::log10(2.0) + std::log10(1.0 + 1.0 / std::pow(3.0, kd));
}

GraphState orderedStateOf(const EdgeList& edges) {
  const EdgeList ordered = frontierOrder(edges);
  GraphState state = buildGraphState(testing::distinctVertices(ordered), ordered);
  state.ensureClassified();
  return state;
}

// What `--method guided --B 1 --N 1 --x 1 --y 1` does before its report:
// the frontier order, the state, the exact plan with its resistance tables,
// and one run, which is exact there.
void BM_GuidedCallAtOneOne(benchmark::State& bm) {
  const EdgeList edges = shapeOf(bm.range(0), bm.range(1));
  const double expected = bm.range(0) == kParallel ? static_cast<double>(bm.range(1)) : 1.0;
  for (auto _ : bm) {
    const GraphState state = orderedStateOf(edges);
    const GuidedPlan plan = makeGuidedPlan(state, GuidanceModel{});
    RunGenerator random(1, 1, 0);
    const PolynomialRun run = estimateGuidedPolynomial(state, plan, 1, 0, 1, 1, true, random);
    if (std::fabs(run.pointValue->toDouble() - expected) > 1e-9 * expected) throw std::logic_error("T(1, 1) wrong");
  }
}

// One guided run at (2, 3), B = 1, with the plan built once: what each of
// the pilot's runs costs there. The run is exact (no depth has more than one
// state to keep).
void BM_GuidedRunAtTwoThree(benchmark::State& bm) {
  const GraphState state = orderedStateOf(shapeOf(bm.range(0), bm.range(1)));
  const GuidedPlan plan = makeGuidedPlan(state, GuidanceModel{});
  const double expected = log10At23(bm.range(0), bm.range(1));
  for (auto _ : bm) {
    RunGenerator random(1, 1, 0);
    const PolynomialRun run = estimateGuidedPolynomial(state, plan, 1, 0, 2, 3, true, random);
    if (std::fabs(run.pointValue->log10Abs() - expected) > 1e-9 * expected) throw std::logic_error("T(2, 3) wrong");
  }
}

void BM_CompleteGraphRunAtTwoZero(benchmark::State& bm) {
  const auto n = static_cast<int>(bm.range(0));
  const GraphState state = orderedStateOf(testing::completeGraph(n));
  GuidanceModel model;
  model.logX = std::log(2.0);
  model.parallelTerm = true;
  model.logGamma = -0.5;  // the tau anchor's
  model.degreePower = static_cast<double>(bm.range(1));
  const std::int64_t source = bm.range(2);
  model.tauPower = source == 0 ? 0.0 : 1.0;
  const GuidedPlan plan =
      makeGuidedPlan(state, model, kDefaultMaxTableBytes,
                     source == 2 ? ResistanceSource::densePerState : ResistanceSource::frontierTables);
  const double expected = std::lgamma(n + 1.0) / std::log(10.0);
  std::uint64_t seed = 0;
  std::int64_t states = 0;
  for (auto _ : bm) {
    RunGenerator random(1, ++seed, 0);
    GuidedRunInfo info;
    const WideFloat value = estimateGuidedTruncated(state, plan, 100, 0, 2, 0, random, &info);
    // Without tau the guide is too poor for the check; its runs still cost what a run costs.
    if (source != 0 && std::fabs(value.log10Abs() - expected) > 1.0) throw std::logic_error("T(2, 0) off by a decade");
    states += info.statesExpanded;
  }
  bm.counters["states"] = benchmark::Counter(static_cast<double>(states), benchmark::Counter::kAvgIterations);
  bm.counters["ns_per_state"] = benchmark::Counter(static_cast<double>(states) * 1e-9,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Resistance)->Arg(11)->Arg(30)->Arg(100);
BENCHMARK(BM_RankAndNullity)->Arg(11)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBothChildren)->Arg(11)->Arg(30)->Arg(100);
BENCHMARK(BM_BuildTables)->Arg(11)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuidedCallAtOneOne)
    ->ArgsProduct({{kParallel, kStar}, {2000, 8000, 64000, 1000000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuidedRunAtTwoThree)
    ->ArgsProduct({{kParallel, kStar}, {2000, 8000, 64000, 1000000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompleteGraphRunAtTwoZero)->ArgsProduct({{30, 50}, {0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brelox

BENCHMARK_MAIN();
