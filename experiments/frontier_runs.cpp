#include "experiments/frontier_runs.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "experiments/signed_runs.hpp"
#include "graph/reduction.hpp"

namespace brelox {

namespace {

// What one exact attempt's states may take, at the widest step.
constexpr std::size_t kExactSweepBytes = std::size_t{32} << 20;

// The pilot's share: of a time budget, or of the runs asked. Under a
// budget a tenth leaves room for the probes and the exact blocks, within
// the seventh of the command a pilot may take.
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
    // On a block thousands of vertices wide even these states take
    // hundreds of megabytes, for a sweep that will not settle it.
    const std::size_t fitting = kExactSweepBytes / std::max<std::size_t>(1, sweep.stateBytes());
    const std::size_t states = std::min(exactStates, fitting);
    if (const auto exact = states > 0 ? exactSweep(sweep, x_, y_, states) : std::nullopt) {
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

  // Under a time budget the pilot has a tenth of what is left, shared among
  // the sampled blocks by their steps. Without one it is bounded by runs,
  // not seconds, so that a seed repeats its report on any machine: it may
  // cost a seventh of the runs asked.
  double allowance = std::numeric_limits<double>::infinity();
  double runs = std::numeric_limits<double>::infinity();
  if (request.deadline) {
    const double left = std::chrono::duration<double>(*request.deadline - std::chrono::steady_clock::now()).count();
    allowance = kPilotShareOfBudget * std::max(0.0, left);
  } else {
    runs = kPilotShareOfRuns * static_cast<double>(request.N) * request.expnum;
  }
  const auto pilotStart = std::chrono::steady_clock::now();
  for (std::size_t b = 0; b < sampled_.size(); ++b) {
    const double share = static_cast<double>(sampled_[b].steps()) / static_cast<double>(steps_);
    scores_[b] = pilotScore(sampled_[b], x_, y_, request.B, request.seed + b, allowance * share, runs);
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

std::vector<double> FrontierPlan::pilotFigures() const {
  std::vector<double> figures{used_.pilotSeconds};
  for (const SweepScore& score : scores_) figures.push_back(score.gamma);
  return figures;
}

void FrontierPlan::takePilotFigures(const std::vector<double>& figures) {
  if (figures.size() != scores_.size() + 1) return;
  used_.pilotSeconds = figures[0];
  for (std::size_t b = 0; b < scores_.size(); ++b) scores_[b].gamma = figures[b + 1];
  if (!scores_.empty()) used_.gamma = scores_.front().gamma;
}

std::size_t FrontierPlan::stateBytes() const {
  std::size_t bytes = 0;
  for (const SampledSweep& sweep : sampled_) bytes = std::max(bytes, sweep.stateBytes());
  return bytes;
}

}  // namespace brelox
