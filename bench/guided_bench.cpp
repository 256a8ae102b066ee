// What a resistance costs the guided estimator, against what it guides.
//
// Every expanded state needs the effective resistance of its branching edge;
// guiding pays only if that costs about as much as building the state's two
// children. The states measured are those a guided descent meets at
// successive depths of a grid (B = 1 at (1, 1)), so merged frontiers are
// included. Each benchmark checks its result: resistances lie in (0, 1).

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

#include "estimator/frontier_resistance.hpp"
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

BENCHMARK(BM_Resistance)->Arg(11)->Arg(30)->Arg(100);
BENCHMARK(BM_RankAndNullity)->Arg(11)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBothChildren)->Arg(11)->Arg(30)->Arg(100);
BENCHMARK(BM_BuildTables)->Arg(11)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brelox

BENCHMARK_MAIN();
