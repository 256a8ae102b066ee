#pragma once
// Small graphs shared by tests and benchmarks, and an exact Tutte oracle
// that knows nothing of the estimator.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "graph/edge_list.hpp"
#include "graph/graph_state.hpp"

namespace brelox::testing {

EdgeList pathGraph(int edges);                  // vertices 0..edges
EdgeList cycleGraph(int edges);                 // vertices 0..edges-1
EdgeList gridGraph(int rows, int columns);      // row-major numbering
EdgeList completeGraph(int vertices);
// W_n: a hub (vertex 0) joined to every vertex of a cycle 1..n-1, so n
// vertices and 2(n - 1) edges.
EdgeList wheelGraph(int vertices);
EdgeList thetaGraph(int paths, int pathEdges);  // paths between vertex 0 and 1
EdgeList bouquetGraph(int loops);               // loops at vertex 0
// Blocks glued at cut vertices: k triangles in a chain.
EdgeList triangleChain(int triangles);

//        0 ===== 1          ids: 0,1 = 0-1 (parallel), 2 = 0-2, 3 = 1-2,
//         \     / |          4 = loop at 2, 5 = 2-3, 6 = 1-3, 7 = 3-4 (bridge)
//          \   /  |
//     (o)=  2 --- 3 ----- 4
EdgeList mixedMultigraph();

// A connected simple graph on vertices 0..vertices-1 with `edges` edges
// (at least vertices - 1): a uniformly random recursive spanning tree plus
// distinct random extra pairs. Deterministic in seed; draws nothing from the
// C library generator, so seeded runs after it stay repeatable.
EdgeList randomConnectedGraph(int vertices, int edges, std::uint64_t seed);

int distinctVertices(const EdgeList& edges);

// The state of a graph, with as many vertices as its edges name; classified:
// its edges already sorted into loops, bridges and ordinary edges.
GraphState stateOf(const EdgeList& edges);
GraphState classifiedStateOf(const EdgeList& edges);

// Coefficients of T(G; x, y) as {(power of x, power of y) -> coefficient},
// from the subset expansion sum_A (x-1)^(r(E)-r(A)) (y-1)^(|A|-r(A)).
// Exponential in the edge count: meant for up to about 18 edges.
using Polynomial = std::map<std::pair<int, int>, std::int64_t>;
Polynomial exactTutte(const EdgeList& edges);
long double evaluate(const Polynomial& p, long double x, long double y);

// Writes edges as a graph file in a fresh temporary path and returns it.
std::string writeGraphFile(const EdgeList& edges, const std::string& stem);

}  // namespace brelox::testing
