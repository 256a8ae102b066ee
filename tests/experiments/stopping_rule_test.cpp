#include "experiments/stopping_rule.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brelox {
namespace {

using namespace std::chrono_literals;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

StoppingRule rule(std::optional<double> target, std::int64_t maxRuns,
                  std::optional<WallClock::duration> budget = std::nullopt, WallClock::time_point now = {}) {
  StoppingRule r;
  r.targetRE = target;
  r.maxRuns = maxRuns;
  if (budget) r.deadline = now + *budget;
  return r;
}

StoppingRule zero(StoppingRule r) {
  r.zeroByTheory = true;
  return r;
}

TEST(StoppingRule, WithoutARuleOneRoundMakesEveryRun) {
  const StoppingRule plain = rule(std::nullopt, 1000);
  EXPECT_FALSE(plain.inRounds());
  EXPECT_EQ(plain.firstRound(), 1000);
  EXPECT_EQ(rule(std::nullopt, -5).firstRound(), 0);
  const StoppingRule::Next next = plain.after(1000, 0.5, 3.0, 1.0, {});
  EXPECT_EQ(next.runs, 0);
  EXPECT_EQ(next.stoppedBy, StoppedBy::runs);
}

TEST(StoppingRule, RoundsAfterTheFirst) {
  const WallClock::time_point now{};
  struct Case {
    const char* what;
    StoppingRule rule;
    std::int64_t made;
    double re;
    double ess;
    double seconds;
    std::int64_t runs;  // 0: stop
    StoppedBy stoppedBy;
  };
  const std::vector<Case> cases = {
      {"target met with enough effective runs", rule(0.01, 1 << 30), 400, 0.009, 380.0, 1.0, 0, StoppedBy::target},
      // RE 0.009 after 100 runs, but a sample that small is not trusted:
      // 220 runs wanted, and a round adds at most a half.
      {"target met with too few effective runs", rule(0.01, 1 << 30), 100, 0.009, 99.2, 1.0, 50, StoppedBy::runs},
      {"the target and the floor met", rule(0.01, 1 << 30), 230, 0.009, 226.0, 1.0, 0, StoppedBy::target},
      // (0.02 / 0.01)^2 * 100 * 1.1 = 440 runs wanted, but a round grows the runs by at most a half.
      {"far from the target: half again", rule(0.01, 1 << 30), 100, 0.02, 96.0, 1.0, 50, StoppedBy::runs},
      // 1000 * (0.0105 / 0.01)^2 * 1.1 = 1212.75: 213 more.
      {"close to the target: what it predicts", rule(0.01, 1 << 30), 1000, 0.0105, 900.0, 1.0, 213, StoppedBy::runs},
      {"at the target already but one short: at least an eighth", rule(0.01, 1 << 30), 800, 0.0100001, 700.0, 1.0,
       100, StoppedBy::runs},
      {"N is the upper bound", rule(0.01, 1100), 1000, 0.05, 300.0, 1.0, 100, StoppedBy::runs},
      {"N reached", rule(0.01, 1000), 1000, 0.05, 300.0, 1.0, 0, StoppedBy::runs},
      // Every run 0: the value's rare non-zero runs may not have come yet,
      // unless the value is 0 by theory.
      {"every run 0", rule(0.01, 1 << 30), 100, kNaN, kNaN, 1.0, 50, StoppedBy::runs},
      {"every run 0 of a value 0 by theory", zero(rule(0.01, 1 << 30)), 100, kNaN, kNaN, 1.0, 0, StoppedBy::runs},
      {"every run 0 under a time budget", rule(std::nullopt, 1 << 30, 10s, now), 8, kNaN, kNaN, 0.01, 8,
       StoppedBy::runs},
      {"every run 0 up to N", rule(0.01, 1000), 1000, kNaN, kNaN, 1.0, 0, StoppedBy::runs},
      {"an infinite RE goes on", rule(0.01, 1 << 30), 100, kInfinity, 0.0, 1.0, 50, StoppedBy::runs},
      {"time only: half again", rule(std::nullopt, 1 << 30, 100s, now), 200, 0.5, 4.0, 1.0, 100, StoppedBy::runs},
      // Under a time budget the first round comes in doubling pieces.
      {"the first round's pieces double", rule(std::nullopt, 1 << 30, 100s, now), 8, 0.5, 4.0, 1.0, 8,
       StoppedBy::runs},
      {"up to the whole first round", rule(0.01, 1 << 30, 100s, now), 128, 0.5, 4.0, 1.0, 72, StoppedBy::runs},
      // 3 s left at 0.5 s a run.
      {"a piece cut to the time left", rule(std::nullopt, 1 << 30, 3s, now), 8, 0.5, 4.0, 4.0, 6, StoppedBy::runs},
      {"no time left for another piece", rule(std::nullopt, 1 << 30, 3s, now), 8, 0.5, 4.0, 30.0, 0, StoppedBy::time},
      {"N within the first round", rule(std::nullopt, 20, 100s, now), 16, 0.5, 4.0, 1.0, 4, StoppedBy::runs},
      // 10 s left at 0.05 s a run: 200 runs fit, fewer than the 50% growth of 1000.
      {"time left cuts the round", rule(std::nullopt, 1 << 30, 10s, now), 1000, 0.5, 4.0, 50.0, 200, StoppedBy::runs},
      {"no time for one more run", rule(0.01, 1 << 30, 1s, now), 1000, 0.5, 4.0, 5000.0, 0, StoppedBy::time},
      {"deadline passed", rule(0.01, 1 << 30, 0s, now), 1000, 0.5, 4.0, 1.0, 0, StoppedBy::time},
      {"target before time", rule(0.01, 1 << 30, 0s, now), 1000, 0.001, 900.0, 1.0, 0, StoppedBy::target},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.rule.inRounds());
    const StoppingRule::Next next = c.rule.after(c.made, c.re, c.ess, c.seconds, now);
    EXPECT_EQ(next.runs, c.runs);
    EXPECT_EQ(next.stoppedBy, c.stoppedBy);
  }
}

// A time budget makes the first round in pieces; a target RE alone in one.
TEST(StoppingRule, TheFirstRoundIsTwoHundredRunsOrN) {
  EXPECT_EQ(rule(0.01, 1 << 30).firstRound(), StoppingRule::kFirstRound);
  EXPECT_EQ(rule(0.01, 1 << 30).firstPiece(), StoppingRule::kFirstRound);
  EXPECT_EQ(rule(0.01, 40).firstPiece(), 40);
  EXPECT_EQ(rule(std::nullopt, 1 << 30, 5s).firstRound(), StoppingRule::kFirstRound);
  EXPECT_EQ(rule(std::nullopt, 1 << 30, 5s).firstPiece(), StoppingRule::kFirstTimedPiece);
  EXPECT_EQ(rule(0.01, 5, 5s).firstPiece(), 5);
  EXPECT_EQ(rule(std::nullopt, 1000).firstPiece(), 1000);
}

// The experiments to come share the time left equally.
TEST(StoppingRule, ExperimentsShareTheTimeLeft) {
  const WallClock::time_point start{};
  EXPECT_EQ(experimentDeadline(start + 90s, 1, 3, start), start + 30s);
  EXPECT_EQ(experimentDeadline(start + 90s, 3, 3, start + 60s), start + 90s);
  EXPECT_EQ(experimentDeadline(start + 90s, 2, 3, start + 100s), start + 90s);
}

}  // namespace
}  // namespace brelox
