#pragma once
// The exact sweep's engine: the states of a step in a fixed number of
// shards by key hash, and one edge step done in two passes. The first lists
// the children of every source shard into buckets by target shard (short
// numbers travel with their child, already multiplied by its factor); the
// second builds each target shard (its own hash table and numbers) from its
// buckets, taken in shard order. Shards and their order do not depend on
// the number of cores and the sums are exact, so the results are the same
// on any number of cores. Storage is kept from step to step.

#include <gmpxx.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "exact/exact_limits.hpp"
#include "exact/sweep_plan.hpp"

namespace brelox {

// Numbers of at most this many limbs travel with the children listed.
constexpr std::size_t kCarriedLimbs = 16;
// Bytes a state costs beyond its numbers: its key; and per child listed
// (two at most per state), its entry and two hash-table slots.
constexpr double kKeyBytes = 16;
constexpr double kChildBytes = 3 * sizeof(std::uint64_t) + 2 * 24;

struct Layout {
  std::size_t limbs = 1;      // per number
  std::size_t rows = 1;       // polynomial: closures 0..rows-1
  std::size_t columns = 1;    // polynomial: nullity 0..columns-1
  std::size_t size() const { return limbs * rows * columns; }
};

// The layout of a state's numbers before the first step (entry 0) and after
// each step k (entry k + 1): for the value at x, y, or for the whole
// polynomial when x and y are null.
std::vector<Layout> layoutsAfterEachStep(const SweepPlan& plan, const mpq_class* x, const mpq_class* y);

// The keys alone: the states of each step done, stopping after the first
// step with more than probeLimit states (or probeWork over all steps).
std::vector<double> countStates(const SweepPlan& plan, double probeLimit, double probeWork);

// The sweeps proper check the limits before every step (ExactTooLarge,
// ExactOutOfTime) and throw Cancelled when *cancel is found set between
// two steps. largestStep: the states of the largest step, counted.
struct PointSum {
  mpz_class sum;  // Z: T = Z / (b^r(E) d^|E|) at x = a/b, y = c/d
  double largestStep = 1;
};
PointSum sweepPointSum(const SweepPlan& plan, const mpq_class& x, const mpq_class& y, const ExactLimits& limits,
                       const std::atomic<bool>* cancel, bool allCores);

struct CoefficientTable {
  std::vector<mpz_class> cells;  // [i * columns + j]: coefficient of (x - 1)^i (y - 1)^j
  std::size_t rows = 1;
  std::size_t columns = 1;
  double largestStep = 1;
};
CoefficientTable sweepCoefficients(const SweepPlan& plan, const ExactLimits& limits, const std::atomic<bool>* cancel,
                                   bool allCores);

}  // namespace brelox
