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

#include "estimator/cancellation.hpp"
#include "estimator/descent_rules.hpp"
#include "estimator/level.hpp"
#include "estimator/pilot_runs.hpp"
#include "estimator/random.hpp"
#include "estimator/runs.hpp"
#include "experiments/budget_memory.hpp"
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
#include "numeric/effective_sample_size.hpp"
#include "numeric/running_stats.hpp"

namespace brelox {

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

// This process's part of runs [first, first + count) of an experiment: all
// of them, unless the runs are shared among processes.
RunBlock blockOf(const Request& r, std::int64_t first, std::int64_t count) {
  RunBlock block{0, static_cast<int>(count)};
  if (r.group) block = runBlock(static_cast<int>(count), r.group->rank(), r.group->size());
  block.first += static_cast<int>(first);
  return block;
}


// The runs of an experiment's first round: all of them without a stopping
// rule.
std::int64_t firstRoundOf(const Request& r) { return stoppingRuleOf(r).firstRound(); }

// Adds a round's statistics, merged on this process, to the experiment's.
void absorb(RunningStats& total, const RunningStats& round) {
  if (total.count() == 0) {
    total = round;
  } else {
    total.merge(round);
  }
}

// A round's statistics, each with the experiment's it goes into: in a
// group each round's are combined on the first process, then added to the
// experiment's (alone the runs go straight into the experiment's).
class RoundStats {
 public:
  void add(RunningStats& total, RunningStats& round) {
    totals_.push_back(&total);
    rounds_.push_back(&round);
  }
  void add(Cancellation& total, Cancellation& round) {
    add(total.sizes, round.sizes);
    add(total.masses, round.masses);
    add(total.measuredSizes, round.measuredSizes);
  }
  // cells, when given, is combined with the statistics and left to the caller.
  void merge(ProcessGroup& group, std::int64_t blockRuns, CellStatistics* cells) {
    combineOnFirst(group, blockRuns, cells, rounds_);
    for (std::size_t i = 0; i < totals_.size(); ++i) absorb(*totals_[i], *rounds_[i]);
  }

 private:
  std::vector<RunningStats*> totals_;
  std::vector<RunningStats*> rounds_;
};

// A cancellation from which on the runs' RE says little of the error.
constexpr double kCancellationWarned = 10.0;
// An RE from which on 0 is within the estimate's 95% interval.
constexpr double kSignUnsettled = 1.0 / 1.96;


// The mean -+ 1.96 standard errors of a sample. Fewer than 2 runs have no
// spread to measure: no interval (NaN bounds), not a zero-width one. A
// sample of zeros says nothing of the size of a value that is not 0 by
// theory (its rare non-zero runs may be large): the interval is then
// unbounded above, and below too at a negative coordinate, where the value
// may be negative.
void intervalOf(const RunningStats& stats, ExperimentOutcome& runs, const Request& request) {
  if (stats.count() < 2) {
    runs.lower = runs.upper = WideFloat(std::numeric_limits<double>::quiet_NaN());
    return;
  }
  const WideFloat mean = stats.mean();
  if (stats.count() > 0 && mean.isZero() && std::isnan(stats.relativeError()) && !request.zeroByTheory) {
    const double infinity = std::numeric_limits<double>::infinity();
    runs.lower = pointMeaningOf(request).isSigned ? WideFloat(-infinity) : WideFloat(0.0);
    runs.upper = WideFloat(infinity);
    return;
  }
  const double error = stats.relativeError();
  const WideFloat half = mean * WideFloat(std::isfinite(error) ? 1.96 * error : 0.0);
  const WideFloat spread = half < WideFloat(0.0) ? -half : half;
  runs.lower = mean - spread;
  runs.upper = mean + spread;
}

// What every experiment of a call shares: the sampling, the view, the
// progress line and the stopping rule.
struct CallContext {
  const Request& request;
  const RunMaker& sampling;
  ReportView* view;
  std::optional<ProgressLine> line;
  std::ostream* warnings = nullptr;

  // The runs are made by the guided method (auto's fallback too): they
  // carry guide values, and their spread is the effective sample size's.
  bool guided() const { return request.method == Method::guided; }

