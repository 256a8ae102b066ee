#pragma once
// Exact Tutte polynomials and values of narrow graphs: a frontier
// (transfer-matrix) sweep over an order of the edges, one state per
// partition of the active vertices.
//
// The sweep sums T(G; x, y) = sum_A (x-1)^(r(E)-r(A)) (y-1)^(|A|-r(A)) with
// both exponents counted locally, never divided, so x = 1 and y = 1 are
// exact. Point values at x = a/b, y = c/d are summed as scaled integers and
// divided once at the end; a real point reaches the sweep as the exact value
// of its double (not of its decimal text). The whole polynomial is a dense
// coefficient table per state.
//
// planExact estimates the states, bytes and seconds before anything large
// is allocated; the sweeps refuse what exceeds ExactLimits with
// ExactTooLarge, and check every step again. Results do not depend on the
// number of cores.
//
// Design: docs/design/exact-sweep.md.

#include <gmpxx.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "exact/exact_limits.hpp"
#include "graph/edge_list.hpp"
#include "numeric/rationals.hpp"
#include "numeric/wide_float.hpp"

namespace brelox {

// A point given exactly; x = a/b, y = c/d.
struct ExactPoint {
  mpq_class x;
  mpq_class y;
};

// What a sweep will cost, computed without running it.
struct ExactPlan {
  EdgeList order;                  // the edges in the order the sweep takes them
  std::int32_t width = 0;          // most active vertices at one edge
  double estimatedStates = 0;      // most states at one edge step
  double estimatedBytes = 0;       // memory of the largest step
  double estimatedSeconds = 0;     // wall time on 2 cores (see sweepSeconds in the source)
  bool statesCounted = false;      // true when every step's count is exact, not extrapolated
  std::optional<ExactPoint> point; // the point planned for; none: the whole polynomial
};

// Plans the sweep for the value at `point`, or for the whole polynomial
// when there is none. Cheap: a bounded key-only sweep (at most
// kProbeStates states a step) plus arithmetic.
ExactPlan planExact(const EdgeList& edges, const std::optional<ExactPoint>& point);

// Throws ExactTooLarge when the plan exceeds the limits (or its width
// exceeds kMaxWidth). The message: "frontier width W: exact evaluation
// would need about S states; use --method guided" ("would need more than
// 1e308 states" past a double), with "... states and N GB of memory; ..."
// when the bytes are what is over.
void checkExactLimits(const ExactPlan& plan, const ExactLimits& limits);
// The same test without the exception (for a caller choosing a method).
bool withinExactLimits(const ExactPlan& plan, const ExactLimits& limits);

// One coefficient of T(G; x, y): coefficient x^xPower y^yPower.
struct ExactCell {
  std::int32_t xPower = 0;
  std::int32_t yPower = 0;
  mpz_class coefficient;
};

// The whole coefficient table: non-zero cells ascending by (xPower, yPower).
struct ExactPolynomial {
  std::int32_t edgeCount = 0;
  std::vector<ExactCell> cells;
};

// What a sweep met.
struct ExactRunInfo {
  std::int32_t width = 0;
  double largestStepStates = 0;  // states of the largest step, counted
};

// The whole polynomial, exactly. Checks the limits first (planExact +
// checkExactLimits) and again at every step; throws Cancelled (see
// cancellation.hpp) when *cancel is found set between two edges. allCores:
// the states of a step on all cores (oneTBB); the result is the same. A
// plan given must be one for the whole polynomial (no point).
ExactPolynomial exactPolynomial(const EdgeList& edges, const ExactLimits& limits = {},
                                const std::atomic<bool>* cancel = nullptr, bool allCores = true,
                                ExactRunInfo* info = nullptr);
ExactPolynomial exactPolynomial(const ExactPlan& plan, const ExactLimits& limits = {},
                                const std::atomic<bool>* cancel = nullptr, bool allCores = true,
                                ExactRunInfo* info = nullptr);

// T(G; x, y) exactly, for any rational x and y (x = 1 and y = 1 included).
mpq_class exactValue(const EdgeList& edges, const mpq_class& x, const mpq_class& y,
                     const ExactLimits& limits = {}, const std::atomic<bool>* cancel = nullptr,
                     bool allCores = true, ExactRunInfo* info = nullptr);
// The same with a plan made for this point (plan.point must be set).
mpq_class exactValue(const ExactPlan& plan, const ExactLimits& limits = {},
                     const std::atomic<bool>* cancel = nullptr, bool allCores = true,
                     ExactRunInfo* info = nullptr);

// The table's value at (x, y), exactly.
mpq_class evaluate(const ExactPolynomial& polynomial, const mpq_class& x, const mpq_class& y);

}  // namespace brelox
