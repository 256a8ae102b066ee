/*
 * Builds edge lists for small graph families and computes Tutte polynomials by brute force.
 * exactTutte renumbers the vertices, finds the rank of every edge subset with UnionFind, tallies
 * the subsets by their two exponents and multiplies the powers out with binomialRow. The remaining
 * functions evaluate such a table, write edges to a temporary file or turn them into a GraphState.
 */
#include "support/test_graphs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace brelox::testing {

EdgeList pathGraph(int edges) {
  EdgeList g;
  for (int i = 0; i < edges; ++i) g.emplace_back(i, i + 1);
  return g;
}

EdgeList cycleGraph(int edges) {
  EdgeList g;
  for (int i = 0; i < edges; ++i) g.emplace_back(i, (i + 1) % edges);
  return g;
}

EdgeList gridGraph(int rows, int columns) {
  EdgeList g;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int v = r * columns + c;
      if (c + 1 < columns) g.emplace_back(v, v + 1);
      if (r + 1 < rows) g.emplace_back(v, v + columns);
    }
  }
  return g;
}

EdgeList completeGraph(int vertices) {
  EdgeList g;
  for (int a = 0; a < vertices; ++a)
    for (int b = a + 1; b < vertices; ++b) g.emplace_back(a, b);
  return g;
}

EdgeList wheelGraph(int vertices) {
  EdgeList g;
  const int rim = vertices - 1;
  for (int i = 0; i < rim; ++i) {
    g.emplace_back(0, 1 + i);
    g.emplace_back(1 + i, 1 + (i + 1) % rim);
  }
  return g;
}

EdgeList thetaGraph(int paths, int pathEdges) {
  EdgeList g;
  int nextVertex = 2;
  for (int p = 0; p < paths; ++p) {
    int from = 0;
    for (int e = 0; e < pathEdges; ++e) {
      // Inner vertices are numbered from 2 on, path by path, and the last edge of a path ends at
      // 1; 4 paths of 3 edges use inner vertices 2 to 9.
      const int to = (e + 1 == pathEdges) ? 1 : nextVertex++;
      g.emplace_back(from, to);
      from = to;
    }
  }
  return g;
}

EdgeList bouquetGraph(int loops) {
  EdgeList g;
  for (int i = 0; i < loops; ++i) g.emplace_back(0, 0);
  return g;
}

EdgeList triangleChain(int triangles) {
  EdgeList g;
  for (int t = 0; t < triangles; ++t) {
    const int a = 2 * t, b = 2 * t + 1, c = 2 * t + 2;
    g.emplace_back(a, b);
    g.emplace_back(b, c);
    g.emplace_back(c, a);
  }
  return g;
}

EdgeList mixedMultigraph() {
  return {{0, 1}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 3}, {1, 3}, {3, 4}};
}

EdgeList randomConnectedGraph(int vertices, int edges, std::uint64_t seed) {
  const long long pairs = static_cast<long long>(vertices) * (vertices - 1) / 2;
  // Fewer edges cannot connect the vertices, and more than the number of pairs would keep the fill
  // loop below from ending.
  if (vertices < 1 || edges < vertices - 1 || edges > pairs)
    throw std::invalid_argument("randomConnectedGraph: impossible edge count");
  std::mt19937_64 engine(seed);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); };
  std::set<std::pair<int, int>> used;
  EdgeList g;
  auto add = [&](int a, int b) {
    if (a == b || !used.emplace(std::min(a, b), std::max(a, b)).second) return false;
    g.emplace_back(a, b);
    return true;
  };
  // Vertex v joins an earlier one, so each pair is new and these vertices - 1 edges already
  // connect the graph.
  for (int v = 1; v < vertices; ++v) add(below(v), v);
  while (static_cast<int>(g.size()) < edges) add(below(vertices), below(vertices));
  // Tree edges first would make the smallest-id branching edge always a
  // tree edge; mixing keeps the order unrelated to the structure.
  std::shuffle(g.begin(), g.end(), engine);
  return g;
}

int distinctVertices(const EdgeList& edges) {
  std::set<VertexNumber> seen;
  for (auto [u, v] : edges) {
    seen.insert(u);
    seen.insert(v);
  }
  return static_cast<int>(seen.size());
}

