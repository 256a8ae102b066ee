// The reductions at a point against the value summed over every subset of
// the unreduced graph, the subset sum against known Tutte values, and the
// promises on the blocks left (2-connected, minimum degree 3, no loops or
// parallel edges, renumbered, largest first, weights at most 1).

#include "graph/reduction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "graph/disjoint_sets.hpp"
#include "support/sparse_graphs.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

struct TestPoint {
  double x;
  double y;
};

// Ordinary, the axes u = 0 and w = 0, signed coordinates, and (-1, 0), where
// a triangle is worth 0 and its folded edge (0, 0).
const TestPoint kPoints[] = {{1, 1}, {2, 1}, {1, 2}, {2, 3}, {0, 0}, {-1, 0.5}, {0.5, -2}, {1, -1.5}, {-2, 1}, {-1, 0}};

std::string describe(const EdgeList& edges) {
  std::ostringstream out;
  for (const auto& [u, v] : edges) out << u << '-' << v << ' ';
  return out.str();
}

EdgeList joined(EdgeList a, const EdgeList& b, VertexNumber shift) {
  for (const auto& [u, v] : b) a.emplace_back(u + shift, v + shift);
  return a;
}

// C_n x K2: 3-regular and 2-connected, so nothing folds.
EdgeList prismGraph(int n) {
  EdgeList g;
  for (int i = 0; i < n; ++i) {
    g.emplace_back(i, (i + 1) % n);
    g.emplace_back(n + i, n + (i + 1) % n);
    g.emplace_back(i, n + i);
  }
  return g;
}

// The sum of the subset terms' magnitudes: the scale of the rounding in a
// value with cancellations.
double magnitude(const EdgeList& edges, TestPoint p) {
  return weightedValueBySubsets(unweighted(edges, 0), 1.0 + std::fabs(p.x - 1.0), 1.0 + std::fabs(p.y - 1.0));
}

double reducedValue(const ReducedGraph& reduced, TestPoint p) {
  double value = reduced.factor.toDouble();
  for (const WeightedGraph& block : reduced.blocks) value *= weightedValueBySubsets(block, p.x, p.y);
  return value;
}

// Whether the graph stays connected with each vertex taken out in turn.
bool isTwoConnected(const WeightedGraph& g) {
  for (VertexNumber cut = -1; cut < g.vertexCount; ++cut) {
    DisjointSets sets(static_cast<std::size_t>(g.vertexCount));
    std::int32_t parts = g.vertexCount - (cut >= 0 ? 1 : 0);
    for (const WeightedEdge& e : g.edges)
      if (e.u != cut && e.v != cut && sets.join(e.u, e.v)) --parts;
    if (parts != 1) return false;
  }
  return true;
}

void expectWellFormed(const ReducedGraph& reduced, const EdgeList& input, const std::string& what,
                      bool checkTwoConnected = true) {
  EXPECT_EQ(reduced.inputEdges, static_cast<std::int64_t>(input.size())) << what;
  std::int64_t edges = 0;
  for (std::size_t b = 0; b < reduced.blocks.size(); ++b) {
    const WeightedGraph& block = reduced.blocks[b];
    const std::string where = what + ", block " + std::to_string(b);
    edges += static_cast<std::int64_t>(block.edges.size());
    if (b > 0) {
      EXPECT_LE(block.edges.size(), reduced.blocks[b - 1].edges.size()) << where << ": largest first";
    }
    std::vector<int> degree(static_cast<std::size_t>(block.vertexCount), 0);
    std::set<std::pair<VertexNumber, VertexNumber>> pairs;
    for (const WeightedEdge& e : block.edges) {
      ASSERT_TRUE(e.u >= 0 && e.u < block.vertexCount && e.v >= 0 && e.v < block.vertexCount) << where;
      EXPECT_NE(e.u, e.v) << where << ": a loop";
      EXPECT_TRUE(pairs.emplace(std::min(e.u, e.v), std::max(e.u, e.v)).second) << where << ": parallel edges";
      EXPECT_EQ(std::max(std::fabs(e.absent), std::fabs(e.present)), 1.0) << where << ": weights not scaled";
      ++degree[static_cast<std::size_t>(e.u)];
      ++degree[static_cast<std::size_t>(e.v)];
    }
    for (std::size_t v = 0; v < degree.size(); ++v) EXPECT_GE(degree[v], 3) << where << ", vertex " << v;
    if (checkTwoConnected) {
      EXPECT_TRUE(isTwoConnected(block)) << where;
    }
  }
  EXPECT_EQ(reduced.blockEdges, edges) << what;
}

