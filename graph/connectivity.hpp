#pragma once
// How hard a graph is to cut, and how short its cycles are: the two figures
// that bound how deep the first state worth nothing can lie.

#include <cstdint>
#include <vector>

#include "graph/graph_state.hpp"

namespace brelox {

struct EndPoints {
  VertexIndex a;
  VertexIndex b;
};

// The current edges that are not loops, by their current ends.
std::vector<EndPoints> nonLoopEdges(const GraphState& s);

// Edge connectivity of each component of two or more vertices, the least
// of them (loops do not count; parallel edges do), at most atMost; atMost
// when there is no such component. Cubic in the vertices.
std::int32_t edgeConnectivity(const GraphState& input, std::int32_t atMost);

// The shortest cycle without loops (2 for parallel edges), at most atMost;
// atMost for a forest. Vertices times edges; the searches stop once no
// cycle shorter than the best so far can be found.
std::int32_t girth(const GraphState& input, std::int32_t atMost);

}  // namespace brelox
