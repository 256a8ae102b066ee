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
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "numeric/wide_float.hpp"
#include "experiments/experiments.hpp"
#include "experiments/reports.hpp"
#include "experiments/sampling.hpp"

namespace brelox {

nlohmann::ordered_json estimateJson(WideFloat value);

class JsonReport {
 public:
  // Writes the opening of the document: mode, settings, the guided method's
  // look-ahead (when sampling uses it), the experiments' list.
  JsonReport(std::ostream& os, const std::string& mode, const ExperimentSettings& settings,
             const Sampling* sampling = nullptr);

  void truncatedExperiment(int experiment, WideFloat estimate, double error, float seconds,
                           std::optional<double> effectiveSampleSize = std::nullopt);
  void polynomialExperiment(const PolynomialExperimentReport& report, int verb);
  // The summary ends the document.
  void truncatedSummary(const TruncatedSummary& summary);
  void polynomialSummary(const PolynomialSummary& summary, int verb);

 private:
  void experiment(const nlohmann::ordered_json& object);
  void summary(const nlohmann::ordered_json& object);

  std::ostream& os_;
  bool first_ = true;
};

}  // namespace brelox
