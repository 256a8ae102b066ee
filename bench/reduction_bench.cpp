// The exact reductions before sampling (reduceAt) on a road network joined
// to a network grown by preferential attachment: long chains, dead ends,
// trees on hubs, repeated pairs and loops, the shapes that fold.
//
// Each result is checked where the value is known for any weighted graph:
// on the hyperbola (x - 1)(y - 1) = 1 a graph H is worth
// u^r(H) prod_e (a_e + b_e / u), so factor times that over the blocks must
// give the input's u^r(G) (1 + 1/u)^|E|.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graph/disjoint_sets.hpp"
#include "graph/reduction.hpp"
#include "support/sparse_graphs.hpp"

namespace brelox {
namespace {

WideFloat valueOnHyperbola(const WeightedGraph& g, double u) {
  DisjointSets sets(static_cast<std::size_t>(g.vertexCount));
  WideFloat value = 1.0;
  for (const WeightedEdge& e : g.edges) {
    if (sets.join(e.u, e.v)) value *= u;
    value *= e.absent + e.present / u;
  }
  return value;
}

// Arguments: edges, and u = x - 1 in tenths (10: the point (2, 2); -5: (0.5, -1)).
void BM_ReduceAt(benchmark::State& state) {
  const EdgeList edges = testing::roadAndAttachmentGraph(static_cast<int>(state.range(0)), 2027);
  const double u = static_cast<double>(state.range(1)) / 10.0;
  const double x = 1.0 + u, y = 1.0 + 1.0 / u;
  std::int32_t vertices = 0;
  for (const auto& [p, q] : edges) vertices = std::max({vertices, p + 1, q + 1});
  const WideFloat expected = valueOnHyperbola(unweighted(edges, vertices), u);
  ReducedGraph reduced;
  for (auto _ : state) {
    reduced = reduceAt(edges, vertices, x, y);
    benchmark::DoNotOptimize(reduced.factor);
    state.PauseTiming();
    WideFloat value = reduced.factor;
    for (const WeightedGraph& block : reduced.blocks) value *= valueOnHyperbola(block, u);
    const bool sameSign = (value.mantissa() < 0) == (expected.mantissa() < 0);
    if (!sameSign || std::fabs(value.log10Abs() - expected.log10Abs()) > 1e-9 * std::fabs(expected.log10Abs()) + 1e-12) {
      state.SkipWithError("the reduced value differs from the input's");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["edges"] = static_cast<double>(edges.size());
  state.counters["blocks"] = static_cast<double>(reduced.blocks.size());
  state.counters["blockEdges"] = static_cast<double>(reduced.blockEdges);
  state.counters["largestBlock"] = reduced.blocks.empty() ? 0.0 : static_cast<double>(reduced.blocks.front().edges.size());
  // Seconds per input edge, printed with its prefix (170n: 170 ns).
  state.counters["perEdge"] = benchmark::Counter(
      static_cast<double>(edges.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReduceAt)
    ->Args({100000, 10})
    ->Args({100000, -5})
    ->Args({1000000, 10})
    ->Args({1000000, -5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace brelox

BENCHMARK_MAIN();
