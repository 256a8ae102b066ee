// Bxmex: forwards one MATLAB/Octave call to the estimator library's entry
// point BX_DLL, loading the library for the call and unloading it after.
//
//   [estimate, error, table, time, maxError] = Bxmex(file, B, N, x, y, truncation, expnum, mcore)
//
// Five optional arguments may follow, in this order, [] skipping one:
// method ('uniform', 'guided', 'exact', 'auto' or 'frontier'), seed (a whole number
// from 0 to 2^53), target RE, seconds (a time budget) and the graph file's
// format ('original', 'edgelist' or 'mtx'; left out: 'original', whatever
// the file's name); and four optional
// results may follow the five: the effective sample size, the runs made,
// what stopped them ('runs', 'target', 'time'; 'none' for the exact
// method) and the 95% interval [lower, upper] of the average, in doubles
// (NaN when an experiment made fewer than 2 runs: no interval).
// Those calls go to the library's request-shaped entry point
// BX_DLL_request; a call of eight arguments and five results goes where it
// always went.
//
// Builds with Octave's mkoctfile and with MATLAB's `mex -compatibleArrayDims`
// (which maps the mx functions used here to their 32-bit-size variants).
//
// When the library also exports BX_DLL_cancellable, the estimate runs on a
// thread of its own while the host's thread watches for an interrupt
// (Ctrl-C); an interrupt sets the library's cancellation flag, waits for the
// estimate to stop, unloads the library and then hands the interrupt back to
// the host. A library with BX_DLL alone is called directly and cannot be
// interrupted. BX_DLL_request is always cancellable.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <future>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "../library/library_entry.hpp"
#include "dynamic_library.hpp"
#include "host_interrupt.hpp"
#include "mex.h"

namespace {

using Table = std::vector<std::vector<double>>;
using EntryPoint = void (*)(std::string, double, double, double, double, double, double, double,
                            double*, double*, Table*, double*, double*);
using CancellableEntryPoint = void (*)(std::string, double, double, double, double, double, double, double,
                                       double*, double*, Table*, double*, double*, const std::atomic<bool>*);
using RequestEntryPoint = decltype(&BX_DLL_request);

// How often the host's thread looks for an interrupt while the estimate runs.
constexpr std::chrono::milliseconds kInterruptPoll(20);

constexpr int kArgumentCount = 8;
constexpr int kOptionalArgumentCount = 6;  // method, seed, target RE, seconds, input format, quantity
constexpr int kResultCount = 5;
constexpr int kOptionalResultCount = 5;    // effective sample size, runs, stopped by, interval, quantity
constexpr int kMethodArgument = 8;         // indices into prhs
constexpr int kSeedArgument = 9;
constexpr int kTargetArgument = 10;
constexpr int kSecondsArgument = 11;
constexpr int kInputFormatArgument = 12;
constexpr int kQuantityArgument = 13;
// Every seed up to here is a double that MATLAB and Octave hold exactly.
constexpr double kLargestSeed = 9007199254740992.0;  // 2^53
constexpr std::int32_t kLongestText = (std::numeric_limits<std::int32_t>::max() - 1) / 2;

static_assert(std::numeric_limits<float>::is_iec559,
              "double to float must round to nearest and overflow to infinity");

// mexErrMsgIdAndTxt does not return and may leave by longjmp, skipping
// destructors: errors are carried out of the working scope first, in a
// record that owns nothing.
struct Failure {
  const char* id = nullptr;
  char message[512] = {};
};

Failure failure(const char* id, const char* text, const char* detail = "") {
  Failure f;
  f.id = id;
  std::snprintf(f.message, sizeof f.message, "%s%s", text, detail);
  return f;
}

class MexBuffer {
 public:
  explicit MexBuffer(std::int32_t bytes) : data_(static_cast<char*>(mxMalloc(static_cast<mwSize>(bytes)))) {}
  ~MexBuffer() { release(); }
  MexBuffer(const MexBuffer&) = delete;
  MexBuffer& operator=(const MexBuffer&) = delete;
  char* data() const { return data_; }
  void release() {
    if (data_ != nullptr) mxFree(data_);
    data_ = nullptr;
  }

