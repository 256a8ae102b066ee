#pragma once
// Whether the host (Octave or MATLAB) has been asked to interrupt the
// running command, typically by Ctrl-C, and how to give the interrupt back
// to it once the gateway has cleaned up. Polled from the host's own thread
// while the estimate runs on another.
//
// Octave: its signal watcher sets octave_signal_caught; octave_quit(), on
// the interpreter thread, then turns a pending SIGINT into
// octave::interrupt_exception and a SIGTERM or SIGHUP into
// octave::exit_exception. The exception is kept and thrown again after the
// gateway has let go of everything, so that the host handles it as it
// handles any interrupt (an interrupt cannot be caught by try/catch).
// MATLAB: utIsInterruptPending() from libut (undocumented, long stable);
// the call then ends with the error Bxmex:interrupted and the interrupt is
// left pending for MATLAB.
// Another host: no interrupt is ever seen; a call runs to its end.

#include <exception>

#include "mex.h"

#if defined(HAVE_OCTAVE)
#include "quit.h"
#elif defined(MATLAB_MEX_FILE)
extern "C" bool utIsInterruptPending(void);
#if defined(_MSC_VER)
#pragma comment(lib, "libut.lib")
#endif
#endif

namespace bxmex {

class HostInterrupt {
 public:
  // True from the first poll that finds an interrupt pending.
  bool requested() {
    if (requested_) return true;
#if defined(HAVE_OCTAVE)
    if (octave_signal_caught) {
      // Signals that ask for nothing (a child ended) return normally.
      try {
        octave_quit();
      } catch (...) {
        pending_ = std::current_exception();
        requested_ = true;
      }
    }
#elif defined(MATLAB_MEX_FILE)
    requested_ = utIsInterruptPending();
#endif
    return requested_;
  }

  // Whether a poll has found an interrupt, without polling again.
  bool wasRequested() const { return requested_; }

  // Hands the interrupt back to the host; does not return. Called only
  // after requested() was true, with nothing left to release.
  [[noreturn]] void respond() {
#if defined(HAVE_OCTAVE)
    std::rethrow_exception(pending_);
#else
    mexErrMsgIdAndTxt("Bxmex:interrupted", "interrupted: the estimate was stopped");
    std::terminate();  // mexErrMsgIdAndTxt does not return
#endif
  }

 private:
  bool requested_ = false;
#if defined(HAVE_OCTAVE)
  std::exception_ptr pending_;
#endif
};

}  // namespace bxmex
