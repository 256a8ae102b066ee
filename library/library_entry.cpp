#include "library/library_entry.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include <tbb/global_control.h>

#include "numeric/parallel_for.hpp"
#include "descent/cancellation.hpp"
#include "experiments/experiments.hpp"
#include "experiments/request.hpp"
#include "numeric/running_stats.hpp"
#include "graph/edge_list.hpp"

namespace {

using Table = std::vector<std::vector<double>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int wholeNumber(double value, const char* name) {
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  if (!(value >= low && value <= high) || value != std::trunc(value))
    throw SettingsError(std::string(name) + " must be a whole number in the 32-bit range");
  return static_cast<int>(value);
}

// BX_DLL's seven numbers, as every entry point takes them.
struct NumberSettings {
  double B, N, x, y, truncation, expnum, mcore;
};

brelox::CallSettings settingsOf(const NumberSettings& n, brelox::Method method) {
  brelox::CallSettings s;
  // Every setting is always passed here, so what was given is read from
  // the values: -1 is a point coordinate left out, truncation 0 the
  // polynomial mode.
  s.problem.emplace();
  s.B = wholeNumber(n.B, "B");
  s.N = wholeNumber(n.N, "N");
  // Any real point; NaN and infinities are refused with the other settings.
  if (n.x != -1) s.x = n.x;
  if (n.y != -1) s.y = n.y;
  if (const int truncation = wholeNumber(n.truncation, "trancation"); truncation != 0) s.truncation = truncation;
  s.expnum = wholeNumber(n.expnum, "expnum");
  s.mcore = wholeNumber(n.mcore, "mcore");
  s.verb = 0;
  s.method = method;
  return s;
}

using brelox::WorkerThreadsJoined;

// The one path of every entry point from checked settings to a result.
brelox::Result run(const std::string& problem, const brelox::CallSettings& s, const std::atomic<bool>* cancel) {
  if (const auto refusal = brelox::checkSettings(s)) throw SettingsError(*refusal);
  // Without a seed, the clock's, as the console program without --seed.
  brelox::Request request = brelox::requestOf(s);
  const WorkerThreadsJoined joined;
  request.problem = problem;
  // Unlike the console program, no format by the file's name: a call that
  // names none reads every file as it always did.
  request.inputFormat = s.inputFormat.value_or(brelox::InputFormat::original);
  request.cancel = cancel;
  const brelox::Graph graph = brelox::readGraph(request);
  brelox::throwIfCancelled(cancel);
  return brelox::estimate(request, graph);
}

// BX_DLL's five results.
struct BasicResults {
  double estimate = 0.0;
  double error = 0.0;
  Table table;
  double time = 0.0;
  double maxError = 0.0;
};

BasicResults basicResultsOf(const brelox::Result& result) {
  BasicResults r;
  r.estimate = result.averageEstimate().toDouble();
  r.error = result.averageError();
  r.time = result.averageTime();
  if (result.mode == brelox::Mode::truncated) {
    r.table.assign(1, std::vector<double>(1, r.estimate));
    r.maxError = result.truncated.totalError();
  } else {
    const auto size = static_cast<std::size_t>(result.edgeCount) + 1;
    r.table.assign(size, std::vector<double>(size, 0.0));
    for (const auto& [powers, value] : result.polynomial.averageCoefficients.cells)
      r.table.at(static_cast<std::size_t>(powers.first)).at(static_cast<std::size_t>(powers.second)) =
          value.toDouble();
    r.maxError = result.polynomial.maxAverageError();
  }
  return r;
}

// Where a call's results go: BX_DLL's five, and an entry point's further
// results, written all at once or, on failure, all as NaN.
struct Destination {
  double* estimate;
  double* error;
  Table* table;
  double* time;
  double* maxError;
  double* effectiveSampleSize = nullptr;  // BX_DLL_guided's
  BxResults* results = nullptr;           // BX_DLL_request's, with the five above in it

