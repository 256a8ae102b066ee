// The sure depth must never pass the real tree's shallowest leaf or
// worthless state (else a budget that fits would be refused): checked
// against a walk of the whole tree, and the Level sizes it promises against
// the descent's own steps.

#include "descent/depth_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "descent/level.hpp"
#include "graph/connectivity.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::stateOf;

// Two vertices joined by `edges` parallel edges.
EdgeList bond(int edges) { return EdgeList(static_cast<std::size_t>(edges), {0, 1}); }

struct Figures {
  const char* name;
  EdgeList graph;
  std::int32_t leafBound;
  std::int32_t connectivity;
  std::int32_t girth;
};

TEST(DepthMemory, BoundsOfKnownGraphs) {
  EdgeList twoTriangles = testing::cycleGraph(3);
  for (const auto& [a, b] : testing::cycleGraph(3)) twoTriangles.emplace_back(a + 10, b + 10);
  const std::vector<Figures> cases = {
      // Deleting any edge of a cycle leaves a path: depth 1.
      {"cycle of 6", testing::cycleGraph(6), 1, 2, 6},
      // A star F1, then a spanning tree of the other 29 vertices; the
      // shallowest leaf is at 29 (the Tutte polynomial's degree is 406).
      {"K30", testing::completeGraph(30), 28, 29, 3},
      {"4x4 grid", testing::gridGraph(4, 4), 9, 2, 4},
      {"bond of 5", bond(5), 1, 5, 2},
      {"theta of 4 paths of 3", testing::thetaGraph(4, 3), 3, 2, 6},
      {"path", testing::pathGraph(5), 0, 1, kDeepEnough},
      {"loops only", testing::bouquetGraph(3), 0, kDeepEnough, kDeepEnough},
      {"mixed multigraph", testing::mixedMultigraph(), 3, 1, 2},
      {"two triangles apart", twoTriangles, 2, 2, 3},
      {"K45 is capped", testing::completeGraph(45), kDeepEnough, kDeepEnough, 3},
  };
  for (const Figures& c : cases) {
    const GraphState s = stateOf(c.graph);
    EXPECT_EQ(shallowestLeafBound(s), c.leafBound) << c.name;
    EXPECT_EQ(edgeConnectivity(s, kDeepEnough), c.connectivity) << c.name;
    EXPECT_EQ(girth(s, kDeepEnough), c.girth) << c.name;
  }
}

// The shallowest node of the whole tree that is a leaf or worth nothing.
std::int32_t shallowestStop(GraphState s, const Pruning& pruning) {
  s.ensureClassified();
  if (pruning.worthNothing(s) || s.ordinaryCount() == 0) return 0;
  const EdgeId branching = s.firstOrdinaryEdge();
  GraphState contracted = s;
  contracted.contractOrdinaryEdge(branching);
  s.deleteOrdinaryEdge(branching);
  return 1 + std::min(shallowestStop(std::move(s), pruning), shallowestStop(std::move(contracted), pruning));
}

// Graphs whose trees are small enough to walk whole: random simple ones,
// and the same with a few parallel edges and loops.
std::vector<EdgeList> smallGraphs() {
  std::vector<EdgeList> graphs = {
      testing::mixedMultigraph(), testing::wheelGraph(6), testing::thetaGraph(3, 3), testing::triangleChain(3), bond(4),
      testing::completeGraph(5)};
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    const int vertices = 4 + static_cast<int>(seed % 4);
    const int edges = std::min(vertices * (vertices - 1) / 2, vertices + 1 + static_cast<int>(seed % 4));
    EdgeList g = testing::randomConnectedGraph(vertices, edges, seed);
    if (seed % 3 == 0) g.push_back(g[seed % g.size()]);
    if (seed % 5 == 0) g.emplace_back(1, 1);
    graphs.push_back(g);
  }
  return graphs;
}

TEST(DepthMemory, SureDepthNeverPassesTheTreesShallowestStop) {
  const Pruning prunings[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const EdgeList& g : smallGraphs()) {
    const GraphState s = stateOf(g);
    // The walk agrees with the polynomial: a leaf at depth d is a term of
    // total degree E - d.
    int degree = 0;
    for (const auto& [powers, coefficient] : testing::exactTutte(g))
      degree = std::max(degree, powers.first + powers.second);
    const std::int32_t leafDepth = shallowestStop(s, Pruning{});
    ASSERT_EQ(leafDepth, static_cast<std::int32_t>(g.size()) - degree);
    EXPECT_LE(shallowestLeafBound(s), leafDepth);
    for (const Pruning& p : prunings) {
      EXPECT_LE(sureDepth(s, p), shallowestStop(s, p))
          << "bridges " << p.bridges << " loops " << p.loops << ", " << g.size() << " edges";
    }
  }
}

