/*
 * Reduces the per-experiment figures of a finished call to the averages, intervals and named
 * figures that reports show. Result picks the truncated or the polynomial summary by its mode, so
 * callers need not branch on it. averageInterval builds on those averages and on the runs' bounds,
 * and quantityFiguresOf feeds both into the requested quantity. Nothing is cached: each call
 * computes from the fields as they stand, so these must be filled in first.
 */
#include "experiments/result.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <limits>

#include "numeric/running_stats.hpp"

namespace brelox {

template <typename Value>
Value SparseTable<Value>::at(std::int32_t i, std::int32_t j) const {
  // The binary search relies on cells being in ascending (i, j) order. With cells (0,1) and (2,0),
  // a search for (1,0) lands on (2,0), the keys differ, and the answer is 0.
  const auto key = std::make_pair(i, j);
  const auto it = std::lower_bound(cells.begin(), cells.end(), key,
                                   [](const auto& cell, const auto& k) { return cell.first < k; });
  if (it != cells.end() && it->first == key) return it->second;
  return Value(0.0);
}

// The member's body is in this source file, so another Value type needs its own instantiation here
// to link.
template struct SparseTable<WideFloat>;
template struct SparseTable<double>;

WideFloat TruncatedSummary::averageEstimate() const { return mean(experimentEstimates); }
double TruncatedSummary::averageError() const { return mean(experimentErrors); }
// Measures the spread between the experiments' estimates, where averageError averages the errors
// found within each.
double TruncatedSummary::totalError() const { return relativeError(experimentEstimates); }

WideFloat PolynomialSummary::averagePointEstimate() const { return mean(experimentEstimates); }
double PolynomialSummary::averagePointError() const { return mean(experimentErrors); }

double PolynomialSummary::maxAverageError() const {
  // NaN marks "nothing found yet" and is returned if no cell qualifies. A NaN error never
  // displaces a number, since its comparison is false.
  double largest = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [key, value] : averageErrors.cells) {
    // A cell missing from the coefficient table reads as 0 and is skipped too.
    if (averageCoefficients.at(key.first, key.second).isZero()) continue;
    if (std::isnan(largest) || value > largest) largest = value;
  }
  return largest;
}

std::vector<NamedFigure> guideFigures(const GuidanceUsed& g) {
  if (g.selection == GuidanceSelection::uniform || g.selection == GuidanceSelection::none) return {};
  std::vector<NamedFigure> figures{{"a", g.a}, {"alpha", g.alpha}, {"beta", g.beta}};
  if (g.parallelTerm) figures.push_back({"gamma", g.gamma});
  if (g.delta != 0.0) figures.push_back({"delta", g.delta});
  return figures;
}

std::vector<NamedFigure> frontierFigures(const FrontierUsed& f) {
  return {{"inputEdges", static_cast<double>(f.inputEdges)},
          {"blockEdges", static_cast<double>(f.blockEdges)},
          {"blocks", static_cast<double>(f.blocks)},
          {"sampledBlocks", static_cast<double>(f.sampledBlocks)},
          {"width", static_cast<double>(f.width)},
          {"gamma", f.gamma},
          {"pilotSeconds", f.pilotSeconds}};
}

double reportedSeconds(float seconds) {
  // Infinities and NaN have no decimal digits to shorten, so they are widened directly.
  if (!std::isfinite(seconds)) return static_cast<double>(seconds);
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, seconds).ptr;
  // to_chars writes no terminating zero, which strtod needs; the string supplies it.
  return std::strtod(std::string(text, end).c_str(), nullptr);
}

WideFloat Result::averageEstimate() const {
  return mode == Mode::truncated ? truncated.averageEstimate() : polynomial.averagePointEstimate();
}

double Result::averageError() const {
  return mode == Mode::truncated ? truncated.averageError() : polynomial.averagePointError();
}

double Result::averageTime() const {
  return mode == Mode::truncated ? truncated.averageTime : polynomial.averageTime;
}

// Returns a reference into this Result, so it must not outlive it.
const std::vector<double>& Result::effectiveSampleSizes() const {
  return mode == Mode::truncated ? truncated.experimentEffectiveSampleSizes
                                 : polynomial.experimentEffectiveSampleSizes;
}

Interval averageInterval(const Result& result) {
  if (result.runs.empty()) return {result.averageEstimate(), result.averageEstimate()};
  // An experiment without an interval (fewer than 2 runs) leaves the average without one.
  for (const ExperimentOutcome& r : result.runs)
    if (!r.hasInterval()) return {r.lower, r.upper};
  // An experiment whose runs were all 0 has an unbounded interval
  // (intervalOf): the average's spans all of the experiments'.
  bool unbounded = false;
  for (const ExperimentOutcome& r : result.runs) unbounded = unbounded || !r.lower.isFinite() || !r.upper.isFinite();
  if (unbounded) {
    // Infinite bounds have no usable centre or half width, so the smallest lower and largest upper
    // bound are taken instead.
    Interval span{result.runs.front().lower, result.runs.front().upper};
    for (const ExperimentOutcome& r : result.runs) {
      if (r.lower < span.lower) span.lower = r.lower;
      if (span.upper < r.upper) span.upper = r.upper;
    }
    return span;
  }
  const double experiments = static_cast<double>(result.runs.size());
  WideFloat centre = 0.0;
  if (result.mode == Mode::truncated) {
    centre = result.truncated.averageEstimate();
  } else {
    // Intervals [1, 3] and [2, 6] add 4/4 and 8/4, giving centre 3.
    for (const ExperimentOutcome& runs : result.runs) centre += (runs.lower + runs.upper) / WideFloat(2.0 * experiments);
  }
  WideFloat squares = 0.0;
  for (const ExperimentOutcome& r : result.runs) {
    const WideFloat half = (r.upper - r.lower) / WideFloat(2.0);
    squares += half * half;
  }
  // For the same two intervals the half widths are 1 and 2, so this is sqrt(5)/2, about 1.118.
  const WideFloat half = sqrt(squares) / WideFloat(experiments);
  return {centre - half, centre + half};
}

QuantityFigures quantityFiguresOf(const Quantity& quantity, const GraphCounts& counts, const Result& result) {
  QuantityFigures figures;
  figures.quantity = quantity;
  figures.counts = counts;
  std::optional<std::pair<WideFloat, WideFloat>> interval;
  const Interval tutte = averageInterval(result);
  // Left empty when a bound is NaN, so quantityValueOf receives no interval rather than NaN
  // bounds.
  if (tutte.exists()) interval = std::make_pair(tutte.lower, tutte.upper);
  figures.value = quantityValueOf(quantity, counts, result.averageEstimate(), result.averageError(), interval);
#ifdef BRELOX_HAVE_EXACT
  if (result.exact && result.exact->ran && !result.exact->value.empty())
    figures.exact = exactQuantityText(quantity, counts, result.exact->value).value_or("");
#endif
  return figures;
}

}  // namespace brelox
