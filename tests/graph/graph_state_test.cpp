/*
 * Checks GraphState against answers worked out by hand: small edge lists are built into states,
 * then classified, cut, contracted, merged, copied, moved and swapped. An edge's id is its
 * position in the list and stays with it, so expected results can be written as plain numbers.
 * Helpers flatten a state into triples, an incidence map and three class lists that compare by
 * value. deleteEdge, contractEdge and mergeVertex clear the classified flag, so classes are read
 * again after classifyEdges or ensureClassified; deleteOrdinaryEdge and contractOrdinaryEdge are
 * expected to keep the classification current.
 */
#include "graph/graph_state.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/test_graphs.hpp"

namespace brelox {
namespace {

namespace tg = brelox::testing;

using Ids = std::vector<EdgeId>;
using EdgeTriple = std::tuple<EdgeId, VertexNumber, VertexNumber>;
using Incidence = std::map<VertexNumber, Ids>;

// The vertex count comes from the list itself, so a graph with an isolated vertex cannot be built
// this way. It counts vertices and not the range of their numbers: the single edge 5-7 starts with
// two and is left with one after its contraction.
GraphState build(const EdgeList& list) { return buildGraphState(tg::distinctVertices(list), list); }

// Keeps the order in which the state lists its edges and the order of each edge's ends, so a
// comparison also notices an edge stored as 0-2 where the list said 2-0.
std::vector<EdgeTriple> triples(const GraphState& state) {
  std::vector<EdgeTriple> result;
  for (const Edge& e : state.edges()) result.emplace_back(e.id, e.u, e.v);
  return result;
}

// A vertex without edges still gets an entry, with an empty list. That lets a comparison tell a
// vertex that lost its last edge, written {0, {}}, from one absorbed by a contraction, which has
// no entry.
Incidence incidenceOf(const GraphState& state) {
  Incidence result;
  for (VertexNumber x : state.vertices()) result[x] = state.incidence(x);
  return result;
}

// The lists compare as vectors, so order counts: the expected ids are written in ascending order
// and the state has to return them that way.
struct Classes {
  // The tables initialise this struct by position. In {{4}, {7}, {0, 1}} edge 4 is the loop and
  // edge 7 the bridge, so reordering these fields would change the meaning of each table without a
  // compile error.
  Ids loops, bridges, ordinary;
  bool operator==(const Classes& o) const {
    return loops == o.loops && bridges == o.bridges && ordinary == o.ordinary;
  }
};

// Has to stay above the operator for Classes. Ids is an alias for a std::vector, so
// argument-dependent lookup would not search this namespace, and the lists are printed through the
// ordinary lookup of names already declared.
std::ostream& operator<<(std::ostream& out, const Ids& ids) {
  out << '{';
  for (std::size_t i = 0; i < ids.size(); ++i) out << (i ? "," : "") << ids[i];
  return out << '}';
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, and prints the three
// lists instead of the raw bytes of the object.
std::ostream& operator<<(std::ostream& out, const Classes& c) {
  return out << "loops " << c.loops << " bridges " << c.bridges << " ordinary " << c.ordinary;
}

// The order matches the fields of Classes. The tests call this on classified states, since after a
// plain mutation the lists have to be worked out anew.
Classes classesOf(const GraphState& state) {
  return {state.loopEdges(), state.bridgeEdges(), state.ordinaryEdges()};
}

// The class lists, the counters and the branching edge must tell one story.
void expectConsistentCounters(const GraphState& state) {
  // A failed ASSERT returns from this helper alone and the calling test goes on. It keeps the
  // counters of an unclassified state from being compared at all.
  ASSERT_TRUE(state.classified);
  const Classes c = classesOf(state);
  EXPECT_EQ(state.loopCount(), static_cast<std::int32_t>(c.loops.size()));
  EXPECT_EQ(state.bridgeCount(), static_cast<std::int32_t>(c.bridges.size()));
  EXPECT_EQ(state.ordinaryCount(), static_cast<std::int32_t>(c.ordinary.size()));
  // The branching edge is the first of the ordinary list, so the one with the lowest id, and
  // kNoEdge stands for a state with nothing left to branch on.
  EXPECT_EQ(state.firstOrdinaryEdge(), c.ordinary.empty() ? kNoEdge : c.ordinary.front());
}

// ---------------------------------------------------------------------------
// Classification

struct ClassCase {
  const char* name;
  EdgeList edges;
  Classes expected;
};

// Each row gives a name, the edges, and then loops, bridges and ordinary edges in that order. In
// "loop and pendant edge" the pair 0-0 is edge 0 and lands in the first braces, while 0-1 is edge
// 1 and lands in the second. The table is built on first use and lives as long as the program.
const std::vector<ClassCase>& classCases() {
  static const std::vector<ClassCase> cases = {
      {"single edge", {{0, 1}}, {{}, {0}, {}}},
      {"parallel pair", {{0, 1}, {0, 1}}, {{}, {}, {0, 1}}},
      {"parallel triple, mixed orientation", {{0, 1}, {1, 0}, {0, 1}}, {{}, {}, {0, 1, 2}}},
      {"path of two edges", {{0, 1}, {1, 2}}, {{}, {0, 1}, {}}},
      {"triangle", {{0, 1}, {1, 2}, {2, 0}}, {{}, {}, {0, 1, 2}}},
      {"loop and pendant edge", {{0, 0}, {0, 1}}, {{0}, {1}, {}}},
      //   0           3
      //   | \         ||     edge 3 = 2-3 is the only bridge;
      //   1--2 ------ 4      edges 4, 5 are parallel
      {"triangle, bridge, parallel pair",
       {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 3}},
       {{}, {3}, {0, 1, 2, 4, 5}}},
      {"two components", {{0, 1}, {1, 2}, {2, 0}, {3, 4}}, {{}, {3}, {0, 1, 2}}},
      {"no edges", {}, {{}, {}, {}}},
      {"bouquet of loops", tg::bouquetGraph(3), {{0, 1, 2}, {}, {}}},
      {"mixed multigraph", tg::mixedMultigraph(), {{4}, {7}, {0, 1, 2, 3, 5, 6}}},
      // Cut vertices without bridges: low-links must not leak between blocks.
      {"triangle chain", tg::triangleChain(3), {{}, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8}}},
      // The search starts at vertex 5, in the middle of the path.
      {"path entered in the middle", {{5, 4}, {5, 6}, {4, 3}, {6, 7}}, {{}, {0, 1, 2, 3}, {}}},
      //  (o)             (o)
      //   1 --- 2 ------- 3     ids: 0 = 0-1, 1 = loop at 1, 2 = 1-2,
      //    \   /                3 = 2-0, 4 = 2-3, 5 = loop at 3
      //      0
      {"loops on a cycle and on a leaf",
       {{0, 1}, {1, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 3}},
       {{1, 5}, {4}, {0, 2, 3}}},
      {"complete graph with a pendant", [] {
         // The complete graph on four vertices has six edges, ids 0 to 5, so the appended 3-4
         // becomes edge 6. Vertex 4 hangs on it alone, which makes it the one bridge.
         EdgeList g = tg::completeGraph(4);
         g.emplace_back(3, 4);
         return g;
       }(),
       {{}, {6}, {0, 1, 2, 3, 4, 5}}},
      {"path ending in a parallel pair and a loop",
       {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {3, 2}},
       {{3}, {0, 1}, {2, 4}}},
  };
  return cases;
}

TEST(GraphStateClassify, TableOfCases) {
  for (const ClassCase& c : classCases()) {
    SCOPED_TRACE(c.name);
    GraphState state = build(c.edges);
    // Building a state does not classify it. The flag has to be false here for the later check of
    // it to show that classifyEdges did the work.
    EXPECT_FALSE(state.classified);
    state.classifyEdges();
    EXPECT_EQ(classesOf(state), c.expected);
    expectConsistentCounters(state);
    // A second run starts from scratch and must agree with the first.
    state.classifyEdges();
    EXPECT_EQ(classesOf(state), c.expected);
    expectConsistentCounters(state);
  }
}

// ---------------------------------------------------------------------------
// Construction

struct BuildCase {
  const char* name;
  // Passed to the builder as given and not derived from the edges. The first row asks for three
  // vertices with no edges at all: the count is then 3, although vertices() names none and the
  // expected incidence is empty.
  std::int32_t vertexCount;
  EdgeList edges;
  std::vector<EdgeTriple> expectedEdges;
  Incidence expectedIncidence;
  Classes expectedClasses;
};

TEST(GraphStateBuild, TableOfCases) {
  const std::vector<BuildCase> cases = {
      {"empty list with three vertices", 3, {}, {}, {}, {}},
      {"single loop", 1, {{0, 0}}, {{0, 0, 0}}, {{0, {0}}}, {{0}, {}, {}}},
      {"parallel pair", 2, {{0, 1}, {0, 1}}, {{0, 0, 1}, {1, 0, 1}}, {{0, {0, 1}}, {1, {0, 1}}}, {{}, {}, {0, 1}}},
      {"ends kept in file order", 3, {{2, 0}, {1, 2}}, {{0, 2, 0}, {1, 1, 2}},
       {{0, {0}}, {1, {1}}, {2, {0, 1}}}, {{}, {0, 1}, {}}},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls the builder directly, because build() would replace the row's own vertex count by the
    // one found in its list.
    GraphState state = buildGraphState(c.vertexCount, c.edges);
    EXPECT_FALSE(state.classified);
    EXPECT_EQ(state.vertexCount, c.vertexCount);
    EXPECT_EQ(state.edgeCount, static_cast<std::int32_t>(c.edges.size()));
    // The row "ends kept in file order" depends on this comparison: 2-0 must come back as u = 2
    // and v = 0, not sorted.
    EXPECT_EQ(triples(state), c.expectedEdges);
    EXPECT_EQ(incidenceOf(state), c.expectedIncidence);
    state.classifyEdges();
    EXPECT_TRUE(state.classified);
    EXPECT_EQ(classesOf(state), c.expectedClasses);
  }
}

// ---------------------------------------------------------------------------
// Deletion, contraction and merging

struct Op {
  enum Kind { remove, contract } kind;
  // Names the edge by its place in the original list even after earlier operations, as ids are not
  // renumbered. When a 4-cycle is contracted at 0, 1 and 2, the edge that remains is still 3.
  EdgeId id;
};

struct OpCase {
  const char* name;
  EdgeList edges;
  std::vector<Op> ops;
  std::vector<EdgeTriple> expectedEdges;
  Incidence expectedIncidence;  // one entry per remaining vertex
  std::int32_t vertexCount;
  Classes expectedClasses;
};

// Applies each row's operations in order, then compares counts, ends, incidence and classes. The
// rows rest on one contraction rule: the edge disappears, the end with fewer edges goes into the
// other, and on a tie v goes into u.
TEST(GraphStateOperations, TableOfCases) {
  const auto del = [](EdgeId id) { return Op{Op::remove, id}; };
  const auto con = [](EdgeId id) { return Op{Op::contract, id}; };
  // Traced on 0-1, 1-2, 1-3 with edge 0 contracted: vertex 0 has one edge and vertex 1 has three,
  // so 0 goes into 1 although it is u. Edges 1 and 2 keep their ends, two edges and three vertices
  // remain, and both edges are bridges.
  const std::vector<OpCase> cases = {
      //  0 === 1      ids: 0, 3 = 0-1, 1 = 1-2, 2 = 0-2. Contracting 0 leaves
      //   \   /       both ends two edges: a tie, so v = 1 goes into 0 and
      //     2         the twin 3 becomes a loop.
      {"tie absorbs v; a parallel twin becomes a loop",
       {{0, 1}, {1, 2}, {0, 2}, {0, 1}},
       {con(0)},
       {{1, 0, 2}, {2, 0, 2}, {3, 0, 0}},
       {{0, {1, 2, 3}}, {2, {1, 2}}},
       2,
       {{3}, {}, {1, 2}}},
      {"the end with fewer edges is absorbed",
       {{0, 1}, {1, 2}, {1, 3}},
       {con(0)},
       {{1, 1, 2}, {2, 1, 3}},
       {{1, {1, 2}}, {2, {1}}, {3, {2}}},
       3,
       {{}, {1, 2}, {}}},
      // Vertex 1 has loop 3 and edge 4: two edges, so the contraction is a
      // tie and 1 goes into 0, taking its loop along.
      {"a loop counts once and moves with its absorbed vertex",
       {{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 4}},
       {con(0)},
       {{1, 0, 2}, {2, 0, 3}, {3, 0, 0}, {4, 0, 4}},
       {{0, {1, 2, 3, 4}}, {2, {1}}, {3, {2}}, {4, {4}}},
       4,
       {{3}, {1, 2, 4}, {}}},
      {"a lone edge contracts into u", {{5, 7}}, {con(0)}, {}, {{5, {}}}, 1, {}},
      {"a parallel bundle collapses into loops",
       {{0, 1}, {0, 1}, {1, 0}, {1, 2}},
       {con(0)},
       {{1, 1, 1}, {2, 1, 1}, {3, 1, 2}},
       {{1, {1, 2, 3}}, {2, {3}}},
       2,
       {{1, 2}, {3}, {}}},
      {"deleting a vertex's only edge keeps the vertex",
       {{0, 1}, {1, 2}},
       {del(0)},
       {{1, 1, 2}},
       {{0, {}}, {1, {1}}, {2, {1}}},
       3,
       {{}, {1}, {}}},
      {"deleting a loop", {{0, 0}, {0, 1}, {0, 1}}, {del(0)}, {{1, 0, 1}, {2, 0, 1}},
       {{0, {1, 2}}, {1, {1, 2}}}, 2, {{}, {}, {1, 2}}},
      {"a 4-cycle contracted twice is a parallel pair",
       tg::cycleGraph(4),
       {con(0), con(1)},
       {{2, 0, 3}, {3, 3, 0}},
       {{0, {2, 3}}, {3, {2, 3}}},
       2,
       {{}, {}, {2, 3}}},
      {"a 4-cycle contracted three times is a loop",
       tg::cycleGraph(4),
       {con(0), con(1), con(2)},
       {{3, 0, 0}},
       {{0, {3}}},
       1,
       {{3}, {}, {}}},
      //      2            ids: 0 = 0-1, 1 = 0-2, 2 = 0-3,
      //    /   \               3 = 1-2, 4 = 1-3, 5 = 1-4
      //   0 --- 1 --- 4
      //    \   /
      //      3
      {"the end with fewer edges goes into the other",
       {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {1, 4}},
       {con(0)},
       {{1, 1, 2}, {2, 1, 3}, {3, 1, 2}, {4, 1, 3}, {5, 1, 4}},
       {{1, {1, 2, 3, 4, 5}}, {2, {1, 3}}, {3, {2, 4}}, {4, {5}}},
       4,
       {{}, {5}, {1, 2, 3, 4}}},
      {"a deletion first turns the same contraction into a tie",
       {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {1, 4}},
       {del(5), con(0)},
       {{1, 0, 2}, {2, 0, 3}, {3, 0, 2}, {4, 0, 3}},
       {{0, {1, 2, 3, 4}}, {2, {1, 3}}, {3, {2, 4}}, {4, {}}},
       4,
       {{}, {}, {1, 2, 3, 4}}},
  };
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.name);
    GraphState state = build(c.edges);
    // Classified beforehand, so that the first operation has a set flag to clear and stale classes
    // to invalidate.
    state.classifyEdges();
    const std::int32_t vertexCountBefore = state.vertexCount;
    std::int32_t contractions = 0;
    for (const Op& op : c.ops) {
      if (op.kind == Op::remove) {
        state.deleteEdge(op.id);
      } else {
        state.contractEdge(op.id);
        ++contractions;
      }
      // Checked after each operation and not once at the end, so the table covers deletion and
      // contraction separately.
      EXPECT_FALSE(state.classified);
    }
    // A contraction here always joins two different vertices and so costs one; a deletion costs
    // none. The row that deletes edge 5 and then contracts edge 0 goes from five vertices to four,
    // with vertex 4 left isolated.
    EXPECT_EQ(state.vertexCount, vertexCountBefore - contractions);
    EXPECT_EQ(state.vertexCount, c.vertexCount);
    EXPECT_EQ(state.edgeCount, static_cast<std::int32_t>(c.expectedEdges.size()));
    EXPECT_EQ(triples(state), c.expectedEdges);
    EXPECT_EQ(incidenceOf(state), c.expectedIncidence);
    for (const auto& [x, ids] : c.expectedIncidence) EXPECT_TRUE(state.hasVertex(x)) << x;
    // Goes through the vertices of the original list, not just the survivors: one that was
    // absorbed must no longer be found, and one that merely lost its edges must be.
    for (const auto& [u, v] : c.edges) {
      EXPECT_EQ(state.hasVertex(u), c.expectedIncidence.count(u) == 1) << u;
      EXPECT_EQ(state.hasVertex(v), c.expectedIncidence.count(v) == 1) << v;
    }
    for (const Op& op : c.ops) EXPECT_FALSE(state.hasEdge(op.id));
    state.classifyEdges();
    EXPECT_EQ(classesOf(state), c.expectedClasses);
    expectConsistentCounters(state);
  }
}

