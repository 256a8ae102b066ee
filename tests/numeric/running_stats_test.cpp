// The streamed statistics against the two-pass formula on stored samples,
// and the relative error far beyond the range of a double.

#include "numeric/running_stats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace brelox {
namespace {

// Feeds a stored sample the way an experiment does: non-zero values one at
// a time, each run of zeros folded in at once, sometimes only at the end.
RunningStats streamed(const std::vector<WideFloat>& sample, bool foldTrailingZeros = true) {
  RunningStats stats;
  std::int64_t pendingZeros = 0;
  for (const WideFloat& v : sample) {
    if (v.isZero()) {
      ++pendingZeros;
      continue;
    }
    stats.addZeros(pendingZeros);
    pendingZeros = 0;
    stats.add(v);
  }
  if (foldTrailingZeros) stats.addZeros(pendingZeros);
  return stats;
}

void expectRelativelyNear(double expected, double actual, double tolerance, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
    return;
  }
  EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected))
      << what << ": expected " << expected << ", actual " << actual;
}

std::vector<WideFloat> scaled(const std::vector<WideFloat>& sample, WideFloat factor) {
  std::vector<WideFloat> out;
  for (const WideFloat& v : sample) out.push_back(v * factor);
  return out;
}

std::vector<WideFloat> sparseSample(std::mt19937& rng, int size, double zeroShare) {
  std::bernoulli_distribution isZero(zeroShare);
  std::lognormal_distribution<double> magnitude(0.0, 2.0);
  std::vector<WideFloat> sample;
  for (int i = 0; i < size; ++i) sample.push_back(isZero(rng) ? WideFloat(0.0) : WideFloat(magnitude(rng)));
  return sample;
}

TEST(RunningStats, AgreesWithTheTwoPassFormulaOnSparseSamples) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 200; ++trial) {
    const int size = 1 + trial % 37 * 7;
    const double zeroShare = (trial % 5) * 0.2;  // 0 to 0.8
    const std::vector<WideFloat> sample = sparseSample(rng, size, zeroShare);
    const RunningStats stats = streamed(sample);
    const std::string what = "trial " + std::to_string(trial);
    ASSERT_EQ(stats.count(), size) << what;
    // The sum is the list's sum in order, so the mean is the same number.
    EXPECT_EQ(stats.mean(), mean(sample)) << what;
    expectRelativelyNear(relativeError(sample), stats.relativeError(), 1e-12, what);
  }
}

TEST(RunningStats, ZerosFoldedAtTheStartTheEndOrInBetween) {
  const std::vector<std::vector<WideFloat>> samples = {
      {0.0, 0.0, 0.0, 5.0},            // zeros before any value
      {5.0, 0.0, 0.0, 0.0},            // zeros after the last value
      {0.0, 2.0, 0.0, 0.0, 7.0, 0.0},  // both, and between
      {3.0},                           // one value: RE 0
      {4.0, 4.0, 4.0},                 // all equal: RE 0
  };
  for (const auto& sample : samples) {
    const RunningStats stats = streamed(sample);
    EXPECT_EQ(stats.mean(), mean(sample));
    expectRelativelyNear(relativeError(sample), stats.relativeError(), 1e-12, "sample of " + std::to_string(sample.size()));
  }
  EXPECT_EQ(streamed({3.0}).relativeError(), 0.0);
  EXPECT_EQ(streamed({4.0, 4.0, 4.0}).relativeError(), 0.0);
}

TEST(RunningStats, EmptyAndAllZeroSamples) {
  const RunningStats empty;
  EXPECT_EQ(empty.count(), 0);
  EXPECT_TRUE(empty.mean().isNaN());
  EXPECT_TRUE(std::isnan(empty.relativeError()));
  EXPECT_TRUE(mean(std::vector<WideFloat>{}).isNaN());
  EXPECT_TRUE(std::isnan(relativeError(std::vector<WideFloat>{})));

  // Zeros only: mean 0 and RE 0/0.
  RunningStats zeros;
  zeros.addZeros(4);
  EXPECT_EQ(zeros.count(), 4);
  EXPECT_TRUE(zeros.mean().isZero());
  EXPECT_TRUE(std::isnan(zeros.relativeError()));
  // Non-positive folds change nothing.
  zeros.addZeros(0);
  zeros.addZeros(-3);
  EXPECT_EQ(zeros.count(), 4);
}

// Squared deviations of values near 1e200 overflow a double; the RE, a
// ratio, must not notice the scale.
TEST(RunningStats, RelativeErrorDoesNotDependOnTheScale) {
  std::mt19937 rng(777);
  const std::vector<WideFloat> sample = sparseSample(rng, 60, 0.3);
  const double reference = relativeError(sample);
  ASSERT_TRUE(std::isfinite(reference));
  ASSERT_GT(reference, 0.0);
  const WideFloat e200 = 1e200;
  const WideFloat beyondDoubles = e200 * e200;  // 1e400
  ASSERT_FALSE(std::isfinite(beyondDoubles.toDouble()));
  for (const WideFloat& factor : {e200, beyondDoubles}) {
    const std::vector<WideFloat> big = scaled(sample, factor);
    const std::string what = "scale 1e" + std::to_string(std::lround(factor.log10Abs()));
    expectRelativelyNear(reference, relativeError(big), 1e-12, what + " two-pass");
    expectRelativelyNear(reference, streamed(big).relativeError(), 1e-12, what + " streamed");
    const WideFloat m = streamed(big).mean();
    ASSERT_TRUE(m.isFinite()) << what;
    expectRelativelyNear(1.0, (m / (mean(sample) * factor)).toDouble(), 1e-12, what + " mean");
  }
}

