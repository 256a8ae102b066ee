#include "pilot/pilot.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <limits>
#include <vector>

#include "descent/level.hpp"
#include "numeric/log_statistics.hpp"
#include "numeric/parallel_for.hpp"
#include "numeric/running_stats.hpp"
#include "pilot/pilot_decision.hpp"
#include "pilot/recurrence_fit.hpp"

namespace brelox {

namespace {

using Clock = std::chrono::steady_clock;

// The first run number of the guided-or-uniform decision's streams, past
// every run the search makes.
constexpr std::uint64_t kDecidingStreams = std::uint64_t{1} << 32;

// The least power of tau worth its resistances.
constexpr double kLeastTauPower = 1e-4;

// The states the first fitting round's runs expand, about: the fit uses a
// few hundred of them, spread over the depths, so a graph of thousands of
// edges needs no more than budget 1 or 2 for them (at budget 20 that round
// alone cost more than the runs of a short command on the 64 x 64 torus),
// while graphs of up to 200 edges keep the configured budget.
constexpr double kFirstRoundStates = 8000.0;

}  // namespace

namespace {

using Theta = FitParameters;

// The pilot's share of a time budget is spent.
struct PilotOutOfTime {};

// One pilot: the uniform runs first, the fitting rounds, the first
// candidates and the search from the best of them, the decision between the
// finalists and uniform selection. Each phase is a method; choose() reads as
// the pilot's story.
class Pilot {
 public:
  Pilot(const GraphState& input, GuidancePoint point, const PilotSettings& pilot, const PilotRun& run)
      : point_(point), pilot_(pilot), run_(run), start_(Clock::now()), edges_(input.edgeCount) {
    GuidanceModel model;
    exactModel(point, model);
    // At y = 0 a parallel class is worth one edge; elsewhere each of its
    // edges adds to the value, as the nullity already says.
    model.parallelTerm = point.y == 0.0;
    // One set of resistance tables serves every model with a > 0. Where
    // they take longer than the pilot's share of a time budget, the pilot
    // is out of time before its first run.
    model.tauPower = 1.0;
    withTau_ = makeGuidedPlan(input, model, pilot.maxTableBytes, ResistanceSource::cheaper, pilot.deadline);
    tauAvailable_ = withTau_.resistances != nullptr;
  }

  GuidanceChoice choose() {
    try {
      sizeTo(firstStates());
      if (uniformRunsSuffice()) return handBack(std::numeric_limits<double>::infinity());
      fit();
      if (!searchFromTheFirstCandidates()) return handBack(choice_.guidedScore);
      decide();
    } catch (const PilotOutOfTime&) {
      choice_.outOfTime = true;
      return handBack(std::numeric_limits<double>::infinity());
    }
    choice_.pilotSeconds = elapsed();
    return choice_;
  }

 private:
  double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  GuidedPlan planFor(const Theta& t) const {
    GuidedPlan plan = withTau_;
    // The fit approaches a = 0 from above and stops just short of it (a
    // few 1e-8), where tau^a is 1 to four digits even for 10^2000 spanning
    // trees; such a guide pays for the resistances of every state for
    // nothing, and on wide frontiers they are most of a run's cost.
    plan.model = withParameters(plan.model, t);
    plan.model.tauPower = tauAvailable_ && t[0] >= kLeastTauPower ? t[0] : 0.0;
    if (plan.model.tauPower == 0.0) {
      plan.resistances.reset();
      plan.denseInverse.reset();
    }
    return plan;
  }

  // Runs side by side (guided by plan, or uniform when plan is null) into
  // values; returns their mean work.
  double runAll(const GuidedPlan* plan, int runs, std::vector<WideFloat>& values,
                std::vector<std::vector<ExpansionRecord>>* records, std::uint64_t firstRun = 0, int budget = -1) {
    if (budget < 0) budget = sizes_.searchBudget;
    values.assign(static_cast<std::size_t>(runs), WideFloat(0.0));
    std::vector<double> work(static_cast<std::size_t>(runs), 0.0);
    if (records) records->assign(static_cast<std::size_t>(runs), {});
    std::atomic<bool> late{false};
    auto one = [&](std::size_t r) {
      if (pilot_.deadline && (late || Clock::now() >= *pilot_.deadline)) {
        late = true;
        return;
      }
      const PilotResult result = run_(plan, budget, firstRun + r, records ? &(*records)[r] : nullptr);
      values[r] = result.value;
      work[r] = result.work;
    };
    if (pilot_.allCores) {
      onAllCores(static_cast<std::size_t>(runs), one);
    } else {
      serially(static_cast<std::size_t>(runs), one);
    }
    if (late) throw PilotOutOfTime{};
    double perRun = 0.0;
    for (const double w : work) perRun += w / runs;
    return perRun;
  }

