#include "experiments/sampling.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "estimator/frontier_resistance.hpp"

namespace brelox {

namespace {

// The pilot's budget: enough states per depth for the fit to see the
// graph's variety, small enough to stay a small part of the work.
constexpr int kPilotBudget = 20;

// The experiment number whose run streams the pilot draws from.
constexpr std::uint64_t kPilotExperiment = 0;

}  // namespace

GuidanceChoice chooseGuidanceFor(const GraphState& input, const ExperimentSettings& settings, bool truncated) {
  const GuidancePoint point = guidancePoint(settings.x, settings.y, truncated, settings.hasPoint);
  PilotSettings pilot;
  pilot.budget = std::max(1, std::min(settings.B, kPilotBudget));
  pilot.allCores = settings.mcore != 0;
  pilot.runsToCome = static_cast<double>(std::max(0, settings.N)) * std::max(0, settings.expnum);
  pilot.fullBudget = settings.B;
  const int x = settings.x;
  const int y = settings.y;
  auto run = [&](const GuidedPlan* plan, std::uint64_t r, std::vector<ExpansionRecord>* record) {
    RunGenerator random(settings.seed, kPilotExperiment, r);
    PilotResult result;
    if (plan == nullptr) {
      std::int64_t built = 0;
      if (truncated) {
        result.value = estimateTruncated(input, pilot.budget, 0, x, y, random, settings.cancel, &built);
      } else {
        result.value = guideValueAt(
            estimatePolynomial(input, pilot.budget, 0, x, y, settings.hasPoint, random, settings.cancel, &built),
            point);
      }
      result.work = static_cast<double>(built);
      return result;
    }
    GuidedRunInfo info;
    info.expansions = record;
    if (truncated) {
      result.value = estimateGuidedTruncated(input, *plan, pilot.budget, 0, x, y, random, &info, settings.cancel);
    } else {
      result.value = guideValueAt(estimateGuidedPolynomial(input, *plan, pilot.budget, 0, x, y, settings.hasPoint,
                                                           random, &info, settings.cancel),
                                  point);
    }
    const double perState = 2.0 + (plan->resistances ? kResistanceWork : 0.0);
    result.work = perState * static_cast<double>(info.statesExpanded);
    return result;
  };
  return chooseGuidance(input, point, pilot, run);
}

WideFloat guideValueAt(const PolynomialRun& run, GuidancePoint point) {
  WideFloat value = 0.0;
  if (point.x == 1.0 && point.y == 1.0) {
    for (const Cell& c : run.table.cells) value += c.value;
    return value;
  }
  return run.pointValue ? *run.pointValue : value;
}

Sampling::Sampling(const EdgeList& edges, std::int32_t vertexCount, const ExperimentSettings& settings,
                   bool truncated)
    : method_(settings.method), edges_(&edges) {
  if (method_ != Method::guided) return;
  guided_ = true;
  ordered_ = frontierOrder(edges);
  point_ = guidancePoint(settings.x, settings.y, truncated, settings.hasPoint);
  GuidanceModel model;
  exact_ = exactModel(point_, model);
  GraphState input = buildGraphState(vertexCount, ordered_);
  input.ensureClassified();
  choice_ = chooseGuidanceFor(input, settings, truncated);
  guided_ = !choice_.useUniform;
}

WideFloat Sampling::guideValue(const PolynomialRun& run) const { return guideValueAt(run, point_); }

WideFloat Sampling::truncatedRun(const GraphState& state, int B, int mcore, int x, int y, RunGenerator& random,
                                 const std::atomic<bool>* cancel) const {
  if (guided_) return estimateGuidedTruncated(state, choice_.plan, B, mcore, x, y, random, nullptr, cancel);
  return estimateTruncated(state, B, mcore, x, y, random, cancel);
}

PolynomialRun Sampling::polynomialRun(const GraphState& state, int B, int mcore, int x, int y, bool pointWanted,
                                      RunGenerator& random, const std::atomic<bool>* cancel) const {
  if (guided_)
    return estimateGuidedPolynomial(state, choice_.plan, B, mcore, x, y, pointWanted, random, nullptr, cancel);
  return estimatePolynomial(state, B, mcore, x, y, pointWanted, random, cancel);
}

double effectiveSampleSize(std::int64_t n, double relativeError) {
  if (n <= 0) return 0.0;
  if (std::isnan(relativeError)) return std::nan("");
  const double count = static_cast<double>(n);
  return count / (1.0 + count * relativeError * relativeError);
}

void printGuidance(std::ostream& os, const Sampling& sampling) {
  const GuidanceChoice& c = sampling.choice();
  if (c.useUniform) {
    os << "Guidance: uniform selection (it scored better in a " << c.pilotSeconds << " s pilot)" << std::endl;
    return;
  }
  const GuidanceModel& m = c.plan.model;
  os << "Guidance: a=" << m.tauPower << " alpha=" << std::exp(m.logAlpha) << " beta=" << std::exp(m.logBeta);
  if (sampling.exact()) {
    os << " (exact at this point)" << std::endl;
  } else {
    os << " (fitted by a " << c.pilotSeconds << " s pilot)" << std::endl;
  }
}

void printEffectiveSampleSize(std::ostream& os, double ess, int N) {
  os << "Effective sample size: " << ess << " of N=" << N << std::endl;
  if (ess < N / 10.0) {
    os << "WARNING: the effective sample size is below N/10: a few runs dominate the estimate and its RE is "
          "not to be trusted"
       << std::endl;
  }
}

}  // namespace brelox
