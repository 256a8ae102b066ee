#include "exact/subset_exact.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "descent/cancellation.hpp"
#include "exact/frontier_exact.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

struct NamedGraph {
  std::string name;
  EdgeList edges;
};

// A multigraph of `vertices` vertices numbered from `offset`, made of
// `pieces` separate random parts with loops and parallel edges; some
// vertices carry loops only.
EdgeList randomMultigraph(int vertices, int edges, int pieces, std::uint64_t seed, int offset = 0) {
  std::mt19937_64 random(seed);
  EdgeList list;
  const auto part = [&](int v) { return v % pieces; };
  for (int e = 0; e < edges; ++e) {
    const int u = static_cast<int>(random() % vertices);
    int v = static_cast<int>(random() % vertices);
    const int kind = static_cast<int>(random() % 8);
    if (kind == 0) v = u;                                       // a loop
    while (part(v) != part(u)) v = static_cast<int>(random() % vertices);
    list.push_back({u + offset, v + offset});
    if (kind == 1) list.push_back({v + offset, u + offset});     // a parallel twin
  }
  return list;
}

std::vector<NamedGraph> randomTable() {
  std::vector<NamedGraph> graphs = {
      {"no edges", {}},
      {"one loop", {{4, 4}}},
      {"one bridge", {{0, 1}}},
      {"digon with loops", {{0, 1}, {1, 0}, {0, 0}, {1, 1}, {1, 1}}},
      {"K5", testing::completeGraph(5)},
      {"mixed multigraph", testing::mixedMultigraph()},
      // A loop-only vertex apart: the component of one vertex.
      {"triangle, and a vertex with loops", {{0, 1}, {1, 2}, {2, 0}, {7, 7}, {7, 7}}},
      //   K4 --- K4, with a loop at the cut vertex 3 and a pendant path 7-8-9
      {"two K4 joined by a bridge", {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {3, 4}, {3, 3},
                                     {4, 5}, {4, 6}, {4, 7}, {5, 6}, {5, 7}, {6, 7}, {7, 8}, {8, 9}}},
  };
  // Nine K4s in a chain, each sharing a cut vertex with the next: 28
  // vertices in one component, blocks of 4.
  EdgeList chain;
  for (int k = 0; k < 9; ++k)
    for (const auto& [u, v] : testing::completeGraph(4)) chain.push_back({u + 3 * k, v + 3 * k});
  graphs.push_back({"chain of K4s at cut vertices", chain});
  const int shapes[][3] = {{5, 9, 1}, {6, 12, 1}, {7, 14, 2}, {8, 13, 3}, {9, 16, 1}, {9, 15, 2}, {10, 14, 4}};
  std::uint64_t seed = 11;
  for (const auto& s : shapes)
    graphs.push_back({"random v" + std::to_string(s[0]) + " e" + std::to_string(s[1]) + " parts" +
                          std::to_string(s[2]),
                      randomMultigraph(s[0], s[1], s[2], seed++, static_cast<int>(seed % 3))});
  return graphs;
}

TEST(SubsetExactValue, EqualsTheSweepOnRandomMultigraphs) {
  // Integer, fractional, negative and zero coordinates, and the lines x = 1
  // and y = 1, where the Potts form divides by zero and other sums take over.
  const std::vector<std::pair<mpq_class, mpq_class>> points = {
      {2, 3},  {3, 2},  {2, 1},  {1, 2},  {1, 1},  {0, 0},  {2, 0},  {0, 2},  {-1, -1}, {-2, 3},
      {mpq_class(1, 2), 3},      {5, mpq_class(-3, 2)},     {1, mpq_class(-1, 3)},       {mpq_class(3, 7), 1},
      {mpq_class(-5, 4), mpq_class(7, 3)},                  {1, 0},                       {0, 1}};
  for (const NamedGraph& g : randomTable())
    for (const auto& [x, y] : points)
      for (bool allCores : {false, true}) {
        const mpq_class want = exactValue(g.edges, x, y, {}, nullptr, false);
        EXPECT_EQ(subsetExactValue(g.edges, x, y, {}, nullptr, allCores), want)
            << g.name << " at (" << x << ", " << y << ") allCores " << allCores;
      }
}

