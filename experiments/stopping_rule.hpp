#pragma once
// Runs that stop when the answer is good enough: in rounds, until a target
// RE is met with at least kTrustedSampleSize effective runs, or until the
// call's time budget ends, or at N (kMostRuns for a target alone).
//
// Invariants: the rule is consulted only between rounds, and a round's
// statistics depend on the seed and the settings alone, so a target RE
// stops at the same run on any number of cores. A time budget stops where
// the machine's speed says; every run made stays repeatable. Under a time
// budget the first round is made in pieces (kFirstTimedPiece, then
// doubling), no piece holds more runs than the cores can finish by the
// deadline at the measured cost of a run, and a run that cannot end by the
// deadline is not started. The experiments to come share the time left
// equally. Design and evidence: docs/design/stopping-rule.md.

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
