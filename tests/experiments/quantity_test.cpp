// Named quantities against values counted or summed without the Tutte
// polynomial: colourings, flows, orientations, subsets and spin states of
// small multigraphs, enumerated one by one.

#include "experiments/quantity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "support/exact_tutte.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

// Test input for the whole suite. The edge list alone cannot show an isolated vertex, so the
// vertex count travels with it. Edges name vertices by index, so each endpoint must lie in 0 ..
// vertices-1, since the helpers below index vectors with it unchecked.
struct Graph {
  std::string what;
  EdgeList edges;
  int vertices;  // may exceed the vertices the edges name: isolated ones
};

std::vector<Graph> graphs() {
  // Position matters: later tests take graphs()[0] as the triangle with a pendant edge and
  // graphs()[3] as the disconnected graph, so a new entry belongs at the end. Sizes must stay
  // tiny, because the direct counts grow as k^vertices or (k-1)^edges; here the largest are 4^6 =
  // 4096 words of spins and 3^7 = 2187 of flow values.
  return {
      {"triangle with a pendant edge", {{0, 1}, {1, 2}, {2, 0}, {2, 3}}, 4},
      {"K4", testing::completeGraph(4), 4},
      {"parallel edges and a loop", {{0, 1}, {0, 1}, {1, 2}, {2, 0}, {2, 2}, {2, 3}, {3, 0}}, 4},
      {"two components and an isolated vertex", {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {3, 4}}, 6},
      {"the 5-cycle", testing::cycleGraph(5), 5},
  };
}

// Union-find that starts with every vertex as its own component and takes one off for each edge
// that joins two different roots. Isolated vertices therefore count, while loops and parallel
// edges change nothing. With `kept` null all edges are used; otherwise kept[e] must exist for each
// edge. The triangle with a pendant edge goes 4, 3, 2, stays at 2 for the closing edge 2-0, then
// ends at 1.
int componentsOf(const EdgeList& edges, int vertices, const std::vector<bool>* kept = nullptr) {
  std::vector<int> parent(vertices);
  std::iota(parent.begin(), parent.end(), 0);
  // Finds the representative and points each vertex on the way straight at it, which shortens
  // later lookups.
  std::function<int(int)> root = [&](int v) { return parent[v] == v ? v : parent[v] = root(parent[v]); };
  int components = vertices;
  for (std::size_t e = 0; e < edges.size(); ++e) {
    if (kept && !(*kept)[e]) continue;
    const int a = root(edges[e].first), b = root(edges[e].second);
    if (a != b) parent[a] = b, --components;
  }
  return components;
}

GraphCounts countsOf(const Graph& g) {
  return {g.vertices, static_cast<std::int64_t>(g.edges.size()), componentsOf(g.edges, g.vertices)};
}

// Calls visit(digits) for every word of `length` digits in 0 .. base-1.
void everyWord(int length, int base, const std::function<void(const std::vector<int>&)>& visit) {
  // Works like an odometer with the first digit turning fastest: length 2 in base 2 gives 00, 10,
  // 01, 11. Length 0 visits the empty word once, so an edgeless graph still contributes its one
  // empty subset or orientation. The base must be at least 1 when length is positive, or the carry
  // never happens.
  std::vector<int> word(length, 0);
  while (true) {
    visit(word);
    // A digit that reaches the base falls back to 0 and carries into the next one, as 2,0 becomes
    // 0,1 in base 3. A carry past the last digit means that every word has been visited.
    int i = 0;
    while (i < length && ++word[i] == base) word[i++] = 0;
    if (i == length) return;
  }
}

double properColourings(const Graph& g, int k) {
  double count = 0;
  everyWord(g.vertices, k, [&](const std::vector<int>& colour) {
    // The return leaves only the visitor, dropping this one colouring. A loop has equal colours at
    // both ends, so a graph with a loop counts 0, and each isolated vertex multiplies the count by
    // k.
    for (const auto& [u, v] : g.edges)
      if (colour[u] == colour[v]) return;
    ++count;
  });
  return count;
}

