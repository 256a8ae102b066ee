#pragma once
// The one way this code spreads a loop over the cores, and the guard that
// joins the parallel library's workers before a call returns.
//
// A host that outlives an estimate (a MATLAB or Octave session, a Python
// interpreter) may unload this code, or simply keep running for hours, right
// after a call: the parallel library's worker threads are joined before the
// call returns, so that none is left running our code.

#include <cstddef>
#include <functional>
#include <new>

#include <tbb/global_control.h>

namespace brelox {

// body(i) for i in 0..count-1: in order on this thread, or on all cores
// (each index once; returns when all are done). The workers run under the
// caller's floating-point settings.
void serially(std::size_t count, const std::function<void(std::size_t)>& body);
void onAllCores(std::size_t count, const std::function<void(std::size_t)>& body);

class WorkerThreadsJoined {
 public:
  WorkerThreadsJoined() = default;
  WorkerThreadsJoined(const WorkerThreadsJoined&) = delete;
  WorkerThreadsJoined& operator=(const WorkerThreadsJoined&) = delete;
  ~WorkerThreadsJoined() { tbb::finalize(handle_, std::nothrow); }

 private:
  tbb::task_scheduler_handle handle_{tbb::attach{}};
};

}  // namespace brelox
