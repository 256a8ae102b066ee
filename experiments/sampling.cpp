#include "experiments/sampling.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <ostream>

#include "descent/frontier_resistance.hpp"
#include "experiments/budget_memory.hpp"
#include "experiments/process_group.hpp"
#include "experiments/stopping_rule.hpp"

namespace brelox {

namespace {

// The pilot's budget: enough states per depth for the fit to see the
// graph's variety, small enough to stay a small part of the work.
constexpr int kPilotBudget = 20;

// Under a time budget the pilot may take a quarter of the time left: its
// work is sized to a tenth of the runs' at a nominal pace, and this bounds
// it on a machine, or a graph, slower than that pace.
constexpr int kPilotShareOfTime = 4;

// The pilot's choice as it travels from the first process to the others.
// Its plan is the model and the tables built from the graph, so the model
// travels and the others build the same tables.
PackedNumbers packChoice(const GuidanceChoice& c) {
  PackedNumbers n;
  n.add(std::int64_t{c.useUniform});
  n.add(std::int64_t{c.rounds});
  n.add(std::int64_t{c.candidatesScored});
  const GuidanceModel& m = c.plan.model;
  n.add(std::int64_t{m.parallelTerm});
  for (const double v : {m.logX, m.logY, m.tauPower, m.logAlpha, m.logBeta, m.logGamma, m.degreePower, c.pilotSeconds, c.defect,
                         c.guidedScore, c.uniformScore})
    n.add(v);
  return n;
}

GuidanceChoice unpackChoice(const PackedNumbers& numbers, const GraphState& input, std::size_t maxTableBytes) {
  PackedReader in(numbers);
  GuidanceChoice c;
  c.useUniform = in.integer() != 0;
  c.rounds = static_cast<int>(in.integer());
  c.candidatesScored = static_cast<int>(in.integer());
  GuidanceModel m;
  m.parallelTerm = in.integer() != 0;
  for (double* v : {&m.logX, &m.logY, &m.tauPower, &m.logAlpha, &m.logBeta, &m.logGamma, &m.degreePower, &c.pilotSeconds,
                    &c.defect, &c.guidedScore, &c.uniformScore})
    *v = in.real();
  if (c.useUniform) {
    c.plan.model = m;  // only printed; the runs select uniformly
    return c;
  }
  c.plan = makeGuidedPlan(input, m, maxTableBytes);
  // The first process had room for the tables; a process without it would
  // make other runs than the single-process program.
  if (c.plan.model.tauPower != m.tauPower) throw std::bad_alloc();
  return c;
}

// The runs each experiment will make, as the pilot is sized for them: runs
// in rounds count as ten first rounds, or N where it is smaller, since a
// stopping rule is asked for where thousands of runs are expected
// (docs/design/stopping-rule.md).
std::int64_t runsToComeOf(const Request& request) {
  const StoppingRule rule = stoppingRuleOf(request);
  if (!rule.inRounds()) return rule.firstRound();
  return std::min<std::int64_t>(10 * StoppingRule::kFirstRound, std::max(0, request.N));
}

// The point that guides the selection of a request's runs.
GuidancePoint guidingPointOf(const PointMeaning& point) { return {point.guideX, point.guideY}; }

}  // namespace

GuidanceChoice chooseGuidanceFor(const GraphState& input, const GraphState& uniformInput, const Request& request,
                                 std::size_t maxTableBytes) {
  PilotSettings pilot;
  pilot.maxTableBytes = maxTableBytes;
  pilot.budget = std::max(1, std::min(request.B, kPilotBudget));
  pilot.allCores = request.mcore != 0;
  pilot.runsToCome = static_cast<double>(runsToComeOf(request)) * std::max(0, request.expnum);
  if (request.seconds) pilot.secondsToCome = *request.seconds;
  if (request.deadline) {
    const auto now = std::chrono::steady_clock::now();
    pilot.deadline = now + std::max(*request.deadline - now, std::chrono::steady_clock::duration::zero()) / kPilotShareOfTime;
  }
  pilot.fullBudget = request.B;
  const GuidancePoint point = guidingPointOf(pointMeaningOf(request));
  const PilotRuns runs{input, uniformInput, request.mode == Mode::truncated, request.x, request.y, request.hasPoint,
                       request.seed, request.cancel};
  return chooseGuidance(input, point, pilot, runs.asPilotRun(point));
}

RunMaker::RunMaker(const EdgeList& edges, std::int32_t vertexCount, const Request& request,
                   std::size_t maxTableBytes)
    : request_(request), method_(request.method), edges_(&edges) {
  if (method_ == Method::frontier) {
    if (request.expnum <= 0 || request.N <= 0) return;
    frontier_.emplace(edges, vertexCount, request);
    // Refused before the pilot makes a run at this budget.
    refuseFrontierBudgetThatCannotFit(request, *frontier_, memoryAvailable());
    // In a group the first process's pilot chooses for all (under a time
    // budget two pilots could choose differently).
    ProcessGroup* group = request.group;
    PackedNumbers figures;
    if (!group || group->rank() == 0) {
      frontier_->choosePilot(request);
      for (const double figure : frontier_->pilotFigures()) figures.add(figure);
    }
    if (group) {
      group->broadcast(figures);
      PackedReader in(figures);
      std::vector<double> taken(frontier_->pilotFigures().size());
      for (double& figure : taken) figure = in.real();
      frontier_->takePilotFigures(taken);
    }
    return;
  }
  if (method_ != Method::guided) return;
  guided_ = true;
  // Nothing to estimate: no pilot to pay for.
  if (request.expnum <= 0 || request.N <= 0) {
    guided_ = false;
    unguided_ = true;
    return;
  }
  ordered_ = frontierOrder(edges);
  const PointMeaning meaning = pointMeaningOf(request);
  point_ = guidingPointOf(meaning);
  GuidanceModel model;
  exact_ = exactModel(point_, model);
  exactAtThePoint_ = exact_ && meaning.guidesTheAskedPoint;
  GraphState input = buildGraphState(vertexCount, ordered_);
  input.ensureClassified();
  if (exact_) {
    // Nothing to choose: every process builds the same plan.
    choice_.plan = makeGuidedPlan(input, model, maxTableBytes);
    if (choice_.plan.model.tauPower == model.tauPower) return;
    // The exact look-ahead needs tau, and its tables have no room: what
    // the runs then use is neither exact nor fixed, and the pilot chooses.
    exact_ = exactAtThePoint_ = false;
  }
  // Shared runs: the first process runs the pilot and the others take its
  // choice, which is the single-process program's for the same seed.
  ProcessGroup* group = request.group;
  if (group && group->rank() != 0) {
    PackedNumbers choice;
    group->broadcast(choice);
    choice_ = unpackChoice(choice, input, maxTableBytes);
  } else {
    GraphState given = buildGraphState(vertexCount, edges);
    given.ensureClassified();
    choice_ = chooseGuidanceFor(input, given, request, maxTableBytes);
    if (group) {
      PackedNumbers choice = packChoice(choice_);
      group->broadcast(choice);
    }
  }
  guided_ = !choice_.useUniform;
}

std::optional<GuidanceUsed> RunMaker::guidanceUsed() const {
  if (method_ != Method::guided) return std::nullopt;
  GuidanceUsed used;
  if (unguided_) {
    used.selection = GuidanceUsed::Selection::none;
    return used;
  }
  used.selection = choice_.useUniform   ? GuidanceUsed::Selection::uniform
                   : exactAtThePoint_ ? GuidanceUsed::Selection::exact
                   : exact_           ? GuidanceUsed::Selection::fixed
                                      : GuidanceUsed::Selection::fitted;
  const GuidanceModel& m = choice_.plan.model;
  used.a = m.tauPower;
  used.alpha = std::exp(m.logAlpha);
  used.beta = std::exp(m.logBeta);
  used.parallelTerm = m.parallelTerm;
  used.gamma = std::exp(m.logGamma);
  used.delta = m.degreePower;
  used.pilotSeconds = choice_.pilotSeconds;
  return used;
}

RunRequest RunMaker::runRequest(int mcore) const {
  const Request& r = request_;
  RunRequest run;
  run.B = r.B;
  run.mcore = mcore;
  run.x = r.x;
  run.y = r.y;
  run.truncated = r.mode == Mode::truncated;
  run.pointWanted = r.hasPoint;
  run.cancel = r.cancel;
  return run;
}

WideFloat RunMaker::truncatedRun(const GraphState& state, int mcore, RunGenerator& random) const {
  if (frontier_) return frontier_->run(random, request_.B, false, steps_);
  return brelox::truncatedRun(state, guided_ ? &choice_.plan : nullptr, runRequest(mcore), random);
}

WideFloat RunMaker::truncatedRunMass(const GraphState& state, int mcore, RunGenerator& random) const {
  if (frontier_) return frontier_->run(random, request_.B, true);
  RunRequest run = runRequest(mcore);
  run.x = std::fabs(run.x);
  run.y = std::fabs(run.y);
  return brelox::truncatedRun(state, guided_ ? &choice_.plan : nullptr, run, random);
}

void RunMaker::probeRun(const GraphState& state, int budget, RunGenerator& random) const {
  if (frontier_) {
    frontier_->run(random, budget, false);
    return;
  }
  RunRequest run = runRequest(0);
  run.B = budget;
  if (request_.mode == Mode::truncated) {
    brelox::truncatedRun(state, guided_ ? &choice_.plan : nullptr, run, random);
  } else {
    brelox::polynomialRun(state, guided_ ? &choice_.plan : nullptr, run, random);
  }
}

PolynomialRun RunMaker::polynomialRun(const GraphState& state, int mcore, RunGenerator& random) const {
  if (frontier_) return {{}, frontier_->run(random, request_.B, false, steps_)};
  return brelox::polynomialRun(state, guided_ ? &choice_.plan : nullptr, runRequest(mcore), random);
}

void printGuidance(std::ostream& os, const GuidanceUsed& g) {
  switch (g.selection) {
    case GuidanceUsed::Selection::none:
      os << "Guidance: none (no runs to make)" << std::endl;
      return;
    case GuidanceUsed::Selection::uniform:
      os << "Guidance: uniform selection (chosen by a " << g.pilotSeconds << " s pilot)" << std::endl;
      return;
    default:
      break;
  }
  os << "Guidance:";
  for (const NamedFigure& figure : guideFigures(g)) os << ' ' << figure.name << '=' << figure.value;
  if (g.selection == GuidanceUsed::Selection::exact) {
    os << " (exact at this point)" << std::endl;
  } else if (g.selection == GuidanceUsed::Selection::fixed) {
    os << " (exact only at the point it is guided by, not at this point)" << std::endl;
  } else {
    os << " (fitted by a " << g.pilotSeconds << " s pilot)" << std::endl;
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
