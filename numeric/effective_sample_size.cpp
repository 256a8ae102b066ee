/*
 * Turns a run count and its relative error into an effective count: 100 runs at error 0.1 give 50.
 */
#include "numeric/effective_sample_size.hpp"

#include <cmath>

namespace brelox {

double effectiveSampleSize(std::int64_t n, double relativeError) {
  if (n <= 0) return 0.0;
  if (std::isnan(relativeError)) return std::nan("");
  const double count = static_cast<double>(n);
  return count / (1.0 + count * relativeError * relativeError);
}

}  // namespace brelox
