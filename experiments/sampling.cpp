#include "experiments/sampling.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <ostream>

#include "estimator/frontier_resistance.hpp"
#include "experiments/process_group.hpp"

namespace brelox {

namespace {

// The pilot's budget: enough states per depth for the fit to see the
// graph's variety, small enough to stay a small part of the work.
constexpr int kPilotBudget = 20;

// The experiment number whose run streams the pilot draws from.
constexpr std::uint64_t kPilotExperiment = 0;

// The pilot's choice as it travels from the first process to the others.
// Its plan is the model and the tables built from the graph, so the model
// travels and the others build the same tables.
PackedNumbers packChoice(const GuidanceChoice& c) {
  PackedNumbers n;
  n.add(std::int64_t{c.useUniform});
  n.add(std::int64_t{c.rounds});
  n.add(std::int64_t{c.candidatesScored});
  const GuidanceModel& m = c.plan.model;
  for (const double v : {m.logX, m.logY, m.tauPower, m.logAlpha, m.logBeta, c.pilotSeconds, c.defect,
                         c.guidedScore, c.uniformScore})
    n.add(v);
  return n;
}

GuidanceChoice unpackChoice(const PackedNumbers& numbers, const GraphState& input) {
  PackedReader in(numbers);
  GuidanceChoice c;
  c.useUniform = in.integer() != 0;
  c.rounds = static_cast<int>(in.integer());
  c.candidatesScored = static_cast<int>(in.integer());
  GuidanceModel m;
  for (double* v : {&m.logX, &m.logY, &m.tauPower, &m.logAlpha, &m.logBeta, &c.pilotSeconds, &c.defect,
                    &c.guidedScore, &c.uniformScore})
    *v = in.real();
  if (c.useUniform) {
    c.plan.model = m;  // only printed; the runs select uniformly
    return c;
  }
  c.plan = makeGuidedPlan(input, m);
  // The first process had room for the tables; a process without it would
  // make other runs than the single-process program.
  if (c.plan.model.tauPower != m.tauPower) throw std::bad_alloc();
  return c;
}

}  // namespace

GuidanceChoice chooseGuidanceFor(const GraphState& input, const GraphState& uniformInput,
                                 const ExperimentSettings& settings, bool truncated) {
  const GuidancePoint point = guidancePoint(settings.x, settings.y, truncated, settings.hasPoint);
  PilotSettings pilot;
  pilot.budget = std::max(1, std::min(settings.B, kPilotBudget));
  pilot.allCores = settings.mcore != 0;
  pilot.runsToCome = static_cast<double>(std::max(0, settings.N)) * std::max(0, settings.expnum);
  pilot.fullBudget = settings.B;
  const int x = settings.x;
  const int y = settings.y;
  auto run = [&](const GuidedPlan* plan, int budget, std::uint64_t r, std::vector<ExpansionRecord>* record) {
    RunGenerator random(settings.seed, kPilotExperiment, r);
    PilotResult result;
    if (plan == nullptr) {
      std::int64_t built = 0;
      if (truncated) {
        result.value = estimateTruncated(uniformInput, budget, 0, x, y, random, settings.cancel, &built);
      } else {
        result.value = guideValueAt(
            estimatePolynomial(uniformInput, budget, 0, x, y, settings.hasPoint, random, settings.cancel,
                               &built),
            point);
      }
      result.work = static_cast<double>(built);
      return result;
    }
    GuidedRunInfo info;
    info.expansions = record;
    if (truncated) {
      result.value = estimateGuidedTruncated(input, *plan, budget, 0, x, y, random, &info, settings.cancel);
    } else {
      result.value = guideValueAt(estimateGuidedPolynomial(input, *plan, budget, 0, x, y, settings.hasPoint,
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
  // Shared runs: the first process runs the pilot and the others take its
  // choice, which is the single-process program's for the same seed.
  ProcessGroup* group = exact_ ? nullptr : settings.group;
  if (group && group->rank() != 0) {
    PackedNumbers choice;
    group->broadcast(choice);
    choice_ = unpackChoice(choice, input);
  } else {
    GraphState given = buildGraphState(vertexCount, edges);
    given.ensureClassified();
    choice_ = chooseGuidanceFor(input, given, settings, truncated);
    if (group) {
      PackedNumbers choice = packChoice(choice_);
      group->broadcast(choice);
    }
  }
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

void printGuidance(std::ostream& os, const Sampling& sampling) {
  const GuidanceChoice& c = sampling.choice();
  if (c.useUniform) {
    os << "Guidance: uniform selection (chosen by a " << c.pilotSeconds << " s pilot)" << std::endl;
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
