#pragma once
// The report as one JSON document, for scripts: the settings (the seed
// included, so the call can be repeated), one object per experiment and the
// summary. It is written as the experiments finish, one element per line.
//
// An estimate can lie far beyond the range of a double, where most JSON
// readers fail or give infinity, so every estimate is an object:
//   {"value": "1.3583e+331", "log10": 331.133}
// with value in the text report's notation and log10 of its absolute value
// (null for 0 and NaN). Relative errors and times are plain numbers; a NaN
// is null. The schema is described in the README.

#include <iosfwd>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>

#include <nlohmann/json.hpp>

#include "numeric/wide_float.hpp"
#include "experiments/result.hpp"

namespace brelox {

nlohmann::ordered_json estimateJson(WideFloat value);
// The quantity object: name, value (a count the exact method gave as its
// integer's digits), log10, RE, interval, and ln Z figures for Potts/Ising.
nlohmann::ordered_json quantityJson(const QuantityFigures& figures);
// A point coordinate: an integer where the report prints one, else the
// double.
nlohmann::ordered_json coordinateJson(double value);

// The settings of a request as the JSON report opens with them (report)
// and as the runs file's first line gives them (runsFile), from one table:
// the runs file starts with the mode and gives the bound on N the runs had
// and null coordinates without a point; the report gives N null when a
// stopping rule decided it, the coordinates as set, and the settings the
// runs file leaves out (verb, the stopping rule, the input format).
enum class SettingsEcho { report, runsFile };
nlohmann::ordered_json settingsJson(const Request& request, SettingsEcho echo);

// The JSON report as a view of the call: the document's opening (mode,
// settings, guidance) when it starts, one line per experiment, and the
// summary, which ends the document.
class JsonReport : public ReportView {
 public:
  explicit JsonReport(std::ostream& os) : os_(os) {}
  // The counts of the graph as read, for the settings: before started.
  void graphRead(std::int32_t vertices, std::int64_t edges) { counts_.emplace(vertices, edges); }
  void exactMethod(const Request& request, const ExactUsed& exact) override;
  void frontierMethod(const Request& request, const FrontierUsed& frontier) override;
  void started(const Request& request, const std::optional<GuidanceUsed>& guidance) override;
  void truncatedExperiment(const Request& request, int experiment, WideFloat estimate, double error, float seconds,
                           std::optional<double> effectiveSampleSize) override;
  void polynomialExperiment(const Request& request, const PolynomialExperimentReport& report) override;
  void experimentRuns(const Request& request, int experiment, const ExperimentOutcome& runs) override;
  void finished(const Request& request, const Result& result) override;
  // Ends the document with {"error": why}: after what was written of it
  // (in place of the summary), or as a document of its own.
  void failed(const std::string& why);

 private:
  void experiment(const nlohmann::ordered_json& object);
  void summary(const nlohmann::ordered_json& object, const std::optional<QuantityFigures>& quantity);

  std::ostream& os_;
  bool first_ = true;
  bool begun_ = false;  // the document is open
  std::optional<nlohmann::ordered_json> exact_;  // written with the opening
  std::optional<nlohmann::ordered_json> frontier_;  // likewise
  std::optional<nlohmann::ordered_json> runs_;   // the next experiment's, from experimentRuns
  std::optional<std::pair<std::int32_t, std::int64_t>> counts_;  // vertices, edges
};

}  // namespace brelox
