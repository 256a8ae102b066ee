#include "experiments/run_loop.hpp"

#include <algorithm>

#include "descent/level.hpp"

namespace brelox {

int availableCores() {
#ifndef BRELOX_PLAIN_THREADS
  return static_cast<int>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
#else
  return static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
#endif
}

RunSpread chooseRunSpread(int count, int mcore, int B, const GraphState& input, int cores) {
  if (mcore == 0 || cores < 2 || count < 2) return RunSpread::levels;
  // With at least two runs per core the cores stay busy to the end but for
  // part of one run; below that, a run whose depths the level expansion can
  // spread keeps every core busy by itself.
  const bool manyRuns = count >= 2 * cores;
  const bool wideDepths = B > 0 && worthSpreading(static_cast<std::size_t>(B), input);
  return manyRuns || !wideDepths ? RunSpread::runs : RunSpread::levels;
}

int BatchSizer::next(int first) const {
  const std::int64_t runs = timings_.runs;
  int size = 1;
  if (runs > 0) {
    const double perRun = static_cast<double>(timings_.nanoseconds) / static_cast<double>(runs);
    const double wanted = std::chrono::duration<double, std::nano>(kBatchTarget).count() / std::max(perRun, 1.0);
    size = static_cast<int>(std::min<double>(wanted, kLargestBatch));
  }
  // The last runs are shared out in smaller batches.
  const int tail = (count_ - first) / (2 * cores_);
  return std::max(1, std::min({size, tail, count_ - first}));
}

void BatchSizer::timed(int runs, std::chrono::nanoseconds elapsed) {
  timings_.runs += runs;
  timings_.nanoseconds += elapsed.count();
}

}  // namespace brelox
