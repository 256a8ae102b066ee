#pragma once
// The printed reports of both modes. Every line ends with a flushed line
// break; numbers use the stream's default notation.

#include <cstdint>
#include <optional>
#include <string>
#include <ostream>
#include <vector>

#include "numeric/wide_float.hpp"
#include "experiments/result.hpp"

namespace brelox {

// With an effective sample size (the guided method), its line follows the
// point estimate; so does `stopped`, when not empty: how a stopping rule
// ended the runs.
void printTruncatedExperiment(std::ostream& os, int experiment, int B, int N, WideFloat estimate,
                              double error, float seconds, std::optional<double> effectiveSampleSize = std::nullopt,
                              const std::string& stopped = {});
void printTruncatedSummary(std::ostream& os, int expnum, const TruncatedSummary& summary);
// The quantity's line after the summary, and for Potts and Ising the line of
// ln Z and ln Z per vertex, naming the normalisation.
void printQuantity(std::ostream& os, const QuantityFigures& figures);

void printPolynomialExperiment(std::ostream& os, const PolynomialExperimentReport& report, int B,
                               int N, int verb, const std::string& stopped = {});

// The line that says what stopped an experiment's runs and where its value
// lies: "Target RE 0.01 reached after N=420 runs; 95% interval [a, b]".
std::string stoppedLine(const Request& request, const ExperimentOutcome& runs);
void printPolynomialSummary(std::ostream& os, int verb, int expnum, const PolynomialSummary& summary);

// Rows 0..size-1 of a table, each value as " value ", absent cells as 0.
template <typename Value>
void printTableRows(std::ostream& os, const SparseTable<Value>& table, std::int32_t size);

// The text report as a view of the call: the guidance line, each
// experiment's block and the summary, as they come.
class TextReport : public ReportView {
 public:
  explicit TextReport(std::ostream& os) : os_(os) {}
  void exactMethod(const Request& request, const ExactUsed& exact) override;
  void frontierMethod(const Request& request, const FrontierUsed& frontier) override;
  void started(const Request& request, const std::optional<GuidanceUsed>& guidance) override;
  void truncatedExperiment(const Request& request, int experiment, WideFloat estimate, double error, float seconds,
                           std::optional<double> effectiveSampleSize) override;
  void polynomialExperiment(const Request& request, const PolynomialExperimentReport& report) override;
  void experimentRuns(const Request& request, int experiment, const ExperimentOutcome& runs) override;
  void finished(const Request& request, const Result& result) override;

 private:
  std::ostream& os_;
  std::string stopped_;  // the next experiment's stoppedLine
};

}  // namespace brelox
