/*
 * Checks tutteAt, spanningTrees and sweepWidth against values found in other ways. Small graphs go
 * through exactTutte, whose coefficient table evaluateExactly turns into the expected number at
 * each point. That table is refused past 24 edges, so the larger graphs rest on closed forms and
 * on tutteAt and spanningTrees agreeing with each other.
 */
#include "support/exact_tutte.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_graphs.hpp"

namespace brelox::testing {
namespace {

struct NamedGraph {
  std::string name;
  EdgeList edges;
};

// Loops, parallel edges, bridges, cut vertices, two components, a lone
// loop's vertex, and graphs whose sweep order differs from the input order.
std::vector<NamedGraph> oracleCases() {
  return {
      {"single edge", {{0, 1}}},
      {"single loop", {{0, 0}}},
      {"mixed multigraph", mixedMultigraph()},
      {"two components and a loop", {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {5, 5}, {7, 7}}},
      {"triangle chain", triangleChain(3)},
      {"K5", completeGraph(5)},
      {"wheel W7", wheelGraph(7)},
      {"theta of triple paths", thetaGraph(4, 3)},
      {"3x4 grid", gridGraph(3, 4)},
      {"doubled 2x3 grid", [] {
         EdgeList g;
         for (auto e : gridGraph(2, 3)) g.insert(g.end(), {e, e});
         return g;
       }()},
      {"random 10 vertices 16 edges", randomConnectedGraph(10, 16, 5)},
      {"scattered vertex numbers", {{40, 7}, {7, 1000}, {1000, 40}, {40, 40}, {7, 1000}}},
  };
}

TEST(TutteAt, AgreesWithTheSubsetExpansion) {
  // At x = 1 or y = 1 a factor of the expansion is zero and its zeroth power must count as 1;
  // coordinates of 0 and -1 make factors negative, so signs are tested too.
  const std::vector<std::pair<int, int>> points = {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {3, 1}, {2, 2},
                                                   {2, 0}, {0, 2}, {1, 0}, {0, 1}, {0, 0}, {-1, 2}};
  for (const NamedGraph& g : oracleCases()) {
    const Polynomial exact = exactTutte(g.edges);
    for (auto [x, y] : points)
      EXPECT_EQ(tutteAt(g.edges, x, y), evaluateExactly(exact, x, y)) << g.name << " at (" << x << ", " << y << ")";
    // For the two triangles with loops this is 3 * 3 = 9: components multiply and a loop
    // contributes a factor of 1.
    EXPECT_EQ(spanningTrees(g.edges), evaluateExactly(exact, 1, 1)) << g.name;
  }
}

// Past the oracle's reach: T(2, 2) = 2^E on every graph, T(1, 1) by the
// matrix-tree theorem, and the grid's known spanning-tree count.
TEST(TutteAt, MatchesClosedFormsOnLargerGraphs) {
  for (const NamedGraph& g : {NamedGraph{"8x8 grid", gridGraph(8, 8)}, NamedGraph{"K8", completeGraph(8)},
                              NamedGraph{"random 20 vertices 40 edges", randomConnectedGraph(20, 40, 11)}}) {
    // The shift needs a BigInt on its left: the 8x8 grid has 112 edges, and 2^112 overflows a
    // 64-bit integer.
    const BigInt allSubsets = BigInt(1) << g.edges.size();
    EXPECT_EQ(tutteAt(g.edges, 2, 2), allSubsets) << g.name;
    EXPECT_EQ(tutteAt(g.edges, 1, 1), spanningTrees(g.edges)) << g.name;
  }
  EXPECT_EQ(spanningTrees(gridGraph(10, 10)), BigInt("5694319004079097795957215725765328371712000"));
  // Cayley's formula: K_n has n^(n-2) spanning trees.
  EXPECT_EQ(spanningTrees(completeGraph(12)), boost::multiprecision::pow(BigInt(12), 10));
}

TEST(SweepWidth, FollowsTheNarrowOrder) {
  EXPECT_EQ(sweepWidth(gridGraph(10, 10)), 11);
  EXPECT_EQ(sweepWidth(completeGraph(9)), 9);
  EXPECT_EQ(sweepWidth(bouquetGraph(3)), 1);
}

}  // namespace
}  // namespace brelox::testing