TEST(GraphStateOperations, MergeVertexJoinsTwoVerticesAndLeavesEdgeCount) {
  //  0 --- 1        (3)-(o)  vertex 3 carries loop 3
  //   \   /
  //     2
  GraphState state = build({{0, 1}, {1, 2}, {2, 0}, {3, 3}});
  state.classifyEdges();
  // mergeVertex takes the state's own indices, hence the translation from file numbers. The first
  // vertex goes into the second: 3 vanishes, and its loop 3-3 becomes 1-1. No edge is removed, so
  // the edge count stays 4 while the vertex count drops from 4 to 3.
  state.mergeVertex(state.vertexIndex(3), state.vertexIndex(1));
  EXPECT_FALSE(state.classified);
  EXPECT_EQ(state.edgeCount, 4);
  EXPECT_EQ(state.vertexCount, 3);
  EXPECT_FALSE(state.hasVertex(3));
  EXPECT_EQ(triples(state), (std::vector<EdgeTriple>{{0, 0, 1}, {1, 1, 2}, {2, 2, 0}, {3, 1, 1}}));
  // Ascending ids again, with the loop that came from vertex 3 listed once although both its ends
  // are here.
  EXPECT_EQ(state.incidence(1), (Ids{0, 1, 3}));
}

TEST(GraphStateOperations, MergedEdgeCountsOnceAtTheSurvivor) {
  //  0 --- 1 --- 2 --- 3     Merging 0 into 1 turns edge 0 into a loop that
  //              |           1 counts once: 1 then has fewer edges than 2
  //              4           after edge 1 is gone, so 1 goes into 2.
  GraphState state = build({{0, 1}, {1, 2}, {2, 3}, {2, 4}});
  state.mergeVertex(state.vertexIndex(0), state.vertexIndex(1));
  EXPECT_EQ(triples(state), (std::vector<EdgeTriple>{{0, 1, 1}, {1, 1, 2}, {2, 2, 3}, {3, 2, 4}}));
  // Vertex 1 holds edges 0 and 1, vertex 2 holds 1, 2 and 3, so 1 is absorbed. Had the loop
  // counted twice, both ends would have three, the tie would send v = 2 into u = 1, and the
  // survivors would be 1, 3 and 4.
  state.contractEdge(1);
  EXPECT_EQ(state.vertices(), (std::vector<VertexNumber>{2, 3, 4}));
  EXPECT_EQ(triples(state), (std::vector<EdgeTriple>{{0, 2, 2}, {2, 2, 3}, {3, 2, 4}}));
  EXPECT_EQ(state.vertexCount, 3);
  EXPECT_EQ(state.edgeCount, 3);
}

