#pragma once
// A host that outlives an estimate (a MATLAB or Octave session, a Python
// interpreter) may unload this code, or simply keep running for hours, right
// after a call: the parallel library's worker threads are joined before the
// call returns, so that none is left running our code.

#include <new>

#include <tbb/global_control.h>

namespace brelox {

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
