/*
 * Writes the report as one JSON document, piece by piece as the call proceeds, so finished
 * experiments are already out if a later one fails. The figures of graphRead, exactMethod and
 * frontierMethod are only stored; started writes them with the settings and leaves the experiments
 * array open. experimentRuns likewise stores figures, which the next experiment's object takes up.
 * Either finished or failed then closes the array and the document. first_ decides the commas, and
 * begun_ tells failed whether there is an open document to close.
 */
#include "experiments/json_report.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>
#include <ostream>

namespace brelox {

namespace {

using json = nlohmann::ordered_json;

// JSON has no NaN or infinity.
json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// A file name need not be UTF-8: bytes that are not become U+FFFD, so the
// document stays valid JSON.
std::string text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The value passes through reportedSeconds first, so the test for a finite number is made on the
// figure that is written.
json timeJson(float value) {
  const double seconds = reportedSeconds(value);
  return std::isfinite(seconds) ? json(seconds) : json(nullptr);
}

// [power of x, power of y, mean, RE] of every cell with a non-zero mean.
json coefficientList(const SparseTable<WideFloat>& means, const SparseTable<double>& errors) {
  json list = json::array();
  // Only the cells of means are walked; the error is looked up in the other table by the same
  // powers.
  for (const auto& [powers, mean] : means.cells) {
    if (mean.isZero()) continue;
    list.push_back({powers.first, powers.second, estimateJson(mean), number(errors.at(powers.first, powers.second))});
  }
  return list;
}

}  // namespace

json estimateJson(WideFloat value) {
  // 0, NaN and infinity have no usable logarithm and get null, while value still carries their
  // text.
  const bool hasLog = !value.isZero() && !value.isNaN() && value.isFinite();
  return {{"value", toString(value)}, {"log10", hasLog ? json(value.log10Abs()) : json(nullptr)}};
}

namespace {

// ordered_json keeps the order of insertion: selection comes first, then the figures as
// guideFigures lists them, then the pilot's time.
json guidanceJson(const GuidanceUsed& g) {
  json object;
  object["selection"] = nameOf(g.selection);
  for (const NamedFigure& figure : guideFigures(g)) object[figure.name] = number(figure.value);
  object["pilotSeconds"] = number(g.pilotSeconds);
  return object;
}

}  // namespace

// The experiments' average -+ 1.96 of its standard error, from theirs.
json intervalJson(const Interval& interval) {
  if (!interval.exists()) return nullptr;  // fewer than 2 runs
  // The bounds are estimate objects like the mean, because they too can pass the range of a
  // double.
  return json::array({estimateJson(interval.lower), estimateJson(interval.upper)});
}

json coordinateJson(double value) {
  // A double outside the 32-bit range would make the cast undefined, so it is made only for values
  // isWholeCoordinate accepts.
  if (isWholeCoordinate(value)) return static_cast<std::int32_t>(value);
  return value;
}

// Only stored here: this must be called before started for the object to appear in the document.
// seconds is given only when the exact method ran, and reason only when the request left the
// method automatic, so a reader must expect either to be absent.
void JsonReport::exactMethod(const Request& request, const ExactUsed& exact) {
  json object = {{"ran", exact.ran}, {"width", exact.width}, {"states", number(exact.states)}};
  if (exact.ran) object["seconds"] = number(exact.seconds);
  if (request.method == Method::automatic) object["reason"] = exact.reason;
  if (exact.pointOnly) object["pointOnly"] = true;
  if (exact.subsetVertices > 0) {
    object["route"] = "subsets";
    object["vertices"] = exact.subsetVertices;
  }
  exact_ = object;
}

json settingsJson(const Request& r, SettingsEcho echo) {
  const bool report = echo == SettingsEcho::report;
  json settings;
  if (!report) settings["mode"] = nameOf(r.mode);
  settings["problem"] = r.problem;
  settings["N"] = report && !r.runsGiven ? json(nullptr) : json(r.N);
  settings["B"] = r.B;
  const bool nullPoint = !report && !r.hasPoint;
  settings["x"] = nullPoint ? json(nullptr) : coordinateJson(r.x);
  settings["y"] = nullPoint ? json(nullptr) : coordinateJson(r.y);
  if (report && r.mode == Mode::polynomial) settings["verb"] = r.verb;
  settings["expnum"] = r.expnum;
  settings["mcore"] = r.mcore;
  // A decimal string: readers that hold numbers as doubles would round a
  // seed above 2^53, and the run could not be repeated.
  settings["seed"] = std::to_string(r.seed);
  settings["method"] = nameOf(r.method);
  // The runs file's settings end here; a setting added below reaches only the report.
  if (!report) return settings;
  if (r.targetRE) settings["targetRE"] = *r.targetRE;
  if (r.seconds) settings["seconds"] = *r.seconds;
  settings["inputFormat"] = nameOf(r.inputFormat);
  return settings;
}

// A figure of 12.0 is written as 12, and one of 0.25 stays as it is. The bound 9e15 lies just
// below 2^53, up to which a double holds every integer exactly. NaN fails the equality and
// infinity the bound, so both go to number and become null.
void JsonReport::frontierMethod(const Request&, const FrontierUsed& f) {
  json object = json::object();
  // Counts as integers, the rest as numbers.
  for (const NamedFigure& figure : frontierFigures(f))
    object[figure.name] = figure.value == std::trunc(figure.value) && std::fabs(figure.value) < 9e15
                              ? json(static_cast<std::int64_t>(figure.value))
                              : number(figure.value);
  frontier_ = object;
}

// The opening is put together as text, not as one json object, because the experiments array must
// stay open for elements that come later. Parts without stored figures are left out.
void JsonReport::started(const Request& r, const std::optional<GuidanceUsed>& guidance) {
  json settings = settingsJson(r, SettingsEcho::report);
  // What was read, where a wrong format shows at once (an edge list read in
  // the original format has no edges).
  if (counts_) {
    settings["vertices"] = counts_->first;
    settings["edges"] = counts_->second;
  }
  const json mode = nameOf(r.mode);
  os_ << "{\"mode\":" << text(mode) << ",\n\"settings\":" << text(settings) << ",\n";
  if (exact_) os_ << "\"exact\":" << text(*exact_) << ",\n";
  if (guidance) os_ << "\"guidance\":" << text(guidanceJson(*guidance)) << ",\n";
  if (frontier_) os_ << "\"frontier\":" << text(*frontier_) << ",\n";
  // From here on failed has to close the open array and object instead of writing a document of
  // its own.
  begun_ = true;
  os_ << "\"experiments\":[" << std::flush;
}

// The comma goes before an element, not after it, as it is not known here whether another will
// follow. The flush lets a reader follow the experiments as they finish.
void JsonReport::experiment(const json& object) {
  os_ << (first_ ? "\n" : ",\n") << text(object) << std::flush;
  first_ = false;
}

json quantityJson(const QuantityFigures& figures) {
  const QuantityValue& v = figures.value;
  json object;
  object["name"] = quantityText(figures.quantity);
  const bool hasLog = !v.value.isZero() && !v.value.isNaN() && v.value.isFinite();
  object["value"] = figures.exact.empty() ? toString(v.value) : figures.exact;
  object["log10"] = hasLog ? number(v.log10) : json(nullptr);
  object["RE"] = number(v.re);
  // An exact value has no spread: the digits 12 give the interval from 12 to 12, whatever
  // v.interval holds.
  if (!figures.exact.empty()) {
    object["interval"] = json::array({figures.exact, figures.exact});
  } else {
    object["interval"] = v.interval ? json::array({toString(v.interval->first), toString(v.interval->second)})
                                    : json(nullptr);
  }
  // The logarithms need hasLog, but the two errors are passed on in any case, and number turns one
  // that is not finite into null.
  if (figures.quantity.kind == QuantityKind::potts || figures.quantity.kind == QuantityKind::ising) {
    object["lnZ"] = hasLog ? number(v.lnValue) : json(nullptr);
    object["lnZPerVertex"] = hasLog ? number(v.lnPerVertex) : json(nullptr);
    object["lnZError"] = number(v.lnError);
    object["lnZPerVertexError"] = number(v.lnPerVertexError);
  }
  return object;
}

void JsonReport::summary(const json& object, const std::optional<QuantityFigures>& quantity) {
  // With no experiment written the array closes at once as an empty one; otherwise the bracket
  // starts a new line after the last element.
  os_ << (first_ ? "],\n" : "\n],\n") << "\"summary\":" << text(object);
  if (quantity) os_ << ",\n\"quantity\":" << text(quantityJson(*quantity));
  os_ << "}\n" << std::flush;
  begun_ = false;
}

void JsonReport::failed(const std::string& why) {
  // Dumping the message as a JSON string escapes its quotes and line breaks and replaces bytes
  // that are not UTF-8.
  const std::string error = text(json(why));
  if (begun_) {
    // The experiments so far stay; the document ends with the error in
    // place of the summary.
    os_ << (first_ ? "],\n" : "\n],\n") << "\"error\":" << error << "}\n" << std::flush;
  } else {
    // When started was not reached, figures stored by exactMethod or frontierMethod are left out,
    // and the document holds the error alone.
    os_ << "{\"error\":" << error << "}\n" << std::flush;
  }
  begun_ = false;
}

// Held until the next truncatedExperiment or polynomialExperiment, which adds these members after
// its own, so this must be called before the experiment it belongs to. A second call in between
// would replace the first one's figures.
void JsonReport::experimentRuns(const Request&, int, const ExperimentOutcome& runs) {
  runs_ = json{{"runs", runs.stopped.runs},
               {"stoppedBy", nameOf(runs.stopped.by)},
               {"effectiveSampleSize", number(runs.effectiveSampleSize)},
               {"interval", intervalJson({runs.lower, runs.upper})}};
  if (runs.cancellation) (*runs_)["cancellation"] = number(*runs.cancellation);
}

void JsonReport::truncatedExperiment(const Request&, int experiment, WideFloat estimate, double error,
                                     float seconds, std::optional<double> effectiveSampleSize) {
  json object = {{"experiment", experiment},
                 {"estimate", estimateJson(estimate)},
                 {"RE", number(error)},
                 {"time", timeJson(seconds)}};
  if (effectiveSampleSize) object["effectiveSampleSize"] = number(*effectiveSampleSize);
  // exchange empties runs_ as it is read, so an experiment without such figures cannot repeat the
  // previous one's.
  if (runs_) object.update(*std::exchange(runs_, std::nullopt));
  // this-> is needed because the parameter experiment hides the method of the same name.
  this->experiment(object);
}

void JsonReport::polynomialExperiment(const Request& request, const PolynomialExperimentReport& r) {
  json object = {{"experiment", r.experiment}, {"time", timeJson(r.seconds)}};
  // The text's sentinels (MIN RE 1e+06, MAX_RE -1) mean that no coefficient
  // had a non-zero mean: null here.
  const bool anyError = !r.errorTable.cells.empty() && r.maxRE >= r.minRE;
  // The comparison is also false when a bound is NaN, as runPolynomial sets both for runs of the
  // point alone, so these give null too.
  object["minRE"] = anyError ? number(r.minRE) : json(nullptr);
  object["maxRE"] = anyError ? number(r.maxRE) : json(nullptr);
  if (r.hasPoint) {
    object["estimate"] = estimateJson(r.pointEstimate);
    object["RE"] = number(r.pointError);
  }
  if (r.effectiveSampleSize) object["effectiveSampleSize"] = number(*r.effectiveSampleSize);
  if (runs_) object.update(*std::exchange(runs_, std::nullopt));
  // One experiment's table is written only at verb 2, while finished writes the averaged table at
  // any verb but 0.
  if (request.verb == 2) object["coefficients"] = coefficientList(r.meanTable, r.errorTable);
  experiment(object);
}

void JsonReport::finished(const Request& request, const Result& result) {
  if (request.mode == Mode::truncated) {
    const TruncatedSummary& s = result.truncated;
    json object = {{"estimate", estimateJson(s.averageEstimate())},
                   {"RE", number(s.averageError())},
                   {"experimentRE", number(s.totalError())},
                   {"time", number(s.averageTime)}};
    // result.exact can be present without the exact method having run, so ran is tested as well as
    // the text.
    if (result.exact && result.exact->ran && !result.exact->value.empty()) object["exact"] = result.exact->value;
    if (result.inRounds) object["interval"] = intervalJson(averageInterval(result));
    summary(object, result.quantity);
    return;
  }
  const PolynomialSummary& s = result.polynomial;
  json object = {{"time", number(s.averageTime)}};
  // experimentEstimates gets an entry only from experiments with values at the point, so an empty
  // list means there is no point estimate to average.
  if (!s.experimentEstimates.empty()) {
    object["estimate"] = estimateJson(s.averagePointEstimate());
    object["RE"] = number(s.averagePointError());
  }
  if (result.inRounds) object["interval"] = intervalJson(averageInterval(result));
  object["maxRE"] = number(s.maxAverageError());
  if (request.verb != 0) object["coefficients"] = coefficientList(s.averageCoefficients, s.averageErrors);
  if (result.exact && result.exact->ran) {
    // The exact values in full: the point's and, with the table, every
    // coefficient's, as decimal text (they may pass any double).
    if (!result.exact->value.empty()) object["exact"] = result.exact->value;
    if (request.verb != 0) {
      // Starting from an empty array keeps the member a list even without coefficients; a default
      // json would be written as null.
      json cells = json::array();
      for (const auto& [powers, digits] : result.exact->coefficients) cells.push_back({powers.first, powers.second, digits});
      object["exactCoefficients"] = cells;
    }
  }
  summary(object, result.quantity);
}

}  // namespace brelox
