#include "estimator/guidance.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "estimator/level.hpp"
#include "estimator/pilot_decision.hpp"
#include "estimator/recurrence_fit.hpp"
#include "numeric/log_statistics.hpp"
#include "numeric/running_stats.hpp"

namespace brelox {

namespace {

using Clock = std::chrono::steady_clock;

// The first run number of the guided-or-uniform decision's streams, past
// every run the search makes.
constexpr std::uint64_t kDecidingStreams = std::uint64_t{1} << 32;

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
  // One set of resistance tables serves every model with a > 0.
  model.tauPower = 1.0;
  const GuidedPlan withTau = makeGuidedPlan(input, model);
  const bool tauAvailable = withTau.resistances != nullptr;
  auto planFor = [&](const std::array<double, 3>& t) {
    GuidedPlan plan = withTau;
    plan.model.tauPower = tauAvailable ? t[0] : 0.0;
    plan.model.logAlpha = t[1];
    plan.model.logBeta = t[2];
    if (plan.model.tauPower == 0.0) plan.resistances.reset();
    return plan;
  };

  // Runs side by side; returns their mean work.
  // The search runs at the pilot's budget; the decision at the budget of
  // the runs it decides for.
  const int decidingBudget = std::max(pilot.budget, pilot.fullBudget);
  const double budgetRatio = static_cast<double>(decidingBudget) / std::max(1, pilot.budget);
  auto runAll = [&](const GuidedPlan* plan, int runs, std::vector<WideFloat>& values,
                    std::vector<std::vector<ExpansionRecord>>* records, std::uint64_t firstRun = 0,
                    int budget = -1) {
    if (budget < 0) budget = pilot.budget;
    values.assign(static_cast<std::size_t>(runs), WideFloat(0.0));
    std::vector<double> work(static_cast<std::size_t>(runs), 0.0);
    if (records) records->assign(static_cast<std::size_t>(runs), {});
    auto one = [&](std::size_t r) {
      const PilotResult result = run(plan, budget, firstRun + r, records ? &(*records)[r] : nullptr);
      values[r] = result.value;
      work[r] = result.work;
    };
    if (pilot.allCores) {
      onAllCores(static_cast<std::size_t>(runs), one);
    } else {
      serially(static_cast<std::size_t>(runs), one);
    }
    double perRun = 0.0;
    for (const double w : work) perRun += w / runs;
    return perRun;
  };

  // Uniform selection's runs come first, on the streams and at the budget
  // the guided-or-uniform decision uses. Where they already agree closely,
  // no guide has room to pay for its dearer runs and its own pilot, and the
  // pilot ends here at the price of these runs alone.
  std::vector<WideFloat> uniformValues;
  const double uniformWork =
      runAll(nullptr, pilot.decidingRuns, uniformValues, nullptr, kDecidingStreams, decidingBudget);
  choice.uniformScore = logNormalRelativeVariance(uniformValues) * std::max(uniformWork, 1.0);
  auto handBack = [&](double guidedScore) {
    choice.useUniform = true;
    choice.guidedScore = guidedScore;
    choice.pilotSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return choice;
  };
  if (uniformIsEnough(logNormalRelativeVariance(uniformValues), pilot)) {
    choice.plan = planFor({0.0, 0.0, 0.0});
    return handBack(std::numeric_limits<double>::infinity());
  }

