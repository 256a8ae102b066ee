#include "experiments/experiments.hpp"

#include <algorithm>
#include <charconv>
#include <iomanip>
#include <sstream>
#include <cstdlib>
#include <string>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>

#include "descent/cancellation.hpp"
#include "descent/descent_rules.hpp"
#include "descent/level.hpp"
#include "pilot/pilot_runs.hpp"
#include "numeric/random.hpp"
#include "descent/uniform_descent.hpp"
#include "experiments/budget_memory.hpp"
#include "experiments/call_context.hpp"
#include "experiments/cell_statistics.hpp"
#include "experiments/exact_method.hpp"
#include "experiments/group_runs.hpp"
#include "experiments/process_group.hpp"
#include "experiments/progress.hpp"
#include "experiments/sampling.hpp"
#include "experiments/stopping_rule.hpp"
#include "experiments/run_loop.hpp"
#include "experiments/run_sink.hpp"
#include "experiments/signed_runs.hpp"
#include "graph/graph_state.hpp"
#include "graph/rank_nullity.hpp"
#include "numeric/effective_sample_size.hpp"
#include "numeric/running_stats.hpp"
#include "numeric/parallel_for.hpp"

namespace brelox {

namespace {

using namespace runner;

// Whether the value the stopping rule watches is 0 whatever the runs: the
// point value (the polynomial mode without a point watches T(1, 1) >= 1)
// where every term of the polynomial carries a factor x (a bridge) or y (a
// loop) that is 0 there, or at (0, 0), where no term is constant.
bool zeroByTheory(const Request& request, const Graph& graph) {
  if (!request.hasPoint || graph.edges.empty()) return false;
  if (request.x != 0.0 && request.y != 0.0) return false;
  return tutteVanishesAt(buildGraphState(graph.vertexCount, graph.edges), request.x, request.y);
}

// Under a time budget, one run's seconds on one core, before any run: runs
// of the call's kind (on streams no experiment uses, one per core) at
// budgets 2, 4, 8, ... are timed until a run at B itself is, or the next
// probe would take the probes past `allowance` seconds. The last one is
// then extrapolated to B by how much the last doubling of the budget cost
// (k times longer: (B / b)^log2 k longer), and never by less than B / b: a
// run's time grows faster than its budget where the states carry
// coefficient tables (on the 50 x 50 grid a run at B = 100 took 120 times
// one at B = 2). Where the tree is narrower than B that is too high, and
// the first pieces correct it.
//
// Probes of milliseconds on a busy machine can take several times their
// time, and the last doubling's growth with them: each budget's probe is
// the least of a few where the allowance has room, and a call is refused
// only on the least the runs take, the least of the probes times B / b (a
// probe too slow makes the first piece smaller, which costs little).
constexpr double kProbeShare = 0.1;  // of the time left
constexpr int kProbeRepeats = 3;
constexpr std::uint64_t kProbeStreams = std::uint64_t{1} << 40;

struct RunEstimate {
  double seconds = 0.0;  // what a run likely takes
  double least = 0.0;    // what it takes at least
};

RunEstimate probeRunSeconds(const Request& request, const RunMaker& sampling, std::int32_t vertexCount,
                            double allowance) {
  const GraphState state = buildGraphState(vertexCount, sampling.edges());
  double spent = 0.0;
  double previous = 0.0;  // the last probe's seconds
  double least = std::numeric_limits<double>::infinity();
  std::uint64_t r = kProbeStreams;
  // As many side by side as the runs will be: they share the memory's
  // bandwidth, and on a busy machine the cores.
  const int side = request.mcore == 0 ? 1 : availableCores();
  // The first runs of a call pay for the parallel library's threads and
  // the memory's first touch, several times a short run's own time: an
  // untimed probe pays for them.
  onAllCores(static_cast<std::size_t>(side), [&](std::size_t k) {
    RunGenerator random(request.seed, kPilotExperiment, r + k);
    sampling.probeRun(state, std::min(2, request.B), random);
  });
  r += static_cast<std::uint64_t>(side);
  // A run at budget 1 follows one path, which tells little of a run that
  // selects among states: the first probe keeps two.
  for (int b = std::min(2, request.B);;) {
    // A busy machine only ever adds to a probe's time: the least of a few.
    double took = std::numeric_limits<double>::infinity();
    for (int again = 0; again < kProbeRepeats && (again == 0 || spent + took <= allowance); ++again) {
      const auto start = Clock::now();
      onAllCores(static_cast<std::size_t>(side), [&](std::size_t k) {
        RunGenerator random(request.seed, kPilotExperiment, r + k);
        sampling.probeRun(state, b, random);
      });
      r += static_cast<std::uint64_t>(side);
      const double once = std::chrono::duration<double>(Clock::now() - start).count();
      spent += once;
      took = std::min(took, once);
    }
    const double ratio = static_cast<double>(request.B) / b;
    least = std::min(least, took * ratio);
    const double growth = previous > 0.0 ? std::clamp(std::log2(took / previous), 1.0, 2.0) : 1.0;
    const double estimate = took * std::pow(ratio, growth);
    const double likely = std::max(estimate, least);
    if (b >= request.B) return {likely, least};
    // The next probe would pass the allowance: extrapolate from this one.
    const int next = b > request.B / 2 ? request.B : 2 * b;
    const double nextTook = took * std::pow(static_cast<double>(next) / b, growth);
    if (spent + nextTook > allowance) return {likely, least};
    previous = took;
    b = next;
  }
}

// The probe's estimate on the first process, shared with the others.
RunEstimate sharedRunSeconds(const Request& request, const RunMaker& sampling, std::int32_t vertexCount,
                             double allowance) {
  PackedNumbers numbers;
  if (!request.group || request.group->rank() == 0) {
    const RunEstimate estimate = probeRunSeconds(request, sampling, vertexCount, allowance);
    numbers.add(estimate.seconds);
    numbers.add(estimate.least);
  }
  if (request.group) request.group->broadcast(numbers);
  PackedReader in(numbers);
  RunEstimate estimate;
  estimate.seconds = in.real();
  estimate.least = in.real();
  return estimate;
}

std::string secondsText(double seconds) {
  std::ostringstream text;
  text << std::setprecision(3) << seconds;
  return text.str();
}

// A time budget must hold one run of each experiment: the experiments share
// the time left equally, and the first gets its share now.
void refuseBudgetWithoutARun(const Request& request, double runSeconds, double left) {
  const double share = left / std::max(1, request.expnum);
  if (runSeconds <= share) return;
  std::string refusal = "--seconds " + secondsText(*request.seconds) + " cannot fit one run: a run takes about " +
                        secondsText(runSeconds) + " s and " + secondsText(std::max(share, 0.0)) + " s are left";
  if (request.expnum > 1) refusal += " for each of " + std::to_string(request.expnum) + " experiments";
  throw RequestRefused(refusal);
}

// After an interrupt, the experiments made are the summary's: its averages
// were taken over every experiment asked.
template <typename Value>
void rescale(SparseTable<Value>& table, double factor) {
  for (auto& cell : table.cells) cell.second = cell.second * Value(factor);
}

// The sweep of --method auto, on the first process of a group, or nothing
// when it is given up: the reason in exact then says why.
std::optional<Result> sweepUnlessAbandoned(const Request& asked, const Graph& graph, ExactUsed& exact,
                                           ReportView* view) {
  // A sweep that turns out too large or too slow after all is given up for
  // the guided method, within the same call. With a group the first
  // process sweeps and tells the others how it went.
  std::optional<Result> swept;
  std::string abandoned;
  const bool sweeps = !asked.group || asked.group->rank() == 0;
  const auto start = Clock::now();
  if (sweeps) {
    try {
      swept = estimateExactly(asked, graph, exact, view);
    } catch (const SweepAbandoned& e) {
      abandoned = e.what();
    }
  }
  if (asked.group) {
    PackedNumbers outcome;
    outcome.add(std::int64_t{abandoned.empty() ? 1 : 0});
    asked.group->broadcast(outcome);
    if (PackedReader(outcome).integer() != 0 && !sweeps) return estimateExactly(asked, graph, exact, view);
    if (!sweeps) abandoned = "on the first process";
  }
  if (abandoned.empty()) return swept;
  const std::string advice = "; use --method guided";
  if (abandoned.size() > advice.size() && abandoned.compare(abandoned.size() - advice.size(), advice.size(), advice) == 0)
    abandoned.resize(abandoned.size() - advice.size());
  std::ostringstream reason;
  reason.precision(2);
  if (exact.subsetVertices > 0) {
    reason << "guided: the sums over the vertex subsets of " << exact.subsetVertices << " vertices, planned at about "
           << exact.seconds << " s, were abandoned after " << secondsSince(start) << " s (" << abandoned << ")";
  } else {
    reason << "guided: the sweep of frontier width " << exact.width << ", planned at about " << exact.states
           << " states and " << exact.seconds << " s, was abandoned after " << secondsSince(start) << " s ("
           << abandoned << ")";
  }
  exact.ran = false;
  exact.pointOnly = false;
  exact.reason = reason.str();
  return std::nullopt;
}

// The runs auto makes where no sweep fits: frontier states on a large
// graph at a point where every term of the rank expansion counts
// positively (x, y >= 1: no weight of theirs is negative, so nothing
// cancels); the guided descent on smaller graphs, whose look-ahead sees the
// whole graph (on K14 at (2, 1) its RE was a twentieth of the frontier
// runs' in the same time), at any other point, in the truncated mode, and
// for the whole table, and where the guided look-ahead is exact. From a
// few thousand edges a descent's run takes seconds and grows as E^2, the
// frontier runs' as E.
constexpr std::size_t kFrontierEdges = 2000;

Method runsMethodAfterTheSweep(const Request& request, const Graph& graph) {
  const bool point = request.mode == Mode::polynomial && request.hasPoint;
  const bool large = graph.edges.size() >= kFrontierEdges;
  // Where the guided look-ahead is exact at the point asked ((1, 1), the
  // hyperbola (x - 1)(y - 1) = 1) every guided run is the value itself.
  const PointMeaning meaning = pointMeaningOf(request);
  GuidanceModel model;
  const bool guideExact = meaning.guidesTheAskedPoint && exactModel({meaning.guideX, meaning.guideY}, model);
  return large && point && !guideExact && request.x >= 1.0 && request.y >= 1.0 ? Method::frontier : Method::guided;
}

// The reason line names the method the runs are made by.
std::string frontierReason(const std::string& reason) {
  const std::string guided = "guided";
  if (reason.compare(0, guided.size(), guided) != 0) return reason;
  return "frontier" + reason.substr(guided.size()) + "; on a graph of " + std::to_string(kFrontierEdges) +
         " edges or more, at a point with x, y >= 1";
}

// The runs of a request by the method they are made by (uniform or
// guided: request.method), reported as asked; exact, for auto, is its
// choice, which the report shows.
Result estimateByRuns(const Request& askedIn, Request request, const Graph& graph,
                      const std::optional<ExactUsed>& exact, ReportView* view, std::ostream* progress,
                      std::ostream* warnings) {
  // The frontier method's runs have no coefficient table to show.
  Request asked = askedIn;
  if (request.method == Method::frontier && request.mode == Mode::polynomial) asked.verb = request.verb = 0;
  request.zeroByTheory = zeroByTheory(asked, graph);
  const bool frontier = request.method == Method::frontier;
  // Refused before anything is reported, like the settings; the frontier
  // method's states are known once its plan has reduced the graph.
  if (!frontier)
    refuseBudgetThatCannotFit(request, graph, blockOf(request, 0, firstRoundOf(request)).count, memoryAvailable());
  if (view && exact) view->exactMethod(asked, *exact);
  // The frontier method's memory is checked once its plan has reduced the
  // graph, before its pilot.
  RunMaker sampling(graph.edges, graph.vertexCount, request);
  // The line follows a long run's steps on large graphs.
  std::atomic<std::int64_t> steps{0};
  if (progress && sampling.frontier()) sampling.followSteps(&steps);
  if (view && sampling.frontier()) view->frontierMethod(asked, sampling.frontier()->used());
  CallContext call{request, sampling, view, std::nullopt, warnings};
  if (warnings && sampling.pilotOutOfTime())
    *warnings << "WARNING: the pilot took its share of the time budget before it chose: the runs select uniformly"
              << std::endl;
  if (request.deadline && request.N > 0 && request.expnum > 0) {
    const double left = std::chrono::duration<double>(*request.deadline - Clock::now()).count();
    const RunEstimate run = sharedRunSeconds(request, sampling, graph.vertexCount, kProbeShare * left);
    refuseBudgetWithoutARun(request, run.least, std::chrono::duration<double>(*request.deadline - Clock::now()).count());
    call.runSeconds = run.seconds;
  }
  if (progress) {
    call.line.emplace(*progress, request.expnum,
                      stoppingRuleOf(request).inRounds() ? -1 : blockOf(request, 0, request.N).count);
    if (sampling.frontier()) call.line->followSteps(&steps, sampling.frontier()->largestSteps());
  }
  // The sink lays out its columns for the method the runs are made by.
  if (request.runs) request.runs->begin(request);
  if (request.group && request.runs) call.groupRuns.emplace(*request.group, *request.runs);
  Result result;
  result.mode = request.mode;
  result.seed = request.seed;
  result.edgeCount = static_cast<std::int32_t>(graph.edges.size());
  result.vertexCount = graph.vertexCount;
  result.guidance = sampling.guidanceUsed();
  result.exact = exact;
  if (sampling.frontier()) result.frontier = sampling.frontier()->used();
  if (view) view->started(asked, result.guidance);
  if (request.mode == Mode::truncated) {
    runTruncated(call, graph, result.truncated);
  } else {
    runPolynomial(call, graph, result.polynomial);
  }
  call.line.reset();
  result.runs = std::move(call.experimentRuns);
  result.inRounds = stoppingRuleOf(request).inRounds();
  if (call.interrupted && call.experimentsMade < request.expnum) {
    // The summary of the experiments made.
    const double factor = static_cast<double>(request.expnum) / std::max(1, call.experimentsMade);
    result.truncated.averageTime *= factor;
    result.polynomial.averageTime *= factor;
    rescale(result.polynomial.averageCoefficients, factor);
    rescale(result.polynomial.averageErrors, factor);
    Request made = asked;
    made.expnum = call.experimentsMade;
    if (view) view->finished(made, result);
    return result;
  }
  if (view) view->finished(asked, result);
  return result;
}

}  // namespace

namespace {

// Shows a view the result with its quantity's figures, which every runner's
// end then carries without knowing of quantities.
class WithQuantity final : public ReportView {
 public:
  WithQuantity(ReportView* inner, Quantity quantity, GraphCounts counts)
      : inner_(inner), quantity_(quantity), counts_(counts) {}
  void started(const Request& r, const std::optional<GuidanceUsed>& g) override {
    if (inner_) inner_->started(r, g);
  }
  void exactMethod(const Request& r, const ExactUsed& e) override {
    if (inner_) inner_->exactMethod(r, e);
  }
  void frontierMethod(const Request& r, const FrontierUsed& f) override {
    if (inner_) inner_->frontierMethod(r, f);
  }
  void truncatedExperiment(const Request& r, int experiment, WideFloat estimate, double error, float seconds,
                           std::optional<double> ess) override {
    if (inner_) inner_->truncatedExperiment(r, experiment, estimate, error, seconds, ess);
  }
  void polynomialExperiment(const Request& r, const PolynomialExperimentReport& report) override {
    if (inner_) inner_->polynomialExperiment(r, report);
  }
  void experimentRuns(const Request& r, int experiment, const ExperimentOutcome& runs) override {
    if (inner_) inner_->experimentRuns(r, experiment, runs);
  }
  void finished(const Request& r, const Result& result) override {
    if (!inner_) return;
    Result shown = result;
    shown.quantity = quantityFiguresOf(quantity_, counts_, result);
    inner_->finished(r, shown);
  }