// The widest depth of the whole tree under the pruning, by walking it.
double widestDepth(const GraphState& input, const Pruning& pruning) {
  std::vector<GraphState> depth{input};
  depth.front().ensureClassified();
  if (pruning.worthNothing(depth.front())) return 0.0;
  double widest = 1.0;
  while (!depth.empty()) {
    std::vector<GraphState> next;
    for (GraphState& s : depth) {
      const EdgeId e = s.firstOrdinaryEdge();
      if (e == kNoEdge) continue;
      GraphState contracted = s;
      contracted.contractOrdinaryEdge(e);
      s.deleteOrdinaryEdge(e);
      for (GraphState* child : {&s, &contracted})
        if (!pruning.worthNothing(*child)) next.push_back(std::move(*child));
    }
    widest = std::max(widest, static_cast<double>(next.size()));
    depth = std::move(next);
  }
  return widest;
}

// The likely width refuses budgets, so it must not run far above the tree's
// real width; on K30 at y = 0, where only 4 states are sure, it sees the
// tree grow past millions.
TEST(DepthMemory, TheLikelyWidthStaysNearTheTreesWidth) {
  const Pruning prunings[] = {{false, false}, {true, false}, {false, true}};
  for (const EdgeList& g : smallGraphs()) {
    const GraphState s = stateOf(g);
    for (const Pruning& p : prunings) {
      const double exact = widestDepth(s, p);
      const double likely = likelyWidth(s, p, 1e12, 15, 1000);
      EXPECT_LE(likely, 4.0 * std::max(exact, 1.0))
          << "bridges " << p.bridges << " loops " << p.loops << ", " << g.size() << " edges, width " << exact;
    }
  }
  const GraphState k30 = stateOf(testing::completeGraph(30));
  EXPECT_GE(likelyWidth(k30, Pruning{false, true}, 4e7, 15, 435), 4e7);
  EXPECT_LE(likelyWidth(stateOf(testing::cycleGraph(500)), Pruning{false, true}, 4e7, 15, 500), 2.0);
}

TEST(DepthMemory, TheLevelHoldsWhatIsSureDownToTheSureDepth) {
  // The uniform descent's own steps, for budgets that cut before, at and
  // after the sure depth: down to it the Level is min(B, 2^depth).
  for (const EdgeList& g : {testing::completeGraph(8), testing::gridGraph(4, 4), testing::wheelGraph(9)}) {
    for (const Pruning pruning : {Pruning{}, Pruning{true, false}, Pruning{false, true}}) {
      const GraphState input = stateOf(g);
      const std::int32_t depth = sureDepth(input, pruning);
      for (const int B : {3, 8, 64}) {
        RunGenerator random(11, 1, static_cast<std::uint64_t>(B));
        Level level{input};
        ChildList children;
        for (std::int32_t d = 0; d <= depth; ++d) {
          EXPECT_EQ(static_cast<double>(level.size()), sureStates(B, d)) << g.size() << " edges, depth " << d;
          if (d == depth) break;
          collectChildren(level, children, pruning);
          selectChildren(children, B, random);
          expandLevelSerial(level, children);
        }
      }
    }
  }
}

TEST(DepthMemory, SureStatesOfABudget) {
  struct Case {
    int B;
    std::int32_t depth;
    double uniform;
    double guided;
  };
  for (const Case& c :
       {Case{10, 0, 1, 1}, Case{10, 3, 8, 8}, Case{10, 4, 10, 16}, Case{10, 5, 10, 20}, Case{0, 9, 0, 0},
        Case{2147483647, 28, 268435456, 268435456}, Case{2147483647, kDeepEnough, 2147483647, 4294967294.0}}) {
    EXPECT_EQ(sureStates(c.B, c.depth), c.uniform) << c.B << " at " << c.depth;
    EXPECT_EQ(sureGuidedStates(c.B, c.depth), c.guided) << c.B << " at " << c.depth;
  }
}

TEST(DepthMemory, WorthlessBoundsFollowThePoint) {
  const GraphState k8 = stateOf(testing::completeGraph(8));
  EXPECT_EQ(firstWorthlessBound(k8, Pruning{}), kDeepEnough);
  EXPECT_EQ(firstWorthlessBound(k8, Pruning{true, false}), 6);  // edge connectivity 7
  EXPECT_EQ(firstWorthlessBound(k8, Pruning{false, true}), 2);  // girth 3
  EXPECT_EQ(firstWorthlessBound(k8, Pruning{true, true}), 2);
  // The input itself worth nothing: a bridge at x = 0, a loop at y = 0.
  EXPECT_EQ(firstWorthlessBound(stateOf(testing::mixedMultigraph()), Pruning{true, false}), 0);
  EXPECT_EQ(firstWorthlessBound(stateOf(testing::mixedMultigraph()), Pruning{false, true}), 0);
  // Too many vertices for the cut search: no assurance.
  EXPECT_EQ(firstWorthlessBound(stateOf(testing::cycleGraph(400)), Pruning{true, false}), 0);
}

}  // namespace
}  // namespace brelox
