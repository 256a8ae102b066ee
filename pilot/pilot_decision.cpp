/*
 * Turns the values and work of pilot runs into scores, sizes the pilot against the work it
 * prepares, and judges guide against uniform selection. Sizing starts from the configured numbers,
 * prices them with the work plan, and cuts first the run counts, then the budgets. The judgements
 * are pure comparisons of scores, where lower is better; they share no state, so the same inputs
 * give the same choice.
 */
#include "pilot/pilot_decision.hpp"

#include <algorithm>
#include <cmath>

#include "numeric/log_statistics.hpp"

namespace brelox {

double scoreOf(const std::vector<WideFloat>& values, double work, const WideFloat& reference) {
  // Work is floored at 1 so that a run reporting none cannot score 0 and win on that alone.
  return std::max(logNormalRelativeVariance(values), relativeSquaredError(values, reference)) * std::max(work, 1.0);
}

namespace {

// The decision as it usually runs: two finalists (of at most three: the
// search's best, the first candidates' best, the last fit) and one
// close-call batch (of at most closeCallBatches). Counting every one would
// shrink the pilots of long experiments for runs they seldom make; at
// worst the decision costs half as much again.
constexpr double kFinalistsCounted = 2.0;
constexpr double kCloseCallsCounted = 1.0;

}  // namespace

// With the default settings and both budgets at 20, fitting is 40, candidates 24 * 16 * 20 = 7680
// and the decision 4 * 48 * 20 = 3840: 11560 times workPerBudget.
double plannedWork(const PilotSizes& sizes, const PilotSettings& pilot, double workPerBudget) {
  const double b = sizes.searchBudget;
  const double d = sizes.decidingBudget;
  const double fitting = (pilot.rounds - 1.0) * pilot.sampleRuns * b;
  const double candidates = static_cast<double>(sizes.candidates) * sizes.runs * b;
  const double uniformAtSearch = sizes.decidingBudget != sizes.searchBudget ? sizes.runs * b : 0.0;
  const double search = fitting + candidates + uniformAtSearch;
  const double closeCalls = std::min<double>(kCloseCallsCounted, pilot.closeCallBatches);
  const double decision = (1.0 + kFinalistsCounted + closeCalls) * sizes.deciding * d;
  return workPerBudget * (std::max(search, 0.0) + decision);
}

PilotSizes pilotSizes(const PilotSettings& pilot, double workPerBudget) {
  PilotSizes sizes;
  sizes.searchBudget = std::max(1, pilot.budget);
  sizes.decidingBudget = std::max(sizes.searchBudget, pilot.fullBudget);
  sizes.runs = pilot.runs;
  sizes.candidates = pilot.maxCandidates;
  sizes.deciding = pilot.decidingRuns;
  const double allowed = pilot.share * pilot.runsToCome * std::max(workPerBudget, 1e-9) * std::max(1, pilot.fullBudget);
  const double planned = plannedWork(sizes, pilot, std::max(workPerBudget, 1e-9));
  if (planned <= allowed) return sizes;
  // Candidate work is the product of candidates and runs, so cutting each by the square root cuts
  // that product by the whole ratio. At 200 runs to come, allowed is 400 against 11560, shrink is
  // 0.186, and the floors hold: 6 runs, 24 deciding, 4 candidates.
  const double shrink = std::sqrt(std::max(allowed / planned, 0.0));
  sizes.runs = std::max(pilot.minRuns, static_cast<int>(sizes.runs * shrink));
  sizes.deciding = std::max({sizes.runs, std::min(sizes.deciding, pilot.minDecidingRuns),
                             static_cast<int>(sizes.deciding * shrink)});
  sizes.candidates = std::max(4, static_cast<int>(sizes.candidates * shrink));
  const double atFloors = plannedWork(sizes, pilot, std::max(workPerBudget, 1e-9));
  if (atFloors <= allowed) return sizes;
  // Work is linear in the budgets, so one factor serves both. In the same example the floors cost
  // 2440, the scale is 0.164, and budgets of 20 become 3.
  const double scale = allowed / atFloors;
  sizes.searchBudget = std::max(1, static_cast<int>(sizes.searchBudget * scale));
  sizes.decidingBudget = std::max(sizes.searchBudget, static_cast<int>(sizes.decidingBudget * scale));
  return sizes;
}

double runsToComeWithin(const PilotSettings& pilot, double workPerBudget, int edges) {
  if (!std::isfinite(pilot.secondsToCome)) return pilot.runsToCome;
  // Example: 3 units of work per budget, budget 20 and 1000 edges make 0.0004 s a run, so 60 s on
  // two nominal cores hold 300000 runs.
  const double secondsPerRun =
      std::max(workPerBudget, 1e-9) * std::max(1, pilot.fullBudget) * std::max(1, edges) / kNominalChildEdges;
  return std::min(pilot.runsToCome, kNominalCores * std::max(pilot.secondsToCome, 0.0) / secondsPerRun);
}

bool uniformIsEnough(double uniformRelativeVariance, const PilotSettings& pilot) {
  return uniformRelativeVariance <= pilot.uniformIsEnough;
}

bool guideCompetes(double guidedScore, double uniformScore, double budgetRatio) {
  // Written as a negation so that a NaN score still goes on to the decision.
  return !(guidedScore >= budgetRatio * uniformScore);
}

Verdict verdictOn(double guidedScore, double uniformScore, const PilotSettings& pilot) {
  // With the default settings and a guided score of 10, a uniform score of 80 or more picks the
  // guide, 15 or less keeps uniform selection, and anything between asks for more runs.
  if (guidedScore * pilot.closeCall <= uniformScore) return Verdict::guide;
  if (keepsUniform(guidedScore, uniformScore, pilot)) return Verdict::uniform;
  return Verdict::measureAgain;
}

bool keepsUniform(double guidedScore, double uniformScore, const PilotSettings& pilot) {
  return uniformScore <= pilot.guidedMargin * guidedScore;
}

}  // namespace brelox
