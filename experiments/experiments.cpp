#include "experiments/experiments.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "estimator/random.hpp"
#include "estimator/runs.hpp"
#include "experiments/budget_memory.hpp"
#include "experiments/cell_statistics.hpp"
#include "experiments/exact_method.hpp"
#include "experiments/group_runs.hpp"
#include "experiments/process_group.hpp"
#include "experiments/progress.hpp"
#include "experiments/sampling.hpp"
#include "experiments/run_loop.hpp"
#include "experiments/run_sink.hpp"
#include "graph/graph_state.hpp"
#include "numeric/effective_sample_size.hpp"
#include "numeric/running_stats.hpp"

namespace brelox {

template <typename Value>
Value SparseTable<Value>::at(std::int32_t i, std::int32_t j) const {
  const auto key = std::make_pair(i, j);
  const auto it = std::lower_bound(cells.begin(), cells.end(), key,
                                   [](const auto& cell, const auto& k) { return cell.first < k; });
  if (it != cells.end() && it->first == key) return it->second;
  return Value(0.0);
}

template struct SparseTable<WideFloat>;
template struct SparseTable<double>;

WideFloat TruncatedSummary::averageEstimate() const { return mean(experimentEstimates); }
double TruncatedSummary::averageError() const { return mean(experimentErrors); }
double TruncatedSummary::totalError() const { return relativeError(experimentEstimates); }

WideFloat PolynomialSummary::averagePointEstimate() const { return mean(experimentEstimates); }
double PolynomialSummary::averagePointError() const { return mean(experimentErrors); }

double PolynomialSummary::maxAverageError() const {
  double largest = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [key, value] : averageErrors.cells) {
    if (averageCoefficients.at(key.first, key.second).isZero()) continue;
    if (std::isnan(largest) || value > largest) largest = value;
  }
  return largest;
}

const char* nameOf(GuidanceUsed::Selection selection) {
  switch (selection) {
    case GuidanceUsed::Selection::exact:
      return "exact";
    case GuidanceUsed::Selection::fitted:
      return "fitted";
    case GuidanceUsed::Selection::uniform:
      return "uniform";
    case GuidanceUsed::Selection::fixed:
      return "fixed";
    case GuidanceUsed::Selection::none:
      return "none";
  }
  return "";
}

double reportedSeconds(float seconds) {
  if (!std::isfinite(seconds)) return static_cast<double>(seconds);
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, seconds).ptr;
  return std::strtod(std::string(text, end).c_str(), nullptr);
}

WideFloat Result::averageEstimate() const {
  return mode == Mode::truncated ? truncated.averageEstimate() : polynomial.averagePointEstimate();
}

double Result::averageError() const {
  return mode == Mode::truncated ? truncated.averageError() : polynomial.averagePointError();
}

double Result::averageTime() const {
  return mode == Mode::truncated ? truncated.averageTime : polynomial.averageTime;
}

const std::vector<double>& Result::effectiveSampleSizes() const {
  return mode == Mode::truncated ? truncated.experimentEffectiveSampleSizes
                                 : polynomial.experimentEffectiveSampleSizes;
}

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time: it means the same with one core or many.
float secondsSince(Clock::time_point start) {
  return std::chrono::duration<float>(Clock::now() - start).count();
}

// Adds table / divisor into a running sum of tables (both ascending).
template <typename Value>
void accumulate(SparseTable<Value>& total, const SparseTable<Value>& table, double divisor) {
  std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, Value>> merged;
  merged.reserve(total.cells.size() + table.cells.size());
  auto a = total.cells.begin();
  auto b = table.cells.begin();
  while (a != total.cells.end() || b != table.cells.end()) {
    if (b == table.cells.end() || (a != total.cells.end() && a->first < b->first)) {
      merged.push_back(*a++);
    } else if (a == total.cells.end() || b->first < a->first) {
      merged.emplace_back(b->first, Value(0.0) + b->second / Value(divisor));
      ++b;
    } else {
      merged.emplace_back(a->first, a->second + b->second / Value(divisor));
      ++a;
      ++b;
    }
  }
  total.cells.swap(merged);
}

// The runs this process makes of each experiment: all of them, unless the
// runs are shared among processes.
RunBlock blockOf(const Request& r) {
  if (!r.group) return {0, r.N};
  return runBlock(r.N, r.group->rank(), r.group->size());
}

