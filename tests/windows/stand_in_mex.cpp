// Stand-in libmex.dll: an error ends the gateway's call without returning
// into it, as in MATLAB; the host runs each call on a thread of its own.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "stand_in.hpp"

namespace {
// One call at a time: the host waits for each.
char errorId[256];
char errorMessage[1024];
}  // namespace

extern "C" __declspec(dllexport) void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
  std::snprintf(errorId, sizeof errorId, "%s", id);
  va_list args;
  va_start(args, format);
  std::vsnprintf(errorMessage, sizeof errorMessage, format, args);
  va_end(args);
  ExitThread(1);
}

BRELOX_STAND_IN_API const char* standInErrorId() { return errorId; }
BRELOX_STAND_IN_API const char* standInErrorMessage() { return errorMessage; }
BRELOX_STAND_IN_API void standInClearError() {
  errorId[0] = '\0';
  errorMessage[0] = '\0';
}
