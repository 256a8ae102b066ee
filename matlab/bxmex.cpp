// Bxmex: forwards one MATLAB/Octave call to the estimator library's entry
// point BX_DLL, loading the library for the call and unloading it after.
//
//   [estimate, error, table, time, maxError] = Bxmex(file, B, N, x, y, trancation, expnum, mcore)
//
// Builds with Octave's mkoctfile and with MATLAB's `mex -compatibleArrayDims`
// (which maps the mx functions used here to their 32-bit-size variants).
//
// When the library also exports BX_DLL_cancellable, the estimate runs on a
// thread of its own while the host's thread watches for an interrupt
// (Ctrl-C); an interrupt sets the library's cancellation flag, waits for the
// estimate to stop, unloads the library and then hands the interrupt back to
// the host. A library with BX_DLL alone is called directly and cannot be
// interrupted.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <future>
#include <iostream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "dynamic_library.hpp"
#include "host_interrupt.hpp"
#include "mex.h"

namespace {

using Table = std::vector<std::vector<double>>;
using EntryPoint = void (*)(std::string, double, double, double, double, double, double, double,
                            double*, double*, Table*, double*, double*);
using CancellableEntryPoint = void (*)(std::string, double, double, double, double, double, double, double,
                                       double*, double*, Table*, double*, double*, const std::atomic<bool>*);

// How often the host's thread looks for an interrupt while the estimate runs.
constexpr std::chrono::milliseconds kInterruptPoll(20);

constexpr int kArgumentCount = 8;
constexpr int kResultCount = 5;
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

// Everything that can be refused without the library is refused before it
// is loaded.
Failure checkCall(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (nrhs != kArgumentCount)
    return failure("Bxmex:nargin",
                   "expected eight arguments: the graph file name and B, N, x, y, trancation, expnum, mcore");
  // Below five, the host's result array has no room for all the results.
  if (nlhs != kResultCount)
    return failure("Bxmex:nargout",
                   "expected five results: [estimate, error, table, time, maxError] = Bxmex(...)");
  if (!isTextRow(prhs[0]))
    return failure("Bxmex:badArgument", "the first argument must be a character row (the graph file name)");
  for (int i = 1; i < kArgumentCount; ++i)
    if (!isRealScalar(prhs[i]))
      return failure("Bxmex:badArgument", "arguments 2 to 8 must be real numeric scalars");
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

// The entry point's four result doubles.
struct Results {
  double r1 = 0.0, r2 = 0.0, r3 = 0.0, r4 = 0.0;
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

// Runs the cancellable entry point on its own thread and returns when it
// has returned, having set its flag if the host asked to interrupt. Without
// a thread to spare, the call is made here and cannot be interrupted.
Failure callInterruptibly(CancellableEntryPoint entry, const std::string& text, const double (&s)[7],
                          Results& r, Table& table, bxmex::HostInterrupt& interrupt) {
  std::atomic<bool> cancel{false};
  auto call = [&] {
    return guarded([&] {
      entry(text, s[0], s[1], s[2], s[3], s[4], s[5], s[6], &r.r1, &r.r2, &table, &r.r3, &r.r4, &cancel);
    });
  };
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

// Declaration order fixes the release order: the text buffer, the library,
// then the text and the table, whose storage the library allocated.
Failure callEstimator(mxArray* plhs[], const mxArray* prhs[], bxmex::HostInterrupt& interrupt) {
  Table table;
  std::string text;
  bxmex::DynamicLibrary library(bxmex::kEstimatorLibraryFile);
  if (!library.isLoaded()) {
    std::cout << "Failed to load the  Brelox.dll library. Try using x86 or x64 version which should be matlab compatable."
              << std::endl;
    return {};
  }
  const auto entry = library.find<EntryPoint>("BX_DLL");
  if (entry == nullptr)
    return failure("Bxmex:noEntryPoint", "no entry point BX_DLL in ", bxmex::kEstimatorLibraryFile);
  const auto cancellable = library.find<CancellableEntryPoint>("BX_DLL_cancellable");

  const auto columns = static_cast<std::int32_t>(mxGetN(prhs[0]));
  const std::int32_t bytes = 2 * columns + 1;  // room for multi-byte characters
  MexBuffer buffer(bytes);
  if (buffer.data() == nullptr || mxGetString(prhs[0], buffer.data(), static_cast<mwSize>(bytes)) != 0)
    return failure("Bxmex:badArgument", "the first argument could not be read as text");
  text = std::string(buffer.data());

  double scalars[kArgumentCount - 1];
  for (int i = 1; i < kArgumentCount; ++i) scalars[i - 1] = mxGetScalar(prhs[i]);

  Results r;
  const Failure called =
      cancellable != nullptr
          ? callInterruptibly(cancellable, text, scalars, r, table, interrupt)
          : guarded([&] {
              entry(text, scalars[0], scalars[1], scalars[2], scalars[3], scalars[4], scalars[5], scalars[6], &r.r1,
                    &r.r2, &table, &r.r3, &r.r4);
            });
  // Nothing of an interrupted call is returned; the caller hands the
  // interrupt back once the library is unloaded.
  if (called.id != nullptr || interrupt.wasRequested()) return called;

  if (!hasSquareCorner(table))
    return failure("Bxmex:badResult",
                   "the estimator library returned no result table (its message says why) or a table "
                   "with fewer or shorter rows than its first row");

  plhs[0] = singleScalar(r.r1);
  plhs[1] = singleScalar(r.r2);
  plhs[2] = singleMatrix(table);
  plhs[3] = singleScalar(r.r3);
  plhs[4] = singleScalar(r.r4);
  return {};
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  bxmex::HostInterrupt interrupt;
  Failure f = checkCall(nlhs, nrhs, prhs);
  if (f.id == nullptr) f = callEstimator(plhs, prhs, interrupt);
  if (interrupt.wasRequested()) interrupt.respond();
  if (f.id != nullptr) mexErrMsgIdAndTxt(f.id, "%s", f.message);
}
