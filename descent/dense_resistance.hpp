#pragma once
// Effective resistances kept per state, for graphs whose frontier is nearly
// every vertex.
//
// frontier_resistance.hpp answers each state with a dense solve of the
// frontier's size f, about f^3 / 6 multiply-adds. On a dense graph the
// frontier holds nearly all n vertices from the first edge on, and that
// solve is most of a run's cost. Here each state carries instead
//     M = (L + P)^-1,
// L its Laplacian over the input's vertex slots, P the sum over its
// components C of 1_C 1_C^T / |C|, so that M is invertible and acts as the
// pseudo-inverse of L on each component. With w = M (e_u - e_v), the
// resistance between u and v is w_u - w_v, read in O(n). The two children
// follow by rank-one updates (Sherman-Morrison), O(n^2) each:
//     deletion (a conductance of 1 removed):   M + w w^T / (1 - R)
//     contraction (the conductance made infinite): M - w w^T / R
// The contracted matrix keeps both ends' rows, which now give them one
// potential, so vertex slots never move and either end stands for the
// merged vertex. P stays right: deleting an ordinary edge never splits a
// component, contracting one never joins two. A state then costs about
// 3 n^2 (two updates and a copy) against f^3 / 6, and makeGuidedPlan takes
// this form where that is less and n is small enough for a matrix per state.
//
// A deletion whose R is near 1 loses digits, and they add up over a run; a
// resistance read outside (0, 1), or within 1e-9 of either end, is taken as
// lost and M recomputed from the state. The resistances only guide the
// choice of states: their rounding changes no estimate's mean.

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
