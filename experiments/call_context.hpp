#pragma once
// What the runners of the two modes share, inside the runners alone: the
// call's context (its runs, rounds and stopping rule, the sink and the
// progress line), and how a round's statistics reach the experiment's.
// runTruncated and runPolynomial make each experiment of their mode; the
// method they are made by is the request's (uniform or guided), decided by
// estimate() before them.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "descent/cancellation.hpp"
#include "numeric/random.hpp"
#include "experiments/cell_statistics.hpp"
#include "experiments/graph_input.hpp"
#include "experiments/group_runs.hpp"
#include "experiments/process_group.hpp"
#include "experiments/progress.hpp"
#include "experiments/reports.hpp"
#include "experiments/result.hpp"
#include "experiments/run_loop.hpp"
#include "experiments/run_sink.hpp"
#include "experiments/sampling.hpp"
#include "experiments/signed_runs.hpp"
#include "experiments/stopping_rule.hpp"
#include "graph/graph_state.hpp"
#include "numeric/effective_sample_size.hpp"
#include "numeric/running_stats.hpp"

namespace brelox::runner {


using Clock = std::chrono::steady_clock;

// Elapsed time: it means the same with one core or many.
inline float secondsSince(Clock::time_point start) {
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
inline RunBlock blockOf(const Request& r, std::int64_t first, std::int64_t count) {
  RunBlock block{0, static_cast<int>(count)};
  if (r.group) block = runBlock(static_cast<int>(count), r.group->rank(), r.group->size());
  block.first += static_cast<int>(first);
  return block;
}


// The runs of an experiment's first round: all of them without a stopping
// rule.
inline std::int64_t firstRoundOf(const Request& r) { return stoppingRuleOf(r).firstRound(); }

// Adds a round's statistics, merged on this process, to the experiment's.
inline void absorb(RunningStats& total, const RunningStats& round) {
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
inline void intervalOf(const RunningStats& stats, ExperimentOutcome& runs, const Request& request) {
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

void runTruncated(CallContext& call, const Graph& graph, TruncatedSummary& summary);
void runPolynomial(CallContext& call, const Graph& graph, PolynomialSummary& summary);

}  // namespace brelox::runner