TEST(WeightedValueBySubsets, AgreesWithKnownTutteValues) {
  // T(K4) = x^3 + 3x^2 + 2x + 4xy + 2y + 3y^2 + y^3; T(C_n) = x + ... + x^(n-1) + y.
  const struct {
    const char* what;
    EdgeList edges;
    TestPoint at;
    double value;
  } cases[] = {
      {"K4 at (1, 1): spanning trees", testing::completeGraph(4), {1, 1}, 16},
      {"K4 at (2, 2): all subsets", testing::completeGraph(4), {2, 2}, 64},
      {"K4 at (2, 3)", testing::completeGraph(4), {2, 3}, 108},
      {"C5 at (2, 3)", testing::cycleGraph(5), {2, 3}, 2 + 4 + 8 + 16 + 3},
      {"C5 at (-1, 0.5)", testing::cycleGraph(5), {-1, 0.5}, -1 + 1 - 1 + 1 + 0.5},
      {"path of 4 at (-2, 7)", testing::pathGraph(4), {-2, 7}, 16},
      {"3 loops at (5, 3)", testing::bouquetGraph(3), {5, 3}, 27},
      {"2 parallel edges at (2, 3)", {{0, 1}, {0, 1}}, {2, 3}, 5},
      {"no edges", {}, {2, 3}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(weightedValueBySubsets(unweighted(c.edges, 0), c.at.x, c.at.y), c.value) << c.what;
  }
}

TEST(WeightedValueBySubsets, AgreesWithTheCoefficientsOfRandomGraphs) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    const EdgeList edges = testing::randomConnectedGraph(7, 13, seed);
    const testing::Polynomial polynomial = testing::exactTutte(edges);
    for (const TestPoint p : kPoints) {
      const double expected = static_cast<double>(testing::evaluate(polynomial, p.x, p.y));
      EXPECT_NEAR(weightedValueBySubsets(unweighted(edges, 0), p.x, p.y), expected, 1e-12 * magnitude(edges, p))
          << describe(edges) << "at (" << p.x << ", " << p.y << ")";
    }
  }
}

TEST(WeightedValueBySubsets, WeighsEachEdgeByItsChoice) {
  // One edge (absent a, present b): a bridge is worth u a + b, a loop a + w b;
  // an isolated vertex changes nothing.
  const double a = 0.5, b = -2, x = 3, y = -4;
  EXPECT_DOUBLE_EQ(weightedValueBySubsets({2, {{0, 1, a, b}}}, x, y), (x - 1) * a + b);
  EXPECT_DOUBLE_EQ(weightedValueBySubsets({3, {{2, 2, a, b}}}, x, y), a + (y - 1) * b);
  // Two parallel edges: both out, one in (twice), both in (a cycle).
  const WeightedGraph pair{2, {{0, 1, a, b}, {1, 0, 3, 5}}};
  EXPECT_DOUBLE_EQ(weightedValueBySubsets(pair, x, y), (x - 1) * a * 3 + a * 5 + b * 3 + (y - 1) * b * 5);
}

TEST(WeightedValueBySubsets, RefusesWhatItCannotSum) {
  EXPECT_THROW(weightedValueBySubsets(unweighted(testing::pathGraph(25), 0), 2, 3), std::invalid_argument);
  EXPECT_NO_THROW(weightedValueBySubsets(unweighted(testing::pathGraph(24), 0), 2, 3));
  EXPECT_THROW(weightedValueBySubsets({2, {{0, 2, 1, 1}}}, 2, 3), std::invalid_argument);
  EXPECT_THROW(unweighted({{0, -1}}, 2), std::invalid_argument);
  EXPECT_EQ(unweighted({{0, 4}}, 2).vertexCount, 5);
}