  void fail(const char* why, const char* detail = "") const noexcept {
    for (double* result : {estimate, error, time, maxError, effectiveSampleSize})
      if (result != nullptr) *result = kNaN;
    if (table != nullptr) table->clear();
    if (results != nullptr) {
      results->effectiveSampleSize = results->lower = results->upper = kNaN;
      results->runs = 0;
      results->stoppedBy = BX_STOPPED_BY_NONE;
      if (results->size >= sizeof(BxResults))
        results->quantityValue = results->quantityLog10 = results->quantityRE = results->quantityLower =
            results->quantityUpper = results->lnZ = results->lnZPerVertex = results->lnZError =
                results->lnZPerVertexError = kNaN;
    }
    try {
      std::cout << why << detail << std::endl;
    } catch (...) {
      // Nowhere left to report to; the NaNs and the empty table still tell.
    }
  }
};

void writeBasicResults(const Destination& to, BasicResults&& basic) {
  *to.estimate = basic.estimate;
  *to.error = basic.error;
  *to.table = std::move(basic.table);
  *to.time = basic.time;
  *to.maxError = basic.maxError;
}

// How the runs of all the experiments went, for BX_DLL_request.
void writeRuns(BxResults& to, const brelox::Result& result) {
  const brelox::Interval interval = brelox::averageInterval(result);
  to.lower = interval.lower.toDouble();
  to.upper = interval.upper.toDouble();
  to.runs = 0;
  to.stoppedBy = BX_STOPPED_BY_NONE;
  std::vector<double> sizes;
  bool anyTime = false;
  bool anyRuns = false;
  for (const brelox::ExperimentOutcome& runs : result.runs) {
    to.runs += runs.stopped.runs;
    sizes.push_back(runs.effectiveSampleSize);
    anyTime = anyTime || runs.stopped.by == brelox::StoppedBy::time;
    anyRuns = anyRuns || runs.stopped.by == brelox::StoppedBy::runs;
  }
  if (!result.runs.empty())
    to.stoppedBy = anyTime ? BX_STOPPED_BY_TIME : anyRuns ? BX_STOPPED_BY_RUNS : BX_STOPPED_BY_TARGET;
  // The guided method's own measure, as BX_DLL_guided gives it and the
  // reports print it; the other methods', of the value the rule watches.
  const std::vector<double>& guided = result.effectiveSampleSizes();
  to.effectiveSampleSize = !guided.empty() ? brelox::mean(guided) : sizes.empty() ? kNaN : brelox::mean(sizes);
}

// The quantity's figures, for results whose size covers them.
void writeQuantity(BxResults& to, const brelox::Result& result) {
  if (to.size < sizeof(BxResults)) return;
  to.quantityValue = to.quantityLog10 = to.quantityRE = to.quantityLower = to.quantityUpper = kNaN;
  to.lnZ = to.lnZPerVertex = to.lnZError = to.lnZPerVertexError = kNaN;
  if (!result.quantity) return;
  const brelox::QuantityValue& v = result.quantity->value;
  to.quantityValue = v.value.toDouble();
  to.quantityLog10 = v.log10;
  to.quantityRE = v.re;
  if (v.interval) {
    to.quantityLower = v.interval->first.toDouble();
    to.quantityUpper = v.interval->second.toDouble();
  }
  const brelox::QuantityKind kind = result.quantity->quantity.kind;
  if (kind == brelox::QuantityKind::potts || kind == brelox::QuantityKind::ising) {
    to.lnZ = v.lnValue;
    to.lnZPerVertex = v.lnPerVertex;
    to.lnZError = v.lnError;
    to.lnZPerVertexError = v.lnPerVertexError;
  }
}

// Runs the call that settings() describes and writes its results to `to`,
// whose addresses the entry point has checked; any failure is one line.
template <typename MakeSettings>
void estimate(const std::string& text, const Destination& to, const std::atomic<bool>* cancel,
              MakeSettings settings) noexcept {
  if (to.effectiveSampleSize != nullptr) *to.effectiveSampleSize = kNaN;
  try {
    const brelox::Result result = run(text, settings(), cancel);
    BasicResults basic = basicResultsOf(result);
    if (to.effectiveSampleSize != nullptr) *to.effectiveSampleSize = brelox::mean(result.effectiveSampleSizes());
    if (to.results != nullptr) writeRuns(*to.results, result);
    if (to.results != nullptr) writeQuantity(*to.results, result);
    writeBasicResults(to, std::move(basic));
  } catch (const SettingsError& e) {
    to.fail(e.what());
  } catch (const brelox::RequestRefused& e) {
    to.fail(e.what());
  } catch (const brelox::GraphFileError& e) {
    to.fail(e.what());
  } catch (const brelox::GraphFormatError& e) {
    to.fail(e.what());
  } catch (const brelox::Cancelled&) {
    to.fail("The estimate was cancelled");
  } catch (const std::bad_alloc&) {
    to.fail("Not enough memory for the estimate");
  } catch (const std::exception& e) {
    to.fail("The estimate failed: ", e.what());
  } catch (...) {
    to.fail("The estimate failed");
  }
}

// BX_DLL and its variants: every address is needed, or nothing runs.
void estimateNumbers(const std::string& text, const NumberSettings& numbers, const Destination& to,
                     const std::atomic<bool>* cancel, brelox::Method method) noexcept {
  const bool guided = method == brelox::Method::guided;
  if (to.estimate == nullptr || to.error == nullptr || to.table == nullptr || to.time == nullptr ||
      to.maxError == nullptr || (guided && to.effectiveSampleSize == nullptr)) {
    to.fail(guided ? "BX_DLL_guided needs the addresses of all six results"
                   : "BX_DLL needs the addresses of all five results");
    return;
  }
  estimate(text, to, cancel, [&] { return settingsOf(numbers, method); });
}

// The request as the first callers compiled it, up to its cancellation flag.
constexpr std::size_t kFirstRequestSize = offsetof(BxRequest, inputFormat);
// The results as callers compiled them before the quantity's figures.
constexpr std::size_t kFirstResultsSize = offsetof(BxResults, quantityValue);

// The request as this library knows it: the caller's fields up to the
// size both know. A newer caller's fields beyond it must be zero, that is,
// left as this library would leave them.
std::optional<std::string> copyRequest(const BxRequest& caller, BxRequest& known) {
  constexpr std::size_t first = kFirstRequestSize;
  if (caller.size < first)
    return "BX_DLL_request needs a BxRequest of at least " + std::to_string(first) + " bytes, not " +
           std::to_string(caller.size) + " (its size field)";
  // An older caller's request ends sooner: the fields it does not know stay
  // zero, which asks for what the library did before them.
  std::memcpy(&known, &caller, std::min<std::size_t>(caller.size, sizeof known));
  const auto* bytes = reinterpret_cast<const unsigned char*>(&caller);
  for (std::size_t i = sizeof known; i < caller.size; ++i)
    if (bytes[i] != 0)
      return "BX_DLL_request was given settings that this library does not know (a BxRequest of " +
             std::to_string(caller.size) + " bytes; this library knows " + std::to_string(sizeof known) +
             "): use a newer library";
  return std::nullopt;
}

brelox::CallSettings settingsOf(const BxRequest& r) {
  const std::string name = r.method != nullptr ? r.method : "uniform";
  brelox::CallSettings s = settingsOf(NumberSettings{r.B, r.N, r.x, r.y, r.trancation, r.expnum, r.mcore}, brelox::Method::uniform);
  const std::optional<brelox::Method> method = brelox::methodNamed(name);
  if (!method) throw SettingsError("method must be " + brelox::methodChoices() + ", not '" + name + "'");
  s.method = *method;
  if (r.seedGiven != 0) s.seed = r.seed;
  if (r.targetREGiven != 0) s.targetRE = r.targetRE;
  if (r.secondsGiven != 0) s.seconds = r.seconds;
  if (r.inputFormat != nullptr) {
    s.inputFormat = brelox::inputFormatNamed(r.inputFormat);
    if (!s.inputFormat)
      throw SettingsError("inputFormat must be " + brelox::inputFormatChoices() + ", not '" + r.inputFormat + "'");
  }
  if (r.quantity != nullptr) {
    auto named = brelox::quantityNamed(r.quantity);
    if (const std::string* refusal = std::get_if<std::string>(&named)) throw SettingsError(*refusal);
    s.quantity = std::get<brelox::Quantity>(named);
  }
  return s;
}

}  // namespace

