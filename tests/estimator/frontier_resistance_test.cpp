#include "estimator/frontier_resistance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "estimator/guided.hpp"
#include "support/exact_tutte.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::stateOf;

// log of tau, exactly counted (matrix-tree theorem).
long double logSpanningTrees(const EdgeList& edges) {
  return std::log(testing::spanningTrees(edges).convert_to<long double>());
}

TEST(FrontierResistances, MatchTheSpanningTreeRatiosOfBothChildren) {
  // tau(G - e) / tau(G) = 1 - R_e for the branching edge of states met in a
  // descent of a multigraph with parallel edges and a loop.
  const EdgeList edges = {{0, 1}, {0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 3}, {2, 2}, {2, 4}, {4, 3}, {4, 0}};
  GraphState state = stateOf(edges);
  state.ensureClassified();
  const auto tables = FrontierResistances::build(state, std::size_t(1) << 20);
  ASSERT_TRUE(tables.has_value());
  ResistanceScratch scratch;
  auto logTau = [](const GraphState& s) {
    EdgeList current;
    for (const Edge& e : s.edges()) {
      const VertexIndex a = s.currentVertex(s.vertexIndex(e.u));
      const VertexIndex b = s.currentVertex(s.vertexIndex(e.v));
      current.emplace_back(a, b);
    }
    // Renumber densely for the oracle.
    std::map<int, int> dense;
    for (auto& [u, v] : current) {
      u = dense.emplace(u, static_cast<int>(dense.size())).first->second;
      v = dense.emplace(v, static_cast<int>(dense.size())).first->second;
    }
    return logSpanningTrees(current);
  };
  for (int step = 0; state.ordinaryCount() > 0; ++step) {
    const EdgeId k = state.firstOrdinaryEdge();
    const double r = tables->resistance(state, k, scratch);
    GraphState deleted = state;
    deleted.deleteOrdinaryEdge(k);
    GraphState contracted = state;
    contracted.contractOrdinaryEdge(k);
    const long double before = logTau(state);
    EXPECT_NEAR(std::exp(logTau(deleted) - before), 1 - r, 1e-12) << "step " << step;
    EXPECT_NEAR(std::exp(logTau(contracted) - before), r, 1e-12) << "step " << step;
    // Alternate the branch taken so both kinds of state are met.
    state = step % 2 == 0 ? contracted : deleted;
  }
}

}  // namespace
}  // namespace brelox

namespace brelox {
namespace {

}  // namespace
}  // namespace brelox