// What every experiment of a call shares: the sampling, the block of runs,
// the view and the progress line.
struct Call {
  const Request& request;
  const Sampling& sampling;
  RunBlock block;
  ReportView* view;
  std::optional<ProgressLine> line;

  // How the runs of an experiment meet the cores, and the mcore each run
  // gets: runs spread over the cores expand their levels on one core each.
  RunSpread spread = RunSpread::levels;
  int runMcore = 0;

  // With a group and a sink: the other processes' runs on their way to the
  // first process's sink.
  std::optional<GroupRuns> groupRuns{};

  // Run k of the block, to the request's sink when there is one.
  void record(int experiment, int k, WideFloat value, std::optional<WideFloat> guideValue) {
    if (!request.runs) return;
    const RunRecord run{experiment, block.first + k, value, guideValue};
    if (groupRuns) {
      groupRuns->add(run);
    } else {
      request.runs->add(run);
    }
  }

  // Collective with a group: every process's runs of the experiment have
  // reached the sink.
  void experimentEnded(int experiment) {
    if (groupRuns) groupRuns->experimentEnded(experiment, request.N);
  }

  // one(experiment, state, start) for each experiment, which returns the
  // experiment's seconds; returns the average seconds per experiment.
  template <typename One>
  double eachExperiment(const Graph& graph, One one) {
    double averageTime = 0.0;
    for (int experiment = 1; experiment <= request.expnum; ++experiment) {
      const auto start = Clock::now();
      const GraphState state = buildGraphState(graph.vertexCount, sampling.edges());
      if (line) line->startExperiment(experiment);
      spread = chooseRunSpread(block.count, request.mcore, request.B, state, availableCores());
      runMcore = spread == RunSpread::runs ? 0 : request.mcore;
      const float seconds = one(experiment, state, start);
      averageTime += static_cast<double>(seconds / static_cast<float>(request.expnum));
    }
    return averageTime;
  }

  // Runs k = 0..count-1 of the block, made by make(random), in order to combine.
  template <typename Make, typename Combine>
  void runs(int experiment, Make make, Combine combine) {
    forEachRunInOrder(
        block.count, spread,
        [&](int k) {
          throwIfCancelled(request.cancel);
          const int r = block.first + k;
          RunGenerator random(request.seed, static_cast<std::uint64_t>(experiment), static_cast<std::uint64_t>(r));
          auto value = make(random);
          if (line) line->runDone();
          return value;
        },
        combine);
  }
};

void runTruncated(Call& call, const Graph& graph, TruncatedSummary& summary) {
  const Request& request = call.request;
  summary.averageTime = call.eachExperiment(graph, [&](int experiment, const GraphState& state,
                                                       Clock::time_point start) {
    RunningStats runs;
    call.runs(
        experiment, [&](RunGenerator& random) { return call.sampling.truncatedRun(state, call.runMcore, random); },
        [&](int k, WideFloat value) {
          runs.add(value);
          // The truncated mode's guide value is the run's value.
          call.record(experiment, k, value, call.sampling.guidedMethod() ? std::optional(value) : std::nullopt);
        });
    if (request.group) combineOnFirst(*request.group, call.block.count, nullptr, {&runs});
    call.experimentEnded(experiment);
    const float seconds = secondsSince(start);
    summary.experimentEstimates.push_back(runs.mean());
    summary.experimentErrors.push_back(runs.relativeError());
    summary.experimentTimes.push_back(seconds);
    std::optional<double> ess;
    if (call.sampling.guidedMethod()) {
      ess = effectiveSampleSize(runs.count(), runs.relativeError());
      summary.experimentEffectiveSampleSizes.push_back(*ess);
    }
    if (call.line) call.line->erase();
    if (call.view) {
      call.view->truncatedExperiment(request, experiment, summary.experimentEstimates.back(),
                                     summary.experimentErrors.back(), seconds, ess);
    }
    return seconds;
  });
}

// A run's T(1, 1): the sum of its coefficients.
WideFloat sumOf(const CoefficientTable& table) {
  WideFloat sum;
  for (const Cell& cell : table.cells) sum += cell.value;
  return sum;
}

