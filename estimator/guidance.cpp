#include "estimator/guidance.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "estimator/level.hpp"

namespace brelox {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLn10 = 2.302585092994045684;

// Relative variance of a run, from the spread of log10 |run| as if the runs
// were log-normal; a share z of zero runs scales the second moment by
// 1 / (1 - z). Infinite when every run is zero.
double relativeVarianceOf(const std::vector<WideFloat>& values) {
  double sum = 0.0;
  double squares = 0.0;
  int count = 0;
  for (const WideFloat& v : values) {
    if (v.isZero() || !v.isFinite()) continue;
    const double l = v.log10Abs();
    sum += l;
    squares += l * l;
    ++count;
  }
  if (count < 2) return std::numeric_limits<double>::infinity();
  const double mean = sum / count;
  const double variance = std::max(0.0, squares / count - mean * mean) * count / (count - 1);
  const double positive = std::expm1(std::min(variance * kLn10 * kLn10, 700.0));
  const double share = static_cast<double>(count) / static_cast<double>(values.size());
  return (1.0 + positive) / share - 1.0;
}

struct Measurement {
  double score = std::numeric_limits<double>::infinity();
};

}  // namespace

GuidancePoint guidancePoint(int x, int y, bool truncated, bool pointWanted) {
  if (truncated) return {std::fabs(static_cast<double>(x)), std::fabs(static_cast<double>(y))};
  if (pointWanted && x > 0 && y > 0) return {static_cast<double>(x), static_cast<double>(y)};
  return {1.0, 1.0};
}

bool exactModel(GuidancePoint point, GuidanceModel& model) {
  if (point.x > 0.0) model.logX = std::log(point.x);
  if (point.y > 0.0) model.logY = std::log(point.y);
  if (point.x == 1.0 && point.y == 1.0) {
    model.tauPower = 1.0;
    model.logAlpha = 0.0;
    model.logBeta = 0.0;
    return true;
  }
  if (point.x > 0.0 && point.y > 0.0 && (point.x - 1.0) * (point.y - 1.0) == 1.0) {
    model.tauPower = 0.0;
    model.logAlpha = model.logX;
    model.logBeta = model.logY;
    return true;
  }
  return false;
}

GuidanceChoice chooseGuidance(const GraphState& input, GuidancePoint point, const PilotSettings& pilot,
                              const PilotRun& run) {
  GuidanceChoice choice;
  GuidanceModel model;
  if (exactModel(point, model)) {
    choice.plan = makeGuidedPlan(input, model);
    return choice;
  }
  const auto start = Clock::now();
  double lastSecondsPerRun = 0.0;
  // One set of resistance tables serves every candidate with a > 0.
  model.tauPower = 1.0;
  const GuidedPlan withTau = makeGuidedPlan(input, model);
  const bool tauAvailable = withTau.resistances != nullptr;

  int runs = std::max(2, pilot.runs);
  std::vector<WideFloat> values;
  std::vector<double> seconds;
  auto measure = [&](const GuidedPlan* plan) {
    values.assign(static_cast<std::size_t>(runs), WideFloat(0.0));
    seconds.assign(static_cast<std::size_t>(runs), 0.0);
    auto one = [&](std::size_t r) {
      const auto t0 = Clock::now();
      values[r] = run(plan, r);
      seconds[r] = std::chrono::duration<double>(Clock::now() - t0).count();
    };
    if (pilot.allCores) {
      onAllCores(static_cast<std::size_t>(runs), one);
    } else {
      serially(static_cast<std::size_t>(runs), one);
    }
    double perRun = 0.0;
    for (const double s : seconds) perRun += s / runs;
    lastSecondsPerRun = perRun;
    return relativeVarianceOf(values) * std::max(perRun, 1e-9);
  };
  auto planFor = [&](double a, double logAlpha, double logBeta) {
    GuidedPlan plan = withTau;
    plan.model.tauPower = tauAvailable ? a : 0.0;
    plan.model.logAlpha = logAlpha;
    plan.model.logBeta = logBeta;
    if (plan.model.tauPower == 0.0) plan.resistances.reset();
    return plan;
  };

  // Start halfway between the two exact models.
  double theta[3] = {tauAvailable ? 0.5 : 0.0, point.x > 0.0 ? 0.5 * std::log(point.x) : 0.0,
                     point.y > 0.0 ? 0.5 * std::log(point.y) : 0.0};
  double step[3] = {0.25, 0.5, 0.5};
  GuidedPlan best = planFor(theta[0], theta[1], theta[2]);
  double bestScore = measure(&best);
  int tried = 1;
  // What the pilot may spend, from the cost of that first candidate.
  const double runSeconds = lastSecondsPerRun;
  const double estimatedTotal = pilot.runsToCome * runSeconds *
                                std::max(1.0, static_cast<double>(pilot.fullBudget) / std::max(1, pilot.budget));
  const double allowed = std::clamp(pilot.share * estimatedTotal, pilot.minSeconds, pilot.maxSeconds);
  const double perCandidate = runSeconds * runs;
  int maxCandidates = pilot.maxCandidates;
  if (perCandidate * maxCandidates > allowed) {
    maxCandidates = std::max(3, static_cast<int>(allowed / std::max(perCandidate, 1e-9)));
    if (maxCandidates < 8) {
      runs = std::max(pilot.minRuns, std::min(runs, static_cast<int>(allowed / std::max(8 * runSeconds, 1e-9))));
      maxCandidates = std::max(3, std::min(pilot.maxCandidates, static_cast<int>(allowed / std::max(runSeconds * runs, 1e-9))));
      bestScore = measure(&best);
    }
  }
  while (tried < maxCandidates && step[1] > 0.06) {
    bool improved = false;
    for (int c = 0; c < 3 && tried < maxCandidates; ++c) {
      if (c == 0 && !tauAvailable) continue;
      for (const double sign : {1.0, -1.0}) {
        if (tried >= maxCandidates) break;
        double trial[3] = {theta[0], theta[1], theta[2]};
        trial[c] += sign * step[c];
        if (c == 0 && (trial[0] < 0.0 || trial[0] > 1.5)) continue;
        GuidedPlan candidate = planFor(trial[0], trial[1], trial[2]);
        const double score = measure(&candidate);
        ++tried;
        if (score < bestScore) {
          bestScore = score;
          best = std::move(candidate);
          std::copy(trial, trial + 3, theta);
          improved = true;
          break;
        }
      }
    }
    if (!improved)
      for (double& s : step) s /= 2.0;
  }
  choice.uniformScore = measure(nullptr);
  choice.guidedScore = bestScore;
  choice.candidatesTried = tried;
  choice.useUniform = choice.uniformScore < bestScore;
  choice.plan = std::move(best);
  choice.pilotSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  return choice;
}

}  // namespace brelox