TEST(GraphStateOperations, ClassifiedFlagFollowsMutationsAndCopies) {
  GraphState state = build(tg::mixedMultigraph());
  EXPECT_FALSE(state.classified);
  // A copy takes over the flag as it is: false here, true for the copy made after classification.
  EXPECT_FALSE(GraphState(state).classified);
  state.classifyEdges();
  EXPECT_TRUE(state.classified);

  const GraphState copy(state);
  EXPECT_TRUE(copy.classified);
  EXPECT_EQ(classesOf(copy), classesOf(state));
  expectConsistentCounters(copy);

  // Edge 7 is the graph's only bridge. Its removal leaves the other classes as they were, yet the
  // flag must still fall, because deleteEdge does not update the classes.
  state.deleteEdge(7);
  EXPECT_FALSE(state.classified);
  state.ensureClassified();
  EXPECT_TRUE(state.classified);
  EXPECT_EQ(classesOf(state), (Classes{{4}, {}, {0, 1, 2, 3, 5, 6}}));
  state.contractEdge(5);
  EXPECT_FALSE(state.classified);
  state.ensureClassified();
  EXPECT_EQ(classesOf(state), (Classes{{4}, {}, {0, 1, 2, 3, 6}}));
}

// ---------------------------------------------------------------------------
// Copies are values

