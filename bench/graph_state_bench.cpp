// The inner loop of the estimator: copy a classified parent, delete or
// contract its branching edge, classify the child. Run on square grids
// given by their side (10: 100 vertices, 180 edges; 30: 900, 1,740).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "graph/graph_state.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

struct Grid {
  GraphState parent;
  std::int32_t edges;
  std::int32_t vertices;
};

Grid classifiedGrid(int side) {
  const EdgeList list = testing::gridGraph(side, side);
  Grid grid{buildGraphState(side * side, list), static_cast<std::int32_t>(list.size()), side * side};
  grid.parent.classifyEdges();
  return grid;
}

void reportMemory(benchmark::State& state, const Grid& grid) {
  state.counters["stateBytes"] = static_cast<double>(grid.parent.memoryBytes());
  state.counters["budgetBytes"] = 64.0 * grid.edges + 32.0 * grid.vertices;
}

// The branching edge of a grid is the corner edge 0-1: deleting it leaves
// the corner hanging on one bridge; contracting it leaves no bridge.
void BM_CopyDeleteClassify(benchmark::State& state) {
  const Grid grid = classifiedGrid(static_cast<int>(state.range(0)));
  const EdgeId branch = grid.parent.firstOrdinaryEdge();
  for (auto _ : state) {
    GraphState child(grid.parent);
    child.deleteEdge(branch);
    child.classifyEdges();
    if (child.bridgeCount() != 1 || child.loopCount() != 0 || child.edgeCount != grid.edges - 1) {
      state.SkipWithError("wrong classes after deletion");
      break;
    }
    benchmark::DoNotOptimize(child.firstOrdinaryEdge());
  }
  reportMemory(state, grid);
}

void BM_CopyContractClassify(benchmark::State& state) {
  const Grid grid = classifiedGrid(static_cast<int>(state.range(0)));
  const EdgeId branch = grid.parent.firstOrdinaryEdge();
  for (auto _ : state) {
    GraphState child(grid.parent);
    child.contractEdge(branch);
    child.classifyEdges();
    if (child.bridgeCount() != 0 || child.loopCount() != 0 || child.vertexCount != grid.vertices - 1) {
      state.SkipWithError("wrong classes after contraction");
      break;
    }
    benchmark::DoNotOptimize(child.firstOrdinaryEdge());
  }
  reportMemory(state, grid);
}

// The estimator's own path: a child slot of the same graph is reused (no
// allocation) and the classes are updated in place.
void BM_AssignBranchDelete(benchmark::State& state) {
  const Grid grid = classifiedGrid(static_cast<int>(state.range(0)));
  const EdgeId branch = grid.parent.firstOrdinaryEdge();
  GraphState child(grid.parent);
  for (auto _ : state) {
    child = grid.parent;
    child.deleteOrdinaryEdge(branch);
    if (!child.classified || child.bridgeCount() != 1 || child.loopCount() != 0) {
      state.SkipWithError("wrong classes after deletion");
      break;
    }
    benchmark::DoNotOptimize(child.firstOrdinaryEdge());
  }
  reportMemory(state, grid);
}

void BM_AssignBranchContract(benchmark::State& state) {
  const Grid grid = classifiedGrid(static_cast<int>(state.range(0)));
  const EdgeId branch = grid.parent.firstOrdinaryEdge();
  GraphState child(grid.parent);
  for (auto _ : state) {
    child = grid.parent;
    child.contractOrdinaryEdge(branch);
    if (!child.classified || child.bridgeCount() != 0 || child.loopCount() != 0) {
      state.SkipWithError("wrong classes after contraction");
      break;
    }
    benchmark::DoNotOptimize(child.firstOrdinaryEdge());
  }
  reportMemory(state, grid);
}

void BM_Copy(benchmark::State& state) {
  const Grid grid = classifiedGrid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    GraphState child(grid.parent);
    if (!child.classified || child.ordinaryCount() != grid.edges) {
      state.SkipWithError("copy lost the classes");
      break;
    }
    benchmark::DoNotOptimize(child);
  }
  reportMemory(state, grid);
}

void BM_Classify(benchmark::State& state) {
  Grid grid = classifiedGrid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    grid.parent.classifyEdges();
    if (grid.parent.ordinaryCount() != grid.edges) {
      state.SkipWithError("a grid has only ordinary edges");
      break;
    }
    benchmark::ClobberMemory();
  }
  reportMemory(state, grid);
}

// On a machine shared with other work the fastest repetition is the best
// estimate of what one free core does; run with --benchmark_repetitions.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

BENCHMARK(BM_CopyDeleteClassify)->Arg(10)->Arg(30)->ComputeStatistics("min", fastest);
BENCHMARK(BM_CopyContractClassify)->Arg(10)->Arg(30)->ComputeStatistics("min", fastest);
BENCHMARK(BM_AssignBranchDelete)->Arg(10)->Arg(30)->ComputeStatistics("min", fastest);
BENCHMARK(BM_AssignBranchContract)->Arg(10)->Arg(30)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Copy)->Arg(10)->Arg(30)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Classify)->Arg(10)->Arg(30)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace brelox

BENCHMARK_MAIN();