TEST(ReduceAt, KeepsTheValueOfSmallMultigraphs) {
  // A K4 on 0..3 and a K4 on 4..7, with 4 also joined to 0 and 1: nothing
  // folds in the whole graph, but 4 has degree 2 in the block it shares
  // with the first K4, which folds there into a weighted edge 0-1.
  EdgeList cutInBlock = testing::completeGraph(4);
  cutInBlock.insert(cutInBlock.end(), {{4, 0}, {4, 1}});
  cutInBlock = joined(cutInBlock, testing::completeGraph(4), 4);

  // K4 with its six edges subdivided 1, 2, 0, 1, 3 and 0 times.
  EdgeList subdividedK4;
  {
    const int subdivisions[] = {1, 2, 0, 1, 3, 0};
    VertexNumber next = 4;
    int k = 0;
    for (const auto& [u, v] : testing::completeGraph(4)) {
      VertexNumber from = u;
      for (int s = 0; s < subdivisions[k]; ++s, from = next++) subdividedK4.emplace_back(from, next);
      subdividedK4.emplace_back(from, v);
      ++k;
    }
  }

  // The same with the shared vertex numbered 0, where the search for blocks
  // starts: 0 joined to 1 and 2 of a K4 on 1..4 and in a K4 on 0, 5, 6, 7.
  EdgeList cutInBlockAtZero = joined({{0, 1}, {0, 2}}, testing::completeGraph(4), 1);
  for (const auto& [u, v] : testing::completeGraph(4)) cutInBlockAtZero.emplace_back(u == 0 ? 0 : u + 4, v + 4);

  // Two K4s sharing vertex 0.
  EdgeList bowtieAtZero;
  for (const VertexNumber shift : {0, 3}) {
    for (const auto& [u, v] : testing::completeGraph(4)) bowtieAtZero.emplace_back(u == 0 ? 0 : u + shift, v + shift);
  }

  EdgeList components = testing::cycleGraph(3);  // and a K4, an edge, a loop
  components = joined(components, testing::completeGraph(4), 3);
  components.insert(components.end(), {{7, 8}, {9, 9}});

  EdgeList k4WithExtras = testing::completeGraph(4);
  k4WithExtras.insert(k4WithExtras.end(), {{0, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 5}});

  EdgeList k5Doubled = testing::completeGraph(5);
  k5Doubled.emplace_back(1, 3);

  EdgeList tree = {{0, 1}, {0, 2}, {0, 3}, {3, 4}, {3, 5}, {5, 6}, {6, 7}, {6, 8}, {6, 9}, {2, 10}, {10, 11}, {11, 12}};

  EdgeList bridgedK4s = joined(testing::completeGraph(4), testing::completeGraph(4), 4);
  bridgedK4s.emplace_back(3, 4);

  const struct {
    const char* what;
    EdgeList edges;
    std::vector<std::size_t> blockEdges;
  } cases[] = {
      {"a loop", {{0, 0}}, {}},
      {"3 loops and a pendant edge", joined(testing::bouquetGraph(3), {{0, 1}}, 0), {}},
      {"4 parallel edges", {{0, 1}, {1, 0}, {0, 1}, {0, 1}}, {}},
      {"mixed multigraph", testing::mixedMultigraph(), {}},
      {"tree of 12 edges", tree, {}},
      {"path of 20 edges", testing::pathGraph(20), {}},
      {"cycle of 12 edges", testing::cycleGraph(12), {}},
      {"a triangle, a K4, an edge and a loop apart", components, {6}},
      {"K4 with subdivided edges", subdividedK4, {6}},
      {"wheel of 6 vertices", testing::wheelGraph(6), {10}},
      {"two K4s sharing a vertex", joined(testing::completeGraph(4), testing::completeGraph(4), 3), {6, 6}},
      {"two K4s joined by a bridge", bridgedK4s, {6, 6}},
      {"a cut vertex of degree 2 in its block", cutInBlock, {6, 6}},
      {"the same with the cut vertex numbered 0", cutInBlockAtZero, {6, 6}},
      {"two K4s sharing vertex 0", bowtieAtZero, {6, 6}},
      {"theta of 4 paths of 3 edges: reduces entirely", testing::thetaGraph(4, 3), {}},
      {"chain of 4 triangles: reduces entirely", testing::triangleChain(4), {}},
      {"K4: nothing to reduce", testing::completeGraph(4), {6}},
      {"K4 with a parallel edge, loops and a pendant path", k4WithExtras, {6}},
      {"K5 with a doubled edge", k5Doubled, {10}},
      {"prism C5 x K2", prismGraph(5), {15}},
  };
  for (const auto& c : cases) {
    for (const TestPoint p : kPoints) {
      const std::string what =
          std::string(c.what) + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + "): " + describe(c.edges);
      const ReducedGraph reduced = reduceAt(c.edges, 0, p.x, p.y);
      const double expected = weightedValueBySubsets(unweighted(c.edges, 0), p.x, p.y);
      EXPECT_NEAR(reducedValue(reduced, p), expected, 1e-10 * magnitude(c.edges, p)) << what;
      std::vector<std::size_t> sizes;
      for (const WeightedGraph& block : reduced.blocks) sizes.push_back(block.edges.size());
      EXPECT_EQ(sizes, c.blockEdges) << what;
      expectWellFormed(reduced, c.edges, what);
    }
  }
}

