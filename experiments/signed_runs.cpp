/*
 * Gathers the sizes of signed runs and the masses of the measured ones, then combines them with
 * the caller's signed mean into one cancellation factor.
 */
#include "experiments/signed_runs.hpp"

#include <cmath>
#include <limits>

#include "descent/descent_rules.hpp"

namespace brelox {

WideFloat magnitude(WideFloat value) { return value < WideFloat(0.0) ? -value : value; }

WideFloat massAt(const CoefficientTable& table, double x, double y) {
  LeafValues leaf(std::fabs(x), std::fabs(y));
  WideFloat mass;
  for (const Cell& c : table.cells) mass += leaf(c.value, c.bridges, c.loops);
  return mass;
}

void Cancellation::add(const WideFloat& value, const std::optional<WideFloat>& mass) {
  sizes.add(magnitude(value));
  // An unmeasured run counts in sizes alone, so masses and measuredSizes cover the same runs.
  if (!mass) return;
  masses.add(*mass);
  measuredSizes.add(magnitude(value));
}

double Cancellation::of(const RunningStats& values) const {
  const WideFloat mean = magnitude(values.mean());
  // Every run 0: nothing cancels.
  if (sizes.count() == 0 || sizes.mean().isZero()) return 1.0;
  if (mean.isZero()) return std::numeric_limits<double>::infinity();
  const double between = (sizes.mean() / mean).toDouble();
  // Measured runs all 0 with a mean mass above 0 give infinity; a zero mean mass leaves only the
  // first ratio.
  if (masses.count() == 0 || measuredSizes.mean().isZero()) return masses.mean().isZero() ? between : HUGE_VAL;
  return between * (masses.mean() / measuredSizes.mean()).toDouble();
}

}  // namespace brelox
