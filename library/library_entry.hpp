#pragma once
// The estimator library's entry point, found by its plain name by the
// MATLAB/Octave gateway Bxmex. The text and the table cross the library
// boundary as standard-library objects, so both sides must share one
// compiler, standard library and allocator.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(BRELOX_LIBRARY_BUILD)
#define BRELOX_LIBRARY_API __declspec(dllexport)
#else
#define BRELOX_LIBRARY_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define BRELOX_LIBRARY_API __attribute__((visibility("default")))
#else
#define BRELOX_LIBRARY_API
#endif

// text: the graph file. B, N, x, y, truncation, expnum, mcore: whole numbers
// in the 32-bit range, checked as the command line checks them, except that
// -1 in x or y stands for a coordinate not given (so x = y = -1 is no point,
// and a point with a coordinate -1, such as (2, -1), cannot be asked for
// here) and truncation 0 for the polynomial mode.
//
// Polynomial mode: estimate and error are the average point estimate and
// its average relative error (NaN without a point); table is the average
// coefficient table, (E+1) x (E+1), row = power of x, column = power of y;
// time is the average seconds per experiment; maxError the largest average
// relative error of a non-zero coefficient.
// Truncated mode: estimate, error and time as above; table is 1 x 1 holding
// the estimate; maxError is the relative error of the experiment estimates.
//
// Prints nothing on success. On failure it prints one line saying why,
// sets the four doubles to NaN and leaves table empty. Never throws, never
// ends the process. Every call draws from new generators seeded by the
// time in seconds.
extern "C" BRELOX_LIBRARY_API void BX_DLL(std::string text, double B, double N, double x, double y,
                                          double truncation, double expnum, double mcore,
                                          double* estimate, double* error,
                                          std::vector<std::vector<double>>* table, double* time,
                                          double* maxError);

// BX_DLL that another thread can stop by setting *cancel (null: it cannot).
// The flag is looked at between runs and between the depths of a run, so
// the call returns soon after; it then fails as above with the line
// "The estimate was cancelled". The gateway calls this one when the library
// has it, so that the host's interrupt reaches the estimate.
extern "C" BRELOX_LIBRARY_API void BX_DLL_cancellable(std::string text, double B, double N, double x,
                                                      double y, double truncation, double expnum,
                                                      double mcore, double* estimate, double* error,
                                                      std::vector<std::vector<double>>* table,
                                                      double* time, double* maxError,
                                                      const std::atomic<bool>* cancel);

// BX_DLL with the guided method (importance-guided selection, right on large
// graphs; see the README), cancellable as BX_DLL_cancellable (cancel may be
// null). *effectiveSampleSize receives the effective sample size of the
// runs, (sum v)^2 / sum v^2, averaged over the experiments: far below N
// means a few runs dominate and the error is not to be trusted. NaN on
// failure.
extern "C" BRELOX_LIBRARY_API void BX_DLL_guided(std::string text, double B, double N, double x, double y,
                                                 double truncation, double expnum, double mcore,
                                                 double* estimate, double* error,
                                                 std::vector<std::vector<double>>* table, double* time,
                                                 double* maxError, double* effectiveSampleSize,
                                                 const std::atomic<bool>* cancel);

// ---- the request-shaped entry point ----------------------------------------
//
// The entry points above grew one parameter list per setting. BX_DLL_request
// takes its settings and gives its results in two plain structs instead,
// each with its size first, so that a later setting or result is a field
// appended to a struct, not another entry point: a caller fills in `size`
// with sizeof of the struct as it was compiled, and the library reads and
// writes only what both sides know. Zero in an appended field of the
// request will always mean what the library did before the field existed;
// a request from a newer caller with a non-zero field this library does not
// know is refused, so that no setting is silently ignored.

// What stopped the runs (BxResults::stoppedBy).
enum : std::int32_t {
  BX_STOPPED_BY_RUNS = 0,    // all N runs were made
  BX_STOPPED_BY_TARGET = 1,  // the target RE was reached, with enough effective runs
  BX_STOPPED_BY_TIME = 2,    // the time budget ran out
  BX_STOPPED_BY_NONE = 3     // no runs were made: the exact method answered
};

