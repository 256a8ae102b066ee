// The frontier order keeps the graph and never costs more than the order
// it was given.

#include "graph/frontier_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "support/test_graphs.hpp"

namespace brelox {
namespace {

EdgeList sorted(EdgeList edges) {
  for (auto& [u, v] : edges)
    if (v < u) std::swap(u, v);
  std::sort(edges.begin(), edges.end());
  return edges;
}

EdgeList shuffled(EdgeList edges, unsigned seed) {
  std::mt19937 random(seed);
  std::shuffle(edges.begin(), edges.end(), random);
  return edges;
}

TEST(FrontierOrder, KeepsTheEdgesAndCostsNoMoreThanTheInput) {
  struct Case {
    std::string what;
    EdgeList edges;
  };
  const Case cases[] = {
      {"grid 8x8 in file order", testing::gridGraph(8, 8)},
      {"grid 8x8 shuffled", shuffled(testing::gridGraph(8, 8), 1)},
      {"strip 3x40 shuffled", shuffled(testing::gridGraph(3, 40), 2)},
      {"K7", testing::completeGraph(7)},
      {"loops and parallel edges", testing::mixedMultigraph()},
      {"two components", [] {
         EdgeList e = testing::cycleGraph(5);
         for (const auto& [u, v] : testing::cycleGraph(4)) e.emplace_back(u + 10, v + 10);
         return shuffled(e, 3);
       }()},
      {"random sparse", testing::randomConnectedGraph(40, 70, 9)},
      {"no edges", {}},
  };
  for (const Case& c : cases) {
    const EdgeList ordered = frontierOrder(c.edges);
    EXPECT_EQ(sorted(ordered), sorted(c.edges)) << c.what;
    EXPECT_LE(frontierCost(ordered), frontierCost(c.edges)) << c.what;
  }
}

TEST(FrontierOrder, NarrowsAShuffledStrip) {
  // A 3-wide strip has frontiers of at most 3 + 2 in a good order; shuffled,
  // its frontier spans most of the strip.
  const EdgeList strip = shuffled(testing::gridGraph(3, 40), 4);
  const double edges = static_cast<double>(strip.size());
  EXPECT_LE(frontierCost(frontierOrder(strip)), edges * 6.0 * 6.0);
  EXPECT_GT(frontierCost(strip), 10.0 * edges * 6.0 * 6.0);
}

TEST(FrontierCost, CountsTheOpenVerticesAndTheEdgesEnds) {
  // Each step costs (open vertices + its edge's two ends)^2, a vertex being
  // open from the step after its first edge up to its last. A path in order:
  // the shared vertex of each later step is open there.
  EXPECT_EQ(frontierCost(testing::pathGraph(5)), 4.0 + 4 * 9.0);
  // A triangle 0-1, 1-2, 2-0: two vertices open at steps 1 and 2.
  EXPECT_EQ(frontierCost(testing::cycleGraph(3)), 4.0 + 16.0 + 16.0);
  EXPECT_EQ(frontierCost({}), 0.0);
}

}  // namespace
}  // namespace brelox
