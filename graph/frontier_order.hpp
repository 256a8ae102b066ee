#pragma once
// Edge orders with a small frontier.
//
// Methods that sweep the edges in order (the guided estimator's resistance
// tables, exact transfer-matrix evaluation) carry state for the frontier of
// step k: the vertices that an edge before k and an edge from k on both
// touch, plus the ends of edge k. Their cost grows with that frontier, and
// the Tutte polynomial does not depend on the order, so the order is chosen
// to keep it small.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/edge_list.hpp"

namespace brelox {

// The frontier's size at each of `steps` steps: the vertices w with
// first[w] <= k <= last[w] (steps of their first and last edge, or however
// the caller counts a vertex as held); a span with last[w] < first[w], or
// last[w] < 0, counts at no step. Linear in the vertices and steps.
std::vector<std::int64_t> frontierSizes(const std::vector<std::int64_t>& first, const std::vector<std::int64_t>& last,
                                        std::size_t steps);

// The cost of an edge order: the sum over k of |frontier of step k|^2.
double frontierCost(const EdgeList& edges);

// The edges in an order with a small frontier: the given order, or one
// following a breadth-first vertex order from a peripheral vertex
// (Cuthill-McKee), whichever costs less. The same edges, each once.
EdgeList frontierOrder(const EdgeList& edges);

}  // namespace brelox
