#pragma once
// What the test host asks of the stand-in libmx, libmex and libut beyond
// the MATLAB functions the gateway calls: making the call's arguments,
// reading the results, catching an error and timing an interrupt.

#include "mex.h"

#if defined(BRELOX_STAND_IN_BUILD)
#define BRELOX_STAND_IN_API extern "C" __declspec(dllexport)
#else
#define BRELOX_STAND_IN_API extern "C" __declspec(dllimport)
#endif

// libmx: arrays of the kinds the gateway meets, [] among them.
BRELOX_STAND_IN_API mxArray* standInText(const char* text);
BRELOX_STAND_IN_API mxArray* standInDouble(double value);
BRELOX_STAND_IN_API mxArray* standInEmpty();
BRELOX_STAND_IN_API bool standInIsSingle(const mxArray* a);
BRELOX_STAND_IN_API bool standInIsDouble(const mxArray* a);
BRELOX_STAND_IN_API const char* standInTextOf(const mxArray* a);
BRELOX_STAND_IN_API void standInDestroy(mxArray* a);

// libmex: mexErrMsgIdAndTxt records the error and ends the calling thread,
// as MATLAB leaves the gateway without returning to it.
BRELOX_STAND_IN_API const char* standInErrorId();
BRELOX_STAND_IN_API const char* standInErrorMessage();
BRELOX_STAND_IN_API void standInClearError();

// libut: utIsInterruptPending is true from `milliseconds` after this call
// (0: never).
BRELOX_STAND_IN_API void standInInterruptAfter(unsigned milliseconds);
