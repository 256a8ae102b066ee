#pragma once
// Effective resistances kept per state, for graphs whose frontier is nearly
// every vertex: each state carries M = (L + P)^-1 (L its Laplacian over the
// input's vertex slots, P the sum over its components C of 1_C 1_C^T / |C|);
// the resistance between u and v is read in O(n), and the two children
// follow by rank-one updates, O(n^2) each. A resistance read outside
// (0, 1), or within 1e-9 of either end, is taken as lost and M recomputed.
// The resistances only guide: their rounding changes no estimate's mean.
//
// Design: docs/design/guided-lookahead.md.

#include <cstdint>
#include <vector>

#include "graph/graph_state.hpp"

namespace brelox {

// (L + P)^-1 of the state's graph over its vertex slots, row-major. Slots
// merged into another vertex count as components of their own.
std::vector<double> denseInverseOf(const GraphState& state);

// The resistance between u and v; w receives M (e_u - e_v) for the updates.
double denseResistance(const std::vector<double>& inverse, VertexIndex u, VertexIndex v, std::vector<double>& w);

// The inverse after the edge whose w and R were read is deleted, or contracted.
void deleteFromInverse(std::vector<double>& inverse, const std::vector<double>& w, double resistance);
void contractInInverse(std::vector<double>& inverse, const std::vector<double>& w, double resistance);

// Whether a matrix per state is cheaper than the frontier tables' solves,
// and small enough to keep one per state.
bool denseResistancesPay(std::int32_t vertexSlots, std::int32_t largestFrontier);

}  // namespace brelox