 private:
  char* data_;
};

bool isTextRow(const mxArray* a) {
  return mxIsChar(a) && mxGetNumberOfDimensions(a) == 2 && (mxGetM(a) == 1 || mxIsEmpty(a)) &&
         mxGetN(a) <= static_cast<std::size_t>(kLongestText);
}

bool isRealScalar(const mxArray* a) {
  return (mxIsNumeric(a) || mxIsLogical(a)) && !mxIsComplex(a) && mxGetNumberOfElements(a) == 1;
}

// A seed from 0 to 2^53, read exactly: a uint64 or int64 seed by its
// integer (through a double, 2^53 + 1 would become 2^53 and pass), any
// other class by its double.
std::optional<std::uint64_t> seedOf(const mxArray* a) {
  if (!isRealScalar(a)) return std::nullopt;
  const auto largest = static_cast<std::uint64_t>(kLargestSeed);
  if (mxGetClassID(a) == mxUINT64_CLASS) {
    const std::uint64_t value = *static_cast<const std::uint64_t*>(mxGetData(a));
    return value <= largest ? std::optional<std::uint64_t>(value) : std::nullopt;
  }
  if (mxGetClassID(a) == mxINT64_CLASS) {
    const std::int64_t value = *static_cast<const std::int64_t*>(mxGetData(a));
    if (value < 0 || static_cast<std::uint64_t>(value) > largest) return std::nullopt;
    return static_cast<std::uint64_t>(value);
  }
  const double value = mxGetScalar(a);
  if (!(value >= 0.0 && value <= kLargestSeed && value == std::floor(value))) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

// An optional argument that is there: given and not [].
bool isGiven(int nrhs, const mxArray* prhs[], int index) { return index < nrhs && !mxIsEmpty(prhs[index]); }

// Whether the call needs the request-shaped entry point.
bool wantsRequest(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (nlhs > kResultCount) return true;
  for (int i = kArgumentCount; i < nrhs; ++i)
    if (isGiven(nrhs, prhs, i)) return true;
  return false;
}

// The text of a character row argument, or nothing when it cannot be read.
bool readText(const mxArray* a, std::string& text) {
  const auto columns = static_cast<std::int32_t>(mxGetN(a));
  const std::int32_t bytes = 2 * columns + 1;  // room for multi-byte characters
  MexBuffer buffer(bytes);
  if (buffer.data() == nullptr || mxGetString(a, buffer.data(), static_cast<mwSize>(bytes)) != 0) return false;
  text = std::string(buffer.data());
  return true;
}

// A character row with a NUL in it, where its text would end: 'guided'
// followed by NUL and 'x' read as 'guided'. The text read then has fewer
// bytes than the row has characters (characters beyond ASCII take more
// bytes, never fewer; a name that a NUL cuts to a valid one is ASCII before it).
bool hasNul(const mxArray* a) {
  std::string text;
  return readText(a, text) && text.size() < mxGetN(a);
}

// Everything that can be refused without the library is refused before it
// is loaded. The values of the method, the target RE and the seconds are
// the library's to check, as those of the eight arguments are.
Failure checkCall(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (nrhs < kArgumentCount || nrhs > kArgumentCount + kOptionalArgumentCount)
    return failure("Bxmex:nargin",
                   "expected eight to fourteen arguments: the graph file name and B, N, x, y, trancation, expnum, "
                   "mcore, then optionally method, seed, target RE, seconds, input format and quantity");
  // Below five, the host's result array has no room for all the results.
  if (nlhs < kResultCount || nlhs > kResultCount + kOptionalResultCount)
    return failure("Bxmex:nargout",
                   "expected five to ten results: [estimate, error, table, time, maxError, effectiveSampleSize, "
                   "runs, stoppedBy, interval, quantity] = Bxmex(...)");
  if (!isTextRow(prhs[0]))
    return failure("Bxmex:badArgument", "the first argument must be a character row (the graph file name)");
  for (int i = 1; i < kArgumentCount; ++i)
    if (!isRealScalar(prhs[i]))
      return failure("Bxmex:badArgument", "arguments 2 to 8 must be real numeric scalars");
  if (isGiven(nrhs, prhs, kMethodArgument) && !isTextRow(prhs[kMethodArgument]))
    return failure("Bxmex:badArgument",
                   "argument 9, the method, must be a character row ('uniform', 'guided', 'exact', 'auto' or 'frontier') or []");
  if (isGiven(nrhs, prhs, kMethodArgument) && hasNul(prhs[kMethodArgument]))
    return failure("Bxmex:badArgument", "argument 9, the method, must not contain a NUL character");
  if (isGiven(nrhs, prhs, kSeedArgument) && !seedOf(prhs[kSeedArgument]))
    return failure("Bxmex:badArgument", "argument 10, the seed, must be a whole number from 0 to 2^53 or []");
  if (isGiven(nrhs, prhs, kTargetArgument) && !isRealScalar(prhs[kTargetArgument]))
    return failure("Bxmex:badArgument", "argument 11, the target RE, must be a real numeric scalar or []");
  if (isGiven(nrhs, prhs, kSecondsArgument) && !isRealScalar(prhs[kSecondsArgument]))
    return failure("Bxmex:badArgument", "argument 12, the seconds, must be a real numeric scalar or []");
  if (isGiven(nrhs, prhs, kInputFormatArgument) && !isTextRow(prhs[kInputFormatArgument]))
    return failure("Bxmex:badArgument",
                   "argument 13, the input format, must be a character row ('original', 'edgelist' or 'mtx') or []");
  if (isGiven(nrhs, prhs, kQuantityArgument) &&
      (!isTextRow(prhs[kQuantityArgument]) || hasNul(prhs[kQuantityArgument])))
    return failure("Bxmex:badArgument",
                   "argument 14, the quantity, must be a character row ('chromatic=3', 'reliability=0.9', ...) or []");
  return {};
}

// Rows beyond the first row's size, and values beyond it, are ignored.
bool hasSquareCorner(const Table& table) {
  if (table.empty()) return false;
  const std::size_t n = table[0].size();
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) || table.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].size() < n) return false;
  return true;
}