TEST(ReduceAt, KeepsTheValueOfRandomMultigraphs) {
  // Few vertices and many edges, so that loops, parallel classes, pendant
  // edges and degree-2 vertices meet in every order.
  for (std::uint64_t seed = 1; seed <= 80; ++seed) {
    testing::SeededDraws draws(seed);
    const int vertices = 3 + draws.below(6);
    const int edgeCount = 6 + draws.below(11);
    EdgeList edges;
    for (int k = 0; k < edgeCount; ++k) {
      const VertexNumber u = draws.below(vertices);
      edges.emplace_back(u, draws.chance(0.1) ? u : draws.below(vertices));
    }
    for (int k = 0; k < 3; ++k) {
      const TestPoint p = kPoints[static_cast<std::size_t>(draws.below(static_cast<std::int32_t>(std::size(kPoints))))];
      const std::string what = "at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + "): " + describe(edges);
      const ReducedGraph reduced = reduceAt(edges, vertices, p.x, p.y);
      EXPECT_NEAR(reducedValue(reduced, p), weightedValueBySubsets(unweighted(edges, vertices), p.x, p.y),
                  1e-10 * magnitude(edges, p))
          << what;
      expectWellFormed(reduced, edges, what);
    }
  }
}

TEST(ReduceAt, LeavesAGraphWithNothingToFoldAsItIs) {
  for (const EdgeList& edges : {testing::completeGraph(5), testing::wheelGraph(7), prismGraph(4)}) {
    const ReducedGraph reduced = reduceAt(edges, 0, -1.5, 0.25);
    EXPECT_EQ(reduced.factor, WideFloat(1.0)) << describe(edges);
    ASSERT_EQ(reduced.blocks.size(), 1u) << describe(edges);
    const WeightedGraph& block = reduced.blocks.front();
    EXPECT_EQ(block.vertexCount, testing::distinctVertices(edges));
    ASSERT_EQ(block.edges.size(), edges.size());
    // The edges in their order, the vertices numbered by first appearance.
    std::vector<VertexNumber> number(edges.size() * 2, -1);
    VertexNumber next = 0;
    auto renumbered = [&](VertexNumber v) {
      if (number[static_cast<std::size_t>(v)] < 0) number[static_cast<std::size_t>(v)] = next++;
      return number[static_cast<std::size_t>(v)];
    };
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const VertexNumber u = renumbered(edges[i].first);
      EXPECT_EQ(std::make_pair(block.edges[i].u, block.edges[i].v), std::make_pair(u, renumbered(edges[i].second)))
          << describe(edges);
      EXPECT_EQ(std::make_pair(block.edges[i].absent, block.edges[i].present), std::make_pair(1.0, 1.0));
    }
  }
}

TEST(ReduceAt, TakesAnyVertexNumbers) {
  // A K4 with a subdivided edge, a pendant edge and a triangle hung off it.
  const EdgeList base = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 4}, {4, 3}, {2, 3}, {3, 5}, {2, 6}, {6, 7}, {7, 2}};
  const TestPoint p{2.5, -0.5};
  const ReducedGraph expected = reduceAt(base, 8, p.x, p.y);
  ASSERT_EQ(expected.blocks.size(), 1u);
  for (const VertexNumber shift : {1, 1000000000, -7, -2000000000}) {
    const EdgeList shifted = joined({}, base, shift);
    const ReducedGraph reduced = reduceAt(shifted, 8, p.x, p.y);
    EXPECT_NEAR(reducedValue(reduced, p), reducedValue(expected, p), 1e-12 * magnitude(base, p)) << shift;
    ASSERT_EQ(reduced.blocks.size(), 1u) << shift;
    EXPECT_EQ(reduced.blocks.front().vertexCount, 4) << shift;
    expectWellFormed(reduced, shifted, "shifted by " + std::to_string(shift));
  }
}

TEST(ReduceAt, EmptyGraphsAndPointsThatAreNotFinite) {
  const ReducedGraph empty = reduceAt({}, 12, 2, 3);
  EXPECT_EQ(empty.factor, WideFloat(1.0));
  EXPECT_TRUE(empty.blocks.empty());
  EXPECT_EQ(empty.inputEdges, 0);
  EXPECT_EQ(empty.blockEdges, 0);
  EXPECT_THROW(reduceAt(testing::completeGraph(4), 4, NAN, 2), std::invalid_argument);
  EXPECT_THROW(reduceAt(testing::completeGraph(4), 4, 2, INFINITY), std::invalid_argument);
}

// T on the hyperbola (x - 1)(y - 1) = 1, where every subset's term is
// u^(r(H) - |A|) times its weights: u^r(H) prod_e (a_e + b_e / u). A value
// check for graphs far beyond the subset sum.
WideFloat valueOnHyperbola(const WeightedGraph& g, double u) {
  DisjointSets sets(static_cast<std::size_t>(g.vertexCount));
  WideFloat value = 1.0;
  for (const WeightedEdge& e : g.edges) {
    if (sets.join(e.u, e.v)) value *= u;
    value *= e.absent + e.present / u;
  }
  return value;
}

