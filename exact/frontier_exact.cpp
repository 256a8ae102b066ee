#include "exact/frontier_exact.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "exact/sharded_sweep.hpp"
#include "exact/sweep_plan.hpp"
#include "graph/frontier_order.hpp"
#include "numeric/limbs.hpp"
#include "numeric/parallel_for.hpp"

namespace brelox {

namespace {

// Largest step the planning sweep counts exactly.
constexpr double kProbeStates = 16384;
// ... and at most this many states over all its steps, so that planning a
// long graph stays cheap next to the sweep.
constexpr double kProbeWork = 4e6;
// A sweep plans again (every candidate order): seconds per state its probe
// follows, added to the planned seconds (sweepSeconds has the sweep's own).
constexpr double kSecondsPerProbedState = 9.3e-8;

std::int32_t popcount(std::uint32_t v) { return static_cast<std::int32_t>(__builtin_popcount(v)); }

struct Estimate {
  double states = 1;   // largest step
  double bytes = 0;
  double seconds = 0;   // the sweep's
  double probed = 0;    // states the probe followed
  bool counted = true;
};

// What the time model reads of one step.
struct StepWork {
  double previous = 1;  // states before the step
  Layout next;          // the numbers of a state after it
  double bytes = 0;     // the step's memory: old and new states, the children listed
};

// Wall seconds of a sweep on 2 cores from the call to its result, less the
// plan it makes again (kSecondsPerProbedState). Fitted by least squares on
// log(planned / taken) over the cases of bench/exact_time_model.py.
double sweepSeconds(const std::vector<StepWork>& steps, bool point) {
  constexpr double kPerSweep = 9e-4;         // worker threads woken, the result converted
  constexpr double kPerStep = 1.4e-5;        // a step's passes over the shards (thread-pool hand-offs), however few its states
  constexpr double kPerState = 1.15e-7;      // a state's children listed, hashed and placed
  constexpr double kPerLimb = 4.7e-9;        // point: a child's number multiplied and added, per limb
  constexpr double kPerTableLimb = 4.0e-9;   // polynomial: a child's box added in (once or twice), per limb
  constexpr double kPerTableState = 6.8e-7;  // polynomial: tables read and written in scattered places, once past the caches
  constexpr double kCacheBytes = 16e6;
  constexpr double kPerShiftLimb = 4.1e-10;  // polynomial, at the end: the Taylor shifts' rows^2 columns + columns^2 rows subtractions
  double seconds = kPerSweep;
  for (const StepWork& s : steps) {
    const double size = static_cast<double>(s.next.size());
    const double scattered = !point && s.bytes > kCacheBytes ? kPerTableState : 0.0;
    seconds += kPerStep + s.previous * (kPerState + scattered + (point ? kPerLimb : kPerTableLimb) * size);
  }
  if (!point && !steps.empty()) {
    const Layout& last = steps.back().next;
    const double rows = static_cast<double>(last.rows), columns = static_cast<double>(last.columns);
    seconds += kPerShiftLimb * (rows * rows * columns + columns * columns * rows) * static_cast<double>(last.limbs);
  }
  return seconds;
}

Estimate estimate(const SweepPlan& sweep, const std::optional<ExactPoint>& point, PartitionCounts& partitions) {
  Estimate e;
  if (sweep.steps.empty()) return e;
  std::vector<double> counts;
  if (sweep.width <= kMaxWidth) {
    counts = countStates(sweep, kProbeStates, kProbeWork);
  }
  // The steps the probe did not reach: partitions of the active vertices
  // that stay non-crossing (Catalan numbers) when every counted step kept
  // within them, else the Bell-number bound.
  const std::size_t done = counts.size();
  if (done < sweep.steps.size()) {
    e.counted = false;
    bool planar = sweep.width <= kMaxWidth;
    for (std::size_t k = 0; k < done; ++k) {
      const auto n = static_cast<std::size_t>(popcount(sweep.steps[k].occupiedAfter));
      if (std::log10(counts[k]) > partitions.log10Catalan(n) + 1e-9) planar = false;
    }
    for (std::size_t k = done; k < sweep.steps.size(); ++k) {
      double log10States = sweep.steps[k].log10BellBound;
      if (planar) {
        const auto n = static_cast<std::size_t>(popcount(sweep.steps[k].occupiedAfter));
        log10States = std::min(log10States, partitions.log10Catalan(n));
      }
      counts.push_back(std::pow(10.0, log10States));
    }
  }
  const std::vector<Layout> layouts =
      layoutsAfterEachStep(sweep, point ? &point->x : nullptr, point ? &point->y : nullptr);
  double previous = 1;
  std::size_t previousSize = layouts[0].size();
  std::vector<StepWork> work;
  work.reserve(sweep.steps.size());
  for (std::size_t k = 0; k < sweep.steps.size(); ++k) {
    const Layout& next = layouts[k + 1];
    const double bytes = previous * (static_cast<double>(previousSize) * sizeof(Limb) + kKeyBytes) +
                         counts[k] * (static_cast<double>(next.size()) * sizeof(Limb) + kKeyBytes) +
                         2 * (previous + counts[k]) * (kChildBytes + (point && next.limbs <= kCarriedLimbs ? static_cast<double>(next.limbs) * sizeof(Limb) : 0.0));
    e.bytes = std::max(e.bytes, bytes);
    e.states = std::max(e.states, counts[k]);
    work.push_back(StepWork{previous, next, bytes});
    if (k < done) e.probed += previous;
    previous = counts[k];
    previousSize = next.size();
  }
  e.seconds = sweepSeconds(work, point.has_value());
  return e;
}

// "about 4.4e+15", or "more than 1e308" past a double.
std::string formatCount(double value) {
  if (!std::isfinite(value)) return "more than 1e308";
  char text[64];
  std::snprintf(text, sizeof text, "about %.2g", value);
  return text;
}

// T = Z / (b^r(E) d^|E|), with Z the sweep's scaled sum.
mpq_class pointValue(const SweepPlan& sweep, const ExactPoint& point, const ExactLimits& limits,
                     const std::atomic<bool>* cancel, bool allCores, ExactRunInfo* info) {
  const PointSum z = sweepPointSum(sweep, point.x, point.y, limits, cancel, allCores);
  mpz_class scale, dPower;
  mpz_pow_ui(scale.get_mpz_t(), point.x.get_den_mpz_t(), static_cast<unsigned long>(sweep.rank));
  mpz_pow_ui(dPower.get_mpz_t(), point.y.get_den_mpz_t(), static_cast<unsigned long>(sweep.edgeCount));
  scale *= dPower;
  mpq_class value(z.sum, scale);
  value.canonicalize();
  if (info != nullptr) {
    info->width = sweep.width;
    info->largestStepStates = z.largestStep;
  }
  return value;
}

// p(t) -> p(t - 1) on numbers[first + i * stride], i = 0..n-1 (Taylor
// shift by repeated synthetic division: additions only).
void shiftByMinusOne(std::vector<mpz_class>& numbers, std::size_t first, std::size_t stride, std::size_t n) {
  for (std::size_t i = 0; i + 1 < n; ++i)
    for (std::size_t j = n - 1; j-- > i;)
      numbers[first + j * stride] -= numbers[first + (j + 1) * stride];
}

ExactPolynomial polynomialOf(const SweepPlan& sweep, const ExactLimits& limits, const std::atomic<bool>* cancel,
                             bool allCores, ExactRunInfo* info) {
  CoefficientTable coefficients = sweepCoefficients(sweep, limits, cancel, allCores);
  // table[i * columns + j]: coefficient of (x - 1)^i (y - 1)^j.
  std::vector<mpz_class>& table = coefficients.cells;
  const std::size_t rows = coefficients.rows, columns = coefficients.columns;
  auto shiftColumns = [&](std::size_t j) { shiftByMinusOne(table, j, columns, rows); };
  auto shiftRows = [&](std::size_t i) { shiftByMinusOne(table, i * columns, 1, columns); };
  if (allCores) {
    onAllCores(columns, shiftColumns);
    onAllCores(rows, shiftRows);
  } else {
    serially(columns, shiftColumns);
    serially(rows, shiftRows);
  }
  ExactPolynomial p;
  p.edgeCount = static_cast<std::int32_t>(sweep.edgeCount);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < columns; ++j)
      if (table[i * columns + j] != 0)
        p.cells.push_back(ExactCell{static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), table[i * columns + j]});
  if (info != nullptr) {
    info->width = sweep.width;
    info->largestStepStates = coefficients.largestStep;
  }
  return p;
}

}  // namespace