mxArray* newSingle(std::int32_t rows, std::int32_t columns) {
  return mxCreateNumericMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(columns), mxSINGLE_CLASS, mxREAL);
}

mxArray* singleScalar(double value) {
  mxArray* a = newSingle(1, 1);
  *static_cast<float*>(mxGetData(a)) = static_cast<float>(value);
  return a;
}

// The table's outer index is the MATLAB row: element (i, j) lands at float
// i + n*j of the column-major storage.
mxArray* singleMatrix(const Table& table) {
  const auto n = static_cast<std::int32_t>(table[0].size());
  mxArray* a = newSingle(n, n);
  float* out = static_cast<float*>(mxGetData(a));
  const auto size = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < size; ++i)
    for (std::size_t j = 0; j < size; ++j) out[i + size * j] = static_cast<float>(table[i][j]);
  return a;
}

// BX_DLL's four result doubles, in the order the gateway returns them
// (the table comes third).
struct ScalarResults {
  double estimate = 0.0, error = 0.0, time = 0.0, maxError = 0.0;
};

// One call of the entry point. The exception object may belong to the
// library: it is read and destroyed here, while the library is still loaded.
template <typename Call>
Failure guarded(Call call) {
  try {
    call();
  } catch (const std::exception& e) {
    return failure("Bxmex:libraryException", "the estimator library failed: ", e.what());
  } catch (...) {
    return failure("Bxmex:libraryException", "the estimator library failed with an unknown exception");
  }
  return {};
}

// Runs call(cancel), an entry point that takes a cancellation flag, on its
// own thread and returns when it has returned, having set the flag if the
// host asked to interrupt. Without a thread to spare, the call is made here
// and cannot be interrupted.
template <typename Call>
Failure callInterruptibly(Call entry, bxmex::HostInterrupt& interrupt) {
  std::atomic<bool> cancel{false};
  auto call = [&] { return guarded([&] { entry(&cancel); }); };
  std::future<Failure> outcome;
  try {
    outcome = std::async(std::launch::async, call);
  } catch (const std::system_error&) {
    return call();
  }
  while (outcome.wait_for(kInterruptPoll) != std::future_status::ready) {
    if (interrupt.requested()) cancel = true;
  }
  return outcome.get();
}

