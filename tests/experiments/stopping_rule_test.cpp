#include "experiments/stopping_rule.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descent/cancellation.hpp"
#include "experiments/experiments.hpp"
#include "experiments/reports.hpp"
#include "experiments/run_sink.hpp"
#include "support/test_graphs.hpp"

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

// One run's seconds under a time budget bound every piece: each of the
// parallel runs makes whole runs that end by the deadline, and a run that
// would end past it is not started.
TEST(StoppingRule, ARunThatCannotEndInTimeIsNotStarted) {
  const WallClock::time_point now{};
  struct Case {
    const char* what;
    double runSeconds;
    int parallel;
    WallClock::duration budget;
    std::int64_t made;
    double secondsSoFar;
    std::int64_t runs;  // 0: stop
    StoppedBy stoppedBy;
  };
  const std::vector<Case> cases = {
      // The pace says 8 more runs fit in 4 s (0.5 s a run over 8 runs), but
      // a run takes 3 s on its core: one each on two cores.
      {"slow runs side by side", 3.0, 2, 4s, 8, 4.0, 2, StoppedBy::runs},
      {"a run longer than the time left", 150.0, 2, 93s, 8, 600.0, 0, StoppedBy::time},
      {"one core", 1.0, 1, 5s, 8, 8.0, 5, StoppedBy::runs},
      {"runs unknown: the pace alone", 0.0, 2, 3s, 8, 4.0, 6, StoppedBy::runs},
      {"fast runs: the doubling piece", 0.001, 2, 100s, 8, 0.004, 8, StoppedBy::runs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoppingRule r = rule(std::nullopt, 1 << 30, c.budget, now);
    r.runSeconds = c.runSeconds;
    r.parallelRuns = c.parallel;
    const StoppingRule::Next next = r.after(c.made, 0.5, 4.0, c.secondsSoFar, now);
    EXPECT_EQ(next.runs, c.runs);
    EXPECT_EQ(next.stoppedBy, c.stoppedBy);
  }
}

// Before any piece has timed the runs, the first piece trusts a measured
// run's seconds to a factor 2, but starts a run that fits on every core;
// it is never empty, and never more than the first round's piece.
TEST(StoppingRule, TheFirstPieceFitsTheTimeLeft) {
  struct Case {
    const char* what;
    double runSeconds;
    int parallel;
    double left;
    std::int64_t piece;
  };
  const std::vector<Case> cases = {
      {"fast runs: the whole first piece", 0.001, 2, 10.0, StoppingRule::kFirstTimedPiece},
      {"unknown runs: the whole first piece", 0.0, 2, 10.0, StoppingRule::kFirstTimedPiece},
      // 10 s / 2 = 5 s: two 2-second runs on each of two cores.
      {"slow runs", 2.0, 2, 10.0, 4},
      // Twice 6 s is past the time left, but a run fits on each core.
      {"a run on each core", 6.0, 2, 10.0, 2},
      {"a run on each of 16 cores, but the piece holds 8", 6.0, 16, 10.0, StoppingRule::kFirstTimedPiece},
      {"one run at least", 30.0, 2, 10.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoppingRule r = rule(std::nullopt, 1 << 30, 100s);
    r.runSeconds = c.runSeconds;
    r.parallelRuns = c.parallel;
    EXPECT_EQ(r.firstPieceWithin(c.left), c.piece);
  }
  EXPECT_EQ(rule(0.01, 1 << 30).firstPieceWithin(0.0), StoppingRule::kFirstRound);  // no budget: no cut
}

TEST(StoppingRule, RunsThatFitAndWhatARunTook) {
  StoppingRule r = rule(std::nullopt, 1 << 30, 10s);
  EXPECT_EQ(r.runsThatFit(1.0), std::numeric_limits<std::int64_t>::max());  // not known yet
  r.parallelRuns = 4;
  r.runSeconds = 2.0;
  EXPECT_EQ(r.runsThatFit(7.0), 12);
  EXPECT_EQ(r.runsThatFit(1.9), 0);
  EXPECT_EQ(r.runsThatFit(-1.0), 0);
  // 8 runs in 4 s on 4 cores: 2 s each.
  r.timed(8, 4.0);
  EXPECT_DOUBLE_EQ(r.runSeconds, 2.0);
  // One run alone took all of the piece's time.
  r.timed(1, 3.0);
  EXPECT_DOUBLE_EQ(r.runSeconds, 3.0);
  r.timed(0, 3.0);
  EXPECT_DOUBLE_EQ(r.runSeconds, 3.0);
}

// A target RE with neither N nor a time budget has a bound; N given or a
// budget keeps what it was.
TEST(StoppingRule, ATargetAloneStopsAtTheMostRuns) {
  Request request;
  request.targetRE = 0.05;
  request.N = std::numeric_limits<std::int32_t>::max();
  request.runsGiven = false;
  const StoppingRule alone = stoppingRuleOf(request);
  EXPECT_EQ(alone.maxRuns, StoppingRule::kMostRuns);
  const StoppingRule::Next next = alone.after(StoppingRule::kMostRuns, 0.3, 50.0, 20.0, {});
  EXPECT_EQ(next.runs, 0);
  EXPECT_EQ(next.stoppedBy, StoppedBy::runs);

  Request withN = request;
  withN.runsGiven = true;
  withN.N = 5000000;
  EXPECT_EQ(stoppingRuleOf(withN).maxRuns, 5000000);
  Request withTime = request;
  withTime.deadline = WallClock::time_point{} + 10s;
  EXPECT_EQ(stoppingRuleOf(withTime).maxRuns, std::numeric_limits<std::int32_t>::max());
}

// The experiments to come share the time left equally.
TEST(StoppingRule, ExperimentsShareTheTimeLeft) {
  const WallClock::time_point start{};
  EXPECT_EQ(experimentDeadline(start + 90s, 1, 3, start), start + 30s);
  EXPECT_EQ(experimentDeadline(start + 90s, 3, 3, start + 60s), start + 90s);
  EXPECT_EQ(experimentDeadline(start + 90s, 2, 3, start + 100s), start + 90s);
}

// A sink that raises the cancel flag as run `at` is combined.
struct InterruptAt final : RunSink {
  std::atomic<bool>& flag;
  int at;
  InterruptAt(std::atomic<bool>& f, int run) : flag(f), at(run) {}
  void add(const RunRecord& run) override {
    if (run.run == at) flag = true;
  }
};

Request interruptedRequest(Mode mode, std::atomic<bool>& flag, RunSink& sink) {
  Request r;
  r.mode = mode;
  r.x = 2;
  r.y = 1;
  r.hasPoint = true;
  r.B = 3;
  r.N = 1000;
  r.expnum = 3;
  r.mcore = 0;  // one run after another: the interrupt is seen by the next run
  r.seed = 9;
  r.cancel = &flag;
  r.runs = &sink;
  return r;
}

// An interrupt the caller asked to end the runs ends them: the experiment
// in hand is reported with the runs combined before it, the experiments
// after it are not made, and the summary is theirs. Without that, a
// cancel ends the call.
TEST(StoppingRule, AnInterruptEndsTheRunsAndReportsThem) {
  const Graph graph{testing::gridGraph(3, 3), 9};
  for (const Mode mode : {Mode::truncated, Mode::polynomial}) {
    SCOPED_TRACE(mode == Mode::truncated ? "truncated" : "polynomial");
    std::atomic<bool> flag{false};
    InterruptAt sink(flag, 5);
    Request r = interruptedRequest(mode, flag, sink);
    r.interruptible = true;
    std::ostringstream text;
    TextReport view(text);
    const Result result = estimate(r, graph, &view);
    ASSERT_EQ(result.runs.size(), 1u);
    EXPECT_EQ(result.runs[0].stopped.by, StoppedBy::interrupt);
    EXPECT_EQ(result.runs[0].stopped.runs, 6);
    EXPECT_NE(text.str().find("Interrupted after N=6 runs at RE "), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("SUMMARY OF 1 experiments"), std::string::npos) << text.str();

    // The same six runs asked for: the same figures.
    std::atomic<bool> never{false};
    InterruptAt none(never, -1);
    Request six = interruptedRequest(mode, never, none);
    six.N = 6;
    six.expnum = 1;
    const Result plain = estimate(six, graph);
    EXPECT_EQ(result.averageEstimate().toDouble(), plain.averageEstimate().toDouble());
    if (mode == Mode::polynomial) {
      ASSERT_EQ(result.polynomial.averageCoefficients.cells.size(), plain.polynomial.averageCoefficients.cells.size());
      for (std::size_t k = 0; k < plain.polynomial.averageCoefficients.cells.size(); ++k) {
        const double got = result.polynomial.averageCoefficients.cells[k].second.toDouble();
        const double want = plain.polynomial.averageCoefficients.cells[k].second.toDouble();
        EXPECT_NEAR(got, want, 1e-12 * std::fabs(want));
      }
    }

    std::atomic<bool> again{false};
    InterruptAt cancels(again, 5);
    const Request cancelling = interruptedRequest(mode, again, cancels);
    EXPECT_THROW(estimate(cancelling, graph), Cancelled);
  }
}

}  // namespace
}  // namespace brelox
