#include "numeric/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <set>
#include <tuple>
#include <vector>

namespace brelox {
namespace {

// The derivation is a contract (a seed must repeat its report on any
// platform): these streams were computed from the published definitions of
// SplitMix64 and xoshiro256**, independently of this code.
TEST(RunGenerator, FollowsTheDocumentedDerivation) {
  struct Case {
    std::uint64_t seed, experiment, run;
    std::vector<std::uint64_t> first;
  };
  const Case cases[] = {
      // key 0: the state is SplitMix64's stream from 0.
      {0, 0, 0, {0x99ec5f36cb75f2b4ULL, 0xbf6e1f784956452aULL, 0x1a5f849d4933e6e0ULL}},
      {20261216, 3, 41, {0xedcd522a251fbd03ULL, 0x602888de8347375eULL, 0x29ff27d0b4bd77b5ULL}},
  };
  for (const Case& c : cases) {
    RunGenerator random(c.seed, c.experiment, c.run);
    for (std::uint64_t expected : c.first) EXPECT_EQ(random.next(), expected) << c.seed;
  }
}

TEST(RunGenerator, NeighbouringRunsExperimentsAndSeedsDiffer) {
  // Swapped experiment and run numbers must not meet either.
  const std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> keys[] = {
      {5, 1, 0}, {5, 1, 1}, {5, 2, 0}, {5, 0, 1}, {6, 1, 0}, {5, 1, 2}, {5, 2, 1}, {4, 1, 0}};
  std::set<std::uint64_t> firsts;
  for (auto [seed, experiment, run] : keys) firsts.insert(RunGenerator(seed, experiment, run).next());
  EXPECT_EQ(firsts.size(), std::size(keys));
}

TEST(RunGenerator, BelowStaysInRange) {
  RunGenerator random(3, 1, 0);
  for (std::uint64_t bound : {1ull, 2ull, 3ull, 1000ull, (1ull << 31) + 5ull, 1ull << 40, (1ull << 63) + 1ull,
                              ~0ull}) {
    for (int i = 0; i < 200; ++i) EXPECT_LT(random.below(bound), bound) << bound;
  }
}

TEST(RunGenerator, BelowIsUniformEvenForALargeBound) {
  // bound = 3 * 2^62: a plain remainder would make [0, 2^62) twice as likely
  // as the rest, half the draws instead of a third.
  RunGenerator random(8, 1, 0);
  const std::uint64_t bound = 3ull << 62;
  const int draws = 30000;
  int low = 0;
  for (int i = 0; i < draws; ++i) low += random.below(bound) < (1ull << 62);
  EXPECT_NEAR(low, draws / 3.0, 5 * std::sqrt(draws * (1.0 / 3) * (2.0 / 3)));
  // A small bound, each value as often.
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < draws; ++i) ++counts[random.below(3)];
  for (int c : counts) EXPECT_NEAR(c, draws / 3.0, 5 * std::sqrt(draws * (1.0 / 3) * (2.0 / 3)));
}

TEST(RunGenerator, UnitLiesInTheHalfOpenInterval) {
  RunGenerator random(9, 1, 0);
  double sum = 0;
  const int draws = 20000;
  for (int i = 0; i < draws; ++i) {
    const double u = random.unit();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
  }
  EXPECT_NEAR(sum / draws, 0.5, 5 * std::sqrt(1.0 / 12 / draws));
}

}  // namespace
}  // namespace brelox
