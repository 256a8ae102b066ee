#pragma once
// One result for every entry point: what a call found, experiment by
// experiment and in summary, with the seed its runs drew from and, for the
// guided method, how it selected. The text report, the JSON report, the
// estimator library and the Python module are views of it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "experiments/request.hpp"
#include "experiments/stopping_rule.hpp"
#include "numeric/wide_float.hpp"

namespace brelox {

struct TruncatedSummary {
  std::vector<WideFloat> experimentEstimates;  // mean of each experiment's runs
  std::vector<double> experimentErrors;        // relative error of each experiment
  std::vector<float> experimentTimes;          // seconds of each experiment, as reported
  double averageTime = 0.0;                    // seconds per experiment
  std::vector<double> experimentEffectiveSampleSizes;  // the guided method's
  WideFloat averageEstimate() const;           // NaN without experiments
  double averageError() const;
  double totalError() const;  // relative error of experimentEstimates
};

// A coefficient table that stores only cells that were ever non-zero.
// Keys are (power of x, power of y); the printed shape stays (E+1) x (E+1).
template <typename Value>
struct SparseTable {
  std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, Value>> cells;  // ascending keys
  Value at(std::int32_t i, std::int32_t j) const;
};

// One experiment of the polynomial mode, its tables reduced to the cells
// with a non-zero mean.
struct PolynomialExperimentReport {
  int experiment = 0;
  float seconds = 0.0f;
  std::int32_t edgeCount = 0;
  SparseTable<WideFloat> meanTable;
  SparseTable<double> errorTable;
  double minRE = 1000000.0;  // these sentinels: no coefficient reached; NaN: no table made
  double maxRE = -1.0;
  bool hasPoint = false;
  WideFloat pointEstimate;
  double pointError = 0.0;
  std::optional<double> effectiveSampleSize;  // the guided method's
};

struct PolynomialSummary {
  std::int32_t edgeCount = 0;
  SparseTable<WideFloat> averageCoefficients;
  SparseTable<double> averageErrors;
  std::vector<WideFloat> experimentEstimates;  // empty when no point was given
  std::vector<double> experimentErrors;
  // One per experiment, as reported: seconds, and the smallest and largest
  // RE of a non-zero coefficient (NaN when no coefficient was reached).
  std::vector<float> experimentTimes;
  std::vector<double> experimentMinErrors;
  std::vector<double> experimentMaxErrors;
  double averageTime = 0.0;
  std::vector<double> experimentEffectiveSampleSizes;  // the guided method's
  WideFloat averagePointEstimate() const;  // NaN when no point was given
  double averagePointError() const;        // NaN when no point was given
  // Largest average relative error among cells with a non-zero average (NaN if none).
  double maxAverageError() const;
};

// How the guided method selected: by a look-ahead exact for what it
// guides, by the pilot's fitted one, uniformly (the pilot handed the runs
// back), by the spanning-tree look-ahead that is not exact at the point
// asked (fixed: a point with a coordinate that is 0 or negative), or not at
// all (none: no runs to make).
struct GuidanceUsed {
  using Selection = GuidanceSelection;
  Selection selection = Selection::exact;
  // The look-ahead tau^a alpha^r beta^n (descent/guided_descent.hpp), as chosen
  // (for a hand-back, the last guide the pilot measured).
  double a = 1.0;
  double alpha = 1.0;
  double beta = 1.0;
  // times gamma^p, p the parallel edges, where the guide counts them (y = 0)
  bool parallelTerm = false;
  double gamma = 1.0;
  double delta = 0.0;  // the power of the degree term (at y = 0, x != 0, 1), 0 without it
  double pilotSeconds = 0.0;
};

// A guide's figures by name, in the order every surface writes them: a,
// alpha and beta, then gamma where the guide counts parallel edges and
// delta where it has a degree term. Nothing for a selection that does not
// guide (uniform, none).
struct NamedFigure {
  const char* name;
  double value;
};
std::vector<NamedFigure> guideFigures(const GuidanceUsed& guidance);

// A time as the reports write it: the float's shortest decimal, read back as
// a double (0.21158, not the 0.21158000826835632 the float widens to).
double reportedSeconds(float seconds);

// How the exact method went: the sweep's width and largest step, and for
// --method auto why it was chosen or not. The exact values themselves, as
// decimal text ("123456…", "-3/4"): the point's (empty without a point) and
// the coefficients' (polynomial mode).
struct ExactUsed {
  bool ran = false;           // false: auto chose the guided method
  std::int32_t width = 0;
  double states = 0;          // the largest step's, counted (planned when not run)
  double seconds = 0;         // the sweep's (planned when not run)
  std::string reason;         // auto's: why this method
  // The polynomial mode's point value alone: the whole table would not fit
  // the limits (or auto's time), the point's sweep does. No table is given.
  bool pointOnly = false;
  // The route by vertex subsets (exact/subset_exact.hpp) instead of the
  // sweep: the vertices of its largest component; 0: the sweep's route.
  std::int32_t subsetVertices = 0;
  std::string value;          // the point value, exactly
  std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, std::string>> coefficients;
};

// How the frontier method went: what the exact reductions left of the
// graph, which blocks the exact sweep settled and which were sampled, the
// widest sampled frontier, and the score its pilot chose for the largest
// sampled block.
struct FrontierUsed {
  std::int64_t inputEdges = 0;
  std::int64_t blockEdges = 0;  // edges left in blocks by the reductions
  std::int32_t blocks = 0;
  std::int32_t sampledBlocks = 0;  // the others exact
  std::int32_t width = 0;          // the widest sampled block's frontier
  double gamma = 1.0;
  double pilotSeconds = 0.0;
};
// Its figures by name, in the order every surface writes them.
std::vector<NamedFigure> frontierFigures(const FrontierUsed& frontier);

// How one experiment's runs went, whatever the method: the runs made, what
// stopped them, the effective sample size and a 95% interval of the value
// the stopping rule watches (the point value, or T(1, 1) in the polynomial
// mode without a point).
struct ExperimentOutcome {
  RunsStopped stopped;
  double effectiveSampleSize = 0.0;
  WideFloat lower;  // mean -+ 1.96 standard errors; NaN (no interval) from fewer than 2 runs
  WideFloat upper;
  bool hasInterval() const { return !lower.isNaN() && !upper.isNaN(); }
  // At a point with a negative coordinate, where leaves and runs have both
  // signs: the sum of the absolute values of a run's leaves, averaged over
  // the runs (over every 8th in the truncated mode), over the absolute value
  // of their mean (1 when nothing cancels, or every run is 0; infinite when
  // they cancel to 0).
  std::optional<double> cancellation;
};

// The quantity asked, from the Tutte value it came from: its figures
// (quantity.hpp), and for a count the exact method gave, its integer's
// digits (empty otherwise).
struct QuantityFigures {
  Quantity quantity;
  GraphCounts counts;
  QuantityValue value;
  std::string exact;
};

struct Result {
  Mode mode = Mode::polynomial;
  std::uint64_t seed = 0;
  std::int32_t edgeCount = 0;
  std::int32_t vertexCount = 0;
  std::optional<GuidanceUsed> guidance;  // the guided method's
  std::optional<ExactUsed> exact;        // the exact method's, and auto's choice
  std::optional<FrontierUsed> frontier;  // the frontier method's
  TruncatedSummary truncated;            // the truncated mode's figures
  PolynomialSummary polynomial;          // the polynomial mode's figures
  std::vector<ExperimentOutcome> runs;      // one per experiment
  bool inRounds = false;                 // a target RE or a time budget stopped the runs
  std::optional<QuantityFigures> quantity;  // when the request names one

