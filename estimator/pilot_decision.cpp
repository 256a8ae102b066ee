/*
 * Turns pilot measurements into scores and compares those scores to choose between a guide and
 * uniform selection.
 */
#include "estimator/pilot_decision.hpp"

#include <algorithm>

#include "numeric/log_statistics.hpp"

namespace brelox {

double scoreOf(const std::vector<WideFloat>& values, double work, const WideFloat& reference) {
  return std::max(logNormalRelativeVariance(values), relativeSquaredError(values, reference)) * std::max(work, 1.0);
}

bool uniformIsEnough(double uniformRelativeVariance, const PilotSettings& pilot) {
  return uniformRelativeVariance <= pilot.uniformIsEnough;
}

bool guideCompetes(double guidedScore, double uniformScore, double budgetRatio) {
  // The negated test lets a NaN score compete. With budgetRatio 4, a guide at 30 still competes
  // against uniform at 10.
  return !(guidedScore >= budgetRatio * uniformScore);
}

Verdict verdictOn(double guidedScore, double uniformScore, const PilotSettings& pilot) {
  // The clear win is tested first; a NaN score fails both tests and leads to measureAgain.
  if (guidedScore * pilot.closeCall <= uniformScore) return Verdict::guide;
  if (keepsUniform(guidedScore, uniformScore, pilot)) return Verdict::uniform;
  return Verdict::measureAgain;
}

bool keepsUniform(double guidedScore, double uniformScore, const PilotSettings& pilot) {
  return uniformScore <= pilot.guidedMargin * guidedScore;
}

}  // namespace brelox
