/*
 * Makes the runs of both modes and turns them into each experiment's figures. Within an
 * experiment, inRounds asks for a block of runs at a time, and call.runs takes two functions: one
 * computes a run from its generator, the other adds it to the statistics. inRounds also gets a
 * reference to the statistics to watch, so these must be up to date when a round returns. In a
 * process group a round is collected apart and then merged into the totals; alone it goes straight
 * into them. The figures are then appended to the summary and handed to the view.
 */
#include "experiments/call_context.hpp"

#include <cmath>
#include <limits>
#include <optional>

namespace brelox::runner {

// An experiment's estimate is the mean of its runs' values, and its error is their relative error.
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
          // In a group runs holds the totals of the earlier rounds, so this round is gathered
          // apart until the merge below.
          RunningStats& into = request.group ? round : runs;
          Cancellation& intoCancellation = request.group ? roundCancellation : cancellation;
          call.runs(
              experiment, block,
              [&](RunGenerator& random, int r) {
                TruncatedRunValue run;
                std::optional<RunGenerator> same;
                // The generator is copied before the run draws from it, so the mass is computed
                // from the same random numbers as the value. Only every kMassEvery-th run bears
                // this second computation, r = 0 among them; the others leave mass empty.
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
            // Each pair is a running total and this round's share of it. There are no coefficients
            // in this mode, hence the null pointer for the cells.
            RoundStats stats;
            stats.add(runs, round);
            stats.add(cancellation, roundCancellation);
            stats.merge(*request.group, block.count, nullptr);
          }
        },
        runs);
    // The rounds are over, so runs is the whole sample here; without signed runs made.cancellation
    // is left as inRounds returned it.
    if (signs) made.cancellation = cancellation.of(runs);
    // Taken before the view is called, so the time of writing the report is not counted.
    const float seconds = secondsSince(start);
    summary.experimentEstimates.push_back(runs.mean());
    summary.experimentErrors.push_back(runs.relativeError());
    summary.experimentTimes.push_back(seconds);
    // Stays empty without guided runs, which is how the view knows that there is no such figure;
    // the summary's list gets no entry either.
    std::optional<double> ess;
    if (call.guided()) {
      ess = effectiveSampleSize(runs.count(), runs.relativeError());
      summary.experimentEffectiveSampleSizes.push_back(*ess);
    }
    // The progress line is cleared before the view writes, as both may go to the same terminal.
    if (call.line) call.line->erase();
    // The view gets the request as reported for the runs really made, which a stopping rule can
    // leave different from request.N.
    const Request shown = call.reported(made.stopped.runs);
    call.experimentDone(experiment, shown, made);
    if (call.view) {
      call.view->truncatedExperiment(shown, experiment, summary.experimentEstimates.back(),
                                     summary.experimentErrors.back(), seconds, ess);
    }
    return seconds;
  });
}

// A polynomial run, and its mass where it was measured apart.
struct PointedRun {
  PolynomialRun run;
  std::optional<WideFloat> mass;
};

// A run's T(1, 1): the sum of its coefficients.
WideFloat sumOf(const CoefficientTable& table) {
  // At x = y = 1 every power is 1 and only the coefficients count: for x^2 + x + y the sum is 3.
  WideFloat sum;
  for (const Cell& cell : table.cells) sum += cell.value;
  return sum;
}

// Each run gives a table of coefficients and, where it has one, a value at the point. The tables
// go into cells and the values into points; without a point the sums of the tables are what
// inRounds watches. The figures of the coefficients come from cells.reduce once all runs are in.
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
    const bool pointOnly = call.sampling.pointOnly();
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
          // In a group a round's cells are indexed from the start of this process's block: with
          // block.first 100, run 103 is stored as 3. Alone, r itself is the index.
          const std::int64_t base = alone ? 0 : block.first;
          call.runs(
              experiment, block,
              [&](RunGenerator& random, int r) {
                PointedRun made;
                // Runs of the point alone have no table to value at the
                // absolute point: every kMassEvery-th is made again there.
                std::optional<RunGenerator> same;
                if (signs && pointOnly && r % kMassEvery == 0) same = random;
                made.run = call.sampling.polynomialRun(state, call.runMcore, random);
                if (same) made.mass = call.sampling.truncatedRunMass(state, call.runMcore, *same);
                return made;
              },
              [&](int r, PointedRun made) {
                PolynomialRun& run = made.run;
                intoCells.addRun(r - base, run.table);
                if (run.pointValue) intoPoints.add(*run.pointValue);
                // A run with a table gets its mass from that table each time, without a second
                // run; a run of the point alone has one only where it was measured.
                if (signs && run.pointValue)
                  intoCancellation.add(*run.pointValue,
                                       pointOnly ? made.mass : std::optional(massAt(run.table, request.x, request.y)));
                std::optional<WideFloat> guide;
                if (call.guided()) {
                  guide = call.sampling.guideValue(run);
                  intoGuides.add(*guide);
                }
                // Computed for every run, since it is both the statistic watched without a point
                // and the recorded value of a run that has no point value.
                const WideFloat sum = sumOf(run.table);
                if (!request.hasPoint) intoSums.add(sum);
                if (request.runs) call.record(experiment, r, run.pointValue ? *run.pointValue : sum, guide);
              });
          if (alone) return;
          // Padded to the block's full count first, so that each process's cells cover its whole
          // block when they are joined.
          roundCells.padTo(block.count);
          RoundStats stats;
          stats.add(points, roundPoints);
          stats.add(guideValues, roundGuides);
          stats.add(sums, roundSums);
          stats.add(cancellation, roundCancellation);
          stats.merge(*request.group, block.count, &roundCells);
          // The first round's cells become the experiment's. A later round is set behind the runs
          // already held, so both sides are padded first: with first 100 and count 50, cells goes
          // to 100 runs and roundCells to 50 before the append. count is the round's total over
          // the group, block.count only this process's share.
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
    // reduce writes into figures, so the NaN bounds for runs of the point alone must be set after
    // it. The experiment's time was taken above and leaves this step out.
    cells.reduce(runsMade, figures);
    if (pointOnly) figures.minRE = figures.maxRE = std::numeric_limits<double>::quiet_NaN();
    // The point's estimate and error are appended only if there are values, so the summary's lists
    // stay empty without a point, which JsonReport::finished tests for.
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
    // NaN is appended where no error exists, which keeps one entry per experiment in both lists.
    summary.experimentMinErrors.push_back(anyError ? figures.minRE : std::numeric_limits<double>::quiet_NaN());
    summary.experimentMaxErrors.push_back(anyError ? figures.maxRE : std::numeric_limits<double>::quiet_NaN());
    accumulate(summary.averageCoefficients, figures.meanTable, request.expnum);
    accumulate(summary.averageErrors, figures.errorTable, request.expnum);
    // This has to come before the warning as well as before the view, as either may print.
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

}  // namespace brelox::runner
