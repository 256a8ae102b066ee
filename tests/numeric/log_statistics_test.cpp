#include "numeric/log_statistics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace brelox {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LogSumExp, IsExactAtTheEdgesAndDoesNotOverflow) {
  EXPECT_DOUBLE_EQ(logSumExp(0.0, 0.0), std::log(2.0));
  EXPECT_DOUBLE_EQ(logSumExp(-kInf, 3.0), 3.0);
  EXPECT_DOUBLE_EQ(logSumExp(3.0, -kInf), 3.0);
  EXPECT_EQ(logSumExp(-kInf, -kInf), -kInf);
  EXPECT_NEAR(logSumExp(1000.0, 1000.0), 1000.0 + std::log(2.0), 1e-12);
  EXPECT_TRUE(std::isnan(logSumExp(std::nan(""), 1.0)));
}

TEST(Median, OddEvenAndEmpty) {
  EXPECT_EQ(median({WideFloat(3.0), WideFloat(1.0), WideFloat(2.0)}).toDouble(), 2.0);
  EXPECT_EQ(median({WideFloat(4.0), WideFloat(1.0), WideFloat(2.0), WideFloat(3.0)}).toDouble(), 2.5);
  EXPECT_TRUE(median({}).isZero());
}

TEST(ConsensusOf, EstimatesFarBelowTheSecondLargestDoNotCount) {
  struct Case {
    const char* what;
    std::vector<double> estimates;
    double consensus;
  };
  const Case cases[] = {
      // Four of seven sit decades low (the means of methods that rarely
      // meet the runs carrying the value): their plain median would be 1e15.
      {"most low", {6.5e19, 6.4e19, 6.6e19, 1e15, 3e16, 2e17, 4e18}, 6.5e19},
      {"one lucky high mean does not set the scale", {1e30, 100.0, 101.0, 99.0}, 100.5},
      {"a single estimate", {42.0}, 42.0},
      {"none", {}, 0.0},
  };
  for (const Case& c : cases) {
    std::vector<WideFloat> wide(c.estimates.begin(), c.estimates.end());
    EXPECT_DOUBLE_EQ(consensusOf(wide).toDouble(), c.consensus) << c.what;
  }
}

TEST(ConsensusOf, WorksBeyondTheRangeOfADouble) {
  const WideFloat big = WideFloat::fromParts(0.5, 5000);
  const WideFloat consensus = consensusOf({big, big * WideFloat(2.0), WideFloat(1.0)});
  EXPECT_NEAR(consensus.log10Abs(), (big * WideFloat(1.5)).log10Abs(), 1e-12);
}

TEST(LogNormalRelativeVariance, ReadsTheSpreadOfTheLogarithms) {
  // Values that agree: no spread.
  EXPECT_NEAR(logNormalRelativeVariance({WideFloat(5.0), WideFloat(5.0), WideFloat(5.0)}), 0.0, 1e-12);
  // log10 values 0 and 2: sample variance 2, so exp(2 ln(10)^2) - 1.
  const double s2 = 2.0 * std::log(10.0) * std::log(10.0);
  EXPECT_NEAR(logNormalRelativeVariance({WideFloat(1.0), WideFloat(100.0)}), std::expm1(s2), 1e-9 * std::expm1(s2));
  // Half the runs zero doubles the second moment: (1 + 0) / 0.5 - 1 = 1.
  EXPECT_NEAR(logNormalRelativeVariance({WideFloat(5.0), WideFloat(5.0), WideFloat(0.0), WideFloat(0.0)}), 1.0, 1e-12);
  // Too few usable values, and a hopeless spread, stay comparable numbers.
  EXPECT_EQ(logNormalRelativeVariance({WideFloat(5.0), WideFloat(0.0)}), kInf);
  EXPECT_EQ(logNormalRelativeVariance({WideFloat(1.0), WideFloat(kInf)}), kInf);
  const double capped = logNormalRelativeVariance({WideFloat::fromParts(0.5, -4000), WideFloat::fromParts(0.5, 4000)});
  EXPECT_TRUE(std::isfinite(capped));
  EXPECT_GT(capped, 1e300);
}

TEST(RelativeSquaredError, MeasuresAgainstTheReference) {
  EXPECT_DOUBLE_EQ(relativeSquaredError({WideFloat(1.0), WideFloat(3.0)}, WideFloat(2.0)), 0.25);
  // Runs that agree on a wrong value: no spread, but far from the reference.
  EXPECT_DOUBLE_EQ(relativeSquaredError({WideFloat(1.0), WideFloat(1.0)}, WideFloat(100.0)), 0.99 * 0.99);
  EXPECT_EQ(relativeSquaredError({}, WideFloat(1.0)), kInf);
  EXPECT_EQ(relativeSquaredError({WideFloat(1.0)}, WideFloat(0.0)), kInf);
  EXPECT_EQ(relativeSquaredError({WideFloat(1.0)}, WideFloat(kInf)), kInf);
}

}  // namespace
}  // namespace brelox
