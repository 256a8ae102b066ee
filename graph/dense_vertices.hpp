#pragma once
// Vertex numbers relabelled densely, 0..V-1, with each edge's ends by the
// new labels: what every per-vertex array of the graph code is indexed by.

#include <cstdint>
#include <vector>

#include "graph/edge_list.hpp"

namespace brelox {

struct DenseVertices {
  std::vector<VertexNumber> numbers;  // dense index -> vertex number
  std::vector<std::int32_t> ends;     // 2k, 2k + 1: the ends of edge k
};

// Indices in order of first appearance along the edges (what a GraphState
// and the exact sweep number by), or ascending by vertex number (what the
// frontier order breaks its ties by).
enum class VertexOrder { kFirstAppearance, kAscending };

DenseVertices denseVertices(const EdgeList& edges, VertexOrder order);

}  // namespace brelox
