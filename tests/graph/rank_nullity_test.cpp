// Rank and nullity against |V| - components and |E| - rank, before and
// after the branch operations.

#include "graph/rank_nullity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/test_graphs.hpp"

namespace brelox {
namespace {

TEST(RankAndNullity, OfWholeGraphs) {
  struct Case {
    std::string what;
    EdgeList edges;
    std::int32_t rank;
    std::int32_t nullity;
  };
  EdgeList twoComponents = testing::cycleGraph(5);
  for (const auto& [u, v] : testing::pathGraph(3)) twoComponents.emplace_back(u + 10, v + 10);
  const Case cases[] = {
      {"path of 6 edges", testing::pathGraph(6), 6, 0},
      {"cycle of 7 edges", testing::cycleGraph(7), 6, 1},
      {"K5", testing::completeGraph(5), 4, 6},
      {"grid 4x5", testing::gridGraph(4, 5), 19, 12},
      {"bouquet of 3 loops", testing::bouquetGraph(3), 0, 3},
      // 5 vertices; two parallel edges and a loop among 8 edges.
      {"mixed multigraph", testing::mixedMultigraph(), 4, 4},
      {"a cycle and a path apart", twoComponents, 4 + 3, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rankAndNullity(testing::classifiedStateOf(c.edges)), std::make_pair(c.rank, c.nullity)) << c.what;
  }
}

TEST(RankAndNullity, FollowsDeletionAndContraction) {
  // Deleting an ordinary edge lowers the nullity; contracting it lowers the
  // rank (the rest of a cycle through it keeps its count).
  GraphState deleted = testing::classifiedStateOf(testing::gridGraph(3, 3));
  GraphState contracted = deleted;
  const EdgeId e = deleted.firstOrdinaryEdge();
  deleted.deleteOrdinaryEdge(e);
  contracted.contractOrdinaryEdge(e);
  EXPECT_EQ(rankAndNullity(deleted), std::make_pair(8, 3));
  EXPECT_EQ(rankAndNullity(contracted), std::make_pair(7, 4));
}

// Components as a quantity's prefactor reads them: vertices named by any
// numbers, isolated ones (counted in vertexCount, named by no edge) each a
// component of their own.
TEST(ComponentCount, CountsIsolatedVerticesAndAnyNumbers) {
  const struct {
    const char* what;
    EdgeList edges;
    std::int32_t vertexCount;
    std::int64_t components;
  } cases[] = {
      {"no edges", {}, 3, 3},
      {"two parts", {{0, 1}, {2, 3}}, 4, 2},
      {"a loop alone", {{5, 5}}, 1, 1},
      {"parallel edges and a loop", {{0, 1}, {1, 0}, {1, 1}}, 2, 1},
      {"isolated vertices beside a path", {{0, 1}, {1, 2}}, 5, 3},
      {"numbers far apart", {{10, 2000000}, {2000000, 30}}, 3, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(componentCount(c.edges, c.vertexCount), c.components) << c.what;
}

}  // namespace
}  // namespace brelox
