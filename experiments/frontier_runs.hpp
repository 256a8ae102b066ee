#pragma once
// The frontier method's runs: the graph reduced exactly at the point
// (graph/reduction.hpp), every block that the exact sweep of frontier
// states settles within a few thousand states taken exactly, and each block
// left sampled by the sampled frontier sweep (sweep/sampled_sweep.hpp) with
// the score a short pilot chose for it. A run is the reductions' factor
// times the exact blocks' values times one sampled run of each other block:
// the blocks are independent, so its expectation is T(G; x, y).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "experiments/request.hpp"
#include "experiments/result.hpp"
#include "graph/edge_list.hpp"
#include "numeric/random.hpp"
#include "numeric/wide_float.hpp"
#include "sweep/sampled_sweep.hpp"

namespace brelox {

// A block whose exact sweep never holds more distinct partitions than this
// is taken exactly: at these sizes the sweep takes milliseconds, and a
// block taken exactly adds nothing to the variance.
constexpr std::size_t kFrontierExactStates = std::size_t{1} << 14;

class FrontierPlan {
 public:
  // Reduces and settles the exact blocks (exactStates: 0 samples every
  // block); every sampled block's score is gamma = 1 until choosePilot.
  FrontierPlan(const EdgeList& edges, std::int32_t vertexCount, const Request& request,
               std::size_t exactStates = kFrontierExactStates);
  // The pilot's scores, unless every block was exact: within a tenth of a
  // time budget, else within about a seventh of the time the runs asked
  // are expected to take.
  void choosePilot(const Request& request);
  // The scores and pilot seconds as another process's pilot chose them: a
  // process group's runs all select alike, as one process's would.
  std::vector<double> pilotFigures() const;
  void takePilotFigures(const std::vector<double>& figures);

  // One run at budget B; absolute: the run at the absolute point and
  // weights (the mass of a signed point's terms; exact blocks count their
  // value's magnitude). stepsDone, when given, follows the steps of the
  // largest sampled block, most of a run's time.
  WideFloat run(RunGenerator& random, int B, bool absolute, std::atomic<std::int64_t>* stepsDone = nullptr) const;

  const FrontierUsed& used() const { return used_; }
  // One state of the widest sampled block, in bytes (0 when all are exact).
  std::size_t stateBytes() const;
  // The steps of the largest sampled block (0 when all are exact).
  std::int64_t largestSteps() const { return sampled_.empty() ? 0 : static_cast<std::int64_t>(sampled_.front().steps()); }

 private:
  double x_ = 0.0;
  double y_ = 0.0;
  const std::atomic<bool>* cancel_ = nullptr;
  WideFloat settled_ = 1.0;  // the factor times the exact blocks' values
  WideFloat settledMass_ = 1.0;
  std::vector<SampledSweep> sampled_;
  std::vector<SweepScore> scores_;
  std::int64_t steps_ = 0;
  FrontierUsed used_;
};

}  // namespace brelox