TEST(GraphStateCopy, CopyAndSourceAreIndependent) {
  const EdgeList list = tg::mixedMultigraph();
  GraphState source = build(list);
  source.classifyEdges();
  // Built anew from the list and not copied from source. If copies shared storage, a copied
  // reference would change along with the source and the comparisons below would hide it.
  const GraphState pristine = build(list);

  GraphState copy(source);
  copy.contractEdge(2);
  copy.deleteEdge(7);
  copy.classifyEdges();
  EXPECT_EQ(triples(source), triples(pristine));
  EXPECT_EQ(incidenceOf(source), incidenceOf(pristine));
  EXPECT_EQ(source.vertexCount, pristine.vertexCount);
  EXPECT_TRUE(source.classified);
  EXPECT_EQ(classesOf(source), (Classes{{4}, {7}, {0, 1, 2, 3, 5, 6}}));

  // Taken as plain containers before the source changes, so they cannot follow either state. This
  // half tests the opposite direction: changing the source must not reach the copy.
  const auto copyEdges = triples(copy);
  const auto copyIncidence = incidenceOf(copy);
  const Classes copyClasses = classesOf(copy);
  source.contractEdge(0);
  source.deleteEdge(5);
  source.classifyEdges();
  EXPECT_EQ(triples(copy), copyEdges);
  EXPECT_EQ(incidenceOf(copy), copyIncidence);
  EXPECT_EQ(classesOf(copy), copyClasses);
}

