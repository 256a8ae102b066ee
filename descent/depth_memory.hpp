#pragma once
// What one depth of a run is sure to hold, known before any run.
//
// Why. A budget B that cannot fit used to be found out only by running out:
// the runs filled memory for a while and then stopped with "Not enough
// memory" (or, without an address-space limit, took the machine). The
// runners refuse such a budget up front (experiments/budget_memory.hpp);
// this is the arithmetic they refuse by. It must never refuse a budget that
// would have fitted, so it bounds the memory a run needs from below, never
// by a guess of what runs usually hold.
//
// What a depth holds. The uniform descent lists the children of a Level as
// codes, keeps at most B of them and builds only those, into a spare Level
// whose states' storage it reuses: up to B states, plus up to B older ones
// kept for reuse. The guided descent builds both children of each of its at
// most B states and then keeps at most B of them: up to 2B children and the
// B states of the Level. Every state costs the same for one graph
// (GraphState::memoryBytes). The budget alone is not what a Level reaches:
// a Level never holds more states than the tree has at that depth, and on a
// cycle the tree is two states wide whatever B is.
//
// The sure part. Down to the depth of the shallowest node that is a leaf or
// worth nothing at the point (truncated mode), every state of every depth
// has two children, so in every run the uniform Level at depth d holds
// exactly min(B, 2^d) states, and the guided descent, whose Level holds
// only states with children, builds 2 min(B, 2^(d-1)) children at depth d.
// That depth is bounded from below without walking the tree:
//   - a leaf: reached by deleting a set D of edges on cycles (so the c
//     components stay) and contracting a forest F, it leaves only loops and
//     bridges, so the k = V - |F| classes of F are joined by a spanning
//     forest of bridges and every other edge between classes was deleted:
//     depth = |D| + |F| >= cross(P) + V + c - 2k for the partition P into
//     F's classes. Any two edge-disjoint forests F1, F2 have |F1| + |F2| <=
//     cross(P) + 2(V - k) for every partition, so the depth is at least
//     |F1| + |F2| - (V - c), which is |F2| when F1 is a spanning forest. Two
//     greedy forests give the bound in near-linear time; on a complete graph
//     of 30 vertices it is 28 (the shallowest leaf is at 29), on the 4 x 4
//     grid its nullity 9, on a cycle 1.
//   - worth nothing at x = 0 (a bridge): contraction neither makes nor
//     removes bridges, so a bridge needs a cut of the input brought down to
//     one edge by deletions: at least (edge connectivity - 1) of them.
//   - worth nothing at y = 0 (a loop): an edge becomes a loop only once a
//     path between its ends is contracted: at least (girth - 1)
//     contractions.
// The last two are computed only where they are cheap (a few hundred
// vertices); elsewhere they give no assurance (0), which only makes the
// refusal rarer. The sure count of a run is what it holds at that depth,
// all at once whatever the draws.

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