// Flows with values 1 .. k-1 on the edges as listed (u -> v), conserved mod k.
double nowhereZeroFlows(const Graph& g, int k) {
  // With k = 1 no nonzero value exists and the base below would be 0, which everyWord cannot count
  // in. Only the empty flow of an edgeless graph remains.
  if (k == 1) return g.edges.empty() ? 1 : 0;
  double count = 0;
  everyWord(static_cast<int>(g.edges.size()), k - 1, [&](const std::vector<int>& value) {
    std::vector<int> net(g.vertices, 0);
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
      // Digits run over 0 .. k-2, so adding 1 gives the nonzero values 1 .. k-1. A loop adds and
      // subtracts at the same vertex, so it never breaks conservation and multiplies the count by
      // k-1. A bridge can never balance and makes the count 0.
      net[g.edges[e].first] += value[e] + 1;
      net[g.edges[e].second] -= value[e] + 1;
    }
    for (int n : net)
      if (((n % k) + k) % k != 0) return;
    ++count;
  });
  return count;
}

// Orientations: digit 0 keeps u -> v, 1 reverses it. `reaches` is the
// transitive closure of the oriented graph.
std::vector<std::vector<bool>> reachability(const Graph& g, const std::vector<int>& reversed) {
  std::vector<std::vector<bool>> reaches(g.vertices, std::vector<bool>(g.vertices, false));
  for (std::size_t e = 0; e < g.edges.size(); ++e) {
    auto [u, v] = g.edges[e];
    if (reversed[e]) std::swap(u, v);
    reaches[u][v] = true;
  }
  // Warshall's closure: the middle vertex m must be the outermost loop, so that paths through
  // vertices 0 .. m-1 are all known before m is allowed as a stop. Since the diagonal starts
  // false, reaches[a][a] turns true only when a lies on a directed cycle or has a loop.
  for (int m = 0; m < g.vertices; ++m)
    for (int a = 0; a < g.vertices; ++a)
      for (int b = 0; b < g.vertices; ++b)
        if (reaches[a][m] && reaches[m][b]) reaches[a][b] = true;
  return reaches;
}

double orientations(const Graph& g, bool totallyCyclic) {
  double count = 0;
  everyWord(static_cast<int>(g.edges.size()), 2, [&](const std::vector<int>& reversed) {
    const auto reaches = reachability(g, reversed);
    bool acyclic = true, everyEdgeOnACycle = true;
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
      auto [u, v] = g.edges[e];
      if (reversed[e]) std::swap(u, v);
      // An edge u -> v lies on a directed cycle exactly when v leads back to u. A loop is always
      // on one, so it rules out acyclic orientations, and its two digits count as two orientations
      // in the totally cyclic total.
      const bool onCycle = u == v || reaches[v][u];
      acyclic = acyclic && !onCycle;
      everyEdgeOnACycle = everyEdgeOnACycle && onCycle;
    }
    if (totallyCyclic ? everyEdgeOnACycle : acyclic) ++count;
  });
  return count;
}

// Sums f(components, |A|) over the edge subsets A.
double overSubsets(const Graph& g, const std::function<double(int, int)>& f) {
  double sum = 0;
  everyWord(static_cast<int>(g.edges.size()), 2, [&](const std::vector<int>& in) {
    // The digits 0 and 1 become the mask that componentsOf reads. Components are counted over all
    // vertices of the graph, so the empty subset calls f(|V|, 0).
    std::vector<bool> kept(in.begin(), in.end());
    sum += f(componentsOf(g.edges, g.vertices, &kept), static_cast<int>(std::count(in.begin(), in.end(), 1)));
  });
  return sum;
}

double spinSum(const Graph& g, int q, const std::function<double(int, int)>& edgeWeight) {
  double sum = 0;
  everyWord(g.vertices, q, [&](const std::vector<int>& spin) {
    // The weight of one spin state is the product over edges, parallel edges each contributing a
    // factor and a loop always that of equal spins. Without edges the product is 1 and the sum is
    // q^|V|.
    double w = 1;
    for (const auto& [u, v] : g.edges) w *= edgeWeight(spin[u], spin[v]);
    sum += w;
  });
  return sum;
}

Quantity named(const std::string& text) {
  auto parsed = quantityNamed(text);
  // The failure recorded here does not stop the test; the std::get after it throws on the error
  // text, so no test goes on without a quantity.
  if (auto* error = std::get_if<std::string>(&parsed)) ADD_FAILURE() << text << ": " << *error;
  return std::get<Quantity>(parsed);
}