  // How the runs of an experiment meet the cores, and the mcore each run
  // gets: runs spread over the cores expand their levels on one core each.
  RunSpread spread = RunSpread::levels;
  int runMcore = 0;
  RunTimings timings{};  // the call's runs so far, for the sizes of the next rounds' batches

  // With a group and a sink: the other processes' runs on their way to the
  // first process's sink.
  std::optional<GroupRuns> groupRuns{};

  std::vector<ExperimentOutcome> experimentRuns{};

  // Under a time budget: one run's seconds, measured before the runs.
  double runSeconds = 0.0;
  // The runs combined so far, and whether an interrupt ended them (the
  // experiments after it are not made).
  std::int64_t combined = 0;
  bool interrupted = false;
  int experimentsMade = 0;

  // Run `run` of the experiment, to the request's sink when there is one.
  void record(int experiment, int run, WideFloat value, std::optional<WideFloat> guideValue) {
    if (!request.runs) return;
    const RunRecord record{experiment, run, value, guideValue};
    if (groupRuns) {
      groupRuns->add(record);
    } else {
      request.runs->add(record);
    }
  }

  // one(experiment, state, start) for each experiment, which returns the
  // experiment's seconds; returns the average seconds per experiment.
  template <typename One>
  double eachExperiment(const Graph& graph, One one) {
    double averageTime = 0.0;
    for (int experiment = 1; experiment <= request.expnum && !interrupted; ++experiment) {
      const auto start = Clock::now();
      const GraphState state = buildGraphState(graph.vertexCount, sampling.edges());
      if (line) line->startExperiment(experiment);
      const int runsAhead = blockOf(request, 0, firstRoundOf(request)).count;
      spread = chooseRunSpread(runsAhead, request.mcore, request.B, state, availableCores());
      runMcore = spread == RunSpread::runs ? 0 : request.mcore;
      const float seconds = one(experiment, state, start);
      averageTime += static_cast<double>(seconds / static_cast<float>(request.expnum));
      ++experimentsMade;
    }
    return averageTime;
  }

  // Runs of `block`, made by make(random), handed in run order to
  // combine(run, value).
  template <typename Make, typename Combine>
  void runs(int experiment, RunBlock block, Make make, Combine combine) {
    forEachRunInOrder(
        block.count, spread,
        [&](int k) {
          throwIfCancelled(request.cancel);
          const int r = block.first + k;
          RunGenerator random(request.seed, static_cast<std::uint64_t>(experiment), static_cast<std::uint64_t>(r));
          auto value = make(random, r);
          if (line) line->runDone();
          return value;
        },
        [&](int k, auto value) {
          combine(block.first + k, std::move(value));
          ++combined;
        },
        &timings);
  }

  // The experiments to come share the time left.
  StoppingRule ruleFor(int experiment) const {
    StoppingRule rule = stoppingRuleOf(request);
    if (!rule.deadline) return rule;
    rule.deadline = experimentDeadline(*rule.deadline, experiment, request.expnum, Clock::now());
    rule.runSeconds = runSeconds;
    rule.parallelRuns = (spread == RunSpread::runs ? availableCores() : 1) * (request.group ? request.group->size() : 1);
    return rule;
  }

  // Ends the runs at an interrupt rather than the call, where the caller
  // asked for that and the runs are this process's alone.
  bool interruptible() const { return request.interruptible && !request.group; }

