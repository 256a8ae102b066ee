// The small graph tools every room shares: disjoint sets (whose root after a
// join the exact sweep's per-block counts rely on), dense vertex labels in
// both orders, and the frontier's size per step.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graph/dense_vertices.hpp"
#include "graph/disjoint_sets.hpp"
#include "graph/frontier_order.hpp"

namespace brelox {
namespace {

TEST(DisjointSets, JoinKeepsTheSecondRootAndReportsWhatWasJoinedAlready) {
  DisjointSets sets(6);
  EXPECT_TRUE(sets.join(0, 1));
  EXPECT_EQ(sets.find(0), 1);
  EXPECT_TRUE(sets.join(2, 3));
  EXPECT_TRUE(sets.join(1, 3));  // {0, 1} onto {2, 3}: 3 stays the root
  EXPECT_EQ(sets.find(0), 3);
  EXPECT_FALSE(sets.join(0, 2));
  EXPECT_TRUE(sets.isRoot(3));
  EXPECT_FALSE(sets.isRoot(1));
  EXPECT_TRUE(sets.isRoot(4));
  EXPECT_NE(sets.find(4), sets.find(5));
}

TEST(DenseVertices, NumbersByFirstAppearanceOrAscending) {
  const EdgeList edges = {{30, -7}, {-7, 1000}, {5, 5}, {30, 1000}};
  struct Case {
    VertexOrder order;
    std::vector<VertexNumber> numbers;
    std::vector<std::int32_t> ends;
  };
  const Case cases[] = {
      {VertexOrder::kFirstAppearance, {30, -7, 1000, 5}, {0, 1, 1, 2, 3, 3, 0, 2}},
      {VertexOrder::kAscending, {-7, 5, 30, 1000}, {2, 0, 0, 3, 1, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    const DenseVertices dense = denseVertices(edges, c.order);
    EXPECT_EQ(dense.numbers, c.numbers);
    EXPECT_EQ(dense.ends, c.ends);
  }
  EXPECT_TRUE(denseVertices({}, VertexOrder::kAscending).numbers.empty());
}

TEST(FrontierSizes, CountTheSpansHoldingEachStep) {
  struct Case {
    std::string what;
    std::vector<std::int64_t> first;
    std::vector<std::int64_t> last;
    std::size_t steps;
    std::vector<std::int64_t> sizes;
  };
  const Case cases[] = {
      {"overlapping", {0, 1, 2}, {2, 3, 2}, 4, {1, 2, 3, 1}},
      {"one step each", {0, 1}, {0, 1}, 2, {1, 1}},
      // A vertex never held (no edge, or only loops) counts nowhere.
      {"empty spans", {-1, 3, 0}, {-1, 1, 1}, 3, {1, 1, 0}},
      {"a span from before the first step", {-5}, {1}, 3, {1, 1, 0}},
      {"no steps", {0}, {-1}, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(frontierSizes(c.first, c.last, c.steps), c.sizes) << c.what;
}

}  // namespace
}  // namespace brelox