ExactPlan planExact(const EdgeList& edges, const std::optional<ExactPoint>& point) {
  PartitionCounts partitions;
  ExactPlan best;
  bool first = true;
  double probed = 0;
  std::vector<EdgeList> candidates{edges};
  EdgeList reordered = frontierOrder(edges);
  if (reordered != edges) candidates.push_back(std::move(reordered));
  for (const EdgeList& candidate : candidates) {
    EdgeList order = placeLoops(candidate);
    const SweepPlan sweep = planSweep(order, partitions);
    const Estimate e = estimate(sweep, point, partitions);
    probed += e.probed;
    const bool better = first || e.states < best.estimatedStates ||
                        (e.states == best.estimatedStates && e.seconds < best.estimatedSeconds);
    if (better) {
      best.order = std::move(order);
      best.width = sweep.width;
      best.estimatedStates = e.states;
      best.estimatedBytes = e.bytes;
      best.estimatedSeconds = e.seconds;
      best.statesCounted = e.counted;
    }
    first = false;
  }
  best.estimatedSeconds += kSecondsPerProbedState * probed;
  best.point = point;
  return best;
}

bool withinExactLimits(const ExactPlan& plan, const ExactLimits& limits) {
  return plan.width <= kMaxWidth && plan.estimatedStates <= limits.maxStates && plan.estimatedBytes <= limits.maxBytes;
}