double quantityFromTutte(const Graph& g, const Quantity& quantity) {
  // The path under test: the quantity picks its point (x, y), the exact polynomial is evaluated
  // there, and the prefactor turns T into the quantity. Only the edges reach the polynomial, so
  // isolated vertices enter through countsOf alone. The error is 0 and there is no interval
  // because T is exact here.
  const QuantityPoint point = pointOf(quantity);
  const long double t = testing::evaluate(testing::exactTutte(g.edges), point.x, point.y);
  return quantityValueOf(quantity, countsOf(g), static_cast<double>(t), 0.0, std::nullopt).value.toDouble();
}

TEST(Quantity, EveryQuantityEqualsItsValueCountedWithoutThePolynomial) {
  struct Case {
    std::string quantity;
    std::function<double(const Graph&)> direct;
  };
  const std::vector<Case> cases = {
      {"spanning-trees",
       [](const Graph& g) {
         // A subset that keeps the graph's c components with |V| - c edges has no cycle, so on a
         // disconnected graph this counts maximal forests. The fourth graph has c = 3 and needs 3
         // edges: 3 trees of the triangle times 2 parallel edges make 6.
         const int c = componentsOf(g.edges, g.vertices);
         return overSubsets(g, [&](int k, int a) { return k == c && a == g.vertices - c ? 1.0 : 0.0; });
       }},
      {"spanning-forests",
       [](const Graph& g) { return overSubsets(g, [&](int k, int a) { return a == g.vertices - k ? 1.0 : 0.0; }); }},
      {"connected-spanning-subgraphs",
       [](const Graph& g) {
         const int c = componentsOf(g.edges, g.vertices);
         return overSubsets(g, [&](int k, int) { return k == c ? 1.0 : 0.0; });
       }},
      {"spanning-subgraphs", [](const Graph& g) { return std::pow(2.0, g.edges.size()); }},
      {"acyclic-orientations", [](const Graph& g) { return orientations(g, false); }},
      {"totally-cyclic-orientations", [](const Graph& g) { return orientations(g, true); }},
      {"chromatic=1", [](const Graph& g) { return properColourings(g, 1); }},
      {"chromatic=3", [](const Graph& g) { return properColourings(g, 3); }},
      {"chromatic=4", [](const Graph& g) { return properColourings(g, 4); }},
      {"flow=2", [](const Graph& g) { return nowhereZeroFlows(g, 2); }},
      {"flow=3", [](const Graph& g) { return nowhereZeroFlows(g, 3); }},
      {"flow=4", [](const Graph& g) { return nowhereZeroFlows(g, 4); }},
      {"potts=3,0.5",
       [](const Graph& g) { return spinSum(g, 3, [](int a, int b) { return a == b ? 1.5 : 1.0; }); }},
      {"potts=2,-0.75",
       [](const Graph& g) { return spinSum(g, 2, [](int a, int b) { return a == b ? 0.25 : 1.0; }); }},
      {"potts=3,beta=0.7",
       [](const Graph& g) { return spinSum(g, 3, [](int a, int b) { return a == b ? std::exp(0.7) : 1.0; }); }},
      {"potts=4,beta=0.5,J=-1",
       [](const Graph& g) { return spinSum(g, 4, [](int a, int b) { return a == b ? std::exp(-0.5) : 1.0; }); }},
      {"ising=beta=0.3",
       [](const Graph& g) {
         // Equal spins contribute beta*J = 0.3 to the exponent and unequal ones -0.3, unlike the
         // Potts weights above, where unequal spins weigh 1.
         return spinSum(g, 2, [](int a, int b) { return std::exp(0.3 * (a == b ? 1 : -1)); });
       }},
      {"ising=beta=0.4,J=-2",
       [](const Graph& g) {
         // Here beta*J = 0.4 * -2 = -0.8, so unequal neighbours carry the larger weight.
         return spinSum(g, 2, [](int a, int b) { return std::exp(-0.8 * (a == b ? 1 : -1)); });
       }},
  };
  for (const Graph& g : graphs()) {
    for (const Case& c : cases) {
      const double expected = c.direct(g);
      const double got = quantityFromTutte(g, named(c.quantity));
      // Relative above 1 and absolute below it, since counts of 0, such as flows on a graph with a
      // bridge, allow no relative comparison.
      EXPECT_NEAR(got, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << c.quantity << " of " << g.what;
    }
  }
}

TEST(Quantity, ReliabilityIsTheProbabilityThatTheWorkingEdgesConnectTheGraph) {
  for (const Graph& g : graphs()) {
    // Reliability is defined here for connected graphs only; the disconnected one is checked for
    // its refusal in RefusalsNameTheReason.
    if (componentsOf(g.edges, g.vertices) != 1) continue;
    for (double p : {0.1, 0.5, 0.93}) {
      const double expected = overSubsets(g, [&](int k, int a) {
        return k == 1 ? std::pow(p, a) * std::pow(1 - p, static_cast<double>(g.edges.size()) - a) : 0.0;
      });
      // std::to_string writes six decimals, which holds these p exactly as typed; a p with more
      // digits would be rounded in the text and no longer match the direct sum.
      const double got = quantityFromTutte(g, named("reliability=" + std::to_string(p)));
      EXPECT_NEAR(got, expected, 1e-12) << "p = " << p << " on " << g.what;
    }
  }
}

TEST(Quantity, PointsAndModes) {
  struct Case {
    std::string quantity;
    double x, y;
    bool truncated;
  };
  // The Potts rows follow x = 1 + q/v and y = 1 + v: q = 2, v = 1 gives (3, 2), and q = 3, v = -3
  // gives (0, -2). The reliability row has y = 1/(1-p) = 4 for p = 0.75. These values are exact in
  // binary, which is why the checks below can use equality.
  const Case cases[] = {
      {"spanning-trees", 1, 1, false},        {"spanning-forests", 2, 1, false},
      {"acyclic-orientations", 2, 0, true},   {"totally-cyclic-orientations", 0, 2, true},
      {"chromatic=3", -2, 0, true},           {"flow=3", 0, -2, true},
      {"reliability=0.75", 1, 4, false},      {"potts=2,1", 3, 2, false},
      {"potts=2,-1", -1, 0, true},            {"potts=3,-3", 0, -2, true},
  };
  for (const Case& c : cases) {
    const QuantityPoint p = pointOf(named(c.quantity));
    EXPECT_EQ(p.x, c.x) << c.quantity;
    EXPECT_EQ(p.y, c.y) << c.quantity;
    EXPECT_EQ(p.truncated, c.truncated) << c.quantity;
  }
}

TEST(Quantity, RefusalsNameTheReason) {
  struct Case {
    std::string text;
    std::string words;
  };
  const Case cases[] = {
      {"colourings", "Unknown quantity 'colourings'"},
      {"spanning-trees=2", "spanning-trees takes no argument"},
      {"chromatic", "chromatic=k needs a number of colours k"},
      {"chromatic=0", "needs k > 0"},
      {"chromatic=-2", "needs k > 0"},
      {"flow=x", "flow=k needs a number"},
      {"reliability=1", "0 < p < 1"},
      {"reliability=0", "0 < p < 1"},
      {"reliability=nan", "needs an edge probability"},
      {"potts=3", "potts needs q and v"},
      {"potts=0,1", "q > 0"},
      {"potts=3,0", "v != 0"},
      {"potts=3,beta=0", "v != 0"},
      {"potts=3,beta=1,K=2", "'K=2' is not beta=B or J=J"},
      {"potts=3,1,2", "one number v after q"},
      {"ising=0.4", "is not beta=B"},
      {"ising=J=1", "ising needs beta=B"},
      {"ising=beta=1000", "beyond a double"},
  };
  for (const Case& c : cases) {
    auto parsed = quantityNamed(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_NE(std::get<std::string>(parsed).find(c.words), std::string::npos)
        << c.text << ": " << std::get<std::string>(parsed);
  }
  // Second stage of refusal: the text parses, but the graph does not suit it. Triangle, double
  // edge and isolated vertex make 3 components, which reliability refuses and the chromatic
  // polynomial accepts.
  const Graph split = graphs()[3];
  const auto refusal = quantityRefusal(named("reliability=0.9"), countsOf(split));
  ASSERT_TRUE(refusal.has_value());
  EXPECT_NE(refusal->find("not connected (3 components)"), std::string::npos) << *refusal;
  EXPECT_FALSE(quantityRefusal(named("chromatic=3"), countsOf(split)).has_value());
}

TEST(Quantity, TheIntervalAndTheFreeEnergyFollowThePrefactor) {
  // chromatic=3 on the triangle with a pendant: P = (-1)^3 3^1 T(-2, 0), a
  // negative prefactor, so the interval's ends swap.
  const Graph g = graphs()[0];
  const Quantity q = named("chromatic=3");
  // The prefactor is -3, so T = -4 gives 12 and the ends -5 and -3 give 15 and 9, which must come
  // back in ascending order.
  const QuantityValue v = quantityValueOf(q, countsOf(g), -4.0, 0.1, std::make_pair(WideFloat(-5.0), WideFloat(-3.0)));
  EXPECT_EQ(v.value.toDouble(), 12.0);
  ASSERT_TRUE(v.interval.has_value());
  EXPECT_EQ(v.interval->first.toDouble(), 9.0);
  EXPECT_EQ(v.interval->second.toDouble(), 15.0);
  EXPECT_NEAR(v.log10, std::log10(12.0), 1e-12);
  EXPECT_NEAR(v.lnPerVertex, std::log(12.0) / 4, 1e-12);
  // Scaling by the prefactor leaves a relative error of 0.1 unchanged, and to first order it is
  // the absolute error of the logarithm, here shared among 4 vertices.
  EXPECT_EQ(v.lnPerVertexError, 0.1 / 4);
}

TEST(Quantity, APrefactorBeyondADoubleKeepsItsDigits) {
  // 10^5 vertices at v = 3, q = 2: v^(|V|-1) is about 10^47712.
  const Quantity q = named("potts=2,3");
  // Vertices, edges, components. The Potts prefactor q^c v^(|V|-c) becomes 2 * 3^99999, far above
  // the largest double, so the check compares logarithms.
  const GraphCounts counts{100000, 200000, 1};
  const Prefactor f = prefactorOf(q, counts);
  EXPECT_EQ(f.sign, 1);
  EXPECT_NEAR(f.magnitude.log10Abs(), std::log10(2.0) + 99999 * std::log10(3.0), 1e-6);
  const Quantity ising = named("ising=beta=0.5");
  const Prefactor fi = prefactorOf(ising, counts);
  // With v = e^(2 beta) - 1 = e - 1, the Ising prefactor also carries e^(-beta |E|) = e^-100000;
  // dividing by ln 10 turns that exponent into decimal digits. The result is near 10^-19920, which
  // a plain double would flush to 0.
  EXPECT_NEAR(fi.magnitude.log10Abs(),
              std::log10(2.0) + 99999 * std::log10(std::expm1(1.0)) - 0.5 * 200000 / std::log(10.0), 1e-6);
}

#ifdef BRELOX_HAVE_EXACT
TEST(Quantity, CountsAreExactIntegers) {
  const Graph k4{"K4", testing::completeGraph(4), 4};
  auto exactAt = [&](const Quantity& q) {
    const QuantityPoint p = pointOf(q);
    // The casts drop any fraction, so this helper suits only quantities whose point has integer
    // coordinates.
    const auto t = testing::tutteAt(k4.edges, static_cast<int>(p.x), static_cast<int>(p.y));
    return exactQuantityText(q, countsOf(k4), t.str());
  };
  // Known values for K4: 4^2 = 16 trees by Cayley's formula, 4! = 24 acyclic orientations, and
  // 5*4*3*2 = 120 colourings with 5 colours.
  EXPECT_EQ(exactAt(named("spanning-trees")), "16");
  EXPECT_EQ(exactAt(named("acyclic-orientations")), "24");
  EXPECT_EQ(exactAt(named("chromatic=5")), "120");
  // The cast to long matters because std::to_string of a double would append six decimals and
  // never equal the integer text.
  EXPECT_EQ(exactAt(named("flow=3")), std::to_string(static_cast<long>(nowhereZeroFlows(k4, 3))));
  // A probability is not an integer count, so no exact text is given for it.
  EXPECT_FALSE(exactQuantityText(named("reliability=0.5"), countsOf(k4), "7").has_value());
}
#endif

}  // namespace
}  // namespace brelox