namespace {

struct UnionFind {
  std::vector<int> parent;
  explicit UnionFind(int n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  int find(int a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  }
  // True exactly when the edge a-b joins two separate sets, which is when it raises the rank by
  // one; a loop gives false.
  bool unite(int a, int b) {
    a = find(a);
    b = find(b);
    if (a == b) return false;
    parent[a] = b;
    return true;
  }
};

std::vector<std::int64_t> binomialRow(int n) {
  std::vector<std::int64_t> row(n + 1, 1);
  // The division is exact because the product equals k * C(n, k): for n = 4 the row grows as 1, 4,
  // 6, 4, and the last 1 comes from the initial fill.
  for (int k = 1; k < n; ++k) row[k] = row[k - 1] * (n - k + 1) / k;
  return row;
}

}  // namespace

Polynomial exactTutte(const EdgeList& edges) {
  const int m = static_cast<int>(edges.size());
  if (m > 24) throw std::invalid_argument("exactTutte: too many edges");
  std::map<VertexNumber, int> index;
  for (auto [u, v] : edges) {
    // The size is read before the insertion and emplace keeps an existing entry, so vertex numbers
    // met in the order 40, 7, 1000 become 0, 1, 2.
    index.emplace(u, static_cast<int>(index.size()));
    index.emplace(v, static_cast<int>(index.size()));
  }
  const int n = static_cast<int>(index.size());
  auto rankOf = [&](std::uint32_t subset) {
    UnionFind uf(n);
    int rank = 0;
    for (int e = 0; e < m; ++e)
      if (subset >> e & 1u) rank += uf.unite(index[edges[e].first], index[edges[e].second]);
    return rank;
  };
  const int fullRank = rankOf(m == 32 ? ~0u : ((1u << m) - 1u));
  // count[a][b]: subsets with r(E)-r(A) = a and |A|-r(A) = b.
  std::map<std::pair<int, int>, std::int64_t> count;
  for (std::uint32_t subset = 0; subset < (1u << m); ++subset) {
    const int r = rankOf(subset);
    const int size = __builtin_popcount(subset);
    // Neither exponent is negative, as r(A) is at most r(E) and at most |A|. A single edge gives
    // {1, 0} for the empty set and {0, 0} for the full one: (x - 1) + 1 = x.
    ++count[{fullRank - r, size - r}];
  }
  Polynomial t;
  for (auto [ab, c] : count) {
    const auto [a, b] = ab;
    const auto ra = binomialRow(a), rb = binomialRow(b);
    for (int i = 0; i <= a; ++i) {
      for (int j = 0; j <= b; ++j) {
        const std::int64_t sign = ((a - i) + (b - j)) % 2 ? -1 : 1;
        t[{i, j}] += sign * c * ra[i] * rb[j];
      }
    }
  }
  // Terms that cancelled are dropped, such as the constant -1 + 1 of a single edge, which leaves
  // just the non-zero coefficients.
  for (auto it = t.begin(); it != t.end();) it = it->second == 0 ? t.erase(it) : std::next(it);
  return t;
}

long double evaluate(const Polynomial& p, long double x, long double y) {
  long double sum = 0;
  // std::pow gives 1 for a zero exponent even at base 0, so the constant term survives at x = 0 or
  // y = 0.
  for (auto [ij, c] : p) sum += c * std::pow(x, ij.first) * std::pow(y, ij.second);
  return sum;
}

std::string writeGraphFile(const EdgeList& edges, const std::string& stem) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/brelox_" + stem + "_XXXXXX";
  // mkstemp replaces the X characters in place, so it needs a writable, null-terminated copy. It
  // also creates the file, which reserves the name before the stream reopens it; nothing here
  // deletes the file.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) throw std::runtime_error("cannot create temporary file");
  close(fd);
  std::ofstream out(buffer.data());
  out << "c generated by a test\n";
  for (auto [u, v] : edges) out << "e " << u << ' ' << v << '\n';
  return std::string(buffer.data());
}

GraphState stateOf(const EdgeList& edges) { return buildGraphState(distinctVertices(edges), edges); }

GraphState classifiedStateOf(const EdgeList& edges) {
  GraphState state = stateOf(edges);
  state.ensureClassified();
  return state;
}

}  // namespace brelox::testing
