/*
 * Tests one step of a level-by-level descent: collectChildren classifies the states of a level and
 * lists codes for their children, selectChildren cuts that list to a budget at random, and the
 * expand functions replace the level with the children chosen. A code is twice the parent's index,
 * plus 1 for contraction, so codes mean something only together with the level they were collected
 * from. The stages are tested singly first, then chained on a grid, where serial and parallel
 * expansion must agree.
 */
#include "descent/level.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::distinctVertices;

using testing::stateOf;

struct CollectCase {
  const char* name;
  std::vector<EdgeList> states;
  // An x of -2 selects the collectChildren overload that takes no Pruning; y is then not read.
  int x, y;  // -2: polynomial variant
  ChildList expected;
};

TEST(CollectChildren, ListsTwoCodesPerStateWithAnOrdinaryEdge) {
  const EdgeList triangle = testing::cycleGraph(3);
  const EdgeList bridge = {{0, 1}};
  const EdgeList loop = {{0, 0}};
  const EdgeList triangleWithPendant = {{0, 1}, {1, 2}, {2, 0}, {2, 3}};
  const EdgeList triangleWithLoop = {{0, 1}, {1, 2}, {2, 0}, {2, 2}};
  // Leaves and pruned states still use up their index. In "leaf between" the bridge at index 1
  // would own codes 2 and 3, so the second triangle gets 4 and 5. Pruning rests on the factors x
  // per bridge and y per loop: where x is 0, a state with a bridge contributes nothing and neither
  // of its children is listed.
  const std::vector<CollectCase> cases = {
      {"empty level", {}, -2, -2, {}},
      {"only leaves", {bridge, loop}, -2, -2, {}},
      {"one state", {triangle}, -2, -2, {0, 1}},
      {"leaf between", {triangle, bridge, triangle}, -2, -2, {0, 1, 4, 5}},
      {"x=0 prunes a bridge", {triangleWithPendant, triangle}, 0, 1, {2, 3}},
      {"y=0 prunes a loop", {triangleWithLoop, triangle}, 1, 0, {2, 3}},
      {"y=0 keeps a bridge", {triangleWithPendant}, 1, 0, {0, 1}},
      {"x=y=0 prunes either", {triangleWithPendant, triangleWithLoop, triangle}, 0, 0, {4, 5}},
      {"x,y != 0 prunes nothing", {triangleWithPendant, triangleWithLoop}, 2, 3, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    Level level;
    for (const auto& g : c.states) level.push_back(stateOf(g));
    // The stale entry must be gone afterwards: the list is replaced, not appended to.
    ChildList children = {99};
    const bool final = c.x == -2 ? collectChildren(level, children) : collectChildren(level, children, Pruning::at(c.x, c.y, true));
    EXPECT_EQ(children, c.expected) << c.name;
    // The return value is true when no state has a child left, which ends the descent.
    EXPECT_EQ(final, c.expected.empty()) << c.name;
    for (const auto& s : level) EXPECT_TRUE(s.classified) << c.name;
  }
}

TEST(SelectChildren, DrawsNothingUnlessItCuts) {
  ChildList list = {0, 1, 2, 3, 4};
  RunGenerator random(7, 1, 0);
  RunGenerator untouched = random;
  selectChildren(list, 5, random);
  EXPECT_EQ(list, (ChildList{0, 1, 2, 3, 4}));
  selectChildren(list, 9, random);
  EXPECT_EQ(random.next(), untouched.next());
}

TEST(SelectChildren, KeepsBOfTheShuffledListAndZeroEmptiesIt) {
  for (int B : {0, 1, 4}) {
    ChildList list = {0, 1, 2, 3, 4};
    RunGenerator random(11, 1, static_cast<std::uint64_t>(B));
    selectChildren(list, B, random);
    ASSERT_EQ(list.size(), static_cast<std::size_t>(B));
    // A set drops repeats, so equal sizes prove that no code was chosen twice.
    std::set<ChildCode> unique(list.begin(), list.end());
    EXPECT_EQ(unique.size(), list.size());
    for (ChildCode c : list) EXPECT_TRUE(c >= 0 && c <= 4);
  }
}

TEST(SelectChildren, EverySubsetIsEquallyLikely) {
  // 4 codes, budget 2: six subsets, each with probability 1/6.
  RunGenerator random(12345, 1, 0);
  std::map<std::set<ChildCode>, int> seen;
  const int trials = 60000;
  for (int t = 0; t < trials; ++t) {
    ChildList list = {0, 1, 2, 3};
    selectChildren(list, 2, random);
    // Collecting into a set ignores the order in which the two codes were kept.
    ++seen[std::set<ChildCode>(list.begin(), list.end())];
  }
  ASSERT_EQ(seen.size(), 6u);
  // Each subset is expected 10000 times, and the tolerance is 5 * 100 = 500. The true deviation,
  // sqrt(60000 * 1/6 * 5/6), is about 91, so a fair shuffle stays well inside.
  for (const auto& [subset, count] : seen) EXPECT_NEAR(count, trials / 6.0, 5 * std::sqrt(trials / 6.0));
}

TEST(BuildChild, DeletesOrContractsTheParentsBranchingEdge) {
  //   0 --- 1
  //    \   /      triangle 0-1-2 plus a pendant 2-3
  //      2 --- 3
  Level level;
  level.push_back(stateOf({{0, 1}, {1, 2}, {2, 0}, {2, 3}}));
  level.front().classifyEdges();
  const auto before = level.front().edges();
  // Code 0 deletes and code 1 contracts the branching edge of parent 0, here edge 0. Both lose one
  // edge, but only contraction merges two vertices.
  const GraphState deleted = buildChild(level, 0);
  const GraphState contracted = buildChild(level, 1);
  EXPECT_EQ(deleted.edgeCount, 3);
  EXPECT_EQ(contracted.edgeCount, 3);
  EXPECT_EQ(deleted.vertexCount, 4);
  EXPECT_EQ(contracted.vertexCount, 3);
  EXPECT_FALSE(deleted.hasEdge(0));
  EXPECT_FALSE(contracted.hasEdge(0));
  // The parent is untouched.
  const auto after = level.front().edges();
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].id, after[i].id);
    EXPECT_EQ(before[i].u, after[i].u);
    EXPECT_EQ(before[i].v, after[i].v);
  }
}

