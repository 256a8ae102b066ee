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
// point is covered, signed and zero coordinates included. Folding runs
// until no vertex has degree below 3; then the blocks are set apart at
// their cut vertices (graphs glued at a vertex are worth the product of
// their values), where a cut vertex of degree 2 in a block folds too. A
// fold keeps a block 2-connected, so after that nothing folds: a
// series-parallel graph leaves only the factor.
//
// Weights are kept at 1 in magnitude (each edge's larger |weight| is 1, the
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
  // 0 .. vertexCount - 1 in each by first appearance; largest first (by
  // edges). A block's edges keep the input's order, a folded edge in the
  // place of one of the edges it stands for.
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
// for a point that is not finite and for more than 2^30 edges.
ReducedGraph reduceAt(const EdgeList& edges, std::int32_t vertexCount, double x, double y);

}  // namespace brelox
