#pragma once
// How much the runs at a point with a negative coordinate cancel. There a
// run, and the leaves of a run, take both signs: a run of the 13 x 13 grid
// at (-2, 0) is a sum of leaves 10^50 times larger than it, while the runs
// agree on their sign. A run's mass is the sum of its leaves' absolute
// values: its table at (|x|, |y|) in the polynomial mode; in the truncated
// mode the same run made again at (|x|, |y|), which costs a run, so every
// kMassEvery-th run is measured.

#include <optional>

#include "descent/uniform_descent.hpp"
#include "numeric/running_stats.hpp"
#include "numeric/wide_float.hpp"

namespace brelox {

constexpr int kMassEvery = 8;

WideFloat magnitude(WideFloat value);

// A polynomial run's mass: its table valued at (|x|, |y|).
WideFloat massAt(const CoefficientTable& table, double x, double y);

// A truncated run's value, and its mass when measured.
struct TruncatedRunValue {
  WideFloat value;
  std::optional<WideFloat> mass;
};

// How much signed runs cancel: the mean mass of a run over |mean v|, as
// (mean mass / mean |v|) over the runs measured, times (mean |v| / |mean v|)
// over all: in the truncated mode a run far larger than the others, which
// carries the mean, is seldom among the measured ones, and the measured
// runs' own ratio would then make the whole look small.
struct Cancellation {
  RunningStats sizes;          // |v| of every run
  RunningStats masses;         // the mass of every measured run
  RunningStats measuredSizes;  // |v| of the same runs

  void add(const WideFloat& value, const std::optional<WideFloat>& mass);
  // 1 when nothing cancels (or every run is 0), infinite when the values
  // cancel to 0.
  double of(const RunningStats& values) const;
};

}  // namespace brelox