// Leaves the order of the states in a level out of the comparison, while edge ids, end points and
// the edge order within a state still count.
std::multiset<std::vector<std::tuple<EdgeId, VertexNumber, VertexNumber>>> asMultiset(const Level& level) {
  std::multiset<std::vector<std::tuple<EdgeId, VertexNumber, VertexNumber>>> result;
  for (const auto& s : level) {
    std::vector<std::tuple<EdgeId, VertexNumber, VertexNumber>> edges;
    for (const Edge& e : s.edges()) edges.emplace_back(e.id, e.u, e.v);
    result.insert(edges);
  }
  return result;
}

TEST(ExpandLevel, ParallelBuildsTheSameChildrenAsSerial) {
  // Parents with different branching edges, large enough to take the
  // parallel path.
  const EdgeList grid = testing::gridGraph(12, 12);
  Level parents;
  GraphState s = stateOf(grid);
  for (int i = 0; i < 40; ++i) {
    // Each deletion or contraction can turn other edges into bridges or loops, so the classes are
    // renewed before the next ordinary edge is asked for.
    s.classifyEdges();
    if (i % 3 == 0) {
      s.contractEdge(s.firstOrdinaryEdge());
    } else {
      s.deleteEdge(s.firstOrdinaryEdge());
    }
    parents.push_back(s);
  }
  ChildList children;
  ASSERT_FALSE(collectChildren(parents, children));
  RunGenerator random(5, 1, 0);
  // At most 80 codes come from 40 parents. If 50 are kept, at least ten parents have both children
  // built, so a parent must not be spent on its first child.
  selectChildren(children, 50, random);
  // Expansion overwrites the level it is given, so each variant gets its own copy of the parents.
  Level serial = parents;
  Level parallel = parents;
  expandLevelSerial(serial, children);
  expandLevelParallel(parallel, children);
  ASSERT_EQ(serial.size(), children.size());
  EXPECT_EQ(asMultiset(serial), asMultiset(parallel));
  // Unlike the multisets, these counts are compared position by position.
  for (std::size_t i = 0; i < serial.size(); ++i) {
    EXPECT_TRUE(parallel[i].classified);
    EXPECT_EQ(serial[i].bridgeCount(), parallel[i].bridgeCount());
    EXPECT_EQ(serial[i].loopCount(), parallel[i].loopCount());
  }
}

TEST(ExpandLevel, EmptyAndSingleLists) {
  for (bool parallel : {false, true}) {
    Level level;
    level.push_back(stateOf(testing::cycleGraph(3)));
    ChildList children;
    collectChildren(level, children);
    // Code 1 contracts an edge of the triangle, which leaves two vertices. The copy is taken first
    // because the same level is then expanded with an empty list, which must empty it.
    ChildList one = {1};
    Level single = level;
    parallel ? expandLevelParallel(single, one) : expandLevelSerial(single, one);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single.front().vertexCount, 2);
    ChildList none;
    parallel ? expandLevelParallel(level, none) : expandLevelSerial(level, none);
    EXPECT_TRUE(level.empty());
  }
}

}  // namespace
}  // namespace brelox
