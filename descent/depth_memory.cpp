/*
 * Bounds from below how deep the tree stays fully binary, and turns that depth into a count of
 * states. sureDepth takes the lesser of a leaf bound and a pruning bound, and sureStates and
 * sureGuidedStates convert a depth under a budget. likelyWidth stands apart: it samples random
 * paths and returns an estimate, not a bound, so it gives no certainty about what a run holds.
 */
#include "descent/depth_memory.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "graph/connectivity.hpp"
#include "graph/disjoint_sets.hpp"
#include "numeric/random.hpp"

namespace brelox {

namespace {

// Above these sizes the cut and cycle searches would cost more than a
// moment, and their bounds are not computed.
constexpr std::int32_t kMostVerticesForCuts = 300;
constexpr double kMostWorkForGirth = 2e7;

std::int32_t capped(std::int64_t depth) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(depth, 0, kDeepEnough));
}

}  // namespace

// An edge is offered to the second forest only when it closes a cycle in the first, so the forests
// share no edge. A triangle puts two edges in the first and one in the second: bound 1, met by
// deleting any edge.
std::int32_t shallowestLeafBound(const GraphState& input) {
  const std::vector<EndPoints> ends = nonLoopEdges(input);
  DisjointSets first(input.vertexSlots());
  DisjointSets second(input.vertexSlots());
  std::int64_t secondForest = 0;
  for (const EndPoints& e : ends) {
    if (first.join(e.a, e.b)) continue;
    if (second.join(e.a, e.b)) ++secondForest;
  }
  return capped(secondForest);
}

// Each step deletes at most one edge of a cut and contracts at most one of a cycle, so a bridge
// needs connectivity - 1 steps and a loop girth - 1. A triangle gives 1 and 2. A search skipped
// for its cost yields 0, which the other bound cannot raise.
std::int32_t firstWorthlessBound(const GraphState& input, const Pruning& pruning) {
  if (!pruning.bridges && !pruning.loops) return kDeepEnough;
  GraphState root = input;
  root.ensureClassified();
  if (pruning.worthNothing(root)) return 0;
  std::int32_t bound = kDeepEnough;
  const double work = static_cast<double>(input.vertexSlots()) * static_cast<double>(input.edgeCount);
  if (pruning.bridges) {
    bound = input.vertexSlots() <= kMostVerticesForCuts ? std::min(bound, edgeConnectivity(input, kDeepEnough) - 1) : 0;
  }
  if (pruning.loops) {
    bound = work <= kMostWorkForGirth ? std::min(bound, girth(input, kDeepEnough) - 1) : 0;
  }
  return std::max(bound, 0);
}

// Computed in double, so 2^40 cannot overflow an int. B = 1000 gives 32 at depth 5 and 1000 at
// depth 10.
double sureStates(int B, std::int32_t sureDepth) {
  if (B <= 0) return 0.0;
  return std::min(static_cast<double>(B), std::ldexp(1.0, std::min(sureDepth, kDeepEnough)));
}

// Both children exist before any is dropped: B = 10 at depth 5 has min(10, 16) = 10 parents and so
// 20 children.
double sureGuidedStates(int B, std::int32_t sureDepth) {
  if (sureDepth < 1) return sureStates(B, sureDepth);
  return 2.0 * sureStates(B, sureDepth - 1);
}

std::int32_t sureDepth(const GraphState& input, const Pruning& pruning) {
  return std::min(shallowestLeafBound(input), firstWorthlessBound(input, pruning));
}

double likelyWidth(const GraphState& input, const Pruning& pruning, double enough, int probes,
                   std::int32_t mostSteps) {
  constexpr double kDead = -std::numeric_limits<double>::infinity();
  const double enoughLog = std::log2(std::max(enough, 1.0));
  std::vector<std::vector<double>> logWidths;  // per path, at depths 1, 2, ...
  std::vector<bool> saturated;                 // a path left once it passed `enough`
  RunGenerator random(0x6a09e667f3bcc908ULL, 0, 0);
  for (int probe = 0; probe < probes; ++probe) {
    GraphState state = input;
    state.ensureClassified();
    std::vector<double> path;
    double logWidth = 0.0;
    if (pruning.worthNothing(state)) logWidth = kDead;
    // Widths are kept as log2, so two live children add 1, a single one adds 0, and minus infinity
    // marks a width of zero.
    while (logWidth != kDead && logWidth < enoughLog && static_cast<std::int32_t>(path.size()) < mostSteps) {
      const EdgeId e = state.firstOrdinaryEdge();
      if (e == kNoEdge) break;
      // A deletion makes no loops and a contraction no bridges, so only
      // the deletion's bridges and the contraction's loops need a look.
      std::optional<GraphState> deleted;
      bool deletionLives = true;
      if (pruning.bridges) {
        deleted = state;
        deleted->deleteOrdinaryEdge(e);
        deletionLives = !pruning.worthNothing(*deleted);
      }
      // Contracting e turns its parallel twins into loops, so counting them spares building the
      // contracted state.
      const bool contractionLives = !pruning.loops || state.parallelTwins(e) == 0;
      const int live = int{deletionLives} + int{contractionLives};
      if (live == 0) {
        logWidth = kDead;
        path.push_back(kDead);
        break;
      }
      logWidth += live == 2 ? 1.0 : 0.0;
      path.push_back(logWidth);
      // The random bit is drawn only when both children live; otherwise the step is forced.
      const bool contract = contractionLives && (!deletionLives || (random.next() & 1U) != 0);
      if (contract) {
        state.contractOrdinaryEdge(e);
      } else if (deleted) {
        state = std::move(*deleted);
      } else {
        state.deleteOrdinaryEdge(e);
      }
    }
    saturated.push_back(logWidth != kDead && logWidth >= enoughLog);
    logWidths.push_back(std::move(path));
  }
  std::size_t deepest = 0;
  for (const auto& path : logWidths) deepest = std::max(deepest, path.size());
  double widest = 1.0;
  std::vector<double> atDepth;
  for (std::size_t d = 0; d < deepest; ++d) {
    atDepth.clear();
    // A path that ended at a leaf or a worthless state counts nothing below;
    // one left once wide enough keeps at least that width.
    for (std::size_t p = 0; p < logWidths.size(); ++p) {
      const auto& path = logWidths[p];
      // path.back() is not reached on an empty path: all probes start alike, so when enough is at
      // most 1 every path is empty and deepest is 0.
      atDepth.push_back(d < path.size() ? path[d] : saturated[p] ? path.back() : kDead);
    }
    // For an even count this is the upper of the two middle values. When it is dead, the depth
    // leaves widest as it was.
    auto middle = atDepth.begin() + static_cast<std::ptrdiff_t>(atDepth.size() / 2);
    std::nth_element(atDepth.begin(), middle, atDepth.end());
    if (*middle != kDead) widest = std::max(widest, std::exp2(*middle));
  }
  return widest;
}

}  // namespace brelox