mxArray* doubleMatrix(const double* values, std::int32_t columns) {
  mxArray* a = mxCreateNumericMatrix(1, static_cast<mwSize>(columns), mxDOUBLE_CLASS, mxREAL);
  double* out = static_cast<double*>(mxGetData(a));
  for (std::int32_t i = 0; i < columns; ++i) out[i] = values[i];
  return a;
}

const char* stoppedByName(std::int32_t stoppedBy) {
  switch (stoppedBy) {
    case BX_STOPPED_BY_RUNS: return "runs";
    case BX_STOPPED_BY_TARGET: return "target";
    case BX_STOPPED_BY_TIME: return "time";
    default: return "none";
  }
}

// The quantity's figures as one row of doubles, in the order the manual
// gives (NaN where there are none): plain numbers, which every MEX host
// reads the same way.
mxArray* quantityFigures(const BxResults& r) {
  const double figures[] = {r.quantityValue, r.quantityLog10, r.quantityRE, r.quantityLower, r.quantityUpper,
                            r.lnZ,           r.lnZPerVertex,  r.lnZError,  r.lnZPerVertexError};
  return doubleMatrix(figures, 9);
}

// The call through BX_DLL_request: the eight arguments and those of the
// optional ones that are given, the results asked for.
Failure callRequest(const bxmex::DynamicLibrary& library, int nlhs, mxArray* plhs[], int nrhs,
                    const mxArray* prhs[], const std::string& text, const double (&scalars)[kArgumentCount - 1],
                    Table& table, bxmex::HostInterrupt& interrupt) {
  const auto entry = library.find<RequestEntryPoint>("BX_DLL_request");
  if (entry == nullptr)
    return failure("Bxmex:noEntryPoint", bxmex::kEstimatorLibraryFile,
                   " has no entry point BX_DLL_request, which the method, seed, target RE, seconds and input "
                   "format arguments and results 6 to 9 need: use a newer library");
  BxRequest request{};
  request.size = sizeof request;
  request.B = scalars[0];
  request.N = scalars[1];
  request.x = scalars[2];
  request.y = scalars[3];
  request.trancation = scalars[4];
  request.expnum = scalars[5];
  request.mcore = scalars[6];
  std::string method;
  if (isGiven(nrhs, prhs, kMethodArgument)) {
    if (!readText(prhs[kMethodArgument], method))
      return failure("Bxmex:badArgument", "argument 9, the method, could not be read as text");
    request.method = method.c_str();
  }
  if (isGiven(nrhs, prhs, kSeedArgument)) {
    request.seedGiven = 1;
    request.seed = *seedOf(prhs[kSeedArgument]);  // checked by checkCall
  }
  if (isGiven(nrhs, prhs, kTargetArgument)) {
    request.targetREGiven = 1;
    request.targetRE = mxGetScalar(prhs[kTargetArgument]);
  }
  if (isGiven(nrhs, prhs, kSecondsArgument)) {
    request.secondsGiven = 1;
    request.seconds = mxGetScalar(prhs[kSecondsArgument]);
  }
  std::string inputFormat;
  if (isGiven(nrhs, prhs, kInputFormatArgument)) {
    if (!readText(prhs[kInputFormatArgument], inputFormat))
      return failure("Bxmex:badArgument", "argument 13, the input format, could not be read as text");
    request.inputFormat = inputFormat.c_str();
  }
  std::string quantity;
  if (isGiven(nrhs, prhs, kQuantityArgument)) {
    if (!readText(prhs[kQuantityArgument], quantity))
      return failure("Bxmex:badArgument", "argument 14, the quantity, could not be read as text");
    request.quantity = quantity.c_str();
  }

  BxResults results{};
  results.size = sizeof results;
  const Failure called = callInterruptibly(
      [&](const std::atomic<bool>* cancel) {
        BxRequest cancellable = request;
        cancellable.cancel = cancel;
        entry(text, &cancellable, &results, &table);
      },
      interrupt);
  if (called.id != nullptr || interrupt.wasRequested()) return called;
  if (!hasSquareCorner(table))
    return failure("Bxmex:badResult",
                   "the estimator library returned no result table (its message says why) or a table "
                   "with fewer or shorter rows than its first row");

  plhs[0] = singleScalar(results.estimate);
  plhs[1] = singleScalar(results.error);
  plhs[2] = singleMatrix(table);
  plhs[3] = singleScalar(results.time);
  plhs[4] = singleScalar(results.maxError);
  if (nlhs > 5) plhs[5] = doubleMatrix(&results.effectiveSampleSize, 1);
  if (nlhs > 6) {
    const double runs = static_cast<double>(results.runs);
    plhs[6] = doubleMatrix(&runs, 1);
  }
  if (nlhs > 7) plhs[7] = mxCreateString(stoppedByName(results.stoppedBy));
  if (nlhs > 8) {
    const double interval[] = {results.lower, results.upper};
    plhs[8] = doubleMatrix(interval, 2);
  }
  if (nlhs > 9) plhs[9] = quantityFigures(results);
  return {};
}

