#pragma once
// The graph a request names, as the runners take it.

#include <cstdint>
#include <string>
#include <vector>

#include "experiments/request.hpp"
#include "graph/edge_list.hpp"

namespace brelox {

struct Graph {
  EdgeList edges;
  std::int32_t vertexCount = 0;
  // What the reader said besides the graph (GraphText's notes and hint);
  // with a group, on the first process only.
  std::vector<std::string> notes;
  bool looksLikeEdgeList = false;
};

// Reads request.problem in request.inputFormat. With request.group, only
// the first process reads it and sends the graph and its seed to the others
// (whose request.seed is replaced: readGraphOnFirst). A file that cannot be
// opened or read throws GraphFileError; one that is not a graph in its
// format, GraphFormatError.
Graph readGraph(Request& request);

}  // namespace brelox