TEST(SubsetExactPolynomial, EqualsTheSweepOnRandomMultigraphs) {
  for (const NamedGraph& g : randomTable()) {
    const ExactPolynomial want = exactPolynomial(g.edges, {}, nullptr, false);
    for (bool allCores : {false, true}) {
      const ExactPolynomial got = subsetExactPolynomial(g.edges, {}, nullptr, allCores);
      EXPECT_EQ(got.edgeCount, want.edgeCount) << g.name;
      ASSERT_EQ(got.cells.size(), want.cells.size()) << g.name;
      for (std::size_t i = 0; i < got.cells.size(); ++i) {
        EXPECT_EQ(got.cells[i].xPower, want.cells[i].xPower) << g.name;
        EXPECT_EQ(got.cells[i].yPower, want.cells[i].yPower) << g.name;
        EXPECT_EQ(got.cells[i].coefficient, want.cells[i].coefficient) << g.name;
      }
    }
  }
}

// T(K_n; x, y) from the complete graph's symmetry alone: the connected
// spanning subgraphs of K_k by edge count, C_k(w) = (1+w)^C(k,2) less the
// graphs whose vertex 1 lies in a smaller piece, and the Potts sum
// Z_n = sum_k C(n-1, k-1) q C_k Z_(n-k) over the piece of vertex 1; then
// T = Z / ((x-1)(y-1)^n) with q = (x-1)(y-1).
mpq_class completeGraphTutte(int n, const mpq_class& x, const mpq_class& y) {
  const mpq_class u = x - 1, w = y - 1, q = u * w;
  std::vector<std::vector<mpz_class>> choose(n + 1, std::vector<mpz_class>(n + 1, 0));
  for (int a = 0; a <= n; ++a) {
    choose[a][0] = 1;
    for (int b = 1; b <= a; ++b) choose[a][b] = choose[a - 1][b - 1] + choose[a - 1][b];
  }
  const auto all = [&](int k) {
    mpq_class p = 1;
    for (int i = 0; i < k * (k - 1) / 2; ++i) p *= y;
    return p;
  };
  std::vector<mpq_class> connected(n + 1, 0), potts(n + 1, 0);
  for (int k = 1; k <= n; ++k) {
    connected[k] = all(k);
    for (int j = 1; j < k; ++j) connected[k] -= mpq_class(choose[k - 1][j - 1]) * connected[j] * all(k - j);
  }
  potts[0] = 1;
  for (int m = 1; m <= n; ++m)
    for (int k = 1; k <= m; ++k) potts[m] += mpq_class(choose[m - 1][k - 1]) * q * connected[k] * potts[m - k];
  // At x = 1 only the graph in one piece is left: C_n / w^(n-1).
  mpq_class divisor = 1;
  for (int i = 0; i < n - 1; ++i) divisor *= w;
  if (u == 0) return connected[n] / divisor;
  return potts[n] / (divisor * u * w);
}

// Labelled forests and trees on n vertices: f_n = sum_k C(n-1, k-1) k^(k-2) f_(n-k)
// over the tree of vertex 1.
mpz_class labelledForests(int n, bool treesOnly) {
  if (treesOnly) {
    mpz_class t;
    mpz_ui_pow_ui(t.get_mpz_t(), n, n >= 2 ? n - 2 : 0);
    return t;
  }
  std::vector<mpz_class> f(n + 1, 0);
  f[0] = 1;
  for (int m = 1; m <= n; ++m) {
    mpz_class choose = 1;  // C(m-1, k-1)
    for (int k = 1; k <= m; ++k) {
      f[m] += choose * labelledForests(k, true) * f[m - k];
      choose = choose * (m - k) / k;
    }
  }
  return f[n];
}

