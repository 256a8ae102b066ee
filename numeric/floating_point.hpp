#pragma once
// The floating-point control settings of a thread (rounding, exception masks
// and, on x86, the x87 unit's precision), taken from the thread that hands
// out work and put on the threads that do it.
//
// A thread the system starts need not compute like the thread that started
// the estimate. On Windows a new thread's x87 unit works at 53-bit
// precision while the C runtime sets the main thread to 64-bit, and the C
// library's log and exp there go through the x87 unit: a run made on a
// worker rounded differently from the same run made on the main thread, and
// "the same seed gives the same figures for any number of cores" failed.
// The parallel library's own capture of these settings leaves the precision
// out on 64-bit Windows, so the run loop and the level expansion put the
// caller's settings on every piece of work themselves. Elsewhere (Linux
// threads inherit their creator's settings) this changes nothing.

#include <cfenv>

namespace brelox {

class FloatingPointSettings {
 public:
  static FloatingPointSettings ofThisThread() {
    FloatingPointSettings s;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __asm__ __volatile__("stmxcsr %0\n\tfnstcw %1" : "=m"(s.mxcsr_), "=m"(s.x87_));
    s.mxcsr_ &= kControlBits;
#else
    s.rounding_ = std::fegetround();
#endif
    return s;
  }

  void applyToThisThread() const {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // The status flags of this thread stay as they are.
    unsigned int mxcsr = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    mxcsr = (mxcsr & ~kControlBits) | mxcsr_;
    __asm__ __volatile__("ldmxcsr %0\n\tfldcw %1" : : "m"(mxcsr), "m"(x87_));
#else
    std::fesetround(rounding_);
#endif
  }

  friend bool operator==(const FloatingPointSettings& a, const FloatingPointSettings& b) {
    return a.mxcsr_ == b.mxcsr_ && a.x87_ == b.x87_ && a.rounding_ == b.rounding_;
  }
  friend bool operator!=(const FloatingPointSettings& a, const FloatingPointSettings& b) { return !(a == b); }

 private:
  // MXCSR without its six exception flags.
  static constexpr unsigned int kControlBits = ~0x3Fu;
  unsigned int mxcsr_ = 0;
  unsigned short x87_ = 0;
  int rounding_ = 0;
};

}  // namespace brelox
