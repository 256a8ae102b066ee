#include "experiments/stopping_rule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brelox {

namespace {

// The predicted runs are raised by this factor: the RE of the next round
// scatters around its prediction, and an overshoot by a few percent is
// cheaper than one more round that just misses.
constexpr double kMargin = 1.1;

}  // namespace

std::int64_t StoppingRule::firstRound() const {
  if (!inRounds()) return std::max<std::int64_t>(0, maxRuns);
  return std::clamp<std::int64_t>(kFirstRound, 0, std::max<std::int64_t>(0, maxRuns));
}

std::int64_t StoppingRule::firstPiece() const {
  return deadline ? std::min(firstRound(), kFirstTimedPiece) : firstRound();
}

std::int64_t StoppingRule::firstPieceWithin(double seconds) const {
  const std::int64_t piece = firstPiece();
  if (!deadline || piece < 1) return piece;
  // A run on each core ends as soon as one alone would.
  const std::int64_t sideBySide = std::min<std::int64_t>(std::max(1, parallelRuns), runsThatFit(seconds));
  return std::clamp<std::int64_t>(std::max(runsThatFit(seconds / kFirstPieceTrust), sideBySide), 1, piece);
}

std::int64_t StoppingRule::runsThatFit(double seconds) const {
  if (!(runSeconds > 0.0)) return std::numeric_limits<std::int64_t>::max();
  if (!(seconds > 0.0)) return 0;
  const double each = std::floor(seconds / runSeconds);
  return static_cast<std::int64_t>(std::min(each * std::max(1, parallelRuns), 1e18));
}

void StoppingRule::timed(std::int64_t runs, double seconds) {
  if (runs <= 0 || !(seconds > 0.0)) return;
  // A piece of fewer runs than run side by side took as long as its runs.
  const auto side = static_cast<double>(std::min<std::int64_t>(runs, std::max(1, parallelRuns)));
  runSeconds = seconds * side / static_cast<double>(runs);
}

StoppingRule::Next StoppingRule::after(std::int64_t made, double relativeError, double effectiveSampleSize,
                                       double secondsSoFar, WallClock::time_point now) const {
  if (targetRE && relativeError <= *targetRE && effectiveSampleSize >= kTrustedSampleSize)
    return {0, StoppedBy::target};
  // Every run 0 (a NaN RE) where the value is 0 by theory: more runs of
  // the same kind add nothing. Where it is not, the runs go on.
  if (!inRounds() || made >= maxRuns || (std::isnan(relativeError) && zeroByTheory)) return {0, StoppedBy::runs};
  if (deadline && now >= *deadline) return {0, StoppedBy::time};

  std::int64_t next = made / 2;
  if (deadline && made < kFirstRound) {
    next = std::min(made, kFirstRound - made);  // the first round's next piece
  } else if (targetRE && std::isfinite(relativeError) && relativeError > 0.0) {
    // The RE of a mean falls as 1/sqrt(n); the floor of effective runs
    // needs at least that many runs.
    const double ratio = relativeError / *targetRE;
    const double wanted = std::max(static_cast<double>(made) * ratio * ratio, kTrustedSampleSize) * kMargin;
    const double missing = std::ceil(wanted) - static_cast<double>(made);
    next = static_cast<std::int64_t>(std::clamp(missing, static_cast<double>(made / 8), static_cast<double>(made / 2)));
  }
  next = std::max<std::int64_t>(next, 1);
  if (deadline && made > 0 && secondsSoFar > 0.0) {
    const double left = std::chrono::duration<double>(*deadline - now).count();
    const double perRun = secondsSoFar / static_cast<double>(made);
    const auto affordable =
        std::min(static_cast<std::int64_t>(std::floor(left / perRun)), runsThatFit(left));
    if (affordable < 1) return {0, StoppedBy::time};
    next = std::min(next, affordable);
  }
  return {std::min(next, maxRuns - made), StoppedBy::runs};
}

WallClock::time_point experimentDeadline(WallClock::time_point end, int experiment, int experiments,
                                         WallClock::time_point now) {
  if (now >= end) return end;
  const int toCome = std::max(1, experiments - experiment + 1);
  return now + (end - now) / toCome;
}

StoppingRule stoppingRuleOf(const Request& request) {
  StoppingRule rule;
  rule.targetRE = request.targetRE;
  rule.deadline = request.deadline;
  rule.maxRuns = request.N;
  rule.zeroByTheory = request.zeroByTheory;
  if (request.targetRE && !request.deadline && !request.runsGiven)
    rule.maxRuns = std::min<std::int64_t>(rule.maxRuns, StoppingRule::kMostRuns);
  return rule;
}

}  // namespace brelox
