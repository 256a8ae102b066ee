#include "experiments/experiments.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "estimator/random.hpp"
#include "estimator/runs.hpp"
#include "experiments/json_report.hpp"
#include "experiments/progress.hpp"
#include "experiments/reports.hpp"
#include "experiments/sampling.hpp"
#include "experiments/run_loop.hpp"
#include "experiments/statistics.hpp"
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

std::uint64_t cellKey(std::int32_t bridges, std::int32_t loops) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(bridges)) << 32) |
         static_cast<std::uint32_t>(loops);
}

std::pair<std::int32_t, std::int32_t> cellOf(std::uint64_t key) {
  return {static_cast<std::int32_t>(key >> 32), static_cast<std::int32_t>(key & 0xffffffffu)};
}

// Per-cell statistics of one experiment's N tables. Only cells that some
// run touched are held; a run's zeros are folded in when the cell is next
// touched, or at the end.
class CellStatistics {
 public:
  void addRun(std::int64_t run, const CoefficientTable& table) {
    for (const Cell& c : table.cells) {
      RunningStats& stats = cells_[cellKey(c.bridges, c.loops)];
      stats.addZeros(run - stats.count());
      stats.add(c.value);
    }
  }

  // Fills the report's mean and error tables and the extremes of the RE.
  void reduce(std::int64_t runs, PolynomialExperimentReport& report) {
    std::map<std::uint64_t, RunningStats*> ordered;
    for (auto& [key, stats] : cells_) ordered.emplace(key, &stats);
    for (auto& [key, stats] : ordered) {
      stats->addZeros(runs - stats->count());
      const WideFloat m = stats->mean();
      report.meanTable.cells.emplace_back(cellOf(key), m);
      if (m.isZero()) continue;
      const double re = stats->relativeError();
      report.errorTable.cells.emplace_back(cellOf(key), re);
      if (re < report.minRE) report.minRE = re;
      if (re > report.maxRE) report.maxRE = re;
    }
  }

 private:
  std::unordered_map<std::uint64_t, RunningStats> cells_;
};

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
  Outputs(const char* mode, const ExperimentSettings& s, std::ostream* report, std::ostream* progress,
          const Sampling& sampling) {
    if (report && s.format == ReportFormat::json) json.emplace(*report, mode, s, &sampling);
    if (report && s.format == ReportFormat::text) text = report;
    if (progress) line.emplace(*progress, s.expnum, s.N);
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

Spread spreadFor(const ExperimentSettings& s, const GraphState& state) {
  const RunSpread spread = chooseRunSpread(s.N, s.mcore, s.B, state, availableCores());
  return {spread, spread == RunSpread::runs ? 0 : s.mcore};
}

}  // namespace

TruncatedSummary runTruncated(const EdgeList& edges, std::int32_t vertexCount,
                              const ExperimentSettings& settings, std::ostream* report,
                              std::ostream* progress) {
  const Sampling sampling(edges, vertexCount, settings, true);
  Outputs out("truncated", settings, report, progress, sampling);
  if (sampling.guidedMethod()) out.guidance(sampling);
  TruncatedSummary summary;
  double averageTime = 0.0;
  for (int experiment = 1; experiment <= settings.expnum; ++experiment) {
    const auto start = Clock::now();
    const GraphState state = buildGraphState(vertexCount, sampling.edges());
    if (out.line) out.line->startExperiment(experiment);
    const Spread spread = spreadFor(settings, state);
    RunningStats runs;
    forEachRunInOrder(
        settings.N, spread.spread,
        [&](int r) {
          throwIfCancelled(settings.cancel);
          RunGenerator random(settings.seed, static_cast<std::uint64_t>(experiment), static_cast<std::uint64_t>(r));
          const WideFloat value = sampling.truncatedRun(state, settings.B, spread.runMcore, settings.x, settings.y,
                                                        random, settings.cancel);
          if (out.line) out.line->runDone();
          return value;
        },
        [&](int, WideFloat value) { runs.add(value); });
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
  Outputs out("polynomial", settings, report, progress, sampling);
  if (sampling.guidedMethod()) out.guidance(sampling);
  PolynomialSummary summary;
  summary.edgeCount = static_cast<std::int32_t>(edges.size());
  double averageTime = 0.0;
  for (int experiment = 1; experiment <= settings.expnum; ++experiment) {
    const auto start = Clock::now();
    const GraphState state = buildGraphState(vertexCount, sampling.edges());
    if (out.line) out.line->startExperiment(experiment);
    const Spread spread = spreadFor(settings, state);
    CellStatistics cells;
    RunningStats points;
    RunningStats guideValues;
    forEachRunInOrder(
        settings.N, spread.spread,
        [&](int r) {
          throwIfCancelled(settings.cancel);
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

}  // namespace

void runTruncatedExperiments(std::string problem, ExperimentSettings settings) {
  std::int32_t vertexCount = 0;
  const EdgeList edges = readEdges(problem, vertexCount);
  settings.problem = std::move(problem);
  runTruncated(edges, vertexCount, settings, &std::cout, settings.progress ? &std::cerr : nullptr);
}

void runPolynomialExperiments(std::string problem, ExperimentSettings settings) {
  std::int32_t vertexCount = 0;
  const EdgeList edges = readEdges(problem, vertexCount);
  settings.problem = std::move(problem);
  runPolynomial(edges, vertexCount, settings, &std::cout, settings.progress ? &std::cerr : nullptr);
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
