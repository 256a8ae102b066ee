#pragma once
// The sampled frontier sweep: a run that takes the edges one by one in a
// small-frontier order, as the exact sweep does, but keeps at most B states.
//
// A state is the partition of the frontier's vertices by the edges taken so
// far (one label per frontier slot) with one weight; nothing else of the
// graph is copied, so a run costs about E * B * W for frontier width W and
// holds 2B states of about 2W + 16 bytes. Each edge makes two children of
// every state (left out: x absent; taken: x present, and x w when it closes
// a cycle); a block of the partition whose last vertex leaves the frontier
// is closed (x u, except the one block that ends each component). Children
// with equal partitions are summed, then at most B are kept by threshold
// selection on |weight| * score, each kept child divided by the probability
// it was kept with, so that a run's expectation is T_w(graph) for every B
// (graph/weighted_graph.hpp) and a run where no step had to choose is exact.
//
// Design: docs/design/sampled-sweep.md.

#include <atomic>
#include <cstddef>
#include <cstdint>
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

// The edges in their order and what each step does to the frontier,
// planned once and shared, read-only, by every run on every thread.
class SampledSweep {
 public:
  explicit SampledSweep(const WeightedGraph& graph);

  std::size_t steps() const;        // the edges
  std::int32_t width() const;       // the widest frontier, in vertices
  std::size_t stateBytes() const;   // one state at the widest step
  // ... private plan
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
  // When given, set to the steps made so far (the progress line within a
  // run on a large graph).
  std::atomic<std::int64_t>* stepsDone = nullptr;
};

struct SweepOutcome {
  WideFloat value;
  bool exact = false;  // no step had more children than B: the value is exact
  std::int64_t largestPopulation = 0;  // children of the widest step, after summing
};

SweepOutcome sampledRun(const SampledSweep& sweep, const SweepRun& run, RunGenerator& random);

// The exact value when no step has more than maxStates distinct partitions,
// else nothing (given up at the first step that has more).
std::optional<WideFloat> exactSweep(const SampledSweep& sweep, double x, double y, std::size_t maxStates);

// The score whose runs sit highest (the mean log10 |value| of a few runs at
// B / 4 for each gamma of a grid, refined twice), within `seconds` of CPU
// time: a heavy-tailed estimate sits low, so the highest sits nearest.
SweepScore pilotScore(const SampledSweep& sweep, double x, double y, int B, std::uint64_t seed, double seconds);

}  // namespace brelox