  GuidanceChoice handBack(double guidedScore) {
    choice_.useUniform = true;
    choice_.guidedScore = guidedScore;
    choice_.pilotSeconds = elapsed();
    return choice_;
  }

  // Uniform selection's runs come first, on the streams and at the budget
  // the guided-or-uniform decision uses. Where they already agree closely,
  // no guide has room to pay for its dearer runs and its own pilot, and the
  // pilot ends here at the price of these runs alone.
  bool uniformRunsSuffice() {
    uniformWork_ = runAll(nullptr, sizes_.deciding, uniformValues_, nullptr, kDecidingStreams, sizes_.decidingBudget);
    choice_.uniformScore = logNormalRelativeVariance(uniformValues_) * std::max(uniformWork_, 1.0);
    if (!uniformIsEnough(logNormalRelativeVariance(uniformValues_), pilot_)) return false;
    choice_.plan = planFor({0.0, 0.0, 0.0});
    return true;
  }

  // The first fitting round's states, met by guided runs under the
  // starting model at the configured budget (smaller on large graphs);
  // their work tells what the runs to come will cost, and so how large the
  // rest of the pilot may be.
  // Returns their mean work per unit of budget.
  double firstStates() {
    theta_ = startingModel();
    const GuidedPlan current = planFor(theta_);
    std::vector<WideFloat> values;
    std::vector<std::vector<ExpansionRecord>> records;
    const double perDepth = kFirstRoundStates / (std::max(1, pilot_.sampleRuns) * std::max(1, edges_));
    const int budget = std::clamp(static_cast<int>(std::ceil(perDepth)), 1, std::max(1, pilot_.budget));
    const double work = runAll(&current, pilot_.sampleRuns, values, &records, 0, budget);
    for (auto& r : records) firstStates_.insert(firstStates_.end(), r.begin(), r.end());
    return work / budget;
  }

  // The pilot's sizes (pilot_decision.hpp): a share of the work of the
  // runs it prepares.
  void sizeTo(double workPerBudget) {
    PilotSettings sized = pilot_;
    sized.runsToCome = runsToComeWithin(pilot_, workPerBudget, edges_);
    sizes_ = pilotSizes(sized, workPerBudget);
    budgetRatio_ = static_cast<double>(sizes_.decidingBudget) / sizes_.searchBudget;
  }

  // The anchors' log gamma under the parallel term (guided_descent.hpp): half of
  // tau's power in mean resistances.
  double tauDiscount(double a) const { return withTau_.model.parallelTerm ? -0.5 * a : 0.0; }
  // The tau anchors' degree term, where the plan has one (guided_descent.hpp).
  double degreeTerm(double a) const { return a > 0.0 && !withTau_.degreeTable.empty() ? 1.0 : 0.0; }

  Theta startingModel() const {
    const double logX = point_.x > 0.0 ? std::log(point_.x) : 0.0;
    const double logY = point_.y > 0.0 ? std::log(point_.y) : 0.0;
    const double a = tauAvailable_ ? 0.5 : 0.0;
    return {a, 0.5 * logX, 0.5 * logY, tauDiscount(a), degreeTerm(a)};
  }

  // Rounds of: the states met under the current model, then the model that
  // best fits the recurrence on them. The candidates are the exact models'
  // forms and the fits.
  void fit() {
    const double logX = point_.x > 0.0 ? std::log(point_.x) : 0.0;
    const double logY = point_.y > 0.0 ? std::log(point_.y) : 0.0;
    theta_ = startingModel();
    const std::vector<Theta> anchors = {
        {0.0, logX, logY, 0.0},
        {tauAvailable_ ? 1.0 : 0.0, 0.0, 0.0, tauDiscount(tauAvailable_ ? 1.0 : 0.0), degreeTerm(tauAvailable_ ? 1.0 : 0.0)},
        startingModel()};
    candidates_ = anchors;
    std::vector<WideFloat> values;
    for (int round = 0; round < pilot_.rounds; ++round) {
      const GuidedPlan current = planFor(theta_);
      std::vector<ExpansionRecord> all;
      if (round == 0) {
        all = std::move(firstStates_);
      } else {
        std::vector<std::vector<ExpansionRecord>> records;
        runAll(&current, pilot_.sampleRuns, values, &records);
        for (auto& r : records) all.insert(all.end(), r.begin(), r.end());
      }
      const RecurrenceDefect defect(std::move(all));
      if (defect.empty()) break;
      double bestDefect = std::numeric_limits<double>::infinity();
      std::vector<Theta> starts = anchors;
      starts.push_back(theta_);
      for (const auto& s : starts) {
        const Theta fitted = minimiseDefect(defect, current.model, s, tauAvailable_);
        if (!withinFitRange(fitted, current.model)) continue;  // gone down the degenerate direction
        const double d = defect(withParameters(current.model, fitted));
        if (d < bestDefect) {
          bestDefect = d;
          theta_ = fitted;
        }
      }
      if (!std::isfinite(bestDefect)) break;  // no fit within range: the anchors alone
      choice_.defect = bestDefect;
      ++choice_.rounds;
      candidates_.push_back(theta_);
    }
  }

