#include "experiments/json_report.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <ostream>

namespace brelox {

namespace {

using json = nlohmann::ordered_json;

// JSON has no NaN or infinity.
json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// A time is a float: written as its shortest decimal (0.21158, not the
// double 0.21158000826835632 it widens to).
json timeJson(float value) {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::strtod(std::string(text, end).c_str(), nullptr);
}

// [power of x, power of y, mean, RE] of every cell with a non-zero mean.
json coefficientList(const SparseTable<WideFloat>& means, const SparseTable<double>& errors) {
  json list = json::array();
  for (const auto& [powers, mean] : means.cells) {
    if (mean.isZero()) continue;
    list.push_back({powers.first, powers.second, estimateJson(mean), number(errors.at(powers.first, powers.second))});
  }
  return list;
}

}  // namespace

json estimateJson(WideFloat value) {
  const bool hasLog = !value.isZero() && !value.isNaN() && value.isFinite();
  return {{"value", toString(value)}, {"log10", hasLog ? json(value.log10Abs()) : json(nullptr)}};
}

JsonReport::JsonReport(std::ostream& os, const std::string& mode, const ExperimentSettings& s) : os_(os) {
  json settings = {{"problem", s.problem}, {"N", s.N}, {"B", s.B}, {"x", s.x}, {"y", s.y}};
  if (mode == "polynomial") settings["verb"] = s.verb;
  settings["expnum"] = s.expnum;
  settings["mcore"] = s.mcore;
  // A decimal string: readers that hold numbers as doubles would round a
  // seed above 2^53, and the run could not be repeated.
  settings["seed"] = std::to_string(s.seed);
  const json mode_ = mode;
  os_ << "{\"mode\":" << mode_.dump() << ",\n\"settings\":" << settings.dump() << ",\n\"experiments\":[" << std::flush;
}

void JsonReport::experiment(const json& object) {
  os_ << (first_ ? "\n" : ",\n") << object.dump() << std::flush;
  first_ = false;
}

void JsonReport::summary(const json& object) {
  os_ << (first_ ? "],\n" : "\n],\n") << "\"summary\":" << object.dump() << "}\n" << std::flush;
}

void JsonReport::truncatedExperiment(int experiment, WideFloat estimate, double error, float seconds) {
  this->experiment({{"experiment", experiment},
                    {"estimate", estimateJson(estimate)},
                    {"RE", number(error)},
                    {"time", timeJson(seconds)}});
}

void JsonReport::polynomialExperiment(const PolynomialExperimentReport& r, int verb) {
  json object = {{"experiment", r.experiment}, {"time", timeJson(r.seconds)}};
  // The text's sentinels (MIN RE 1e+06, MAX_RE -1) mean that no coefficient
  // had a non-zero mean: null here.
  const bool anyError = !r.errorTable.cells.empty() && r.maxRE >= r.minRE;
  object["minRE"] = anyError ? number(r.minRE) : json(nullptr);
  object["maxRE"] = anyError ? number(r.maxRE) : json(nullptr);
  if (r.hasPoint) {
    object["estimate"] = estimateJson(r.pointEstimate);
    object["RE"] = number(r.pointError);
  }
  if (verb == 2) object["coefficients"] = coefficientList(r.meanTable, r.errorTable);
  experiment(object);
}

void JsonReport::truncatedSummary(const TruncatedSummary& s) {
  summary({{"estimate", estimateJson(s.averageEstimate())},
           {"RE", number(s.averageError())},
           {"experimentRE", number(s.totalError())},
           {"time", number(s.averageTime)}});
}

void JsonReport::polynomialSummary(const PolynomialSummary& s, int verb) {
  json object = {{"time", number(s.averageTime)}};
  if (!s.experimentEstimates.empty()) {
    object["estimate"] = estimateJson(s.averagePointEstimate());
    object["RE"] = number(s.averagePointError());
  }
  object["maxRE"] = number(s.maxAverageError());
  if (verb != 0) object["coefficients"] = coefficientList(s.averageCoefficients, s.averageErrors);
  summary(object);
}

}  // namespace brelox
