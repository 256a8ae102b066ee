#pragma once
// A graph whose edges carry two weights: what the edge is worth left out of
// a subset and taken into it. The reductions leave such weights behind when
// they fold a parallel class or a series chain into one edge at a point;
// every input edge starts at (1, 1).
//
// The value of a weighted graph H at (x, y), with u = x - 1 and w = y - 1:
//   T_w(H) = sum over A of  prod_{e in A} present_e  prod_{e not in A} absent_e
//            * u^(r(H) - r(A)) * w^(|A| - r(A))
// (r: the rank of the edges, i.e. vertices minus components of their
// spanning subgraph). With every weight 1 it is the Tutte polynomial.

#include <cstdint>
#include <vector>

#include "graph/edge_list.hpp"

namespace brelox {

struct WeightedEdge {
  VertexNumber u = 0;
  VertexNumber v = 0;
  double absent = 1.0;
  double present = 1.0;
};

// Vertices 0 .. vertexCount - 1; a vertex on no edge changes no value.
struct WeightedGraph {
  std::int32_t vertexCount = 0;
  std::vector<WeightedEdge> edges;
};

// Every edge at (1, 1), vertices as numbered in the list; vertexCount is
// raised to cover the largest number. Throws std::invalid_argument for a
// negative vertex number.
WeightedGraph unweighted(const EdgeList& edges, std::int32_t vertexCount);

// T_w(H) by summing over every subset of edges: for tests, at most 24 edges
// (std::invalid_argument beyond, and for an end outside 0 .. vertexCount - 1).
double weightedValueBySubsets(const WeightedGraph& graph, double x, double y);

}  // namespace brelox
