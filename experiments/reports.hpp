#pragma once
// The printed reports of both modes. Every line ends with a flushed line
// break; numbers use the stream's default notation.

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "numeric/wide_float.hpp"
#include "experiments/experiments.hpp"

namespace brelox {

// With an effective sample size (the guided method), its line follows the
// point estimate.
void printTruncatedExperiment(std::ostream& os, int experiment, int B, int N, WideFloat estimate,
                              double error, float seconds, std::optional<double> effectiveSampleSize = std::nullopt);
void printTruncatedSummary(std::ostream& os, int expnum, const TruncatedSummary& summary);

// One experiment of the polynomial mode, its tables already reduced to the
// cells with a non-zero mean.
struct PolynomialExperimentReport {
  int experiment = 0;
  float seconds = 0.0f;
  std::int32_t edgeCount = 0;
  SparseTable<WideFloat> meanTable;
  SparseTable<double> errorTable;
  double minRE = 1000000.0;
  double maxRE = -1.0;
  bool hasPoint = false;
  WideFloat pointEstimate;
  double pointError = 0.0;
  std::optional<double> effectiveSampleSize;  // the guided method's
};

void printPolynomialExperiment(std::ostream& os, const PolynomialExperimentReport& report, int B,
                               int N, int verb);
void printPolynomialSummary(std::ostream& os, int verb, int expnum, const PolynomialSummary& summary);

// Rows 0..size-1 of a table, each value as " value ", absent cells as 0.
template <typename Value>
void printTableRows(std::ostream& os, const SparseTable<Value>& table, std::int32_t size);

}  // namespace brelox