  // The figures every surface shows, whichever the mode: the average point
  // estimate and RE (NaN in the polynomial mode without a point), seconds
  // per experiment, and the experiments' effective sample sizes (guided).
  WideFloat averageEstimate() const;
  double averageError() const;
  double averageTime() const;
  const std::vector<double>& effectiveSampleSizes() const;
};

// The 95% interval of the experiments' average of the value the stopping
// rule watches, from the experiments' intervals: its half width the root
// of the sum of their squared half widths over expnum; its centre the
// truncated mode's average estimate, or in the polynomial mode the average
// of the experiments' centres (without a point the rule watches T(1, 1),
// which is no estimate of the result). Without runs (the exact method): the
// average estimate twice. NaN bounds (no interval) when an experiment has
// none (fewer than 2 runs).
struct Interval {
  WideFloat lower;
  WideFloat upper;
  bool exists() const { return !lower.isNaN() && !upper.isNaN(); }
};
Interval averageInterval(const Result& result);

// The quantity's figures from the result's average point value, its RE and
// its 95% interval (averageInterval), and the exact value when the sweep
// gave one. The one place every surface's quantity comes from.
QuantityFigures quantityFiguresOf(const Quantity& quantity, const GraphCounts& counts, const Result& result);

// What a report sees of a call as it goes: its start (after the pilot, when
// the guidance is known), each experiment as it ends, and its end.
class ReportView {
 public:
  virtual ~ReportView() = default;
  virtual void started(const Request& request, const std::optional<GuidanceUsed>& guidance) = 0;
  // Before started, when the exact method ran or auto chose.
  virtual void exactMethod(const Request& request, const ExactUsed& exact) = 0;
  // Before started, when the frontier method has reduced the graph and
  // chosen its score.
  virtual void frontierMethod(const Request&, const FrontierUsed&) {}
  virtual void truncatedExperiment(const Request& request, int experiment, WideFloat estimate, double error,
                                   float seconds, std::optional<double> effectiveSampleSize) = 0;
  virtual void polynomialExperiment(const Request& request, const PolynomialExperimentReport& report) = 0;
  // Just before truncatedExperiment or polynomialExperiment, when a target
  // RE or a time budget made the runs in rounds.
  virtual void experimentRuns(const Request& request, int experiment, const ExperimentOutcome& runs) = 0;
  virtual void finished(const Request& request, const Result& result) = 0;
};

}  // namespace brelox