void runPolynomial(Call& call, const Graph& graph, PolynomialSummary& summary) {
  const Request& request = call.request;
  summary.edgeCount = static_cast<std::int32_t>(graph.edges.size());
  summary.averageTime = call.eachExperiment(graph, [&](int experiment, const GraphState& state,
                                                       Clock::time_point start) {
    CellStatistics cells;
    RunningStats points;
    RunningStats guideValues;
    call.runs(
        experiment,
        [&](RunGenerator& random) { return call.sampling.polynomialRun(state, call.runMcore, random); },
        [&](int r, PolynomialRun run) {
          cells.addRun(r, run.table);
          if (run.pointValue) points.add(*run.pointValue);
          std::optional<WideFloat> guide;
          if (call.sampling.guidedMethod()) {
            guide = call.sampling.guideValue(run);
            guideValues.add(*guide);
          }
          if (request.runs) call.record(experiment, r, run.pointValue ? *run.pointValue : sumOf(run.table), guide);
        });
    if (request.group) {
      cells.padTo(call.block.count);
      combineOnFirst(*request.group, call.block.count, &cells, {&points, &guideValues});
    }
    call.experimentEnded(experiment);
    PolynomialExperimentReport figures;
    figures.seconds = secondsSince(start);
    figures.experiment = experiment;
    figures.edgeCount = summary.edgeCount;
    cells.reduce(request.N < 0 ? 0 : request.N, figures);
    if (points.count() > 0) {
      figures.hasPoint = true;
      figures.pointEstimate = points.mean();
      figures.pointError = points.relativeError();
      summary.experimentEstimates.push_back(figures.pointEstimate);
      summary.experimentErrors.push_back(figures.pointError);
    }
    if (call.sampling.guidedMethod()) {
      // The spread of the values asked for: the point's, else T(1, 1)'s.
      const RunningStats& asked = request.hasPoint ? points : guideValues;
      figures.effectiveSampleSize = effectiveSampleSize(asked.count(), asked.relativeError());
      summary.experimentEffectiveSampleSizes.push_back(*figures.effectiveSampleSize);
    }
    summary.experimentTimes.push_back(figures.seconds);
    const bool anyError = !figures.errorTable.cells.empty() && figures.maxRE >= figures.minRE;
    summary.experimentMinErrors.push_back(anyError ? figures.minRE : std::numeric_limits<double>::quiet_NaN());
    summary.experimentMaxErrors.push_back(anyError ? figures.maxRE : std::numeric_limits<double>::quiet_NaN());
    accumulate(summary.averageCoefficients, figures.meanTable, request.expnum);
    accumulate(summary.averageErrors, figures.errorTable, request.expnum);
    if (call.line) call.line->erase();
    if (call.view) call.view->polynomialExperiment(request, figures);
    return figures.seconds;
  });
}

}  // namespace

Result estimate(const Request& asked, const Graph& graph, ReportView* view, std::ostream* progress) {
  const std::optional<ExactUsed> exact = chooseExact(asked, graph);
  if (exact && exact->ran) return estimateExactly(asked, graph, *exact, view);
  // auto, where the sweep would not fit: the guided method.
  Request guided = asked;
  if (exact) guided.method = Method::guided;
  const Request& request = guided;
  // Refused before anything is reported, like the settings.
  refuseBudgetThatCannotFit(request, graph, blockOf(request).count, memoryAvailable());
  if (view && exact) view->exactMethod(asked, *exact);
  const Sampling sampling(graph.edges, graph.vertexCount, request);
  Call call{request, sampling, blockOf(request), view, std::nullopt};
  if (progress) call.line.emplace(*progress, request.expnum, call.block.count);
  if (request.group && request.runs) call.groupRuns.emplace(*request.group, *request.runs);
  Result result;
  result.mode = request.mode;
  result.seed = request.seed;
  result.edgeCount = static_cast<std::int32_t>(graph.edges.size());
  result.vertexCount = graph.vertexCount;
  result.guidance = sampling.guidanceUsed();
  result.exact = exact;
  if (view) view->started(asked, result.guidance);
  if (request.mode == Mode::truncated) {
    runTruncated(call, graph, result.truncated);
  } else {
    runPolynomial(call, graph, result.polynomial);
  }
  call.line.reset();
  if (view) view->finished(asked, result);
  return result;
}

Graph readGraph(Request& request) {
  Graph graph;
  if (request.group) {
    graph.edges = readGraphOnFirst(*request.group, request.problem, request.seed, graph.vertexCount);
  } else {
    std::int32_t edgeCount = 0;
    readGraphFile(request.problem, edgeCount, graph.vertexCount, graph.edges);
  }
  return graph;
}

}  // namespace brelox