TEST(SubsetExactValue, CompleteGraphsAgainstClosedForms) {
  // Spanning trees n^(n-2), forests, connected graphs (the Potts sum's
  // C_n at y = 2), 2^E, and the Potts sum elsewhere; K_13 and K_14 are past
  // the sweep.
  struct Case {
    int n;
    mpq_class x, y;
    mpq_class want;
  };
  const std::vector<Case> cases = {
      {14, 1, 1, mpq_class(labelledForests(14, true))},
      {13, 2, 1, mpq_class(labelledForests(13, false))},
      {12, 1, 2, completeGraphTutte(12, 1, 2)},
      {13, 2, 2, mpq_class(mpz_class(1) << 78)},
      {12, 3, 2, completeGraphTutte(12, 3, 2)},
      {11, -1, mpq_class(1, 2), completeGraphTutte(11, -1, mpq_class(1, 2))},
      {12, mpq_class(1, 3), -2, completeGraphTutte(12, mpq_class(1, 3), -2)},
      {13, 0, 2, completeGraphTutte(13, 0, 2)},
      // Past 2^10 rows the transform's passes leave the blocks.
      {15, 3, 2, completeGraphTutte(15, 3, 2)},
      {16, 1, 2, completeGraphTutte(16, 1, 2)},
      {15, 2, 1, mpq_class(labelledForests(15, false))},
  };
  for (const Case& c : cases)
    EXPECT_EQ(subsetExactValue(testing::completeGraph(c.n), c.x, c.y), c.want)
        << "K" << c.n << " at (" << c.x << ", " << c.y << ")";
  // The whole polynomial of K9, read at points of all kinds.
  const ExactPolynomial k9 = subsetExactPolynomial(testing::completeGraph(9));
  for (const auto& [x, y] : std::vector<std::pair<mpq_class, mpq_class>>{{3, 2}, {-1, mpq_class(1, 2)}, {2, 5}})
    EXPECT_EQ(evaluate(k9, x, y), completeGraphTutte(9, x, y)) << "K9 at (" << x << ", " << y << ")";
  EXPECT_EQ(evaluate(k9, 2, 1), mpq_class(labelledForests(9, false)));
}

TEST(SubsetExactLimits, RefusedBeforeItStartsWithOneLine) {
  ExactLimits small;
  small.maxBytes = 1e6;  // K17's table alone is 2^17 rows of 18 residues
  try {
    subsetExactValue(testing::completeGraph(17), 2, 3, small);
    FAIL() << "not refused";
  } catch (const ExactTooLarge& e) {
    EXPECT_TRUE(std::regex_match(e.what(), std::regex("17 vertices: the exact sum over vertex subsets would need about "
                                                      "[0-9.e+]+ GB of memory; use --method guided")))
        << e.what();
  }
  // A component past the masks' width is refused whatever the memory.
  ExactLimits roomy;
  roomy.maxBytes = 1e30;
  EXPECT_FALSE(withinSubsetLimits(planSubsetExact(testing::cycleGraph(kMaxSubsetVertices + 1), std::nullopt), roomy));
  EXPECT_THROW(subsetExactPolynomial(testing::cycleGraph(kMaxSubsetVertices + 1), roomy), ExactTooLarge);
  // The whole table of a G(24, 1/2)-like graph would take hours: refused
  // by its time, while its point is not.
  const EdgeList dense = testing::randomConnectedGraph(24, 140, 3);
  try {
    subsetExactPolynomial(dense, roomy);
    FAIL() << "not refused";
  } catch (const ExactTooLarge& e) {
    EXPECT_TRUE(std::regex_match(e.what(), std::regex("24 vertices: the exact sum over vertex subsets would need about "
                                                      "[0-9.e+]+ s for the whole polynomial; use --method guided")))
        << e.what();
  }
  EXPECT_TRUE(withinSubsetLimits(planSubsetExact(dense, ExactPoint{2, 0}), ExactLimits{}));
  // A chain of 40 triangles is one component of 81 vertices, but its blocks
  // have 3.
  EXPECT_EQ(planSubsetExact(testing::triangleChain(40), ExactPoint{2, 3}).vertices, 3);
  // Two components of 12 fit where one of 24 would not: only the largest counts.
  EdgeList two = testing::completeGraph(12);
  for (const auto& [u, v] : testing::completeGraph(12)) two.push_back({u + 12, v + 12});
  EXPECT_LT(planSubsetExact(two, ExactPoint{2, 3}).estimatedBytes,
            planSubsetExact(testing::completeGraph(24), ExactPoint{2, 3}).estimatedBytes / 1000);
}

TEST(SubsetExactValue, StopsWhenCancelledOrPastItsDeadline) {
  std::atomic<bool> cancel{true};
  EXPECT_THROW(subsetExactValue(testing::completeGraph(14), 2, 3, {}, &cancel), Cancelled);
  EXPECT_THROW(subsetExactPolynomial(testing::completeGraph(10), {}, &cancel), Cancelled);
  // K20 takes seconds: its deadline passes while it runs.
  ExactLimits soon;
  soon.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  soon.seconds = 0.02;
  try {
    subsetExactValue(testing::completeGraph(20), 3, 2, soon);
    FAIL() << "not stopped";
  } catch (const ExactOutOfTime& e) {
    EXPECT_STREQ(e.what(), "the exact sweep did not finish within 0.02 s");
  }
}

}  // namespace
}  // namespace brelox