  const double logX = point.x > 0.0 ? std::log(point.x) : 0.0;
  const double logY = point.y > 0.0 ? std::log(point.y) : 0.0;
  std::array<double, 3> theta = {tauAvailable ? 0.5 : 0.0, 0.5 * logX, 0.5 * logY};
  const std::vector<std::array<double, 3>> anchors = {
      {0.0, logX, logY}, {tauAvailable ? 1.0 : 0.0, 0.0, 0.0}, {tauAvailable ? 0.5 : 0.0, 0.5 * logX, 0.5 * logY}};
  // The pilot's size: as configured, unless that would pass `share` of the
  // work of the runs it prepares, counted as uniform selection would make
  // them (so that when it hands the runs back, they cost at most that
  // share more); then fewer runs and candidates, down to a floor.
  int runs = pilot.runs;
  int maxCandidates = pilot.maxCandidates;
  int deciding = pilot.decidingRuns;
  auto sizePilot = [&](double workPerPilotRun) {
    // Where uniform runs spread by more than their mean, the guide will
    // pay for a pilot sized against its own runs' work many times over.
    const double basis = logNormalRelativeVariance(uniformValues) > 1.0 ? workPerPilotRun * budgetRatio : uniformWork;
    const double allowed = pilot.share * pilot.runsToCome * std::max(basis, 1.0);
    const double planned = workPerPilotRun * (static_cast<double>(maxCandidates) * runs + budgetRatio * deciding);
    if (planned <= allowed) return;
    const double shrink = std::max(allowed / planned, 0.0);
    runs = std::max(pilot.minRuns, static_cast<int>(runs * std::sqrt(shrink)));
    deciding = std::max(
        {runs, std::min(deciding, pilot.minDecidingRuns), static_cast<int>(deciding * std::sqrt(shrink))});
    maxCandidates = std::max(4, static_cast<int>(maxCandidates * std::sqrt(shrink)));
  };
  std::vector<WideFloat> values;
  std::vector<std::array<double, 3>> candidates = anchors;
  for (int round = 0; round < pilot.rounds; ++round) {
    // States met under the current model, then the model that best fits
    // the recurrence on them.
    std::vector<std::vector<ExpansionRecord>> records;
    const GuidedPlan current = planFor(theta);
    const double sampleWork = runAll(&current, pilot.sampleRuns, values, &records);
    if (round == 0) sizePilot(sampleWork);
    std::vector<ExpansionRecord> all;
    for (auto& r : records) all.insert(all.end(), r.begin(), r.end());
    const RecurrenceDefect defect(std::move(all));
    if (defect.empty()) break;
    double bestDefect = std::numeric_limits<double>::infinity();
    std::vector<std::array<double, 3>> starts = anchors;
    starts.push_back(theta);
    for (const auto& s : starts) {
      const std::array<double, 3> fitted = minimiseDefect(defect, current.model, s, tauAvailable);
      GuidanceModel m = current.model;
      m.tauPower = fitted[0];
      m.logAlpha = fitted[1];
      m.logBeta = fitted[2];
      const double d = defect(m);
      if (d < bestDefect) {
        bestDefect = d;
        theta = fitted;
      }
    }
    choice.defect = bestDefect;
    ++choice.rounds;
    candidates.push_back(theta);
  }
  // The fits and the exact models' forms, then uniform selection, scored
  // alike by short runs on the same random streams; then a few steps of
  // coordinate search from the best of them on the same score.
  //
  // A guide can also fail quietly: when it gives a large part of the value
  // almost no chance, its runs agree with each other on a value far too
  // low, and their spread says nothing. Every candidate estimates the same
  // T, so each is also measured against what the first candidates' means
  // agree on (consensusOf), and scored by the worse of the two measures.
  struct Scored {
    std::array<double, 3> model;
    std::vector<WideFloat> values;
    double work;
  };
  std::vector<Scored> first;
  for (const auto& c : candidates) {
    if (c[0] > 0.0 && !tauAvailable) continue;
    GuidedPlan plan = planFor(c);
    const double work = runAll(&plan, runs, values, nullptr);
    first.push_back({c, values, work});
  }
  // Uniform selection's runs at the search's budget join the consensus and
  // stand against the first candidates (those of the decision, at a larger
  // budget, are its own).
  std::vector<WideFloat> searchUniformValues = uniformValues;
  double searchUniformWork = uniformWork;
  if (decidingBudget != pilot.budget) searchUniformWork = runAll(nullptr, runs, searchUniformValues, nullptr);
  std::vector<WideFloat> means = {mean(uniformValues)};
  if (decidingBudget != pilot.budget) means.push_back(mean(searchUniformValues));
  for (const Scored& f : first) means.push_back(mean(f.values));
  const WideFloat consensus = consensusOf(means);