TEST(ReduceAt, KeepsPromisesOnALargeRandomGraph) {
  // Preferential attachment (trees on hubs) with random extra pairs, some
  // of them repeats and loops.
  const EdgeList edges = testing::preferentialAttachmentGraph(3000, 900, 17);
  for (const double u : {1.0, 2.0, -0.5}) {
    const double x = 1.0 + u, y = 1.0 + 1.0 / u;
    const ReducedGraph reduced = reduceAt(edges, 3000, x, y);
    const std::string what = "at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    ASSERT_FALSE(reduced.blocks.empty()) << what;
    EXPECT_LT(reduced.blockEdges, reduced.inputEdges) << what;
    expectWellFormed(reduced, edges, what);
    WideFloat value = reduced.factor;
    for (const WeightedGraph& block : reduced.blocks) value *= valueOnHyperbola(block, u);
    const WideFloat expected = valueOnHyperbola(unweighted(edges, 3000), u);
    EXPECT_NEAR(value.log10Abs(), expected.log10Abs(), 1e-9) << what;
    EXPECT_EQ(value.mantissa() < 0, expected.mantissa() < 0) << what;
  }
}

TEST(ReduceAt, FoldsLargeGraphsWithoutOverflowOrDeepRecursion) {
  constexpr int n = 100000;
  const double log2 = std::log10(2.0);
  // n K4s in a row, each joined to the next by a path of 3 edges.
  constexpr int k4s = 20000;
  EdgeList chainOfK4s;
  for (int i = 0; i < k4s; ++i) {
    for (const auto& [u, v] : testing::completeGraph(4)) chainOfK4s.emplace_back(6 * i + u, 6 * i + v);
    if (i + 1 < k4s) chainOfK4s.insert(chainOfK4s.end(), {{6 * i + 3, 6 * i + 4}, {6 * i + 4, 6 * i + 5}, {6 * i + 5, 6 * i + 6}});
  }
  // A hub with n leaves, each leaf with a loop.
  EdgeList star;
  for (int leaf = 1; leaf <= n; ++leaf) star.insert(star.end(), {{0, leaf}, {leaf, leaf}});
  const struct {
    const char* what;
    EdgeList edges;
    TestPoint at;
    double log10Value;
    bool negative;
    std::size_t blocks;
  } cases[] = {
      // T(P_n) = x^n; T(C_n) = x + ... + x^(n-1) + y.
      {"path at (2, 3)", testing::pathGraph(n), {2, 3}, n * log2, false, 0},
      {"path at (0.5, 2)", testing::pathGraph(n), {0.5, 2}, -n * log2, false, 0},
      {"cycle at (2, 3): 2^n + 1", testing::cycleGraph(n), {2, 3}, n * log2, false, 0},
      {"cycle at (0.5, 0.5): 1.5 - 2^(1-n)", testing::cycleGraph(n), {0.5, 0.5}, std::log10(1.5), false, 0},
      {"cycle at (-1, 0.5): -1 + 0.5", testing::cycleGraph(n), {-1, 0.5}, std::log10(0.5), true, 0},
      {"prism of 2n vertices", prismGraph(n), {2, 3}, 0.0, false, 1},
      // T = 2^|E| at (2, 2); the paths fold into one pair of hubs, edge after edge.
      {"n / 2 paths of 2 edges between two hubs at (2, 2)", testing::thetaGraph(n / 2, 2), {2, 2}, n * log2, false, 0},
      {"star of n leaves with a loop each at (2, 3): 6^n", star, {2, 3}, n * std::log10(6.0), false, 0},
      {"K4s joined by paths at (2, 3): 2^(3(k-1))", chainOfK4s, {2, 3}, 3 * (k4s - 1) * log2, false, k4s},
  };
  for (const auto& c : cases) {
    const ReducedGraph reduced = reduceAt(c.edges, 0, c.at.x, c.at.y);
    EXPECT_NEAR(reduced.factor.log10Abs(), c.log10Value, 1e-9 * std::max(1.0, std::fabs(c.log10Value))) << c.what;
    EXPECT_EQ(reduced.factor.mantissa() < 0, c.negative) << c.what;
    EXPECT_EQ(reduced.blocks.size(), c.blocks) << c.what;
    expectWellFormed(reduced, c.edges, c.what, false);
  }
}

}  // namespace
}  // namespace brelox
