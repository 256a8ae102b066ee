/*
 * Checks effectiveSampleSize on counts and relative errors, some of them taken from RunningStats.
 */
#include "numeric/effective_sample_size.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "numeric/running_stats.hpp"

namespace brelox {
namespace {

TEST(EffectiveSampleSize, IsTheSquaredSumOverTheSumOfSquares) {
  // Runs 1, 1, 1, 9: (12)^2 / 84, read from the runs' relative error.
  RunningStats runs;
  for (const double v : {1.0, 1.0, 1.0, 9.0}) runs.add(v);
  // Mean 3 and population variance 12 give a squared relative error of 12 / (4 * 9) = 1/3, and 4 /
  // (1 + 4 * 1/3) is 12/7.
  EXPECT_NEAR(effectiveSampleSize(runs.count(), runs.relativeError()), 144.0 / 84.0, 1e-12);
  EXPECT_DOUBLE_EQ(effectiveSampleSize(10, 0.0), 10.0);
}

TEST(EffectiveSampleSize, NoRunsIsZeroAndAllZeroRunsAreNotANumber) {
  EXPECT_EQ(effectiveSampleSize(0, 0.5), 0.0);
  EXPECT_EQ(effectiveSampleSize(-3, 0.5), 0.0);
  RunningStats zeros;
  zeros.addZeros(5);
  EXPECT_TRUE(std::isnan(effectiveSampleSize(zeros.count(), zeros.relativeError())));
}

}  // namespace
}  // namespace brelox
