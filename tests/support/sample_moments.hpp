#pragma once
// The unbiasedness check of the estimator tests: the mean of n runs within
// 5 standard errors of the exact value. Values are added one run at a time;
// runs that add nothing count as zeros.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace brelox::testing {

struct Moments {
  long double sum = 0;
  long double squares = 0;
  int hits = 0;  // non-zero values added
  void add(long double v) {
    sum += v;
    squares += v * v;
    if (v != 0) ++hits;
  }
  void expectNear(long double exact, int n, const std::string& what) const {
    const long double mean = sum / n;
    const long double variance = std::max<long double>(0, squares / n - mean * mean);
    const long double standardError = std::sqrt(variance / n);
    EXPECT_LE(std::fabs(mean - exact), 5 * standardError + 1e-9L * std::fabs(exact))
        << what << ": mean " << static_cast<double>(mean) << " exact " << static_cast<double>(exact)
        << " standard error " << static_cast<double>(standardError);
  }
};

}  // namespace brelox::testing