TEST(GraphStateCopy, AssignmentCopiesEveryShape) {
  GraphState grid = build(tg::gridGraph(3, 3));
  GraphState target = build(tg::gridGraph(3, 3));
  target.contractEdge(0);
  // Leaves the target classified and one edge short, so the assignment below has both a flag and
  // contents to overwrite.
  target.classifyEdges();

  // Same shape: the target's storage is reused.
  grid.deleteEdge(4);
  target = grid;
  // The flag has to come from grid, which was never classified. Keeping the target's old one would
  // present classes that belong to another graph as current.
  EXPECT_FALSE(target.classified);
  EXPECT_EQ(triples(target), triples(grid));
  EXPECT_EQ(incidenceOf(target), incidenceOf(grid));
  EXPECT_EQ(target.vertexCount, grid.vertexCount);
  // Edge 0 had been contracted out of the target earlier and is back through the assignment.
  // Deleting it in the target must leave it in grid, or the two share storage.
  target.deleteEdge(0);
  EXPECT_TRUE(grid.hasEdge(0));

  // Different shape, both ways.
  GraphState small = build({{0, 1}, {1, 1}});
  small.classifyEdges();
  // Nine vertices give way to two, and the next assignment goes back to nine, so the storage has
  // to fit a smaller and then a larger shape.
  target = small;
  EXPECT_EQ(triples(target), triples(small));
  EXPECT_EQ(classesOf(target), (Classes{{1}, {0}, {}}));
  target = grid;
  EXPECT_EQ(triples(target), triples(grid));

  GraphState& alias = target;
  // Self-assignment through a reference: the contents must survive being source and destination at
  // once.
  target = alias;
  EXPECT_EQ(triples(target), triples(grid));
}

