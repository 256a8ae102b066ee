/*
 * Computes a lower triangular factor column by column, left to right, since each column subtracts
 * products of the finished ones before it.
 */
#include "numeric/cholesky.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brelox {

bool choleskyInPlace(double* a, std::size_t n) {
  bool positive = true;
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    // Tested before the clamp hides the sign; a NaN pivot also gives false.
    positive = positive && d > 0.0;
    const double root = std::sqrt(std::max(d, std::numeric_limits<double>::min()));
    a[j * n + j] = root;
    for (std::size_t i = j + 1; i < n; ++i) {
      double s = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
      // With lower triangle 4; 2, 5: 2 / 2 = 1, then the next pivot is 5 - 1 = 4, root 2.
      a[i * n + j] = s / root;
    }
  }
  return positive;
}

}  // namespace brelox
