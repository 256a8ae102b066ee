#pragma once
// Exact effective resistances of branching edges, at the cost of a small
// dense solve per state.
//
// When the branching edge is k, what of the state matters is the input's
// subgraph of edges k, k+1, ... with some vertices of its frontier T_k
// identified. The Schur complements S_k of that subgraph's Laplacian onto
// T_k come from one backward sweep for all k; a state's resistance is then
// read from the quotient of S_k by the state's partition of T_k, a
// |T_k|-sized Laplacian. The caller orders the edges for a small frontier
// (frontierOrder).
//
// Design: docs/design/guided-lookahead.md.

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