// Chan's combination: a sample cut into parts, each streamed on its own and
// merged in order, gives the whole sample's figures up to rounding. Parts
// may be empty, all zeros, or beyond the range of a double.
TEST(RunningStats, MergedPartsGiveTheWholeSample) {
  std::mt19937 rng(2024);
  const WideFloat beyondDoubles = WideFloat(1e200) * WideFloat(1e200);
  for (int trial = 0; trial < 300; ++trial) {
    const int size = trial % 41;  // 0 included
    std::vector<WideFloat> sample = sparseSample(rng, size, (trial % 4) * 0.3);  // up to 90% zeros
    if (trial % 3 == 0) sample = scaled(sample, beyondDoubles);
    const int parts = 1 + trial % 5;
    std::vector<std::size_t> cuts = {0, sample.size()};
    std::uniform_int_distribution<std::size_t> at(0, sample.size());
    for (int p = 1; p < parts; ++p) cuts.push_back(at(rng));  // repeated cuts make empty parts
    std::sort(cuts.begin(), cuts.end());
    RunningStats merged;
    for (std::size_t p = 0; p + 1 < cuts.size(); ++p) {
      const std::vector<WideFloat> part(sample.begin() + static_cast<std::ptrdiff_t>(cuts[p]),
                                        sample.begin() + static_cast<std::ptrdiff_t>(cuts[p + 1]));
      merged.merge(streamed(part));
    }
    const std::string what = "trial " + std::to_string(trial);
    const RunningStats whole = streamed(sample);
    ASSERT_EQ(merged.count(), whole.count()) << what;
    if (size == 0) {
      EXPECT_TRUE(merged.mean().isNaN()) << what;
      continue;
    }
    if (whole.mean().isZero()) {
      EXPECT_TRUE(merged.mean().isZero()) << what;
    } else {
      expectRelativelyNear(1.0, (merged.mean() / whole.mean()).toDouble(), 1e-12, what + " mean");
    }
    expectRelativelyNear(whole.relativeError(), merged.relativeError(), 1e-12, what + " RE");
  }
}

TEST(RunningStats, TravelsAsItsMomentsAndMergesLikeValuesAddedInOrder) {
  RunningStats a = streamed({1.0, 0.0, 4.0});
  const RunningStats copy(a.moments());
  EXPECT_EQ(copy.count(), 3);
  EXPECT_EQ(copy.mean(), a.mean());
  EXPECT_EQ(copy.relativeError(), a.relativeError());
  // Merging into an empty sample takes the other's figures as they are;
  // merging an empty one changes nothing.
  RunningStats empty;
  empty.merge(a);
  EXPECT_EQ(empty.relativeError(), a.relativeError());
  a.merge(RunningStats());
  EXPECT_EQ(a.count(), 3);
  EXPECT_EQ(a.relativeError(), copy.relativeError());
  // {1, 0, 4} + {7}: mean 3, population variance 7.5.
  a.merge(streamed({7.0}));
  EXPECT_EQ(a.count(), 4);
  EXPECT_EQ(a.mean(), WideFloat(3.0));
  expectRelativelyNear(std::sqrt(7.5) / (2.0 * 3.0), a.relativeError(), 1e-15, "merged");
}

TEST(RelativeError, OfDoubles) {
  struct Case {
    std::vector<double> sample;
    double expected;
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {{1.0, 3.0}, 1.0 / (std::sqrt(2.0) * 2.0)},          // sd 1 (divisor n), mean 2
      {{1.0, 2.0, 3.0, 4.0}, std::sqrt(1.25) / (2.0 * 2.5)},  // sd sqrt(1.25), mean 2.5
      {{2.0, 2.0, 2.0}, 0.0},
      {{7.0}, 0.0},
      {{0.0, 0.0}, nan},
      {{}, nan},
      // An error is a size: a negative mean gives the same error as its
      // mirror image, and no spread gives 0, not -0.
      {{-1.0, -3.0}, 1.0 / (std::sqrt(2.0) * 2.0)},
      {{-5.0, 1.0}, 3.0 / (std::sqrt(2.0) * 2.0)},
      {{-2.0, -2.0}, 0.0},
  };
  for (const Case& c : cases) {
    const std::string what = "sample of " + std::to_string(c.sample.size());
    expectRelativelyNear(c.expected, relativeError(c.sample), 1e-15, what);
    std::vector<WideFloat> wide(c.sample.begin(), c.sample.end());
    expectRelativelyNear(c.expected, streamed(wide).relativeError(), 1e-15, what + " streamed");
    if (c.expected == 0.0) {
      EXPECT_FALSE(std::signbit(relativeError(c.sample))) << what;
      EXPECT_FALSE(std::signbit(streamed(wide).relativeError())) << what << " streamed";
    }
  }
  // Mean 0 with a spread: sd / 0.
  EXPECT_TRUE(std::isinf(relativeError(std::vector<double>{-1.0, 1.0})));
  EXPECT_EQ(mean(std::vector<double>{1.0, 2.0, 4.0}), 7.0 / 3.0);
  EXPECT_TRUE(std::isnan(mean(std::vector<double>{})));
}

}  // namespace
}  // namespace brelox
