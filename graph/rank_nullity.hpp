#pragma once
// Rank and nullity of a state's edges: r = |V| - components of the edges'
// subgraph, n = |E| - r. The guided look-ahead needs both at the root of
// every plan, on every process that runs guided.

#include <cstdint>
#include <utility>

#include "graph/graph_state.hpp"

namespace brelox {

// (rank, nullity) of every edge of the state, loops and bridges included.
// Near-linear in the edges: a union-find over the states' current vertices.
std::pair<std::int32_t, std::int32_t> rankAndNullity(const GraphState& state);

}  // namespace brelox
