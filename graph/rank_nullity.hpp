#pragma once
// Counts over a state's edges: rank and nullity, r = |V| - components of
// the edges' subgraph, n = |E| - r; and the parallel excess. The guided
// look-ahead needs them at the root of every plan, on every process that
// runs guided.

#include <cstdint>
#include <utility>

#include "graph/edge_list.hpp"
#include "graph/graph_state.hpp"

namespace brelox {

// (rank, nullity) of every edge of the state, loops and bridges included.
// Near-linear in the edges: a union-find over the states' current vertices.
std::pair<std::int32_t, std::int32_t> rankAndNullity(const GraphState& state);

// Ordinary edges beyond one per pair of vertices they join (classifies a
// copy of the state).
std::int32_t parallelExcess(GraphState state);

// Connected components of a graph of vertexCount vertices whose edges name
// them by any numbers: vertices no edge names are isolated, each a
// component of its own (vertexCount is at least the numbers named).
std::int64_t componentCount(const EdgeList& edges, std::int32_t vertexCount);

}  // namespace brelox