// Zero-initialise it (BxRequest request{}) and set what is wanted.
struct BxRequest {
  std::uint32_t size;  // sizeof(BxRequest)
  // B, N, x, y, truncation, expnum, mcore: exactly as BX_DLL takes them
  // (whole numbers in the 32-bit range; -1 in x or y: no coordinate;
  // truncation 0: the polynomial mode). With a target RE or a time budget
  // N is the upper bound of each experiment's runs.
  double B;
  double N;
  double x;
  double y;
  double trancation;  // spelled as the option is
  double expnum;
  double mcore;
  // "uniform", "guided", "exact" or "auto" (see the README); null:
  // "uniform", as BX_DLL. Builds without GMP (the Windows builds) refuse
  // "exact".
  const char* method;
  // The seed of the runs' generators when seedGiven is not 0; otherwise the
  // time in seconds, as BX_DLL. The same seed and settings give the same
  // figures on any number of cores.
  std::int32_t seedGiven;
  std::uint64_t seed;
  // Runs in rounds until each experiment's RE is at most targetRE (and
  // there are enough effective runs to trust it) when targetREGiven is not
  // 0; a positive number, as --target-re.
  std::int32_t targetREGiven;
  double targetRE;
  // The wall-time budget of the whole call in seconds when secondsGiven is
  // not 0; a positive number, as --seconds.
  std::int32_t secondsGiven;
  double seconds;
  // Another thread may set it while the call runs, as BX_DLL_cancellable's
  // flag; null: the call cannot be cancelled.
  const std::atomic<bool>* cancel;  // How the graph file is read: "original" ("e u v" lines), "edgelist"
  // ("u v" lines of any labels; columns after the second ignored) or "mtx"
  // (a Matrix Market coordinate file), as --input-format; null: "original",
  // whatever the file's name. A file that is not a graph in its format
  // fails with the line that says where ("file:line: ...").
  const char* inputFormat;
  // A named quantity, as --quantity takes it ("chromatic=3",
  // "reliability=0.9", "potts=3,beta=0.4,J=-1", ...): it sets the point and
  // the mode itself (x and y are then -1, trancation 0), and the results'
  // quantity figures have its value; null: none.
  const char* quantity;
};

struct BxResults {
  std::uint32_t size;  // sizeof(BxResults), set by the caller
  // As BX_DLL's results of the same names.
  double estimate;
  double error;
  double time;
  double maxError;
  // The effective sample size of the runs, (sum v)^2 / sum v^2, averaged
  // over the experiments: for the guided method the one BX_DLL_guided
  // gives; for the uniform method that of the value the stopping rule
  // watches (the point value, else T(1, 1)). NaN for the exact method.
  double effectiveSampleSize;
  std::int64_t runs;       // runs made, all experiments together (0: exact)
  std::int32_t stoppedBy;  // BX_STOPPED_BY_…: target only when every experiment reached it,
                           // else time when one ran out of it, else runs
  // The 95% interval of the average over the experiments of the value the
  // stopping rule watches: the point value, or T(1, 1) in the polynomial
  // mode without a point. The exact value twice for the exact method; NaN
  // when an experiment made fewer than 2 runs (no interval).
  double lower;
  double upper;
  // The named quantity's figures (NaN without one): its value as the
  // nearest double (an infinity beyond one: log10 has the magnitude), the
  // log10 of its absolute value, its RE and its 95% interval; for potts and
  // ising ln Z, ln Z per vertex and their errors (NaN for the others).
  // Written only for results whose size covers them, so callers compiled
  // before they existed get what they always got.
  double quantityValue;
  double quantityLog10;
  double quantityRE;
  double quantityLower;
  double quantityUpper;
  double lnZ;
  double lnZPerVertex;
  double lnZError;
  double lnZPerVertexError;
};

// text: the graph file. request and results: as above, neither null, each
// with its size set. table: as BX_DLL's.
//
// Prints nothing on success. On failure it prints one line saying why (the
// command line's words for a refused setting; "method must be 'uniform',
// 'guided', 'exact', 'auto' or 'frontier', not '…'" for an unknown method, likewise
// "inputFormat must be …"), sets every
// double of the results to NaN (runs to 0, stoppedBy to BX_STOPPED_BY_NONE)
// and leaves table empty. Never throws, never ends the process.
extern "C" BRELOX_LIBRARY_API void BX_DLL_request(std::string text, const BxRequest* request,
                                                  BxResults* results,
                                                  std::vector<std::vector<double>>* table);