TEST(GraphStateCopy, MovedFromStateIsEmptyAndUsable) {
  GraphState source = build(tg::mixedMultigraph());
  GraphState moved(std::move(source));
  EXPECT_EQ(moved.edgeCount, 8);
  // A moved-from state must stay a valid (empty) value.
  EXPECT_EQ(source.edgeCount, 0);
  EXPECT_TRUE(source.edges().empty());
  EXPECT_TRUE(source.vertices().empty());
  // An empty state must also pass through copying and classification, where it has no ordinary
  // edge to offer.
  GraphState copyOfMoved(source);
  EXPECT_TRUE(copyOfMoved.edges().empty());
  copyOfMoved.classifyEdges();
  EXPECT_EQ(copyOfMoved.firstOrdinaryEdge(), kNoEdge);

  GraphState assigned = build(tg::pathGraph(3));
  assigned = std::move(moved);
  EXPECT_EQ(assigned.edgeCount, 8);
  EXPECT_TRUE(moved.edges().empty());
  // Assigning into a moved-from state must give it full contents again, whatever the move took
  // away.
  moved = assigned;
  EXPECT_EQ(triples(moved), triples(assigned));
}

TEST(GraphStateCopy, SwapExchangesWholeStatesOfDifferentShapes) {
  // Classified against not, of two sizes: every field and the block go
  // across, and both stay usable (the descents swap states at every step).
  GraphState a = build(tg::mixedMultigraph());
  a.classifyEdges();
  // The classification stays valid across this operation, which is why b is asserted to be
  // classified after the swap although classifyEdges ran before the contraction.
  a.contractOrdinaryEdge(a.firstOrdinaryEdge());
  GraphState b = build(tg::pathGraph(3));
  const GraphState aBefore = a;
  const GraphState bBefore = b;
  swap(a, b);
  EXPECT_EQ(triples(a), triples(bBefore));
  EXPECT_EQ(triples(b), triples(aBefore));
  EXPECT_FALSE(a.classified);
  ASSERT_TRUE(b.classified);
  EXPECT_EQ(b.loopCount(), aBefore.loopCount());
  EXPECT_EQ(b.bridgeCount(), aBefore.bridgeCount());
  EXPECT_EQ(b.firstOrdinaryEdge(), aBefore.firstOrdinaryEdge());
  EXPECT_EQ(b.vertexCount, aBefore.vertexCount);
  EXPECT_EQ(b.vertices(), aBefore.vertices());
  // deleteOrdinaryEdge needs a real ordinary edge, so the test stops here if none is left.
  ASSERT_NE(b.firstOrdinaryEdge(), kNoEdge);
  b.deleteOrdinaryEdge(b.firstOrdinaryEdge());
  a.classifyEdges();
  // After the swap a holds the path of three edges, and in a path each edge is a bridge.
  EXPECT_EQ(a.bridgeCount(), 3);
}

