#include "descent/frontier_resistance.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "descent/dense_resistance.hpp"

#include "descent/guided_descent.hpp"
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

// The size told before building is what the build takes, so that tables
// that cannot fit are refused without being built.
TEST(FrontierResistances, TheirSizeIsKnownBeforeTheyAreBuilt) {
  const std::vector<EdgeList> graphs = {testing::mixedMultigraph(),      testing::gridGraph(6, 9),
                                        testing::completeGraph(9),       testing::bouquetGraph(3),
                                        testing::randomConnectedGraph(40, 90, 5),
                                        {{0, 1}, {2, 3}, {3, 3}, {1, 2}, {4, 5}, {5, 5}}};
  for (const EdgeList& g : graphs) {
    GraphState state = stateOf(g);
    state.ensureClassified();
    const auto tables = FrontierResistances::build(state, std::size_t(1) << 30);
    ASSERT_TRUE(tables.has_value());
    const double offsets = 2.0 * (static_cast<double>(g.size()) + 1.0) * sizeof(std::int64_t);
    EXPECT_EQ(FrontierResistances::tableBytes(state) + offsets, static_cast<double>(tables->bytes())) << g.size();
    const auto tooSmall = static_cast<std::size_t>(FrontierResistances::tableBytes(state)) - 1;
    if (FrontierResistances::tableBytes(state) > 0) {
      EXPECT_FALSE(FrontierResistances::build(state, tooSmall).has_value()) << g.size();
    }
  }
}

// Tables that cannot be done in the time given are not made, and a guide
// then goes without them, as where they would not fit in memory.
TEST(FrontierResistances, NotMadePastTheirDeadline) {
  GraphState state = stateOf(testing::gridGraph(4, 4));
  state.ensureClassified();
  const auto now = std::chrono::steady_clock::now();
  EXPECT_FALSE(FrontierResistances::build(state, std::size_t(1) << 20, now - std::chrono::seconds(1)).has_value());
  EXPECT_TRUE(FrontierResistances::build(state, std::size_t(1) << 20, now + std::chrono::hours(1)).has_value());
  GuidanceModel model;
  model.tauPower = 1.0;
  const GuidedPlan late =
      makeGuidedPlan(state, model, kDefaultMaxTableBytes, ResistanceSource::cheaper, now - std::chrono::seconds(1));
  EXPECT_EQ(late.model.tauPower, 0.0);
  EXPECT_EQ(late.resistances, nullptr);
}

// The per-state inverses, updated along random descents, against the
// tables: dense graphs take them in place of the tables, so they must agree
// wherever both apply, across parallel edges, loops, bridges, several
// components and many merges, and after a recomputation from the state.
TEST(DenseResistances, AgreeWithTheTablesAlongRandomDescents) {
  EdgeList twoComponents = testing::completeGraph(5);
  for (const auto& [u, v] : testing::cycleGraph(4)) twoComponents.emplace_back(u + 10, v + 10);
  EdgeList parallelClique = testing::completeGraph(8);
  for (int i = 0; i < 8; ++i) parallelClique.emplace_back(i, (i + 3) % 8);
  const struct {
    std::string name;
    EdgeList edges;
  } cases[] = {
      {"multigraph with a loop", {{0, 1}, {0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 3}, {2, 2}, {2, 4}, {4, 3}, {4, 0}}},
      {"two components", twoComponents},
      {"K8 with parallel edges", parallelClique},
      {"K14", testing::completeGraph(14)},
      {"random", testing::randomConnectedGraph(12, 40, 7)},
  };
  std::mt19937 random(20261217);
  for (const auto& c : cases) {
    for (int descent = 0; descent < 5; ++descent) {
      GraphState state = stateOf(c.edges);
      state.ensureClassified();
      const auto tables = FrontierResistances::build(state, std::size_t(1) << 24);
      ASSERT_TRUE(tables.has_value()) << c.name;
      ResistanceScratch scratch;
      std::vector<double> inverse = denseInverseOf(state);
      std::vector<double> w;
      for (int step = 0; state.ordinaryCount() > 0; ++step) {
        const EdgeId k = state.firstOrdinaryEdge();
        const VertexIndex u = state.endOf(k, 0);
        const VertexIndex v = state.endOf(k, 1);
        const double expected = tables->resistance(state, k, scratch);
        std::vector<double> fresh;
        EXPECT_NEAR(denseResistance(denseInverseOf(state), u, v, fresh), expected, 1e-12) << c.name << " step " << step;
        const double r = denseResistance(inverse, u, v, w);
        ASSERT_NEAR(r, expected, 1e-9) << c.name << " descent " << descent << " step " << step;
        if (random() % 2 == 0) {
          state.contractOrdinaryEdge(k);
          contractInInverse(inverse, w, r);
        } else {
          state.deleteOrdinaryEdge(k);
          deleteFromInverse(inverse, w, r);
        }
      }
    }
  }
}

}  // namespace
}  // namespace brelox
