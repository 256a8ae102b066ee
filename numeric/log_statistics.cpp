/*
 * Judges widely spread samples by rank, by decimal logarithm or against a reference. consensusOf
 * drops the low estimates and passes the rest to median; both sort their own copies. The two error
 * measures return infinity where the sample gives them too little to work on.
 */
#include "numeric/log_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace brelox {

namespace {

constexpr double kLn10 = 2.302585092994045684;

bool descending(const WideFloat& a, const WideFloat& b) { return b < a; }

}  // namespace

double logSumExp(double a, double b) {
  const double top = std::max(a, b);
  // With both terms 0, a - top would be -infinity minus itself, a NaN.
  if (top == -std::numeric_limits<double>::infinity()) return top;
  return top + std::log(std::exp(a - top) + std::exp(b - top));
}

WideFloat median(std::vector<WideFloat> values) {
  std::sort(values.begin(), values.end(), [](const WideFloat& a, const WideFloat& b) { return a < b; });
  const std::size_t n = values.size();
  if (n == 0) return WideFloat(0.0);
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * WideFloat(0.5);
}

WideFloat consensusOf(std::vector<WideFloat> estimates) {
  if (estimates.empty()) return WideFloat(0.0);
  std::sort(estimates.begin(), estimates.end(), descending);
  // Estimates 1000, 50, 8 and 2 give a floor of 5, so 2 is dropped and the median is 50. A single
  // estimate sets its own floor.
  const WideFloat floor = estimates[std::min<std::size_t>(1, estimates.size() - 1)] * WideFloat(0.1);
  std::vector<WideFloat> near;
  for (const WideFloat& e : estimates)
    if (!(e < floor)) near.push_back(e);
  return median(near);
}

double logNormalRelativeVariance(const std::vector<WideFloat>& values) {
  double sum = 0.0;
  double squares = 0.0;
  int count = 0;
  for (const WideFloat& v : values) {
    if (v.isZero() || !v.isFinite()) continue;
    const double l = v.log10Abs();
    sum += l;
    squares += l * l;
    ++count;
  }
  if (count < 2) return std::numeric_limits<double>::infinity();
  const double mean = sum / count;
  // Logarithms 1 and 3 give (5 - 4) * 2 / 1 = 2. Rounding can push the difference just below 0,
  // hence the max.
  const double variance = std::max(0.0, squares / count - mean * mean) * count / (count - 1);
  // exp(s^2) - 1 is the relative variance of a log-normal value; the cap
  // keeps a hopeless spread finite and comparable.
  const double positive = std::expm1(std::min(variance * kLn10 * kLn10, 700.0));
  // Skipped values lower the share: with half of them zero and positive = 1, the result is 2 / 0.5
  // - 1 = 3.
  const double share = static_cast<double>(count) / static_cast<double>(values.size());
  return (1.0 + positive) / share - 1.0;
}

double relativeSquaredError(const std::vector<WideFloat>& values, const WideFloat& reference) {
  if (values.empty() || reference.isZero() || !reference.isFinite()) return std::numeric_limits<double>::infinity();
  double sum = 0.0;
  for (const WideFloat& v : values) {
    // Dividing before narrowing lets 1e400 against 2e400 give 0.5, though neither fits a double.
    const double d = (v / reference).toDouble() - 1.0;
    sum += d * d;
  }
  return sum / static_cast<double>(values.size());
}

}  // namespace brelox
