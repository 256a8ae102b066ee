/*
 * Writes the results of both modes to a stream as plain text. TextReport receives the events of a
 * call and passes each to a free print function or writes its line itself. The line on how an
 * experiment's runs ended arrives before that experiment's figures, so it waits in stopped_ until
 * the next experiment block takes it. The summary follows the blocks, with the quantity's figures
 * after it when one was asked. Both modes share the same rules of hyphens and asterisks.
 */
#include "experiments/reports.hpp"

#include "experiments/sampling.hpp"

#include <cmath>
#include <sstream>
#include <string>
#include <utility>

namespace brelox {

namespace {

// These strings are built during static initialisation, so a static object in another source file
// must not print a report from its constructor: they might not exist yet.
const std::string kHyphens(51, '-');
const std::string kAsterisks(51, '*');

}  // namespace

// The two optional lines vanish entirely when there is nothing to say: an empty stopped or an
// empty effectiveSampleSize leaves no blank line in the block.
void printTruncatedExperiment(std::ostream& os, int experiment, int B, int N, WideFloat estimate,
                              double error, float seconds, std::optional<double> effectiveSampleSize,
                              const std::string& stopped) {
  os << kHyphens << std::endl;
  os << "Experiment " << experiment << " (Budget=" << B << ", N=" << N << ")" << std::endl;
  os << "Point estimator:   " << estimate << " RE " << error << std::endl;
  if (!stopped.empty()) os << stopped << std::endl;
  if (effectiveSampleSize) printEffectiveSampleSize(os, *effectiveSampleSize, N);
  os << "Total CPU time: " << seconds << std::endl;
  os << kHyphens << std::endl;
  os << std::endl;
}

// expnum is only printed; the averages come from the summary itself, so the caller has to pass the
// count that matches it. averageTime is read as a plain field and must already hold the average.
void printTruncatedSummary(std::ostream& os, int expnum, const TruncatedSummary& summary) {
  os << kAsterisks << std::endl << std::endl;
  os << "SUMMARY OF " << expnum << " experiments:" << std::endl << std::endl;
  os << "AVERAGE POINT ESTIMATOR:   " << summary.averageEstimate() << ", AVERAGE RE "
     << summary.averageError() << ", TOTAL (" << expnum << ") EXPERIMENT AVERAGE RE  "
     << summary.totalError() << std::endl
     << std::endl;
  os << "AVERAGE CPU TIME:   " << summary.averageTime << " (sec)" << std::endl << std::endl;
  os << kHyphens << std::endl << std::endl;
  os << kAsterisks << std::endl;
}

// One iterator moves through the stored cells while (i, j) runs row by row, so a table costs size
// * size steps plus one per stored cell, with no lookups. This needs the cells ordered by (row,
// column): one that came late would be passed over. A cell whose column is size or more is skipped
// when the next row begins.
template <typename Value>
void printTableRows(std::ostream& os, const SparseTable<Value>& table, std::int32_t size) {
  // Most cells of a large table are zero: build each row as text and format
  // only the stored cells.
  std::ostringstream number;
  // Only the precision is taken over from os. Other settings, such as fixed or scientific
  // notation, do not reach the cells.
  number.precision(os.precision());
  auto cell = table.cells.begin();
  std::string row;
  for (std::int32_t i = 0; i < size; ++i) {
    row.clear();
    for (std::int32_t j = 0; j < size; ++j) {
      while (cell != table.cells.end() && cell->first < std::make_pair(i, j)) ++cell;
      // With size 3 and the cells (0, 1) = 4 and (2, 0) = 7, row 0 becomes " 0  4  0 ". The
      // iterator then waits at (2, 0) through the whole of row 1, which is all zeros, and row 2
      // becomes " 7  0  0 ".
      if (cell != table.cells.end() && cell->first == std::make_pair(i, j)) {
        // Empties the text but keeps the precision; without it each number would be appended to
        // the ones before it.
        number.str(std::string());
        number << cell->second;
        row += ' ';
        row += number.str();
        row += ' ';
      } else {
        row += " 0 ";
      }
    }
    os << row << std::endl;
  }
}

// The template's body is in this source file and the header only declares it, so a table of
// another value type needs its own line here or it will not link.
template void printTableRows(std::ostream&, const SparseTable<WideFloat>&, std::int32_t);
template void printTableRows(std::ostream&, const SparseTable<double>&, std::int32_t);

void printPolynomialExperiment(std::ostream& os, const PolynomialExperimentReport& report, int B,
                               int N, int verb, const std::string& stopped) {
  os << kHyphens << std::endl;
  os << "Experiment " << report.experiment << " (Budget=" << B << ", N=" << N << ")" << std::endl;
  os << "Total CPU time: " << report.seconds << std::endl;
  // NaN marks a report without a table. It has to be tested with isnan because NaN compares
  // unequal even to itself.
  if (std::isnan(report.minRE)) {
    // The exact method's point alone: no table was made.
    os << "MIN RE: none MAX_RE: none (no coefficient table)" << std::endl;
  } else {
    os << "MIN RE: " << report.minRE << " MAX_RE: " << report.maxRE << std::endl;
  }
  if (report.hasPoint) {
    os << "Point estimator: " << report.pointEstimate << " RE: " << report.pointError << std::endl;
  }
  if (!stopped.empty()) os << stopped << std::endl;
  if (report.effectiveSampleSize) printEffectiveSampleSize(os, *report.effectiveSampleSize, N);
  os << kHyphens << std::endl << std::endl;
  // An experiment's own tables need verb 2, while the summary prints its average tables for every
  // verb but 0. The default of 1 therefore shows the averages alone.
  if (verb == 2) {
    // Exponents run from 0 to edgeCount, both included: a graph of 3 edges gives 4 rows of 4
    // columns.
    const std::int32_t size = report.edgeCount + 1;
    os << "-------------  COEFICIENTS  -----------------------" << std::endl << std::endl;
    printTableRows(os, report.meanTable, size);
    os << std::endl << "----------------------  RE -------------------------" << std::endl << std::endl;
    printTableRows(os, report.errorTable, size);
    os << std::endl << kHyphens << std::endl << std::endl;
  }
}

void printPolynomialSummary(std::ostream& os, int verb, int expnum, const PolynomialSummary& summary) {
  os << kAsterisks << std::endl << std::endl;
  os << "SUMMARY OF " << expnum << " experiments:" << std::endl << std::endl;
  os << "AVERAGE CPU TIME:   " << summary.averageTime << " (sec)" << std::endl << std::endl;
  // The averages are asked for only when at least one experiment stored a point estimate.
  if (!summary.experimentEstimates.empty()) {
    os << "AVERAGE POINT ESTIMATOR:   " << summary.averagePointEstimate() << " AVERAGE RE "
       << summary.averagePointError() << std::endl
       << std::endl;
  }
  if (verb != 0) {
    const std::int32_t size = summary.edgeCount + 1;
    os << "-------------  AVERAGE COEFICIENTS  ----------------" << std::endl << std::endl;
    printTableRows(os, summary.averageCoefficients, size);
    os << std::endl << "----------------------  AVERAGE RE -----------------" << std::endl << std::endl;
    printTableRows(os, summary.averageErrors, size);
  }
  os << std::endl << kHyphens << std::endl << std::endl << kAsterisks << std::endl;
}

// Joins up to four parts: what ended the runs, the interval or its absence, the value they refer
// to, and the reason for a missing interval. A run count that was simply used up gives, for
// example, "N=1000 runs made at RE 0.05; 95% interval [2.9, 3.1]".
std::string stoppedLine(const Request& request, const ExperimentOutcome& runs) {
  std::ostringstream line;
  const RunsStopped& s = runs.stopped;
  std::string target;
  // Prepared before the switch because three of its cases append it. It stays empty without a
  // target, and the case of a target reached does not use it.
  if (request.targetRE) {
    std::ostringstream why;
    why << " (target " << toString(*request.targetRE) << " not met";
    // The RE is within the target, but the runs are too few to trust it.
    if (s.relativeError <= *request.targetRE && s.effectiveSampleSize < StoppingRule::kTrustedSampleSize)
      why << ": the effective sample size is " << s.effectiveSampleSize << ", below the "
          << StoppingRule::kTrustedSampleSize << " a target needs";
    why << ")";
    target = why.str();
  }
  // There is no default case: a new StoppedBy value needs its own, or the line would begin with
  // the interval's semicolon.
  switch (s.by) {
    case StoppedBy::target:
      line << "Target RE " << *request.targetRE << " reached after N=" << s.runs << " runs";
      break;
    case StoppedBy::time:
      line << "Time budget reached after N=" << s.runs << " runs at RE " << s.relativeError << target;
      break;
    case StoppedBy::runs:
      line << "N=" << s.runs << " runs made at RE " << s.relativeError << target;
      break;
    case StoppedBy::interrupt:
      line << "Interrupted after N=" << s.runs << " runs at RE " << s.relativeError << target;
      break;
  }
  if (runs.hasInterval()) {
    line << "; 95% interval [" << runs.lower << ", " << runs.upper << "]";
  } else {
    line << "; no 95% interval";
  }
  // Without a point the figures describe T(1, 1), which the line has to say. This stands between
  // the two tests of hasInterval so that the words read in order: "; no 95% interval for T(1, 1)
  // (fewer than 2 runs)".
  if (!request.hasPoint && request.mode == Mode::polynomial) line << " for T(1, 1)";
  if (!runs.hasInterval()) line << " (fewer than 2 runs)";
  return line.str();
}

// Kept rather than printed, because the line belongs inside the experiment's block, after the
// point estimate, and that block has not been started yet.
void TextReport::experimentRuns(const Request& request, int, const ExperimentOutcome& runs) {
  stopped_ = stoppedLine(request, runs);
}

// A positive subsetVertices selects the wording for sums over vertex subsets; otherwise the
// figures are those of the frontier sweep. When the exact method did not run, only the line on the
// automatic choice can appear.
void TextReport::exactMethod(const Request& request, const ExactUsed& exact) {
  if (request.method == Method::automatic) os_ << "Method: auto chose " << exact.reason << std::endl;
  if (exact.ran && exact.subsetVertices > 0) {
    os_ << "Exact: sums over the " << exact.states << " vertex subsets of " << exact.subsetVertices
        << " vertices (no runs: every figure is exact)" << std::endl;
    if (exact.pointOnly)
      os_ << "Exact: the point's value alone; the whole coefficient table is out of reach" << std::endl;
  } else if (exact.ran) {
    os_ << "Exact: frontier width " << exact.width << ", " << exact.states
        << " states at the widest step (no runs: every figure is exact)" << std::endl;
    if (exact.pointOnly)
      os_ << "Exact: the point's value alone; the whole coefficient table is out of reach" << std::endl;
  }
}

void TextReport::frontierMethod(const Request&, const FrontierUsed& f) {
  os_ << "Frontier: the reductions left " << f.blockEdges << " of " << f.inputEdges << " edges in " << f.blocks
      << (f.blocks == 1 ? " block" : " blocks");
  // Gamma, the width and the pilot describe sampling only, so with no sampled block the line ends
  // here. 12 of 20 edges left in one exact block read "12 of 20 edges in 1 block, every one
  // exact".
  if (f.sampledBlocks == 0) {
    os_ << ", every one exact (every run is the exact value, up to rounding)" << std::endl;
    return;
  }
  os_ << ", " << f.sampledBlocks << " sampled (widest frontier " << f.width << "); gamma=" << f.gamma
      << " (chosen by a " << f.pilotSeconds << " s pilot)" << std::endl;
}

void TextReport::started(const Request&, const std::optional<GuidanceUsed>& guidance) {
  if (guidance) printGuidance(os_, *guidance);
}

void TextReport::truncatedExperiment(const Request& request, int experiment, WideFloat estimate, double error,
                                     float seconds, std::optional<double> effectiveSampleSize) {
  // The exchange empties stopped_ as it hands the line over, so an experiment that got no such
  // line cannot repeat an earlier one's. The N in the heading is the request's; the runs actually
  // made are in the stopped line.
  printTruncatedExperiment(os_, experiment, request.B, request.N, estimate, error, seconds, effectiveSampleSize,
                           std::exchange(stopped_, std::string()));
}

void TextReport::polynomialExperiment(const Request& request, const PolynomialExperimentReport& report) {
  printPolynomialExperiment(os_, report, request.B, request.N, request.verb, std::exchange(stopped_, std::string()));
}

// The first line is built in a stream of its own and so has default precision whatever os is set
// to, while the ln Z line follows the settings of os.
void printQuantity(std::ostream& os, const QuantityFigures& figures) {
  const QuantityValue& v = figures.value;
  std::ostringstream line;
  line << "Quantity " << quantityText(figures.quantity) << ": ";
  // An exact text replaces the estimate altogether: no logarithm, RE or interval is printed beside
  // it.
  if (!figures.exact.empty()) {
    line << figures.exact << " (exact)";
  } else {
    line << v.value << " (log10 " << v.log10 << ") RE " << v.re;
    if (v.interval) line << "; 95% interval [" << v.interval->first << ", " << v.interval->second << "]";
  }
  os << line.str() << std::endl;
  const QuantityKind kind = figures.quantity.kind;
  // Only these two kinds go on to the ln Z line, which is why the plain else below can stand for
  // Potts.
  if (kind != QuantityKind::potts && kind != QuantityKind::ising) return;
  os << "ln Z = " << v.lnValue << " +- " << v.lnError << ", ln Z per vertex = " << v.lnPerVertex << " +- "
     << v.lnPerVertexError;
  if (kind == QuantityKind::ising)
    os << " (spin form: Z = sum over s = +-1 of exp(beta J sum over edges of s_i s_j))";
  else
    os << " (Fortuin-Kasteleyn form: Z = sum over edge subsets A of q^c(A) v^|A|)";
  os << std::endl;
}

// The mode decides which summary of the result is read; the other one is left alone.
void TextReport::finished(const Request& request, const Result& result) {
  if (request.mode == Mode::truncated) {
    printTruncatedSummary(os_, request.expnum, result.truncated);
  } else {
    printPolynomialSummary(os_, request.verb, request.expnum, result.polynomial);
  }
  if (result.quantity) printQuantity(os_, *result.quantity);
}

}  // namespace brelox
