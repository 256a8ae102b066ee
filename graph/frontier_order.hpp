#pragma once
// Edge orders with a small frontier.
//
// Methods that sweep the edges in order (the guided estimator's resistance
// tables, exact transfer-matrix evaluation) carry state for the frontier of
// step k: the vertices that an edge before k and an edge from k on both
// touch, plus the ends of edge k. Their cost grows with that frontier, and
// the Tutte polynomial does not depend on the order, so the order is chosen
// to keep it small.

#include "graph/edge_list.hpp"

namespace brelox {

// The cost of an edge order: the sum over k of |frontier of step k|^2.
double frontierCost(const EdgeList& edges);

// The edges in an order with a small frontier: the given order, or one
// following a breadth-first vertex order from a peripheral vertex
// (Cuthill-McKee), whichever costs less. The same edges, each once.
EdgeList frontierOrder(const EdgeList& edges);

}  // namespace brelox