// ---------------------------------------------------------------------------
// Vertex numbers are arbitrary 32-bit values

EdgeList relabelDensely(const EdgeList& list) {
  std::map<VertexNumber, VertexNumber> dense;
  EdgeList result;
  for (auto [u, v] : list) {
    // The size is read before the insertion, so a new number gets the next free label, while
    // emplace leaves a known number with its old one. From 5-4, 5-6 come 0-1 and 0-2. Taking u and
    // v in separate statements fixes their order and gives a loop the same label twice.
    const VertexNumber a = dense.emplace(u, static_cast<VertexNumber>(dense.size())).first->second;
    const VertexNumber b = dense.emplace(v, static_cast<VertexNumber>(dense.size())).first->second;
    result.emplace_back(a, b);
  }
  return result;
}

TEST(GraphStateNumbering, AnyThirtyTwoBitNumbersClassifyAndCostLikeDenseOnes) {
  constexpr VertexNumber kMax = INT32_MAX;
  constexpr VertexNumber kMin = INT32_MIN;
  const std::vector<ClassCase> cases = {
      {"negative numbers", {{-1, -2}, {-2, -3}, {-3, -1}, {-3, -4}, {-4, -4}}, {{4}, {3}, {0, 1, 2}}},
      {"numbered from 1", {{1, 2}, {2, 3}, {3, 4}, {4, 3}}, {{}, {0, 1}, {2, 3}}},
      {"sparse up to the largest value",
       {{0, 1000000}, {1000000, kMax}, {kMax, 0}, {kMax, 7}},
       {{}, {3}, {0, 1, 2}}},
      {"both extremes", {{kMin, kMax}, {kMax, kMin}, {kMin, 0}, {kMax, kMax}}, {{3}, {2}, {0, 1}}},
      {"parallel pair at large numbers",
       {{30000, 40000}, {40000, 30000}, {40000, 50000}, {50000, 50000}},
       {{3}, {2}, {0, 1}}},
      // In a 32-bit Cantor pairing (947, 23652) shares its key with
      // (30000, 40000), and (23652, 947) with (52705, 17295): counting
      // edges per pair key would see the bridge 0 as doubled.
      {"edge whose pair key would collide",
       {{947, 23652}, {30000, 40000}, {30000, 40000}, {52705, 17295}, {17295, 52705}},
       {{}, {0}, {1, 2, 3, 4}}},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    GraphState state = build(c.edges);
    state.classifyEdges();
    EXPECT_EQ(classesOf(state), c.expected);
    expectConsistentCounters(state);
    const GraphState dense = build(relabelDensely(c.edges));
    // Memory must depend on the counts of vertices and edges and not on the size of the numbers:
    // 0, 7, 1000000 and the largest value may cost no more than 0 to 3.
    EXPECT_EQ(state.memoryBytes(), dense.memoryBytes());

    // The set sorts and removes repeats, so this expects vertices() in ascending numeric order,
    // negative numbers first.
    std::set<VertexNumber> numbers;
    for (auto [u, v] : c.edges) numbers.insert({u, v});
    EXPECT_EQ(state.vertices(), std::vector<VertexNumber>(numbers.begin(), numbers.end()));
  }
}