void checkExactLimits(const ExactPlan& plan, const ExactLimits& limits) {
  if (withinExactLimits(plan, limits)) return;
  const bool tooManyStates = plan.width > kMaxWidth || plan.estimatedStates > limits.maxStates;
  const bool tooManyBytes = plan.estimatedBytes > limits.maxBytes;
  std::string text = "frontier width " + std::to_string(plan.width) + ": exact evaluation would need " +
                     formatCount(plan.estimatedStates) + " states";
  if (tooManyBytes && !tooManyStates) text += " and " + formatCount(plan.estimatedBytes / 1e9) + " GB of memory";
  text += "; use --method guided";
  throw ExactTooLarge(text);
}

ExactPolynomial exactPolynomial(const ExactPlan& plan, const ExactLimits& limits, const std::atomic<bool>* cancel,
                                bool allCores, ExactRunInfo* info) {
  if (plan.point) throw std::invalid_argument("exactPolynomial: the plan was made for a point value");
  checkExactLimits(plan, limits);
  PartitionCounts partitions;
  return polynomialOf(planSweep(plan.order, partitions), limits, cancel, allCores, info);
}

ExactPolynomial exactPolynomial(const EdgeList& edges, const ExactLimits& limits, const std::atomic<bool>* cancel,
                                bool allCores, ExactRunInfo* info) {
  return exactPolynomial(planExact(edges, std::nullopt), limits, cancel, allCores, info);
}

mpq_class exactValue(const ExactPlan& plan, const ExactLimits& limits, const std::atomic<bool>* cancel, bool allCores,
                     ExactRunInfo* info) {
  if (!plan.point) throw std::invalid_argument("exactValue: the plan has no point");
  checkExactLimits(plan, limits);
  PartitionCounts partitions;
  return pointValue(planSweep(plan.order, partitions), *plan.point, limits, cancel, allCores, info);
}

mpq_class exactValue(const EdgeList& edges, const mpq_class& x, const mpq_class& y, const ExactLimits& limits,
                     const std::atomic<bool>* cancel, bool allCores, ExactRunInfo* info) {
  return exactValue(planExact(edges, ExactPoint{x, y}), limits, cancel, allCores, info);
}

mpq_class evaluate(const ExactPolynomial& polynomial, const mpq_class& x, const mpq_class& y) {
  std::int32_t xDegree = 0, yDegree = 0;
  for (const ExactCell& c : polynomial.cells) {
    xDegree = std::max(xDegree, c.xPower);
    yDegree = std::max(yDegree, c.yPower);
  }
  std::vector<mpq_class> xPowers(static_cast<std::size_t>(xDegree) + 1, 1), yPowers(static_cast<std::size_t>(yDegree) + 1, 1);
  for (std::size_t i = 1; i < xPowers.size(); ++i) xPowers[i] = xPowers[i - 1] * x;
  for (std::size_t j = 1; j < yPowers.size(); ++j) yPowers[j] = yPowers[j - 1] * y;
  mpq_class sum = 0;
  for (const ExactCell& c : polynomial.cells)
    sum += c.coefficient * xPowers[static_cast<std::size_t>(c.xPower)] * yPowers[static_cast<std::size_t>(c.yPower)];
  return sum;
}

}  // namespace brelox
