#pragma once
// Sample statistics of the reports: the mean and the relative error, i.e.
// the relative standard error of the mean, sd / (sqrt(n) * |mean|) with the
// population standard deviation (divisor n). It is never negative, and a
// zero error is 0, not -0.

#include <cstdint>
#include <vector>

#include "numeric/wide_float.hpp"

namespace brelox {

// What RunningStats holds, as plain numbers that can travel between
// processes and come back as the same statistics.
struct Moments {
  std::int64_t count = 0;
  WideFloat sum = 0.0;
  WideFloat mean = 0.0;               // Welford's running mean
  WideFloat squaredDeviations = 0.0;  // about that mean
};

// Statistics of a sample whose values arrive one at a time, in O(1) memory.
// The sum is kept exactly as a list would be summed in order (so the mean is
// the same number); the spread uses Welford's update. Runs of zeros are
// folded in at once, so a sparse sample costs only its non-zero values.
class RunningStats {
 public:
  RunningStats() = default;
  explicit RunningStats(const Moments& moments);

  void add(WideFloat value);
  void addZeros(std::int64_t count);
  // Appends another sample (Chan's parallel combination). The result
  // differs from adding the values one by one by rounding only; merging the
  // same parts in the same order gives the same bits.
  void merge(const RunningStats& other);
  Moments moments() const { return {count_, sum_, runningMean_, squaredDeviations_}; }
  std::int64_t count() const { return count_; }
  WideFloat sum() const { return sum_; }
  WideFloat mean() const;       // NaN for an empty sample
  double relativeError() const;  // NaN for an empty sample or a zero mean with no spread

 private:
  std::int64_t count_ = 0;
  WideFloat sum_ = 0.0;
  WideFloat runningMean_ = 0.0;
  WideFloat squaredDeviations_ = 0.0;
};

// The same figures of a stored sample, by the two-pass formula.
WideFloat mean(const std::vector<WideFloat>& sample);
double mean(const std::vector<double>& sample);
double relativeError(const std::vector<WideFloat>& sample);
double relativeError(const std::vector<double>& sample);

}  // namespace brelox
