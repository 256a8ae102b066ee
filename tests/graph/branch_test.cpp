#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "graph/graph_state.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

std::string describe(const EdgeList& edges) {
  std::ostringstream out;
  for (auto [u, v] : edges) out << "(" << u << "," << v << ") ";
  return out.str();
}

// The other current edges with the same two ends as edge id, by scanning.
int twinsByScan(const GraphState& state, EdgeId id) {
  const Edge e = state.edge(id);
  int twins = 0;
  for (const Edge& f : state.edges()) {
    if (f.id == id || f.u == f.v) continue;
    if ((f.u == e.u && f.v == e.v) || (f.u == e.v && f.v == e.u)) ++twins;
  }
  return twins;
}

// Ordinary edges beyond one per pair of vertices they join, by scanning.
int parallelExcessByScan(const GraphState& state) {
  std::set<std::pair<VertexNumber, VertexNumber>> pairs;
  const auto ordinary = state.ordinaryEdges();
  for (const EdgeId id : ordinary) {
    const Edge e = state.edge(id);
    pairs.emplace(std::min(e.u, e.v), std::max(e.u, e.v));
  }
  return static_cast<int>(ordinary.size() - pairs.size());
}

// Every vertex slot's simple core degree, by asking each.
std::vector<int> simpleDegrees(const GraphState& state, std::vector<bool>& mark) {
  std::vector<int> degrees;
  for (VertexIndex v = 0; v < state.vertexSlots(); ++v) degrees.push_back(state.simpleCoreDegree(v, mark));
  return degrees;
}

// The incremental classes of the branch operations against a full
// classification of the same graph; and the parallel twins that the guided
// descent counts instead of contracting, against a scan and against the
// loops the contraction makes. The descent also keeps the core's parallel
// edges by counting what each operation changes (a deleted twin; twins
// turned into loops, and one new parallel pair per common neighbour of a
// contracted edge's ends), against a scan of the result; and the simple
// degrees the degree term reads, against the pairs the scan found, and
// what the descent assumes of them: a contraction changes only its ends'
// and one less for each common neighbour, a deletion that makes no bridge
// only its ends'. Counting them drops entries from the
// incidence lists, so it runs on the state itself before every operation,
// where a dropped entry that mattered would show in the classes after it.
TEST(BranchOperations, KeepTheClassesAFullClassificationFinds) {
  std::mt19937 random(20261216);
  for (int trial = 0; trial < 400; ++trial) {
    const int vertices = 2 + static_cast<int>(random() % 8);
    const int edgeTotal = 1 + static_cast<int>(random() % 16);
    EdgeList edges;
    for (int i = 0; i < edgeTotal; ++i) {
      // Sparse, signed numbers: the state must not care.
      edges.emplace_back(static_cast<int>(random() % vertices) * 1000 - 3000,
                         static_cast<int>(random() % vertices) * 1000 - 3000);
    }
    GraphState state = buildGraphState(testing::distinctVertices(edges), edges);
    state.classifyEdges();
    std::ostringstream steps;
    while (state.ordinaryCount() > 0) {
      const auto ordinary = state.ordinaryEdges();
      const EdgeId id = ordinary[random() % ordinary.size()];
      const bool contract = random() % 2 == 1;
      steps << (contract ? "contract " : "delete ") << id << "; ";
      GraphState reference = state;
      const int twins = state.parallelTwins(id);
      ASSERT_EQ(twins, twinsByScan(reference, id)) << describe(edges) << "after " << steps.str();
      ASSERT_LE(twins + 1, state.smallerEndDegree(id)) << describe(edges) << "after " << steps.str();
      const int loopsBefore = state.loopCount();
      const int excessBefore = parallelExcessByScan(state);
      std::vector<bool> mark(static_cast<std::size_t>(state.vertexSlots()), false);
      const int common = state.commonNeighbours(id, mark);
      std::vector<int> expected = simpleDegrees(state, mark);
      int listed = 0;
      state.forEachCommonNeighbour(id, mark, [&](VertexIndex w) {
        ++listed;
        if (contract) --expected[static_cast<std::size_t>(w)];
      });
      ASSERT_EQ(listed, common) << describe(edges) << "after " << steps.str();
      // Each joined pair adds one to the simple degree of both its ends.
      int degreeTotal = 0;
      for (const int d : simpleDegrees(state, mark)) degreeTotal += d;
      ASSERT_EQ(degreeTotal, 2 * (state.ordinaryCount() - excessBefore)) << describe(edges) << "after " << steps.str();
      ASSERT_EQ(std::count(mark.begin(), mark.end(), true), 0) << describe(edges) << "after " << steps.str();
      const VertexIndex ends[2] = {state.endOf(id, 0), state.endOf(id, 1)};
      const int bridgesBefore = state.bridgeCount();
      if (contract) {
        state.contractOrdinaryEdge(id);
        ASSERT_EQ(state.loopCount() - loopsBefore, twins) << describe(edges) << "after " << steps.str();
        ASSERT_EQ(parallelExcessByScan(state), excessBefore - twins + common)
            << describe(edges) << "after " << steps.str();
        reference.contractEdge(id);
      } else {
        state.deleteOrdinaryEdge(id);
        ASSERT_EQ(parallelExcessByScan(state), excessBefore - (twins > 0 ? 1 : 0))
            << describe(edges) << "after " << steps.str();
        reference.deleteEdge(id);
      }
      reference.classifyEdges();
      const std::string where = describe(edges) + "after " + steps.str();
      if (contract || state.bridgeCount() == bridgesBefore) {
        const std::vector<int> after = simpleDegrees(state, mark);
        for (const VertexIndex v : ends) expected[static_cast<std::size_t>(v)] = after[static_cast<std::size_t>(v)];
        ASSERT_EQ(after, expected) << where;
      }
      ASSERT_TRUE(state.classified) << where;
      ASSERT_EQ(state.loopEdges(), reference.loopEdges()) << where;
      ASSERT_EQ(state.bridgeEdges(), reference.bridgeEdges()) << where;
      ASSERT_EQ(state.ordinaryEdges(), reference.ordinaryEdges()) << where;
      ASSERT_EQ(state.loopCount(), reference.loopCount()) << where;
      ASSERT_EQ(state.bridgeCount(), reference.bridgeCount()) << where;
      ASSERT_EQ(state.firstOrdinaryEdge(), reference.firstOrdinaryEdge()) << where;
      ASSERT_EQ(state.vertexCount, reference.vertexCount) << where;
      ASSERT_EQ(state.edgeCount, reference.edgeCount) << where;
    }
  }
}

}  // namespace
}  // namespace brelox
