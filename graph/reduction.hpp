#pragma once
// Exact reductions of a graph at one point before anything is sampled.
//
// The value factors over the 2-connected blocks (a bridge and a loop are
// factors of their own), and at a fixed point a parallel class or a series
// chain is worth the same as one edge with suitable weights (WeightedEdge):
//   parallel e, f:   absent = a_e a_f,  present = a_e b_f + b_e a_f + w b_e b_f
//   series e, f through a vertex of degree 2:
//                    absent = a_e b_f + b_e a_f + u a_e a_f,  present = b_e b_f
//   loop e:          factor a_e + w b_e
//   bridge e:        factor u a_e + b_e
// (a: absent, b: present, u = x - 1, w = y - 1). None divides, so every
// point is covered, signed and zero coordinates included. Reductions are
// repeated, and blocks split at cut vertices, until nothing folds: a
// series-parallel graph leaves only the factor.
//
// Weights are kept near 1 in magnitude (each edge's larger weight is 1, the
// scale going into the factor), so long chains neither overflow nor
// underflow a double.

#include <cstdint>
#include <vector>

#include "graph/edge_list.hpp"
#include "graph/weighted_graph.hpp"
#include "numeric/wide_float.hpp"

namespace brelox {

struct ReducedGraph {
  // What the reductions took out: T(G; x, y) = factor * prod_b T_w(blocks[b]).
  WideFloat factor = 1.0;
  // 2-connected, no loops, no parallel edges, no vertex of degree below 3
  // (so at least 4 vertices and 6 edges each), vertices renumbered
  // 0 .. vertexCount - 1 in each; largest first.
  std::vector<WeightedGraph> blocks;
  // For reports: what the input had, and how many edges are left in blocks.
  std::int64_t inputEdges = 0;
  std::int64_t blockEdges = 0;
};

// Linear in the graph, up to the hashing of parallel classes; no recursion
// (graphs of 10^6 edges and paths of 10^5 vertices). Vertex numbers may be
// any (negative, from 1, sparse); vertexCount changes nothing, since a
// vertex on no edge adds no factor. A factor of 0 says the value is 0; the
// blocks are then still what the folds left. Throws std::invalid_argument
// for a point that is not finite.
ReducedGraph reduceAt(const EdgeList& edges, std::int32_t vertexCount, double x, double y);

}  // namespace brelox
