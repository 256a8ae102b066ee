#pragma once
// Cholesky factorisation of a small dense symmetric matrix, in place.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace brelox {

// Factors the n x n matrix a (row-major, row stride n, only its lower
// triangle read) as G G^T with G lower triangular, written over the lower
// triangle; the upper triangle is left as it was.
//
// A pivot below the smallest normal double is replaced by that number, so
// the factor stays finite and a nearly singular matrix still gives usable
// (huge) solutions. The result says whether every pivot was positive: false
// means the matrix was not positive definite (or rounding made it look so),
// and a caller that needs an exact factor refuses it.
//
// Inline: the guided descent factors one small matrix per state, where a
// call costs a measurable share.
inline bool choleskyInPlace(double* a, std::size_t n) {
  bool positive = true;
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    positive = positive && d > 0.0;
    const double root = std::sqrt(std::max(d, std::numeric_limits<double>::min()));
    a[j * n + j] = root;
    for (std::size_t i = j + 1; i < n; ++i) {
      double s = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = s / root;
    }
  }
  return positive;
}

}  // namespace brelox
