#pragma once
// The sampled frontier sweep: a run that takes the edges one by one in a
// small-frontier order, as the exact sweep does, but keeps at most B states.
//
// A state is the partition of the frontier's vertices by the edges taken so
// far (one label per frontier slot: the smallest slot of its block, so equal
// partitions are equal rows) with one weight; nothing else of the graph is
// copied, so a run costs about E * B * W for frontier width W and holds 3B
// states of W label bytes (1, 2 or 4 per label by the width) and 16 weight
// bytes. Each edge makes two children of every state (left out: x absent;
// taken: x present, and x w when it closes a cycle); a block of the
// partition whose last vertex leaves the frontier is closed (x u, except
// the one block that ends each component). Children worth 0 are not made.
// Children with equal partitions are summed, then at most B are kept by
// threshold selection on |weight| * score, each kept child divided by the
// probability it was kept with, so that a run's expectation is T_w(graph)
// for every B (graph/weighted_graph.hpp) and a run where no step had to
// choose is exact.
//
// Design: docs/design/sampled-sweep.md.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "graph/weighted_graph.hpp"
#include "numeric/random.hpp"
#include "numeric/wide_float.hpp"

namespace brelox {

// What a state is worth ahead, beside its weight: gamma^(blocks of its
// partition). Below 1 favours states that have joined more of the frontier
// (more cycles ahead: large y); above 1 the opposite (forests: large x).
struct SweepScore {
  double gamma = 1.0;
};

// What one edge does to the frontier: its ends' slots (a vertex entering
// takes the smallest free slot), the slots whose vertex leaves after it,
// and whether it is its component's last edge.
struct SweepStep {
  std::int32_t slotA = 0;
  std::int32_t slotB = 0;
  std::int32_t retiring[2] = {-1, -1};
  std::int8_t retiringCount = 0;
  bool entersA = false;
  bool entersB = false;
  bool lastOfComponent = false;
  double absent = 1.0;
  double present = 1.0;
};

// The edges in their order and what each step does to the frontier,
// planned once and shared, read-only, by every run on every thread.
class SampledSweep {
 public:
  // Throws std::invalid_argument for an edge end outside the vertices.
  explicit SampledSweep(const WeightedGraph& graph);

  std::size_t steps() const { return plan_.size(); }  // the edges
  std::int32_t width() const { return width_; }       // the widest frontier, in vertices
  std::size_t labelBytes() const;                     // 1 below 255 slots, 2 below 65535, else 4
  std::size_t stateBytes() const;                     // one state at the widest step
  const std::vector<SweepStep>& plan() const { return plan_; }

 private:
  std::vector<SweepStep> plan_;
  std::int32_t width_ = 0;
};

struct SweepRun {
  int B = 100;
  double x = 0.0;
  double y = 0.0;
  SweepScore score;
  // The run at |u|, |w| and every weight's magnitude: what the terms of a
  // signed point add up to without their signs (the cancellation figure).
  bool absolute = false;
  // Checked every few steps; a run then throws Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // When given, set (relaxed) to the steps made so far, every few steps and
  // at the end (the progress line within a run on a large graph).
  std::atomic<std::int64_t>* stepsDone = nullptr;
};

struct SweepOutcome {
  WideFloat value;
  bool exact = false;  // no step had more children than B: the value is exact
  std::int64_t largestPopulation = 0;  // children of the widest step, after summing
};

// Deterministic in (sweep, run, random's stream). Throws
// std::invalid_argument unless B >= 1 and gamma is finite and above 0.
SweepOutcome sampledRun(const SampledSweep& sweep, const SweepRun& run, RunGenerator& random);

// The exact value when no step has more than maxStates distinct partitions,
// else nothing (given up at the first step that has more).
std::optional<WideFloat> exactSweep(const SampledSweep& sweep, double x, double y, std::size_t maxStates);

// The score whose runs sit highest: a heavy-tailed estimate sits low, so
// the highest sits nearest. Runs at B / 12 (at least 10): first two for each
// gamma of a coarse grid, nearest 1 first, and two refinements around the
// best; then six for each of seven gammas 2^(1/8) apart around that, and
// the vertex of the parabola through their mean log10 |value|. No gamma is
// begun that would, at the last one's pace, end after `seconds` of the
// calling thread's CPU time, or take the pilot past mostRuns runs' worth
// at B; it then returns the best so far (gamma 1 before any). The whole
// pilot is 14 + 42 runs at B / 12, about 5 runs at B. The same seed gives
// the same score whenever the same gammas were tried.
constexpr double kPilotRuns = 56.0 / 12.0;
SweepScore pilotScore(const SampledSweep& sweep, double x, double y, int B, std::uint64_t seed, double seconds,
                      double mostRuns = std::numeric_limits<double>::infinity());

}  // namespace brelox
