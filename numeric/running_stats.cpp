/*
 * Measures a sample's mean and spread, either value by value or from a stored list. RunningStats
 * keeps two accounts side by side: the plain sum, from which mean() is taken, and Welford's
 * running mean, which serves the squared deviations. add, addZeros and merge must keep both in
 * step with the count. Both routes end in relativeErrorOf, so they treat sign and zero alike.
 */
#include "numeric/running_stats.hpp"

#include <cmath>
#include <limits>

namespace brelox {

namespace {

double ratio(WideFloat numerator, WideFloat denominator) { return (numerator / denominator).toDouble(); }

// sd / (sqrt(n) * |m|) for a sample of n values with the given sum of
// squared deviations about its mean m. An error is a size: a negative mean
// (a point value at a negative coordinate) must not make it negative, nor a
// zero spread print as -0.
double relativeErrorOf(WideFloat squaredDeviations, std::int64_t n, WideFloat m) {
  const double count = static_cast<double>(n);
  const WideFloat sd = sqrt(squaredDeviations / WideFloat(count));
  // The zero test also turns a mean of -0 into +0, so a spread about a zero mean gives +infinity.
  const WideFloat size = m.isZero() ? WideFloat(0.0) : m < WideFloat(0.0) ? -m : m;
  const double error = ratio(sd, WideFloat(std::sqrt(count)) * size);
  return error == 0.0 ? 0.0 : error;
}

}  // namespace

void RunningStats::add(WideFloat value) {
  ++count_;
  sum_ += value;
  // delta is taken before the mean moves, the second factor after it: adding 4 to a sample holding
  // 2 gives delta 2, mean 3 and deviations 2 * 1 = 2.
  const WideFloat delta = value - runningMean_;
  runningMean_ += delta / WideFloat(static_cast<double>(count_));
  squaredDeviations_ += delta * (value - runningMean_);
}

void RunningStats::addZeros(std::int64_t zeros) {
  if (zeros <= 0) return;
  if (count_ == 0) {
    count_ = zeros;
    return;
  }
  // Chan's combination of this sample with `zeros` values of 0.
  const double before = static_cast<double>(count_);
  const double after = before + static_cast<double>(zeros);
  const WideFloat delta = -runningMean_;
  runningMean_ += delta * WideFloat(static_cast<double>(zeros) / after);
  // Two zeros joining {2, 4} give delta -3, mean 1.5 and deviations 2 + 9 * 2 * 2 / 4 = 11; the
  // sum needs no change.
  squaredDeviations_ += delta * delta * WideFloat(before * static_cast<double>(zeros) / after);
  count_ += zeros;
}

RunningStats::RunningStats(const Moments& m)
    : count_(m.count), sum_(m.sum), runningMean_(m.mean), squaredDeviations_(m.squaredDeviations) {}

void RunningStats::merge(const RunningStats& other) {
  if (other.count_ == 0) return;
  if (count_ == 0) {
    *this = other;
    return;
  }
  const double before = static_cast<double>(count_);
  const double added = static_cast<double>(other.count_);
  const double after = before + added;
  const WideFloat delta = other.runningMean_ - runningMean_;
  runningMean_ += delta * WideFloat(added / after);
  // The last term is the spread between the two means: merging {2} and {4} adds 4 * 1 * 1 / 2 = 2
  // to two zero spreads.
  squaredDeviations_ += other.squaredDeviations_ + delta * delta * WideFloat(before * added / after);
  sum_ += other.sum_;
  count_ += other.count_;
}

WideFloat RunningStats::mean() const { return sum_ / WideFloat(static_cast<double>(count_)); }

double RunningStats::relativeError() const {
  return relativeErrorOf(squaredDeviations_, count_, mean());
}

WideFloat mean(const std::vector<WideFloat>& sample) {
  WideFloat sum = 0.0;
  for (const WideFloat& v : sample) sum += v;
  return sum / WideFloat(static_cast<double>(sample.size()));
}

double mean(const std::vector<double>& sample) {
  if (sample.empty()) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0;
  for (double v : sample) sum += v;
  return sum / static_cast<double>(sample.size());
}

double relativeError(const std::vector<WideFloat>& sample) {
  const WideFloat m = mean(sample);
  WideFloat squares = 0.0;
  for (const WideFloat& v : sample) squares += (v - m) * (v - m);
  return relativeErrorOf(squares, static_cast<std::int64_t>(sample.size()), m);
}

double relativeError(const std::vector<double>& sample) {
  // Widening each double is exact, and the squares of large deviations then do not overflow.
  std::vector<WideFloat> wide(sample.begin(), sample.end());
  return relativeError(wide);
}

}  // namespace brelox
