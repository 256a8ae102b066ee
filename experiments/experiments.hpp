#pragma once
// Experiment runners of both modes: timing, repeated runs, statistics and
// the printed reports.
//
// The console program calls runTruncatedExperiments / runPolynomialExperiments,
// which read the graph file and print. The estimator library calls
// runTruncated / runPolynomial, which do the same work on an EdgeList already
// read, print only when given a stream, and return the figures.
//
// Randomness: run r (0..N-1) of experiment e (1..expnum) draws from
// RunGenerator(seed, e, r) and from nothing else, so the same seed gives the
// same figures whatever mcore and however many cores there are (and, up to
// the rounding of the combination, however many processes share the runs).

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "numeric/wide_float.hpp"
#include "graph/edge_list.hpp"

namespace brelox {

class ProcessGroup;

enum class ReportFormat { text, json };

// uniform: the budgeted descent keeps children uniformly at random;
// guided: by importance, with a look-ahead (estimator/guided.hpp).
enum class Method { uniform, guided };

struct ExperimentSettings {
  int expnum = 1;
  int B = 10;
  int N = 1000;
  int verb = 1;
  int mcore = 1;
  int x = -1;
  int y = -1;
  // Polynomial mode: whether (x, y) is evaluated. Any x and y can be a point.
  bool hasPoint = false;
  // When set, the runners stop between runs, and the runs between depths,
  // by throwing Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  std::uint64_t seed = 0;
  ReportFormat format = ReportFormat::text;
  bool progress = false;  // the file runners: a progress line on standard error
  std::string problem;    // the graph file as given; only the JSON report names it
  Method method = Method::uniform;
  // When set, this process makes only its block of each experiment's runs
  // and the group's statistics are combined on its first process, whose
  // summary alone is the whole call's (experiments/process_group.hpp).
  ProcessGroup* group = nullptr;
};

// The settings in the runners' parameter order (seed 0, text). hasPoint
// follows the estimator library's convention, where -1 in either coordinate
// stands for no point; the console runner says it outright.
ExperimentSettings experimentSettings(int expnum, int B, int N, int verb, int mcore, int x, int y);

// The seed of a call that was given none: the time in seconds.
std::uint64_t clockSeed();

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

// The work of the runners on a graph already read. Prints the reports, in
// settings.format, to *report when report is not null, and a progress line
// to *progress when progress is not null. Throws Cancelled when
// settings.cancel is found set.
TruncatedSummary runTruncated(const EdgeList& edges, std::int32_t vertexCount,
                              const ExperimentSettings& settings, std::ostream* report,
                              std::ostream* progress = nullptr);
PolynomialSummary runPolynomial(const EdgeList& edges, std::int32_t vertexCount,
                                const ExperimentSettings& settings, std::ostream* report,
                                std::ostream* progress = nullptr);

// Reads problem and prints the reports to standard output, and with
// settings.progress the progress line to standard error. A file that cannot
// be opened or read throws GraphFileError before anything is printed. The
// polynomial runner evaluates (x, y) when settings.hasPoint, whatever the
// values. With settings.group, only the first process reads the file and
// prints, and its seed is every process's (readGraphOnFirst).
void runTruncatedExperiments(std::string problem, ExperimentSettings settings);
void runPolynomialExperiments(std::string problem, ExperimentSettings settings);
// The same with the seed taken from the clock and the text report.
void runTruncatedExperiments(std::string problem, int expnum, int B, int N, int mcore, int x, int y);
void runPolynomialExperiments(std::string problem, int expnum, int B, int N, int verb, int mcore,
                              int x, int y, bool hasPoint);

}  // namespace brelox