TEST(GraphStateNumbering, ContractionKeepsTheFileNumbers) {
  constexpr VertexNumber kMax = INT32_MAX;
  constexpr VertexNumber kMin = INT32_MIN;
  // Both ends of edge 0 have two edges, 0 and 2 at kMin and 0 and 1 at kMax, which makes the tie.
  // Edge 1 then runs from kMin to -7, parallel to edge 2.
  GraphState state = build({{kMin, kMax}, {kMax, -7}, {-7, kMin}, {-7, 0}});
  state.contractEdge(0);  // tie: kMax goes into kMin
  EXPECT_FALSE(state.hasVertex(kMax));
  EXPECT_EQ(state.vertices(), (std::vector<VertexNumber>{kMin, -7, 0}));
  EXPECT_EQ(triples(state), (std::vector<EdgeTriple>{{1, kMin, -7}, {2, -7, kMin}, {3, -7, 0}}));
  EXPECT_EQ(state.incidence(kMin), (Ids{1, 2}));
  // A number the graph never had is a legal question: the answer is no vertex and no edges.
  EXPECT_FALSE(state.hasVertex(12345));
  EXPECT_TRUE(state.incidence(12345).empty());
}

// ---------------------------------------------------------------------------
// Deep graphs: the search must not recurse once per vertex.

TEST(GraphStateDeep, MillionVertexPathIsAllBridges) {
  constexpr int kEdges = 999999;
  // A path has one vertex more than it has edges, hence the count of a million.
  GraphState state = buildGraphState(kEdges + 1, tg::pathGraph(kEdges));
  state.classifyEdges();
  EXPECT_EQ(state.bridgeCount(), kEdges);
  EXPECT_EQ(state.loopCount(), 0);
  EXPECT_EQ(state.firstOrdinaryEdge(), kNoEdge);
}

TEST(GraphStateDeep, MillionEdgeCycleIsAllOrdinaryUntilCut) {
  constexpr int kEdges = 1000000;
  GraphState state = buildGraphState(kEdges, tg::cycleGraph(kEdges));
  state.classifyEdges();
  EXPECT_EQ(state.ordinaryCount(), kEdges);
  EXPECT_EQ(state.bridgeCount(), 0);
  EXPECT_EQ(state.firstOrdinaryEdge(), 0);

  // Cutting the cycle in the middle leaves a path searched from one end
  // to the far end and back; the branch deletion must find the same
  // 999,999 new bridges one after another.
  GraphState branched(state);
  state.deleteEdge(kEdges / 2);
  state.classifyEdges();
  EXPECT_EQ(state.bridgeCount(), kEdges - 1);
  EXPECT_EQ(state.firstOrdinaryEdge(), kNoEdge);

  // No classifyEdges follows: the counters read next must already be right, and equal to those of
  // the full search above. One deletion turns the other 999,999 edges from ordinary into bridges.
  branched.deleteOrdinaryEdge(kEdges / 2);
  EXPECT_EQ(branched.bridgeCount(), kEdges - 1);
  EXPECT_EQ(branched.firstOrdinaryEdge(), kNoEdge);
}

}  // namespace
}  // namespace brelox
