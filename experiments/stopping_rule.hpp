#pragma once
// Runs that stop when the answer is good enough.
//
// A user who asks for a relative error, or gives a time budget, should not
// have to guess N. An experiment then makes its runs in rounds, and only
// between rounds is the rule consulted: the statistics of a round boundary
// depend on the seed and the settings alone (every run draws from its own
// stream, and the runs are combined in run order whatever the cores), so a
// target RE stops at the same run on one core or many. A time budget
// cannot promise that: where it stops depends on the machine's speed, and
// what stays repeatable is every run made (run r of an experiment is the
// same run in any call with the same seed).
//
// The first round has kFirstRound runs. After each round the number of
// runs the target needs is predicted from the RE so far (the RE falls as
// 1/sqrt(n)), with a margin, and the next round makes up the difference,
// but grows the runs made by at most a half and by at least an eighth of
// them, so a poor prediction from a few runs costs a bounded overshoot and
// the rounds stay few: their boundaries, where the cores wait for the
// slowest run, cost little next to the runs.
//
// The reported RE is itself estimated from the runs, and with few runs, or
// when a few runs carry the mean, it is too small. So the target counts as
// reached only when the effective sample size, (sum v)^2 / sum v^2 of the
// runs, is at least kTrustedSampleSize as well. Run values are skewed (a
// product of many random factors), and the mean of a skewed sample is low
// when its spread is low: a 95% interval from about a hundred runs holds the
// true value less often than it says. From two hundred effective runs on
// the normal approximation held in the coverage measurements. A sample
// dominated by a handful of runs keeps going, or reports that the target
// was not met.
//
// A time budget is the wall time of the whole call, the pilot included;
// the experiments still to come share what is left equally. A round is cut
// to what the time left allows at the pace of the rounds so far. The first
// round cannot be cut that way, there being no pace yet, and 200 runs of a
// dense graph at a large budget take minutes: under a time budget the first
// round is made in pieces, kFirstTimedPiece runs and then doubling, each
// cut to the time left, until it is whole. (A target RE alone keeps its
// one round of 200: its stop must not depend on the machine, and it cannot
// be met before 200 effective runs anyway.)
//
// Neither pace says what a run costs before the first piece, and one run
// of a large graph at a large budget may take minutes: under a time budget
// one run's seconds are measured before any run (probeRunSeconds in
// experiments.cpp), and a piece never holds more runs than the cores can
// each finish by the deadline at that cost, which the pieces made then
// correct. A run that cannot end by the deadline is not started.
//
// A target RE without N or a time budget stops at kMostRuns runs: where
// signed runs cancel, their RE need not fall with more runs, and the rule
// would never end.

#include <chrono>
#include <cstdint>
#include <optional>

#include "experiments/request.hpp"

namespace brelox {


// What stopped an experiment's runs, with the figures that decided it.
struct RunsStopped {
  StoppedBy by = StoppedBy::runs;
  std::int64_t runs = 0;           // runs made
  double relativeError = 0.0;      // of the value the rule watched
  double effectiveSampleSize = 0.0;
};

using WallClock = std::chrono::steady_clock;

struct StoppingRule {
  static constexpr std::int64_t kFirstRound = 200;
  static constexpr double kTrustedSampleSize = 200.0;
  static constexpr std::int64_t kFirstTimedPiece = 8;
  static constexpr std::int64_t kMostRuns = 1000000;
  static constexpr double kFirstPieceTrust = 2.0;

  std::optional<double> targetRE;
  std::optional<WallClock::time_point> deadline;  // of this experiment
  std::int64_t maxRuns = 0;                       // N, the upper bound
  // The value watched is 0 by theory (Request::zeroByTheory): runs that
  // are all 0 (a NaN RE) are then its exact value and end the runs;
  // otherwise they say nothing yet (a value above 0 whose non-zero runs
  // are rare), and the runs go on.
  bool zeroByTheory = false;
  // Under a time budget: one run's seconds on one core (0: not known), and
  // the runs made side by side.
  double runSeconds = 0.0;
  int parallelRuns = 1;

  bool inRounds() const { return targetRE || deadline; }

  // The first round's runs: all of them without a rule.
  std::int64_t firstRound() const;
  // The runs made before the rule is first consulted: the first round, or
  // under a time budget its first piece.
  std::int64_t firstPiece() const;
  // The first piece when `seconds` are left: a measured run's seconds are
  // trusted to a factor kFirstPieceTrust before any piece has timed the
  // runs themselves, but a run that fits may start on every core, and one
  // run is made at least (a call whose run cannot fit is refused before it).
  std::int64_t firstPieceWithin(double seconds) const;
  // The runs that can each end within `seconds`, one after another on each
  // of the parallel runs; no bound while runSeconds is not known.
  std::int64_t runsThatFit(double seconds) const;
  // After a piece of `runs` that took `seconds`: what one of them took.
  void timed(std::int64_t runs, double seconds);

  // After a round, with `made` runs made so far at relativeError and
  // effectiveSampleSize, the last `seconds` taken by all rounds: the next
  // round's runs, or what stopped them.
  struct Next {
    std::int64_t runs = 0;  // 0: stop
    StoppedBy stoppedBy = StoppedBy::runs;
  };
  Next after(std::int64_t made, double relativeError, double effectiveSampleSize, double secondsSoFar,
             WallClock::time_point now) const;
};

// The deadline of experiment `experiment` of `experiments` (from 1) when the
// call's budget ends at `end`: the time left shared by the experiments to come.
WallClock::time_point experimentDeadline(WallClock::time_point end, int experiment, int experiments,
                                         WallClock::time_point now);

// The request's stopping rule, with the whole call's deadline; a target RE
// given neither N nor a time budget is bounded by kMostRuns.
StoppingRule stoppingRuleOf(const Request& request);

}  // namespace brelox
