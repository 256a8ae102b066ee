#pragma once
// Stopping a long estimate from another thread. The caller owns an atomic
// flag and passes its address; runs look at it between depths and the
// runners between runs, so a request is honoured within one depth of one
// run. A null address means the work cannot be cancelled.

#include <atomic>
#include <exception>

namespace brelox {

// Thrown by a run or a runner that found its cancellation flag set. The
// work it was doing is abandoned; nothing of it is returned.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

inline void throwIfCancelled(const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw Cancelled();
}

}  // namespace brelox