  // The fits and the exact models' forms, then uniform selection, scored
  // alike by short runs on the same random streams; then a few steps of
  // coordinate search from the best of them on the same score. Returns
  // false, handing back, when no first candidate competes.
  //
  // A guide can also fail quietly: when it gives a large part of the value
  // almost no chance, its runs agree with each other on a value far too
  // low, and their spread says nothing. Every candidate estimates the same
  // T, so each is also measured against what the first candidates' means
  // agree on (consensusOf), and scored by the worse of the two measures.
  bool searchFromTheFirstCandidates() {
    struct Scored {
      Theta model;
      std::vector<WideFloat> values;
      double work;
    };
    std::vector<WideFloat> values;
    std::vector<Scored> first;
    for (const auto& c : candidates_) {
      if (c[0] > 0.0 && !tauAvailable_) continue;
      GuidedPlan plan = planFor(c);
      const double work = runAll(&plan, sizes_.runs, values, nullptr);
      first.push_back({c, values, work});
    }
    // Uniform selection's runs at the search's budget join the consensus and
    // stand against the first candidates (those of the decision, at a larger
    // budget, are its own).
    std::vector<WideFloat> searchUniformValues = uniformValues_;
    double searchUniformWork = uniformWork_;
    if (sizes_.decidingBudget != sizes_.searchBudget)
      searchUniformWork = runAll(nullptr, sizes_.runs, searchUniformValues, nullptr);
    std::vector<WideFloat> means = {mean(uniformValues_)};
    if (sizes_.decidingBudget != sizes_.searchBudget) means.push_back(mean(searchUniformValues));
    for (const Scored& f : first) means.push_back(mean(f.values));
    const WideFloat consensus = consensusOf(means);

    choice_.guidedScore = std::numeric_limits<double>::infinity();
    best_ = theta_;
    auto consider = [&](const Theta& c, const std::vector<WideFloat>& v, double work) {
      ++choice_.candidatesScored;
      const double value = scoreOf(v, work, consensus);
      if (value < choice_.guidedScore) {
        choice_.guidedScore = value;
        best_ = c;
        return true;
      }
      return false;
    };
    for (const Scored& f : first) consider(f.model, f.values, f.work);
    // The search refines a guide that already competes; when none of the
    // first candidates does, its steps would only add to the pilot's cost.
    // Competing is judged at the search's budget, and which method gains
    // more from the runs' larger budget varies (pilot_decision.hpp).
    if (!guideCompetes(choice_.guidedScore, scoreOf(searchUniformValues, searchUniformWork, consensus),
                       budgetRatio_)) {
      choice_.plan = planFor(best_);
      choice_.uniformScore = scoreOf(uniformValues_, uniformWork_, consensus);
      return false;
    }
    firstBest_ = best_;
    for (double step = 0.25; step > 0.06 && choice_.candidatesScored < sizes_.candidates; step /= 2) {
      bool moved = true;
      while (moved && choice_.candidatesScored < sizes_.candidates) {
        moved = false;
        const std::size_t free = withTau_.model.parallelTerm ? 4 : 3;
        for (std::size_t k = 0; k < free && !moved && choice_.candidatesScored < sizes_.candidates; ++k) {
          if (k == 0 && !tauAvailable_) continue;
          for (const double sign : {1.0, -1.0}) {
            Theta trial = best_;
            trial[k] += sign * step;
            if (trial[0] < 0.0 || trial[0] > 2.0) continue;
            GuidedPlan plan = planFor(trial);
            const double work = runAll(&plan, sizes_.runs, values, nullptr);
            if (consider(trial, values, work)) {
              moved = true;
              break;
            }
            if (choice_.candidatesScored >= sizes_.candidates) break;
          }
        }
      }
    }
    return true;
  }

