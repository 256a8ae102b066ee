#pragma once
// The estimator library's entry point, found by its plain name by the
// MATLAB/Octave gateway Bxmex. The text and the table cross the library
// boundary as standard-library objects, so both sides must share one
// compiler, standard library and allocator.

#include <atomic>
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

// text: the graph file. B, N, x, y, trancation, expnum, mcore: whole numbers
// in the 32-bit range, checked as the command line checks them, except that
// -1 in x or y stands for a coordinate not given (so x = y = -1 is no point,
// and a point with a coordinate -1, such as (2, -1), cannot be asked for
// here) and trancation 0 for the polynomial mode.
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
                                          double trancation, double expnum, double mcore,
                                          double* estimate, double* error,
                                          std::vector<std::vector<double>>* table, double* time,
                                          double* maxError);

// BX_DLL that another thread can stop by setting *cancel (null: it cannot).
// The flag is looked at between runs and between the depths of a run, so
// the call returns soon after; it then fails as above with the line
// "The estimate was cancelled". The gateway calls this one when the library
// has it, so that the host's interrupt reaches the estimate.
extern "C" BRELOX_LIBRARY_API void BX_DLL_cancellable(std::string text, double B, double N, double x,
                                                      double y, double trancation, double expnum,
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
                                                 double trancation, double expnum, double mcore,
                                                 double* estimate, double* error,
                                                 std::vector<std::vector<double>>* table, double* time,
                                                 double* maxError, double* effectiveSampleSize,
                                                 const std::atomic<bool>* cancel);
