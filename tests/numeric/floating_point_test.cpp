/*
 * Checks that floating-point settings captured on one thread carry over to others, first applied
 * by hand on a new std::thread, then through onAllCores, whose callback only compares and applies
 * nothing itself. Both tests switch the calling thread to downward rounding first.
 */
#include "numeric/floating_point.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstddef>
#include <thread>
#include <vector>

#include "numeric/parallel_for.hpp"

namespace brelox {
namespace {

// This thread rounds toward minus infinity while it lives, which a thread
// the system starts does not.
class RoundingDownward {
 public:
  RoundingDownward() : saved_(std::fegetround()) { std::fesetround(FE_DOWNWARD); }
  ~RoundingDownward() { std::fesetround(saved_); }
  RoundingDownward(const RoundingDownward&) = delete;
  RoundingDownward& operator=(const RoundingDownward&) = delete;

 private:
  int saved_;
};

TEST(FloatingPointSettings, AppliedOnAFreshThreadTheyAreTheCallers) {
  const RoundingDownward downward;
  // Captured after the switch to downward rounding; taken earlier, it would hold the previous
  // mode.
  const FloatingPointSettings callers = FloatingPointSettings::ofThisThread();
  bool applied = false;
  int rounding = 0;
  // The join orders the thread's writes before the checks, so plain locals suffice.
  std::thread([&] {
    callers.applyToThisThread();
    applied = FloatingPointSettings::ofThisThread() == callers;
    rounding = std::fegetround();
  }).join();
  EXPECT_TRUE(applied);
  EXPECT_EQ(rounding, FE_DOWNWARD);
}

TEST(FloatingPointSettings, EveryPieceOfADepthSpreadOverTheCoresRunsWithTheCallersSettings) {
  const RoundingDownward downward;
  const FloatingPointSettings callers = FloatingPointSettings::ofThisThread();
  constexpr std::size_t kCount = 50000;
  // Not vector<bool>: its packed bits would make concurrent writes to neighbouring elements a data
  // race.
  std::vector<char> same(kCount, 0);
  onAllCores(kCount, [&](std::size_t i) { same[i] = FloatingPointSettings::ofThisThread() == callers; });
  EXPECT_EQ(std::count(same.begin(), same.end(), 1), static_cast<std::ptrdiff_t>(kCount));
}

}  // namespace
}  // namespace brelox
