#include "experiments/experiments.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <limits>
#include <map>
#include <optional>

#include "estimator/random.hpp"
#include "estimator/runs.hpp"
#include "experiments/cell_statistics.hpp"
#include "experiments/json_report.hpp"
#include "experiments/process_group.hpp"
#include "experiments/progress.hpp"
#include "experiments/reports.hpp"
#include "experiments/sampling.hpp"
#include "experiments/run_loop.hpp"
#include "numeric/running_stats.hpp"
#include "graph/graph_state.hpp"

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

// What the runners print to, and how.
struct Outputs {
  // The progress line counts the runs of this process's block.
  Outputs(const char* mode, const ExperimentSettings& s, std::ostream* report, std::ostream* progress,
          const Sampling& sampling, const RunBlock& block) {
    if (report && s.format == ReportFormat::json) json.emplace(*report, mode, s, &sampling);
    if (report && s.format == ReportFormat::text) text = report;
    if (progress) line.emplace(*progress, s.expnum, block.count);
  }
  void guidance(const Sampling& sampling) {
    if (text) printGuidance(*text, sampling);
  }
  std::ostream* text = nullptr;
  std::optional<JsonReport> json;
  std::optional<ProgressLine> line;
};

// How the runs of an experiment meet the cores, and the mcore each run gets:
// runs spread over the cores expand their levels on one core each.
struct Spread {
  RunSpread spread;
  int runMcore;
};

Spread spreadFor(const ExperimentSettings& s, const RunBlock& block, const GraphState& state) {
  const RunSpread spread = chooseRunSpread(block.count, s.mcore, s.B, state, availableCores());
  return {spread, spread == RunSpread::runs ? 0 : s.mcore};
}

// The runs this process makes of each experiment: all of them, unless the
// runs are shared among processes.
RunBlock blockOf(const ExperimentSettings& s) {
  if (!s.group) return {0, s.N};
  return runBlock(s.N, s.group->rank(), s.group->size());
}

}  // namespace

TruncatedSummary runTruncated(const EdgeList& edges, std::int32_t vertexCount,
                              const ExperimentSettings& settings, std::ostream* report,
                              std::ostream* progress) {
  const Sampling sampling(edges, vertexCount, settings, true);
  const RunBlock block = blockOf(settings);
  Outputs out("truncated", settings, report, progress, sampling, block);
  if (sampling.guidedMethod()) out.guidance(sampling);
  TruncatedSummary summary;
  double averageTime = 0.0;
  for (int experiment = 1; experiment <= settings.expnum; ++experiment) {
    const auto start = Clock::now();
    const GraphState state = buildGraphState(vertexCount, sampling.edges());
    if (out.line) out.line->startExperiment(experiment);
    const Spread spread = spreadFor(settings, block, state);
    RunningStats runs;
    forEachRunInOrder(
        block.count, spread.spread,
        [&](int k) {
          throwIfCancelled(settings.cancel);
          const int r = block.first + k;
          RunGenerator random(settings.seed, static_cast<std::uint64_t>(experiment), static_cast<std::uint64_t>(r));
          const WideFloat value = sampling.truncatedRun(state, settings.B, spread.runMcore, settings.x, settings.y,
                                                        random, settings.cancel);
          if (out.line) out.line->runDone();
          return value;
        },
        [&](int, WideFloat value) { runs.add(value); });
    if (settings.group) combineOnFirst(*settings.group, block.count, nullptr, {&runs});
    const float seconds = secondsSince(start);
    averageTime += static_cast<double>(seconds / static_cast<float>(settings.expnum));
    summary.experimentEstimates.push_back(runs.mean());
    summary.experimentErrors.push_back(runs.relativeError());
    summary.experimentTimes.push_back(seconds);
    std::optional<double> ess;
    if (sampling.guidedMethod()) {
      ess = effectiveSampleSize(runs.count(), runs.relativeError());
      summary.experimentEffectiveSampleSizes.push_back(*ess);
    }
    if (out.line) out.line->erase();
    if (out.text) {
      printTruncatedExperiment(*out.text, experiment, settings.B, settings.N,
                               summary.experimentEstimates.back(), summary.experimentErrors.back(), seconds, ess);
    }
    if (out.json) {
      out.json->truncatedExperiment(experiment, summary.experimentEstimates.back(),
                                    summary.experimentErrors.back(), seconds, ess);
    }
  }
  summary.averageTime = averageTime;
  out.line.reset();
  if (out.text) printTruncatedSummary(*out.text, settings.expnum, summary);
  if (out.json) out.json->truncatedSummary(summary);
  return summary;
}

