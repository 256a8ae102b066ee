#pragma once
// Exact Tutte values and polynomials of graphs with few vertices, however
// many edges: the Potts form summed over the vertex subsets of each block
// (a 2-connected piece, a bridge, or a vertex's loops; T is their product)
// by ranked zeta transforms, modulo primes below 2^58, put together
// by the Chinese remainder theorem from as many primes as a bound on the
// result needs, and checked against one prime more.
//
// Cost: about 2^n n^2 per prime at a point (n the vertices of the largest
// block), times the y-degree + 1 and n for the whole polynomial; memory
// 2^n (n + 1) residues per subset table. At y = 1 the spanning trees of
// every induced subgraph are counted by a determinant (about 2^n n^3).
// Results do not depend on the number of cores.
//
// Design: docs/design/subset-exact.md.

#include <gmpxx.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "exact/exact_limits.hpp"
#include "exact/frontier_exact.hpp"
#include "graph/edge_list.hpp"

namespace brelox {

// Most vertices one block may have (subsets are 32-bit masks).
constexpr std::int32_t kMaxSubsetVertices = 30;
// The whole polynomial is refused past this many planned seconds (it makes
// one pass over the subsets per y-value); a point still fits.
constexpr double kMostPolynomialSeconds = 3600;

// What the subset sums will cost, computed without running them.
struct SubsetPlan {
  std::int32_t vertices = 0;     // of the largest block
  std::int32_t primes = 0;       // most per value or block table (the check included)
  double estimatedBytes = 0;     // the largest tables in flight at once
  double estimatedSeconds = 0;   // wall time on 2 cores (see subsetSeconds in the source)
  std::optional<ExactPoint> point;  // none: the whole polynomial
};

SubsetPlan planSubsetExact(const EdgeList& edges, const std::optional<ExactPoint>& point);

// Throws ExactTooLarge, before anything large is allocated, when the plan's
// bytes exceed limits.maxBytes, a block has more than
// kMaxSubsetVertices vertices, or the whole polynomial's plan more than
// kMostPolynomialSeconds. The message, one line: "N vertices: the exact
// sum over vertex subsets would need about B GB of memory; use --method
// guided" ("... about S s for the whole polynomial; ...").
void checkSubsetLimits(const SubsetPlan& plan, const ExactLimits& limits);
bool withinSubsetLimits(const SubsetPlan& plan, const ExactLimits& limits);

// T(G; x, y) exactly for rational x, y (1 included). Checks the limits
// first; checks *cancel (Cancelled) and limits.deadline (ExactOutOfTime)
// between passes. allCores: two threads, else one; the same result.
mpq_class subsetExactValue(const EdgeList& edges, const mpq_class& x, const mpq_class& y,
                           const ExactLimits& limits = {}, const std::atomic<bool>* cancel = nullptr,
                           bool allCores = true);

// The whole coefficient table, as exactPolynomial gives it.
ExactPolynomial subsetExactPolynomial(const EdgeList& edges, const ExactLimits& limits = {},
                                      const std::atomic<bool>* cancel = nullptr, bool allCores = true);

}  // namespace brelox
