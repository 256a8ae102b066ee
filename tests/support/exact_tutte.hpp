#pragma once
// Exact Tutte values at one point for graphs past the reach of the subset
// expansion, and exact spanning-tree counts: the yardsticks the accuracy
// benchmark measures estimates against. Like the subset oracle they know
// nothing of the estimator.

#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <map>
#include <utility>

#include "graph/edge_list.hpp"

namespace brelox::testing {

using BigInt = boost::multiprecision::cpp_int;

// T(G; x, y) exactly, from the rank expansion
//   sum_A (x-1)^(r(E)-r(A)) (y-1)^(|A|-r(A))
// summed by a sweep over the edges. After each edge only the vertices that
// an edge already seen and an edge still to come both touch (the frontier)
// can still matter, so the sweep keeps one total per way the chosen edges
// connect the frontier; a block that leaves the frontier for good closes a
// component and contributes its factor (x - 1) then. The work grows with
// the number of partitions of the widest frontier that occur: seconds up
// to the 10 x 10 grid (width 11), tens of seconds from width 12 on.
BigInt tutteAt(const EdgeList& edges, int x, int y);

// Widest frontier of the edge order tutteAt picks (its cost driver).
int sweepWidth(const EdgeList& edges);

// T(G; 1, 1): the number of spanning forests with one tree per component,
// by the matrix-tree theorem with fraction-free (Bareiss) elimination.
// Loops are ignored, parallel edges count with their multiplicity.
BigInt spanningTrees(const EdgeList& edges);

// The value of a coefficient table (exactTutte) at an integer point, exactly.
BigInt evaluateExactly(const std::map<std::pair<int, int>, std::int64_t>& polynomial, int x, int y);

}  // namespace brelox::testing
