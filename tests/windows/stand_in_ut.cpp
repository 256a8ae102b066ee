// Stand-in libut.dll: an interrupt that arrives at a set time.
#include <atomic>

#include <windows.h>

#include "stand_in.hpp"

namespace {
std::atomic<unsigned long long> interruptAt{0};  // GetTickCount64 time; 0: never
}  // namespace

extern "C" __declspec(dllexport) bool utIsInterruptPending(void) {
  const unsigned long long at = interruptAt;
  return at != 0 && GetTickCount64() >= at;
}

BRELOX_STAND_IN_API void standInInterruptAfter(unsigned milliseconds) {
  interruptAt = milliseconds == 0 ? 0 : GetTickCount64() + milliseconds;
}
