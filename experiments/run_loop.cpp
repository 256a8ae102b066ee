#include "experiments/run_loop.hpp"

#include "estimator/level.hpp"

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
  const bool wideDepths = B > 0 && levelWorthSpreading(static_cast<std::size_t>(B), input);
  return manyRuns || !wideDepths ? RunSpread::runs : RunSpread::levels;
}

}  // namespace brelox
