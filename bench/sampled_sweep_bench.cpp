// What one sampled sweep run costs at B = 100 on large grids and a torus,
// and what one of its states weighs (counter state_bytes; width is the
// frontier). Each iteration is one whole run on a fresh stream, so the
// time per iteration is the time per run; the plan is made once outside.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "support/test_graphs.hpp"
#include "graph/weighted_graph.hpp"
#include "sweep/sampled_sweep.hpp"

namespace brelox {
namespace {

constexpr int kBudget = 100;

EdgeList torus(int side) {
  EdgeList edges;
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      const int v = r * side + c;
      edges.emplace_back(v, r * side + (c + 1) % side);
      edges.emplace_back(v, ((r + 1) % side) * side + c);
    }
  return edges;
}

void runsOf(benchmark::State& state, const EdgeList& edges, double x, double y, double gamma) {
  const SampledSweep sweep(unweighted(edges, 0));
  SweepRun run;
  run.B = kBudget;
  run.x = x;
  run.y = y;
  run.score.gamma = gamma;
  std::uint64_t r = 0;
  for (auto _ : state) {
    RunGenerator random(7, 0, r++);
    benchmark::DoNotOptimize(sampledRun(sweep, run, random).value);
  }
  state.counters["edges"] = static_cast<double>(sweep.steps());
  state.counters["width"] = sweep.width();
  state.counters["state_bytes"] = static_cast<double>(sweep.stateBytes());
}

// gamma 0.7, as the prototype's figures were taken: the block count is made
// for every child; gamma 1 leaves it out of the score.
void BM_SweepRunGrid(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  runsOf(state, testing::gridGraph(side, side), 2, 1, state.range(1) == 0 ? 1.0 : 0.7);
}
BENCHMARK(BM_SweepRunGrid)->ArgNames({"side", "gamma07"})->ArgsProduct({{30, 50, 100}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_SweepRunTorus64(benchmark::State& state) { runsOf(state, torus(64), 2, 3, 0.594604); }
BENCHMARK(BM_SweepRunTorus64)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brelox

BENCHMARK_MAIN();