  // The experiment's runs in rounds, one round of N without a stopping
  // rule. round(block, first, count) makes this process's block of runs
  // [first, first + count) and merges them into the experiment's figures
  // (with a group: on the first process); watched() is then the sample the
  // rule watches, valid on the first process, which decides for all.
  template <typename Round>
  ExperimentOutcome inRounds(int experiment, Clock::time_point start, Round round, const RunningStats& watched) {
    StoppingRule rule = ruleFor(experiment);
    std::int64_t made = 0;
    std::int64_t count = rule.firstPiece();
    if (rule.deadline) {
      count = rule.firstPieceWithin(std::chrono::duration<double>(*rule.deadline - Clock::now()).count());
      if (request.group) count = shared({count, StoppedBy::runs}).runs;
    }
    ExperimentOutcome result;
    for (;;) {
      const std::int64_t before = combined;
      const auto pieceStart = Clock::now();
      try {
        round(blockOf(request, made, count), made, count);
      } catch (const Cancelled&) {
        if (!interruptible()) throw;
        interrupted = true;
      }
      if (groupRuns) groupRuns->experimentEnded(experiment, static_cast<int>(count));
      if (interrupted) count = combined - before;  // the runs combined in order before the interrupt
      made += count;
      rule.timed(count, std::chrono::duration<double>(Clock::now() - pieceStart).count());
      const double error = watched.relativeError();
      const double ess = effectiveSampleSize(watched.count(), error);
      StoppingRule::Next next =
          rule.after(made, error, ess, std::chrono::duration<double>(Clock::now() - start).count(), Clock::now());
      if (request.group && rule.inRounds()) next = shared(next);
      if (interrupted) next = {0, StoppedBy::interrupt};
      if (next.runs == 0) {
        result.stopped = {next.stoppedBy, made, error, ess};
        result.effectiveSampleSize = ess;
        intervalOf(watched, result, request);
        return result;
      }
      count = next.runs;
    }
  }

  // The first process's decision, on every process.
  StoppingRule::Next shared(StoppingRule::Next next) const {
    PackedNumbers decision;
    decision.add(next.runs);
    decision.add(static_cast<std::int64_t>(next.stoppedBy));
    request.group->broadcast(decision);
    PackedReader in(decision);
    next.runs = in.integer();
    next.stoppedBy = static_cast<StoppedBy>(in.integer());
    return next;
  }

  // Warns, on the warnings stream, of a uniform sample that a few runs
  // dominate: its report looks like any other, and its RE is not to be trusted.
  void experimentDone(int experiment, const Request& reported, const ExperimentOutcome& runs) {
    experimentRuns.push_back(runs);
    if (view && (stoppingRuleOf(reported).inRounds() || runs.stopped.by == StoppedBy::interrupt))
      view->experimentRuns(reported, experiment, runs);
    // The RE of signed runs that cancel measures their spread, not how far
    // the mean may be from the value: say how much they cancel.
    if (warnings && runs.cancellation && *runs.cancellation >= kCancellationWarned) {
      *warnings << "WARNING: experiment " << experiment << ": the signed runs cancel: the absolute values of a "
                << "run's leaves add up to " << *runs.cancellation
                << " times the absolute value of the estimate (mean over the runs), which may be off by far more "
                   "than its RE"
                << std::endl;
    }
    // Where the runs cancel beyond what the sample shows, the mean can be
    // decades from the value while its sign flips from seed to seed; the
    // RE then comes out near 1, and that, not the figure above, is what
    // tells. Said in words, since an RE of 1 reads as "within a factor 2".
    if (warnings && runs.cancellation && runs.stopped.relativeError > kSignUnsettled) {
      *warnings << "WARNING: experiment " << experiment << ": the signed runs do not settle the estimate's sign: "
                << "its RE is " << runs.stopped.relativeError
                << ", so 0 is within its 95% interval and the value may be smaller than the estimate by any factor"
                << std::endl;
    }
    if (warnings && !guided() && runs.stopped.runs > 0 &&
        runs.effectiveSampleSize < static_cast<double>(runs.stopped.runs) / 10.0) {
      *warnings << "WARNING: experiment " << experiment << ": the effective sample size is "
                << runs.effectiveSampleSize << " of N=" << runs.stopped.runs
                << " (below N/10): a few runs dominate the estimate and its RE is not to be trusted" << std::endl;
    }
  }

