#pragma once
// What one depth of a run is sure to hold, known before any run: the
// arithmetic by which the runners refuse a budget that cannot fit
// (experiments/budget_memory.hpp). It must never refuse a budget that would
// have fitted, so it bounds the memory a run needs from below.
//
// Down to the sure depth (the shallowest node that is a leaf or worth
// nothing at the point, bounded from below without walking the tree) every
// state has two children, so the uniform Level at depth d holds exactly
// min(B, 2^d) states and the guided descent builds 2 min(B, 2^(d-1))
// children, in every run. Every state costs the same for one graph.
//
// Design: docs/design/memory-bound.md.

#include <cstdint>

#include "descent/descent_rules.hpp"
#include "graph/graph_state.hpp"

namespace brelox {

// The depths beyond which a Level of 2^depth states cannot be met (B is
// below 2^31); bounds are capped there.
constexpr std::int32_t kDeepEnough = 40;

// A lower bound on the depth of every leaf of the input's tree: |F2| for a
// greedy spanning forest F1 and a greedy forest F2 of the other edges.
std::int32_t shallowestLeafBound(const GraphState& input);

// A lower bound on the depth of every state worth nothing under the
// pruning: 0 when the input itself is, kDeepEnough when no state can be
// (no pruning, or nothing to prune), and no assurance (0) where the bound
// would cost more than a little.
std::int32_t firstWorthlessBound(const GraphState& input, const Pruning& pruning);

// The states a run of budget B is sure to hold at once: the Level at the
// sure depth, min(B, 2^depth) states, which both descents meet. The guided
// descent, when its selection is sure to be guided (not the uniform one its
// pilot may choose), also builds both children of each state of the depth
// above it: 2 min(B, 2^(depth - 1)).
double sureStates(int B, std::int32_t sureDepth);
double sureGuidedStates(int B, std::int32_t sureDepth);

// The sure depth of a run on this input: the lesser of the two bounds
// above, capped at kDeepEnough.
std::int32_t sureDepth(const GraphState& input, const Pruning& pruning);

// Where pruning drops states the sure depth can be tiny (K30 at y = 0: a
// triangle of contractions makes a loop at depth 2) while the tree still
// grows to millions of states a depth. This is the likely width instead:
// along each of `probes` random paths (each step to a live child, chosen
// uniformly), the product of the live children counted so far is an
// unbiased estimate of the nodes at that depth; the median over the paths,
// which falls below that mean, is taken at each depth, and the largest of
// those over the depths is returned. Paths are followed for at most
// `mostSteps` steps and no further once the product passes `enough`.
// Deterministic for one input (the paths' seed is fixed).
double likelyWidth(const GraphState& input, const Pruning& pruning, double enough, int probes,
                   std::int32_t mostSteps);

}  // namespace brelox