// Declaration order fixes the release order: the text buffer, the library,
// then the text and the table, whose storage the library allocated.
Failure callEstimator(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                      bxmex::HostInterrupt& interrupt) {
  Table table;
  std::string text;
  bxmex::DynamicLibrary library(bxmex::kEstimatorLibraryFile);
  if (!library.isLoaded()) {
    std::cout << "Failed to load the  Brelox.dll library. Try using x86 or x64 version which should be matlab compatable."
              << std::endl;
    return {};
  }
  const bool request = wantsRequest(nlhs, nrhs, prhs);
  const auto entry = library.find<EntryPoint>("BX_DLL");
  if (entry == nullptr && !request)
    return failure("Bxmex:noEntryPoint", "no entry point BX_DLL in ", bxmex::kEstimatorLibraryFile);
  const auto cancellable = library.find<CancellableEntryPoint>("BX_DLL_cancellable");

  if (!readText(prhs[0], text))
    return failure("Bxmex:badArgument", "the first argument could not be read as text");

  double scalars[kArgumentCount - 1];
  for (int i = 1; i < kArgumentCount; ++i) scalars[i - 1] = mxGetScalar(prhs[i]);
  if (request) return callRequest(library, nlhs, plhs, nrhs, prhs, text, scalars, table, interrupt);

  ScalarResults r;
  const double* s = scalars;
  const Failure called =
      cancellable != nullptr
          ? callInterruptibly(
                [&](const std::atomic<bool>* cancel) {
                  cancellable(text, s[0], s[1], s[2], s[3], s[4], s[5], s[6], &r.estimate, &r.error, &table, &r.time, &r.maxError,
                              cancel);
                },
                interrupt)
          : guarded([&] {
              entry(text, scalars[0], scalars[1], scalars[2], scalars[3], scalars[4], scalars[5], scalars[6], &r.estimate,
                    &r.error, &table, &r.time, &r.maxError);
            });
  // Nothing of an interrupted call is returned; the caller hands the
  // interrupt back once the library is unloaded.
  if (called.id != nullptr || interrupt.wasRequested()) return called;

  if (!hasSquareCorner(table))
    return failure("Bxmex:badResult",
                   "the estimator library returned no result table (its message says why) or a table "
                   "with fewer or shorter rows than its first row");

  plhs[0] = singleScalar(r.estimate);
  plhs[1] = singleScalar(r.error);
  plhs[2] = singleMatrix(table);
  plhs[3] = singleScalar(r.time);
  plhs[4] = singleScalar(r.maxError);
  return {};
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  bxmex::HostInterrupt interrupt;
  Failure f = checkCall(nlhs, nrhs, prhs);
  if (f.id == nullptr) f = callEstimator(nlhs, plhs, nrhs, prhs, interrupt);
  if (interrupt.wasRequested()) interrupt.respond();
  if (f.id != nullptr) mexErrMsgIdAndTxt(f.id, "%s", f.message);
}