  choice.guidedScore = std::numeric_limits<double>::infinity();
  std::array<double, 3> best = theta;
  auto consider = [&](const std::array<double, 3>& c, const std::vector<WideFloat>& v, double work) {
    ++choice.candidatesScored;
    const double value = scoreOf(v, work, consensus);
    if (value < choice.guidedScore) {
      choice.guidedScore = value;
      best = c;
      return true;
    }
    return false;
  };
  for (const Scored& f : first) consider(f.model, f.values, f.work);
  // The search refines a guide that already competes; when none of the
  // first candidates does, its steps would only add to the pilot's cost.
  // Competing is judged at the search's budget, and which method gains more
  // from the runs' larger budget varies: on K16 at (2, 0), from B = 20 to
  // 100, a fitted guide's relative variance fell 40 times and uniform
  // selection's 1.6 times (on the 11 x 11 grid at (2, 0) uniform selection
  // gained more). So only a guide behind by more than the ratio of the
  // budgets ends the pilot here; a closer one goes on to the decision,
  // which runs at the runs' budget.
  if (!guideCompetes(choice.guidedScore, scoreOf(searchUniformValues, searchUniformWork, consensus), budgetRatio)) {
    choice.plan = planFor(best);
    choice.uniformScore = scoreOf(uniformValues, uniformWork, consensus);
    return handBack(choice.guidedScore);
  }
  const std::array<double, 3> firstBest = best;
  for (double step = 0.25; step > 0.06 && choice.candidatesScored < maxCandidates; step /= 2) {
    bool moved = true;
    while (moved && choice.candidatesScored < maxCandidates) {
      moved = false;
      for (std::size_t k = 0; k < 3 && !moved && choice.candidatesScored < maxCandidates; ++k) {
        if (k == 0 && !tauAvailable) continue;
        for (const double sign : {1.0, -1.0}) {
          std::array<double, 3> trial = best;
          trial[k] += sign * step;
          if (trial[0] < 0.0 || trial[0] > 2.0) continue;
          GuidedPlan plan = planFor(trial);
          const double work = runAll(&plan, runs, values, nullptr);
          if (consider(trial, values, work)) {
            moved = true;
            break;
          }
          if (choice.candidatesScored >= maxCandidates) break;
        }
      }
    }
  }
  // The safeguard decides on fresh streams and more runs than the search
  // used, so that the search's luck does not decide it. That luck also
  // picks among the candidates: the more steps the search took, the more
  // its best owes to the streams it was scored on, and with a few runs per
  // candidate it may pass over the fit altogether, whose thousands of
  // recorded states make it the least lucky of them (on the 20 x 20 grid
  // at (0, 1), N = 200, the search kept a starting form whose runs spread
  // five times as much as the fit's). So the search's best, the best of
  // the first candidates and the last fit meet again on the deciding
  // streams, and the best of them goes on.
  //
  // The decision's runs are measured against the largest of the methods'
  // means rather than the search's consensus: at the search's smaller
  // budget most candidates' means may sit far below T (on K12 at (3, 3),
  // B = 20, five of seven did), and a mean of unbiased runs misses T low,
  // by its rare large runs not yet met, far more often than high.
  const WideFloat uniformMean = mean(uniformValues);
  std::vector<std::array<double, 3>> finalists = {best};
  if (firstBest != best) finalists.push_back(firstBest);
  if (choice.rounds > 0 && std::find(finalists.begin(), finalists.end(), theta) == finalists.end())
    finalists.push_back(theta);
  std::vector<std::vector<WideFloat>> finalistValues;
  std::vector<double> finalistWork;
  WideFloat reference = uniformMean;
  for (const auto& finalist : finalists) {
    const GuidedPlan plan = planFor(finalist);
    finalistWork.push_back(runAll(&plan, deciding, values, nullptr, kDecidingStreams, decidingBudget));
    finalistValues.push_back(values);
    const WideFloat finalistMean = mean(values);
    if (finalistMean > reference) reference = finalistMean;
  }
  choice.guidedScore = std::numeric_limits<double>::infinity();
  std::vector<WideFloat> decidingValues;
  double decidingWork = 0.0;
  for (std::size_t f = 0; f < finalists.size(); ++f) {
    const double score = scoreOf(finalistValues[f], finalistWork[f], reference);
    if (score < choice.guidedScore) {
      choice.guidedScore = score;
      choice.plan = planFor(finalists[f]);
      decidingValues = finalistValues[f];
      decidingWork = finalistWork[f];
    }
  }
  choice.uniformScore = scoreOf(uniformValues, uniformWork, reference);
  // A relative variance from a few dozen runs is itself uncertain by a
  // factor 2-3 either way, so a close call is measured again on more runs
  // before the guide's dearer runs are paid for good.
  std::uint64_t next = kDecidingStreams + static_cast<std::uint64_t>(deciding);
  for (int batch = 0; batch < pilot.closeCallBatches; ++batch) {
    if (verdictOn(choice.guidedScore, choice.uniformScore, pilot) != Verdict::measureAgain) break;
    const double work = runAll(&choice.plan, pilot.decidingRuns, values, nullptr, next, decidingBudget);
    next += static_cast<std::uint64_t>(pilot.decidingRuns);
    const double before = static_cast<double>(decidingValues.size());
    const double added = static_cast<double>(values.size());
    decidingWork = (decidingWork * before + work * added) / (before + added);
    decidingValues.insert(decidingValues.end(), values.begin(), values.end());
    const WideFloat guidedMean = mean(decidingValues);
    reference = guidedMean > uniformMean ? guidedMean : uniformMean;
    choice.guidedScore = scoreOf(decidingValues, decidingWork, reference);
    choice.uniformScore = scoreOf(uniformValues, uniformWork, reference);
  }
  choice.useUniform = keepsUniform(choice.guidedScore, choice.uniformScore, pilot);
  choice.pilotSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  return choice;
}

}  // namespace brelox