extern "C" BRELOX_LIBRARY_API void BX_DLL(std::string text, double B, double N, double x, double y,
                                          double truncation, double expnum, double mcore, double* estimate,
                                          double* error, Table* table, double* time, double* maxError) {
  estimateNumbers(text, {B, N, x, y, truncation, expnum, mcore}, {estimate, error, table, time, maxError}, nullptr,
                  brelox::Method::uniform);
}

extern "C" BRELOX_LIBRARY_API void BX_DLL_cancellable(std::string text, double B, double N, double x, double y,
                                                      double truncation, double expnum, double mcore,
                                                      double* estimate, double* error, Table* table, double* time,
                                                      double* maxError, const std::atomic<bool>* cancel) {
  estimateNumbers(text, {B, N, x, y, truncation, expnum, mcore}, {estimate, error, table, time, maxError}, cancel,
                  brelox::Method::uniform);
}

extern "C" BRELOX_LIBRARY_API void BX_DLL_guided(std::string text, double B, double N, double x, double y,
                                                 double truncation, double expnum, double mcore, double* estimate,
                                                 double* error, Table* table, double* time, double* maxError,
                                                 double* effectiveSampleSize, const std::atomic<bool>* cancel) {
  estimateNumbers(text, {B, N, x, y, truncation, expnum, mcore},
                  {estimate, error, table, time, maxError, effectiveSampleSize}, cancel, brelox::Method::guided);
}

extern "C" BRELOX_LIBRARY_API void BX_DLL_request(std::string text, const BxRequest* request, BxResults* results,
                                                  Table* table) {
  // Without the results' size nothing of them can be written.
  const bool resultsKnown = results != nullptr && results->size >= kFirstResultsSize;
  const Destination to = resultsKnown ? Destination{&results->estimate, &results->error, table, &results->time,
                                                    &results->maxError, nullptr, results}
                                      : Destination{nullptr, nullptr, table, nullptr, nullptr};
  if (request == nullptr || results == nullptr || table == nullptr) {
    to.fail("BX_DLL_request needs the addresses of its request, its results and its table");
    return;
  }
  if (!resultsKnown) {
    to.fail("BX_DLL_request needs BxResults of at least ", (std::to_string(kFirstResultsSize) + " bytes, not " +
                                                            std::to_string(results->size) + " (its size field)")
                                                               .c_str());
    return;
  }
  BxRequest known{};
  if (const auto refusal = copyRequest(*request, known)) {
    to.fail(refusal->c_str());
    return;
  }
  estimate(text, to, known.cancel, [&] { return settingsOf(known); });
}
