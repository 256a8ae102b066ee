/*
 * Reads the request's graph, through the process group when there is one and straight from the
 * file otherwise, and moves the edges and notes into the runners' Graph.
 */
#include "experiments/graph_input.hpp"

#include <utility>

#include "experiments/process_group.hpp"

namespace brelox {

Graph readGraph(Request& request) {
  GraphText text = request.group ? readGraphOnFirst(*request.group, request.problem, request.inputFormat, request.seed)
                                 : readGraphFile(request.problem, request.inputFormat);
  Graph graph;
  graph.edges = std::move(text.edges);
  graph.vertexCount = text.vertexCount;
  graph.notes = std::move(text.notes);
  graph.looksLikeEdgeList = text.looksLikeEdgeList;
  return graph;
}

}  // namespace brelox