  // The safeguard decides on fresh streams and more runs than the search
  // used, so that the search's luck does not decide it. That luck also
  // picks among the candidates: the more steps the search took, the more
  // its best owes to the streams it was scored on, and with a few runs per
  // candidate it may pass over the fit altogether, whose thousands of
  // recorded states make it the least lucky of them. So the search's best,
  // the best of the first candidates and the last fit meet again on the
  // deciding streams, and the best of them goes on.
  //
  // The decision's runs are measured against the largest of the methods'
  // means rather than the search's consensus: at the search's smaller
  // budget most candidates' means may sit far below T, and a mean of
  // unbiased runs misses T low, by its rare large runs not yet met, far
  // more often than high.
  void decide() {
    const WideFloat uniformMean = mean(uniformValues_);
    std::vector<Theta> finalists = {best_};
    if (firstBest_ != best_) finalists.push_back(firstBest_);
    if (choice_.rounds > 0 && std::find(finalists.begin(), finalists.end(), theta_) == finalists.end())
      finalists.push_back(theta_);
    std::vector<WideFloat> values;
    std::vector<std::vector<WideFloat>> finalistValues;
    std::vector<double> finalistWork;
    WideFloat reference = uniformMean;
    for (const auto& finalist : finalists) {
      const GuidedPlan plan = planFor(finalist);
      finalistWork.push_back(
          runAll(&plan, sizes_.deciding, values, nullptr, kDecidingStreams, sizes_.decidingBudget));
      finalistValues.push_back(values);
      const WideFloat finalistMean = mean(values);
      if (finalistMean > reference) reference = finalistMean;
    }
    choice_.guidedScore = std::numeric_limits<double>::infinity();
    std::vector<WideFloat> decidingValues;
    double decidingWork = 0.0;
    for (std::size_t f = 0; f < finalists.size(); ++f) {
      const double score = scoreOf(finalistValues[f], finalistWork[f], reference);
      if (score < choice_.guidedScore) {
        choice_.guidedScore = score;
        choice_.plan = planFor(finalists[f]);
        decidingValues = finalistValues[f];
        decidingWork = finalistWork[f];
      }
    }
    choice_.uniformScore = scoreOf(uniformValues_, uniformWork_, reference);
    // A close call is measured again on more runs before the guide's
    // dearer runs are paid for good.
    std::uint64_t next = kDecidingStreams + static_cast<std::uint64_t>(sizes_.deciding);
    for (int batch = 0; batch < pilot_.closeCallBatches; ++batch) {
      if (verdictOn(choice_.guidedScore, choice_.uniformScore, pilot_) != Verdict::measureAgain) break;
      const double work = runAll(&choice_.plan, sizes_.deciding, values, nullptr, next, sizes_.decidingBudget);
      next += static_cast<std::uint64_t>(sizes_.deciding);
      const double before = static_cast<double>(decidingValues.size());
      const double added = static_cast<double>(values.size());
      decidingWork = (decidingWork * before + work * added) / (before + added);
      decidingValues.insert(decidingValues.end(), values.begin(), values.end());
      const WideFloat guidedMean = mean(decidingValues);
      reference = guidedMean > uniformMean ? guidedMean : uniformMean;
      choice_.guidedScore = scoreOf(decidingValues, decidingWork, reference);
      choice_.uniformScore = scoreOf(uniformValues_, uniformWork_, reference);
    }
    choice_.useUniform = keepsUniform(choice_.guidedScore, choice_.uniformScore, pilot_);
  }

  const GuidancePoint point_;
  const PilotSettings& pilot_;
  const PilotRun& run_;
  const Clock::time_point start_;
  const std::int32_t edges_;
  GuidedPlan withTau_;
  bool tauAvailable_ = false;
  PilotSizes sizes_;
  std::vector<ExpansionRecord> firstStates_;  // the first fitting round's
  double budgetRatio_ = 1.0;  // the decision's budget over the search's
  std::vector<WideFloat> uniformValues_;
  double uniformWork_ = 0.0;
  Theta theta_{};  // the last fit
  std::vector<Theta> candidates_;
  Theta best_{};       // the search's best
  Theta firstBest_{};  // the best of the first candidates
  GuidanceChoice choice_;
};

}  // namespace

GuidanceChoice chooseGuidance(const GraphState& input, GuidancePoint point, const PilotSettings& pilot,
                              const PilotRun& run) {
  GuidanceModel model;
  if (exactModel(point, model)) {
    GuidanceChoice choice;
    choice.plan = makeGuidedPlan(input, model, pilot.maxTableBytes);
    if (choice.plan.model.tauPower == model.tauPower) return choice;
    // Without room for the resistances, tau's look-ahead is not the exact
    // one any more: the pilot fits what is left, or hands back to uniform.
  }
  return Pilot(input, point, pilot, run).choose();
}

}  // namespace brelox
