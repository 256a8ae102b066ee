#include "experiments/frontier_runs.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "experiments/run_loop.hpp"
#include "experiments/signed_runs.hpp"
#include "graph/reduction.hpp"

namespace brelox {

namespace {

// The pilot's share: of a time budget, and otherwise of the time the runs
// asked for are expected to take (one timed run times the runs over the
// cores). Under a budget a tenth leaves room for the probes and the exact
// blocks, within the seventh of the command a pilot may take.
constexpr double kPilotShareOfBudget = 0.1;
constexpr double kPilotShareOfRuns = 0.15;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

FrontierPlan::FrontierPlan(const EdgeList& edges, std::int32_t vertexCount, const Request& request,
                           std::size_t exactStates)
    : x_(request.x), y_(request.y), cancel_(request.cancel) {
  ReducedGraph reduced = reduceAt(edges, vertexCount, x_, y_);
  used_.inputEdges = reduced.inputEdges;
  used_.blockEdges = reduced.blockEdges;
  used_.blocks = static_cast<std::int32_t>(reduced.blocks.size());
  settled_ = reduced.factor;
  settledMass_ = magnitude(reduced.factor);
  for (const WeightedGraph& block : reduced.blocks) {
    SampledSweep sweep(block);
    if (const auto exact = exactStates > 0 ? exactSweep(sweep, x_, y_, exactStates) : std::nullopt) {
      settled_ *= *exact;
      settledMass_ *= magnitude(*exact);
      continue;
    }
    steps_ += static_cast<std::int64_t>(sweep.steps());
    used_.width = std::max(used_.width, sweep.width());
    sampled_.push_back(std::move(sweep));
  }
  used_.sampledBlocks = static_cast<std::int32_t>(sampled_.size());
  scores_.assign(sampled_.size(), SweepScore{});
}

void FrontierPlan::choosePilot(const Request& request) {
  if (sampled_.empty() || request.N <= 0 || request.expnum <= 0) return;

  // The pilot's allowance, shared among the sampled blocks by their steps.
  double allowance = 0.0;
  if (request.deadline) {
    const double left = std::chrono::duration<double>(*request.deadline - std::chrono::steady_clock::now()).count();
    allowance = kPilotShareOfBudget * std::max(0.0, left);
  } else {
    const auto timed = std::chrono::steady_clock::now();
    RunGenerator random(request.seed, std::uint64_t{1} << 61, 0);
    run(random, request.B, false);
    const double runSeconds = secondsSince(timed);
    const int cores = request.mcore == 0 ? 1 : std::max(1, availableCores());
    allowance = kPilotShareOfRuns * runSeconds * request.N * request.expnum / cores;
  }
  const auto pilotStart = std::chrono::steady_clock::now();
  for (std::size_t b = 0; b < sampled_.size(); ++b) {
    const double share = allowance * static_cast<double>(sampled_[b].steps()) / static_cast<double>(steps_);
    scores_[b] = pilotScore(sampled_[b], x_, y_, request.B, request.seed + b, share);
  }
  used_.gamma = scores_.front().gamma;
  used_.pilotSeconds = secondsSince(pilotStart);
}

WideFloat FrontierPlan::run(RunGenerator& random, int B, bool absolute, std::atomic<std::int64_t>* stepsDone) const {
  WideFloat value = absolute ? settledMass_ : settled_;
  for (std::size_t b = 0; b < sampled_.size(); ++b) {
    SweepRun settings;
    settings.B = B;
    settings.x = x_;
    settings.y = y_;
    settings.score = scores_[b];
    settings.absolute = absolute;
    settings.cancel = cancel_;
    // The largest block is most of a run's time: its steps are the progress.
    settings.stepsDone = b == 0 ? stepsDone : nullptr;
    value *= sampledRun(sampled_[b], settings, random).value;
  }
  return value;
}

std::size_t FrontierPlan::stateBytes() const {
  std::size_t bytes = 0;
  for (const SampledSweep& sweep : sampled_) bytes = std::max(bytes, sweep.stateBytes());
  return bytes;
}

}  // namespace brelox
