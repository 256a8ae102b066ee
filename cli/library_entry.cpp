/*
 * Turns a call with plain doubles and output pointers into one run of the estimator, and turns its
 * outcome into numbers, a table or one printed line. The exported functions differ only in the
 * cancel flag, the method and the sample-size pointer they hand to one shared noexcept function.
 * That function checks the pointers, has the settings converted and checked, then has the graph
 * read and the estimate made. Results are gathered in a local struct and copied to the caller only
 * once everything has succeeded. Exceptions stop there, so none crosses the C boundary.
 */
#include "cli/library_entry.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include <tbb/global_control.h>

#include "estimator/worker_threads.hpp"
#include "estimator/cancellation.hpp"
#include "experiments/experiments.hpp"
#include "experiments/request.hpp"
#include "numeric/running_stats.hpp"
#include "graph/edge_list.hpp"

namespace {

using Table = std::vector<std::vector<double>>;

// A refusal of the caller's settings. Its text is printed as it stands, whereas an unforeseen
// exception gets the prefix "The estimate failed: ".
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int wholeNumber(double value, const char* name) {
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  // The range test is written negated because NaN fails both comparisons and is thus refused too.
  // It also has to come before the cast, since converting an out-of-range double to int is
  // undefined. For example, 2.5 passes the range but differs from its truncation 2, so it is
  // refused.
  if (!(value >= low && value <= high) || value != std::trunc(value))
    throw SettingsError(std::string(name) + " must be a whole number in the 32-bit range");
  return static_cast<int>(value);
}

// Holds the complete outcome until nothing can fail any more, so that a late exception leaves no
// half-written results with the caller.
struct Results {
  double effectiveSampleSize = 0.0;  // the guided method's, averaged over the experiments
  double estimate = 0.0;
  double error = 0.0;
  Table table;
  double time = 0.0;
  double maxError = 0.0;
};

using brelox::WorkerThreadsJoined;

brelox::Request checkedRequest(double B, double N, double x, double y, double trancation, double expnum,
                               double mcore, brelox::Method method) {
  brelox::RunSettings s;
  s.B = wholeNumber(B, "B");
  s.N = wholeNumber(N, "N");
  // Any real point; NaN and infinities are refused with the other settings.
  s.x = x;
  s.y = y;
  s.trancation = wholeNumber(trancation, "trancation");
  s.expnum = wholeNumber(expnum, "expnum");
  s.mcore = wholeNumber(mcore, "mcore");
  s.verb = 0;
  s.method = method;
  // Every setting is always passed here, so "given" is read from the values:
  // -1 is a point coordinate left out, trancation 0 the polynomial mode.
  brelox::Presence given;
  given.problem = given.N = given.B = true;
  // Each coordinate is judged alone: (2, -1) arrives as x given and y left out, while (-1, -1)
  // gives no point at all.
  given.x = s.x != -1;
  given.y = s.y != -1;
  given.trancation = s.trancation != 0;
  // A refusal comes back as a message, not as an exception; throwing it here keeps requestOf from
  // being reached with refused settings.
  if (const auto refusal = brelox::checkSettings(s, given)) throw SettingsError(*refusal);
  // No seed is given: the clock's, as the console program without --seed.
  return brelox::requestOf(s, given);
}

Results runEstimate(const std::string& problem, brelox::Request request, const std::atomic<bool>* cancel) {
  // Declared first so that it is destroyed last, after the graph and the result, also when an
  // exception leaves this function.
  const WorkerThreadsJoined joined;
  request.problem = problem;
  request.cancel = cancel;
  const brelox::Graph graph = brelox::readGraph(request);
  // A cancel set while the graph was being read takes effect here, before the estimate starts.
  brelox::throwIfCancelled(cancel);
  const brelox::Result result = brelox::estimate(request, graph);

  Results r;
  r.estimate = result.averageEstimate().toDouble();
  r.error = result.averageError();
  r.time = result.averageTime();
  r.effectiveSampleSize = brelox::mean(result.effectiveSampleSizes());
  if (result.mode == brelox::Mode::truncated) {
    r.table.assign(1, std::vector<double>(1, r.estimate));
    r.maxError = result.truncated.totalError();
  } else {
    // Powers run from 0 to the edge count, hence the extra row and column: 3 edges give a 4 x 4
    // table. Cells without a coefficient stay 0. A power outside the table makes at() throw, which
    // ends as a reported failure instead of a stray write.
    const auto size = static_cast<std::size_t>(result.edgeCount) + 1;
    r.table.assign(size, std::vector<double>(size, 0.0));
    for (const auto& [powers, value] : result.polynomial.averageCoefficients.cells)
      r.table.at(static_cast<std::size_t>(powers.first)).at(static_cast<std::size_t>(powers.second)) =
          value.toDouble();
    r.maxError = result.polynomial.maxAverageError();
  }
  return r;
}

void fail(double* estimate, double* error, Table* table, double* time, double* maxError, const char* why,
          const char* detail = "") noexcept {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // Null pointers are skipped because this is also called when the caller left some addresses out;
  // those that were given still receive NaN.
  for (double* result : {estimate, error, time, maxError})
    if (result != nullptr) *result = nan;
  if (table != nullptr) table->clear();
  // A stream can be set to throw, and an exception leaving this noexcept function would end the
  // host process.
  try {
    std::cout << why << detail << std::endl;
  } catch (...) {
    // Nowhere left to report to; the NaNs and the empty table still tell.
  }
}

void estimate(const std::string& text, double B, double N, double x, double y, double trancation, double expnum,
              double mcore, double* estimate, double* error, Table* table, double* time, double* maxError,
              const std::atomic<bool>* cancel, brelox::Method method = brelox::Method::uniform,
              double* effectiveSampleSize = nullptr) noexcept {
  // One rule for every entry point: all of its results, or none is written.
  const bool guided = method == brelox::Method::guided;
  // The sixth address is required for the guided method only; the uniform entry points leave it
  // null.
  if (estimate == nullptr || error == nullptr || table == nullptr || time == nullptr || maxError == nullptr ||
      (guided && effectiveSampleSize == nullptr)) {
    fail(estimate, error, table, time, maxError,
         guided ? "BX_DLL_guided needs the addresses of all six results"
                : "BX_DLL needs the addresses of all five results");
    if (effectiveSampleSize != nullptr) *effectiveSampleSize = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  // Set before the work starts because fail does not know this pointer: whichever handler below
  // runs, the value is already NaN.
  if (effectiveSampleSize != nullptr) *effectiveSampleSize = std::numeric_limits<double>::quiet_NaN();
  try {
    // The table is moved, not copied, so the writes that follow allocate nothing and cannot fail
    // halfway.
    Results r = runEstimate(text, checkedRequest(B, N, x, y, trancation, expnum, mcore, method), cancel);
    if (effectiveSampleSize != nullptr) *effectiveSampleSize = r.effectiveSampleSize;
    *estimate = r.estimate;
    *error = r.error;
    *table = std::move(r.table);
    *time = r.time;
    *maxError = r.maxError;
  } catch (const SettingsError& e) {
    fail(estimate, error, table, time, maxError, e.what());
  } catch (const brelox::GraphFileError& e) {
    fail(estimate, error, table, time, maxError, e.what());
  } catch (const brelox::RequestRefused& e) {
    fail(estimate, error, table, time, maxError, e.what());
  } catch (const brelox::Cancelled&) {
    fail(estimate, error, table, time, maxError, "The estimate was cancelled");
  } catch (const std::bad_alloc&) {
    fail(estimate, error, table, time, maxError, "Not enough memory for the estimate");
  } catch (const std::exception& e) {
    // Has to stand after the handlers above, whose standard types derive from std::exception and
    // would otherwise be caught here with the general wording.
    fail(estimate, error, table, time, maxError, "The estimate failed: ", e.what());
  } catch (...) {
    fail(estimate, error, table, time, maxError, "The estimate failed");
  }
}

}  // namespace

// The leading :: is needed in these entry points because the parameter named estimate hides the
// function of that name.
extern "C" BRELOX_LIBRARY_API void BX_DLL(std::string text, double B, double N, double x, double y,
                                          double trancation, double expnum, double mcore, double* estimate,
                                          double* error, Table* table, double* time, double* maxError) {
  ::estimate(text, B, N, x, y, trancation, expnum, mcore, estimate, error, table, time, maxError, nullptr);
}

// The flag is read through the pointer during the call, so it must outlive the call.
extern "C" BRELOX_LIBRARY_API void BX_DLL_cancellable(std::string text, double B, double N, double x, double y,
                                                      double trancation, double expnum, double mcore,
                                                      double* estimate, double* error, Table* table, double* time,
                                                      double* maxError, const std::atomic<bool>* cancel) {
  ::estimate(text, B, N, x, y, trancation, expnum, mcore, estimate, error, table, time, maxError, cancel);
}

extern "C" BRELOX_LIBRARY_API void BX_DLL_guided(std::string text, double B, double N, double x, double y,
                                                 double trancation, double expnum, double mcore, double* estimate,
                                                 double* error, Table* table, double* time, double* maxError,
                                                 double* effectiveSampleSize, const std::atomic<bool>* cancel) {
  ::estimate(text, B, N, x, y, trancation, expnum, mcore, estimate, error, table, time, maxError, cancel,
             brelox::Method::guided, effectiveSampleSize);
}
