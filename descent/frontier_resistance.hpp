#pragma once
// Exact effective resistances of branching edges, at the cost of a small
// dense solve per state.
//
// The guided estimator needs, for every state it expands, the effective
// resistance R_e of the state's branching edge e (unit conductances,
// parallel edges add): the spanning-tree counts of the two children are
// tau(G) (1 - R_e) and tau(G) R_e. A fresh sparse solve per state costs far
// more than building the children, so this uses what the tree shares.
//
// The branching edge is the ordinary edge of smallest id. When it is edge k,
// every edge of id < k that the state still has is a loop or a bridge, and
// neither changes the resistance of an ordinary edge. Every edge of id >= k
// is still there, untouched: the part of the state that matters is the fixed
// subgraph H_k = {edges k, k+1, ...} of the input, with some of its vertices
// identified by the contractions made above. Those contractions only ever
// joined vertices that edges of id < k touch. So with T_k = the vertices of
// H_k that an edge of id < k touches, plus the two ends of edge k (the
// "frontier"), the Schur complement S_k of H_k's Laplacian onto T_k holds
// everything about H_k the state can see; the state adds only a partition
// of T_k. R_e is then the resistance between the classes of e's ends in the
// quotient of S_k by that partition: a |T_k|-sized Laplacian.
//
// All S_k come from one backward sweep over the edges (add edge k, eliminate
// the vertices that no earlier edge touches), O(sum |T_k|^2) time and the
// same memory. A small frontier is what keeps this cheap, so the caller
// orders the edges for it (frontierOrder). On a w x w grid |T_k| is about w,
// and the tables take at most 8 E w^2 / 2 bytes (bench/README.md has figures).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "graph/edge_list.hpp"
#include "graph/frontier_order.hpp"
#include "graph/graph_state.hpp"

namespace brelox {

// Scratch of one thread's resistance queries; reused to avoid allocation.
struct ResistanceScratch {
  std::vector<std::int32_t> classOf;  // per dense vertex: class index or -1
  std::vector<VertexIndex> touched;
  std::vector<std::int32_t> classOfTerminal;
  std::vector<double> quotient;
  std::vector<std::int32_t> component;
  std::vector<std::int32_t> queue;
  std::vector<double> factor;
  std::vector<double> solution;
};

class FrontierResistances {
 public:
  // The tables of the state's graph, branching in id order; nothing when
  // they would take more than maxBytes, or are not done by `until`.
  static std::optional<FrontierResistances> build(
      const GraphState& root, std::size_t maxBytes,
      std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);
  // What build's terminals and Schur complements would take, in bytes, in
  // time and memory linear in the graph (the per-edge offsets aside).
  static double tableBytes(const GraphState& root);

  // Effective resistance between the ends of edge k in `state`, whose
  // branching edge k must be (an ordinary edge of smallest id). Strictly
  // inside (0, 1) up to rounding.
  double resistance(const GraphState& state, EdgeId k, ResistanceScratch& scratch) const;

  std::size_t bytes() const;
  std::int32_t largestFrontier() const { return largestFrontier_; }

 private:
  std::vector<std::int64_t> terminalStart_;  // per edge id, into terminals_; one more at the end
  std::vector<VertexIndex> terminals_;       // dense indices at construction
  std::vector<std::int64_t> schurStart_;     // per edge id, into schur_
  std::vector<double> schur_;                // packed lower triangles: (i, j <= i) at i(i+1)/2 + j
  std::int32_t largestFrontier_ = 0;
};


}  // namespace brelox