PolynomialSummary runPolynomial(const EdgeList& edges, std::int32_t vertexCount,
                                const ExperimentSettings& settings, std::ostream* report,
                                std::ostream* progress) {
  const Sampling sampling(edges, vertexCount, settings, false);
  const RunBlock block = blockOf(settings);
  Outputs out("polynomial", settings, report, progress, sampling, block);
  if (sampling.guidedMethod()) out.guidance(sampling);
  PolynomialSummary summary;
  summary.edgeCount = static_cast<std::int32_t>(edges.size());
  double averageTime = 0.0;
  for (int experiment = 1; experiment <= settings.expnum; ++experiment) {
    const auto start = Clock::now();
    const GraphState state = buildGraphState(vertexCount, sampling.edges());
    if (out.line) out.line->startExperiment(experiment);
    const Spread spread = spreadFor(settings, block, state);
    CellStatistics cells;
    RunningStats points;
    RunningStats guideValues;
    forEachRunInOrder(
        block.count, spread.spread,
        [&](int k) {
          throwIfCancelled(settings.cancel);
          const int r = block.first + k;
          RunGenerator random(settings.seed, static_cast<std::uint64_t>(experiment), static_cast<std::uint64_t>(r));
          PolynomialRun run = sampling.polynomialRun(state, settings.B, spread.runMcore, settings.x, settings.y,
                                                     settings.hasPoint, random, settings.cancel);
          if (out.line) out.line->runDone();
          return run;
        },
        [&](int r, PolynomialRun run) {
          cells.addRun(r, run.table);
          if (run.pointValue) points.add(*run.pointValue);
          if (sampling.guidedMethod()) guideValues.add(sampling.guideValue(run));
        });
    if (settings.group) {
      cells.padTo(block.count);
      combineOnFirst(*settings.group, block.count, &cells, {&points, &guideValues});
    }
    PolynomialExperimentReport figures;
    figures.seconds = secondsSince(start);
    averageTime += static_cast<double>(figures.seconds / static_cast<float>(settings.expnum));
    figures.experiment = experiment;
    figures.edgeCount = summary.edgeCount;
    cells.reduce(settings.N < 0 ? 0 : settings.N, figures);
    if (points.count() > 0) {
      figures.hasPoint = true;
      figures.pointEstimate = points.mean();
      figures.pointError = points.relativeError();
      summary.experimentEstimates.push_back(figures.pointEstimate);
      summary.experimentErrors.push_back(figures.pointError);
    }
    if (sampling.guidedMethod()) {
      figures.effectiveSampleSize = effectiveSampleSize(guideValues.count(), guideValues.relativeError());
      summary.experimentEffectiveSampleSizes.push_back(*figures.effectiveSampleSize);
    }
    summary.experimentTimes.push_back(figures.seconds);
    const bool anyError = !figures.errorTable.cells.empty() && figures.maxRE >= figures.minRE;
    summary.experimentMinErrors.push_back(anyError ? figures.minRE : std::numeric_limits<double>::quiet_NaN());
    summary.experimentMaxErrors.push_back(anyError ? figures.maxRE : std::numeric_limits<double>::quiet_NaN());
    accumulate(summary.averageCoefficients, figures.meanTable, settings.expnum);
    accumulate(summary.averageErrors, figures.errorTable, settings.expnum);
    if (out.line) out.line->erase();
    if (out.text) printPolynomialExperiment(*out.text, figures, settings.B, settings.N, settings.verb);
    if (out.json) out.json->polynomialExperiment(figures, settings.verb);
  }
  summary.averageTime = averageTime;
  out.line.reset();
  if (out.text) printPolynomialSummary(*out.text, settings.verb, settings.expnum, summary);
  if (out.json) out.json->polynomialSummary(summary, settings.verb);
  return summary;
}

ExperimentSettings experimentSettings(int expnum, int B, int N, int verb, int mcore, int x, int y) {
  ExperimentSettings s;
  s.expnum = expnum;
  s.B = B;
  s.N = N;
  s.verb = verb;
  s.mcore = mcore;
  s.x = x;
  s.y = y;
  s.hasPoint = x != -1 && y != -1;
  return s;
}

std::uint64_t clockSeed() { return static_cast<std::uint64_t>(std::time(nullptr)); }

namespace {

EdgeList readEdges(const std::string& problem, std::int32_t& vertexCount) {
  std::int32_t edgeCount = 0;
  EdgeList edges;
  readGraphFile(problem, edgeCount, vertexCount, edges);
  return edges;
}

// What a file runner needs before its runs: the graph, and with a process
// group the first process's graph and seed.
struct Input {
  EdgeList edges;
  std::int32_t vertexCount = 0;
  std::ostream* report = nullptr;
  std::ostream* progress = nullptr;
};

Input readInput(const std::string& problem, ExperimentSettings& settings) {
  Input input;
  if (settings.group) {
    input.edges = readGraphOnFirst(*settings.group, problem, settings.seed, input.vertexCount);
  } else {
    input.edges = readEdges(problem, input.vertexCount);
  }
  if (!settings.group || settings.group->rank() == 0) {
    input.report = &std::cout;
    if (settings.progress) input.progress = &std::cerr;
  }
  return input;
}

}  // namespace

void runTruncatedExperiments(std::string problem, ExperimentSettings settings) {
  const Input input = readInput(problem, settings);
  settings.problem = std::move(problem);
  runTruncated(input.edges, input.vertexCount, settings, input.report, input.progress);
}

void runPolynomialExperiments(std::string problem, ExperimentSettings settings) {
  const Input input = readInput(problem, settings);
  settings.problem = std::move(problem);
  runPolynomial(input.edges, input.vertexCount, settings, input.report, input.progress);
}

void runTruncatedExperiments(std::string problem, int expnum, int B, int N, int mcore, int x, int y) {
  ExperimentSettings settings = experimentSettings(expnum, B, N, 1, mcore, x, y);
  settings.seed = clockSeed();
  runTruncatedExperiments(std::move(problem), std::move(settings));
}

void runPolynomialExperiments(std::string problem, int expnum, int B, int N, int verb, int mcore,
                              int x, int y, bool hasPoint) {
  ExperimentSettings settings = experimentSettings(expnum, B, N, verb, mcore, x, y);
  settings.hasPoint = hasPoint;
  settings.seed = clockSeed();
  runPolynomialExperiments(std::move(problem), std::move(settings));
}

}  // namespace brelox