 private:
  ReportView* inner_;
  Quantity quantity_;
  GraphCounts counts_;
};

Result estimateByMethod(const Request& asked, const Graph& graph, ReportView* view, std::ostream* progress,
                        std::ostream* warnings);

}  // namespace

GraphCounts countsOf(const Graph& graph) {
  return {graph.vertexCount, static_cast<std::int64_t>(graph.edges.size()),
          componentCount(graph.edges, graph.vertexCount)};
}

Result estimate(const Request& asked, const Graph& graph, ReportView* view, std::ostream* progress,
                std::ostream* warnings) {
  if (!asked.quantity) return estimateByMethod(asked, graph, view, progress, warnings);
  const GraphCounts counts = countsOf(graph);
  if (const auto refusal = quantityRefusal(*asked.quantity, counts)) throw RequestRefused(*refusal);
  WithQuantity shown(view, *asked.quantity, counts);
  Result result = estimateByMethod(asked, graph, view ? &shown : nullptr, progress, warnings);
  result.quantity = quantityFiguresOf(*asked.quantity, counts, result);
  return result;
}

namespace {

// The one place the method is dispatched; nothing after it asks which
// method was asked, only which one the runs are made by.
Result estimateByMethod(const Request& asked, const Graph& graph, ReportView* view, std::ostream* progress,
                        std::ostream* warnings) {
  switch (asked.method) {
    case Method::exact:
      return estimateExactly(asked, graph, chooseExact(asked, graph), view);
    case Method::automatic: {
      ExactUsed exact = chooseExact(asked, graph);
      if (exact.ran)
        if (std::optional<Result> swept = sweepUnlessAbandoned(asked, graph, exact, view)) return std::move(*swept);
      // Where the sweep would not fit, or was given up: runs.
      Request runs = asked;
      runs.method = runsMethodAfterTheSweep(asked, graph);
      if (runs.method == Method::frontier) exact.reason = frontierReason(exact.reason);
      return estimateByRuns(asked, runs, graph, exact, view, progress, warnings);
    }
    case Method::uniform:
    case Method::guided:
    case Method::frontier:
      break;
  }
  return estimateByRuns(asked, asked, graph, std::nullopt, view, progress, warnings);
}

}  // namespace

}  // namespace brelox