  // The request as an experiment's report shows it: N is the runs made.
  Request reported(std::int64_t made) const {
    Request shown = request;
    if (stoppingRuleOf(request).inRounds() || interrupted) shown.N = static_cast<int>(made);
    return shown;
  }
};

void runTruncated(CallContext& call, const Graph& graph, TruncatedSummary& summary) {
  const Request& request = call.request;
  summary.averageTime = call.eachExperiment(graph, [&](int experiment, const GraphState& state,
                                                       Clock::time_point start) {
    RunningStats runs;
    Cancellation cancellation;  // with signed runs
    const bool signs = pointMeaningOf(request).isSigned;
    ExperimentOutcome made = call.inRounds(
        experiment, start,
        [&](RunBlock block, std::int64_t, std::int64_t) {
          // Alone, the runs go straight into the experiment's sample.
          RunningStats round;
          Cancellation roundCancellation;
          RunningStats& into = request.group ? round : runs;
          Cancellation& intoCancellation = request.group ? roundCancellation : cancellation;
          call.runs(
              experiment, block,
              [&](RunGenerator& random, int r) {
                TruncatedRunValue run;
                std::optional<RunGenerator> same;
                if (signs && r % kMassEvery == 0) same = random;
                run.value = call.sampling.truncatedRun(state, call.runMcore, random);
                if (same) run.mass = call.sampling.truncatedRunMass(state, call.runMcore, *same);
                return run;
              },
              [&](int r, TruncatedRunValue run) {
                const WideFloat value = run.value;
                into.add(value);
                if (signs) intoCancellation.add(value, run.mass);
                // The truncated mode's guide value is the run's value.
                call.record(experiment, r, value, call.guided() ? std::optional(value) : std::nullopt);
              });
          if (request.group) {
            RoundStats stats;
            stats.add(runs, round);
            stats.add(cancellation, roundCancellation);
            stats.merge(*request.group, block.count, nullptr);
          }
        },
        runs);
    if (signs) made.cancellation = cancellation.of(runs);
    const float seconds = secondsSince(start);
    summary.experimentEstimates.push_back(runs.mean());
    summary.experimentErrors.push_back(runs.relativeError());
    summary.experimentTimes.push_back(seconds);
    std::optional<double> ess;
    if (call.guided()) {
      ess = effectiveSampleSize(runs.count(), runs.relativeError());
      summary.experimentEffectiveSampleSizes.push_back(*ess);
    }
    if (call.line) call.line->erase();
    const Request shown = call.reported(made.stopped.runs);
    call.experimentDone(experiment, shown, made);
    if (call.view) {
      call.view->truncatedExperiment(shown, experiment, summary.experimentEstimates.back(),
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

void runPolynomial(CallContext& call, const Graph& graph, PolynomialSummary& summary) {
  const Request& request = call.request;
  summary.edgeCount = static_cast<std::int32_t>(graph.edges.size());
  summary.averageTime = call.eachExperiment(graph, [&](int experiment, const GraphState& state,
                                                       Clock::time_point start) {
    CellStatistics cells;
    RunningStats points;
    RunningStats guideValues;
    RunningStats sums;  // T(1, 1) of each run: what the rules watch without a point
    Cancellation cancellation;  // of the point values, with signed runs
    const bool signs = pointMeaningOf(request).isSigned;
    ExperimentOutcome made = call.inRounds(
        experiment, start,
        [&](RunBlock block, std::int64_t first, std::int64_t count) {
          // Alone, the runs go straight into the experiment's figures; in a
          // group, each round's are merged on the first process.
          CellStatistics roundCells;
          RunningStats roundPoints;
          RunningStats roundGuides;
          RunningStats roundSums;
          Cancellation roundCancellation;
          const bool alone = !request.group;
          CellStatistics& intoCells = alone ? cells : roundCells;
          RunningStats& intoPoints = alone ? points : roundPoints;
          RunningStats& intoGuides = alone ? guideValues : roundGuides;
          RunningStats& intoSums = alone ? sums : roundSums;
          Cancellation& intoCancellation = alone ? cancellation : roundCancellation;
          const std::int64_t base = alone ? 0 : block.first;
          call.runs(
              experiment, block,
              [&](RunGenerator& random, int) { return call.sampling.polynomialRun(state, call.runMcore, random); },
              [&](int r, PolynomialRun run) {
                intoCells.addRun(r - base, run.table);
                if (run.pointValue) intoPoints.add(*run.pointValue);
                if (signs && run.pointValue)
                  intoCancellation.add(*run.pointValue, massAt(run.table, request.x, request.y));
                std::optional<WideFloat> guide;
                if (call.guided()) {
                  guide = call.sampling.guideValue(run);
                  intoGuides.add(*guide);
                }
                const WideFloat sum = sumOf(run.table);
                if (!request.hasPoint) intoSums.add(sum);
                if (request.runs) call.record(experiment, r, run.pointValue ? *run.pointValue : sum, guide);
              });
          if (alone) return;
          roundCells.padTo(block.count);
          RoundStats stats;
          stats.add(points, roundPoints);
          stats.add(guideValues, roundGuides);
          stats.add(sums, roundSums);
          stats.add(cancellation, roundCancellation);
          stats.merge(*request.group, block.count, &roundCells);
          if (first == 0) {
            cells = std::move(roundCells);
          } else {
            cells.padTo(first);
            roundCells.padTo(count);
            cells.append(first, count, roundCells.cells());
          }
        },
        request.hasPoint ? points : sums);
    if (signs) made.cancellation = cancellation.of(points);
    const std::int64_t runsMade = made.stopped.runs;
    PolynomialExperimentReport figures;
    figures.seconds = secondsSince(start);
    figures.experiment = experiment;
    figures.edgeCount = summary.edgeCount;
    cells.reduce(runsMade, figures);
    if (points.count() > 0) {
      figures.hasPoint = true;
      figures.pointEstimate = points.mean();
      figures.pointError = points.relativeError();
      summary.experimentEstimates.push_back(figures.pointEstimate);
      summary.experimentErrors.push_back(figures.pointError);
    }
    if (call.guided()) {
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
    // Every run 0 at the point (the RE of all-zero runs is NaN) while the
    // coefficients are not: the runs may have missed all that the point is
    // worth (a coordinate 0 keeps only leaves without bridges or loops),
    // unless the value is 0 whatever the runs reach.
    if (call.warnings && figures.hasPoint && figures.pointEstimate.isZero() && std::isnan(figures.pointError) &&
        !figures.meanTable.cells.empty() && !request.zeroByTheory) {
      *call.warnings << "WARNING: experiment " << experiment
                     << ": every run was 0 at this point while the coefficients are not all 0: the point estimate "
                        "is not to be trusted"
                     << std::endl;
    }
    const Request shown = call.reported(runsMade);
    call.experimentDone(experiment, shown, made);
    if (call.view) call.view->polynomialExperiment(shown, figures);
    return figures.seconds;
  });
}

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
  reason << "guided: the sweep of frontier width " << exact.width << ", planned at about " << exact.states
         << " states and " << exact.seconds << " s, was abandoned after " << secondsSince(start) << " s ("
         << abandoned << ")";
  exact.ran = false;
  exact.pointOnly = false;
  exact.reason = reason.str();
  return std::nullopt;
}

// The runs of a request by the method they are made by (uniform or
// guided: request.method), reported as asked; exact, for auto, is its
// choice, which the report shows.
Result estimateByRuns(const Request& asked, Request request, const Graph& graph,
                      const std::optional<ExactUsed>& exact, ReportView* view, std::ostream* progress,
                      std::ostream* warnings) {
  request.zeroByTheory = zeroByTheory(asked, graph);
  // Refused before anything is reported, like the settings.
  refuseBudgetThatCannotFit(request, graph, blockOf(request, 0, firstRoundOf(request)).count, memoryAvailable());
  if (view && exact) view->exactMethod(asked, *exact);
  const RunMaker sampling(graph.edges, graph.vertexCount, request);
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
  if (progress)
    call.line.emplace(*progress, request.expnum,
                      stoppingRuleOf(request).inRounds() ? -1 : blockOf(request, 0, request.N).count);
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

// The one place the method is dispatched; nothing after it asks which
// method was asked, only which one the runs are made by.
Result estimate(const Request& asked, const Graph& graph, ReportView* view, std::ostream* progress,
                std::ostream* warnings) {
  switch (asked.method) {
    case Method::exact:
      return estimateExactly(asked, graph, chooseExact(asked, graph), view);
    case Method::automatic: {
      ExactUsed exact = chooseExact(asked, graph);
      if (exact.ran)
        if (std::optional<Result> swept = sweepUnlessAbandoned(asked, graph, exact, view)) return std::move(*swept);
      // Where the sweep would not fit, or was given up: the guided method.
      Request guided = asked;
      guided.method = Method::guided;
      return estimateByRuns(asked, guided, graph, exact, view, progress, warnings);
    }
    case Method::uniform:
    case Method::guided:
      break;
  }
  return estimateByRuns(asked, asked, graph, std::nullopt, view, progress, warnings);
}


}  // namespace brelox
