/*
 * Computes the Tutte polynomial of a graph at integer points in exact arithmetic. Edges are
 * renumbered densely, split into connected components and put in a narrow order; a sweep then
 * carries one weight per partition of the live vertices, and the components' results are
 * multiplied. Beside this path stand a spanning-tree count by determinant and a plain evaluation
 * of stored coefficients, neither of which uses the sweep.
 */
#include "support/exact_tutte.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace brelox::testing {

namespace {

using LocalEdges = std::vector<std::pair<int, int>>;

// Built from edges alone, so a component has at least one edge and each of its vertices is an end
// of some edge.
struct Component {
  int vertexCount = 0;
  LocalEdges edges;  // vertices 0..vertexCount-1, in the input's order
};

// Halves the path while climbing: each step hangs a vertex on its grandparent. A root is its own
// parent.
int findRoot(std::vector<int>& parent, int a) {
  while (parent[a] != a) a = parent[a] = parent[parent[a]];
  return a;
}

// Vertices numbered densely in order of first appearance.
LocalEdges denseEdges(const EdgeList& edges, int& vertexCount) {
  std::unordered_map<VertexNumber, int> index;
  LocalEdges dense;
  auto id = [&](VertexNumber v) { return index.emplace(v, static_cast<int>(index.size())).first->second; };
  for (auto [u, v] : edges) {
    // Numbered in its own statement so that u comes before v; as two arguments of one call the
    // order would be open.
    const int a = id(u);
    dense.emplace_back(a, id(v));
  }
  vertexCount = static_cast<int>(index.size());
  return dense;
}

std::vector<Component> componentsOf(const EdgeList& edges) {
  int n = 0;
  const LocalEdges dense = denseEdges(edges, n);
  std::vector<int> parent(static_cast<std::size_t>(n));
  std::iota(parent.begin(), parent.end(), 0);
  // All edges are joined before any component is numbered, since componentOf is indexed by root
  // and roots still change here.
  for (auto [a, b] : dense) parent[findRoot(parent, a)] = findRoot(parent, b);
  std::vector<int> componentOf(static_cast<std::size_t>(n), -1);
  std::vector<int> local(static_cast<std::size_t>(n), -1);
  std::vector<Component> components;
  auto localId = [&](int v) {
    const int root = findRoot(parent, v);
    if (componentOf[root] < 0) {
      componentOf[root] = static_cast<int>(components.size());
      components.emplace_back();
    }
    Component& c = components[componentOf[root]];
    if (local[v] < 0) local[v] = c.vertexCount++;
    return std::pair<int, int>{componentOf[root], local[v]};
  };
  for (auto [a, b] : dense) {
    const auto [ca, la] = localId(a);
    const auto [cb, lb] = localId(b);
    (void)cb;
    components[ca].edges.emplace_back(la, lb);
  }
  return components;
}

// Largest number of vertices live at one edge. For the path 0-1, 1-2 delta is 2, 0, -2 and the
// width 2. Each vertex must occur in an edge, or its first stays -1 and cannot index delta.
int widthOf(int vertexCount, const LocalEdges& order) {
  std::vector<int> first(static_cast<std::size_t>(vertexCount), -1);
  std::vector<int> last(static_cast<std::size_t>(vertexCount), -1);
  for (int i = 0; i < static_cast<int>(order.size()); ++i) {
    for (int w : {order[i].first, order[i].second}) {
      if (first[w] < 0) first[w] = i;
      last[w] = i;
    }
  }
  // Vertices live from their first edge to their last, both included.
  std::vector<int> delta(order.size() + 1, 0);
  for (int w = 0; w < vertexCount; ++w) {
    ++delta[first[w]];
    --delta[last[w] + 1];
  }
  int live = 0;
  int widest = 0;
  for (std::size_t i = 0; i < order.size(); ++i) widest = std::max(widest, live += delta[i]);
  return widest;
}

// Edges sorted by the later, then the earlier end in a breadth-first vertex
// order from a far vertex: narrow frontiers on grids and other long graphs.
LocalEdges breadthFirstOrder(const Component& c) {
  std::vector<std::vector<int>> adjacent(static_cast<std::size_t>(c.vertexCount));
  for (auto [a, b] : c.edges) {
    adjacent[a].push_back(b);
    adjacent[b].push_back(a);
  }
  auto search = [&](int start, std::vector<int>& position) {
    position.assign(static_cast<std::size_t>(c.vertexCount), -1);
    std::vector<int> queue{start};
    position[start] = 0;
    for (std::size_t head = 0; head < queue.size(); ++head)
      for (int w : adjacent[queue[head]])
        if (position[w] < 0) {
          position[w] = static_cast<int>(queue.size());
          queue.push_back(w);
        }
    return queue.back();
  };
  std::vector<int> position;
  // The inner search returns the vertex it reached last, one of the farthest from 0; the outer one
  // starts there and overwrites the positions.
  search(search(0, position), position);
  LocalEdges order = c.edges;
  auto key = [&](std::pair<int, int> e) {
    const int p = position[e.first], q = position[e.second];
    return std::pair<int, int>{std::max(p, q), std::min(p, q)};
  };
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return key(a) < key(b); });
  return order;
}

// The choice affects the work, not the value: a wider frontier allows more partitions. On a tie
// the input's order stays.
LocalEdges sweepOrder(const Component& c) {
  LocalEdges searched = breadthFirstOrder(c);
  return widthOf(c.vertexCount, searched) < widthOf(c.vertexCount, c.edges) ? searched : c.edges;
}

// Labels renumbered by first appearance, so equal partitions compare equal.
void canonicalise(std::string& key) {
  char relabel[256];
  std::fill(std::begin(relabel), std::end(relabel), static_cast<char>(-1));
  char next = 0;
  for (char& ch : key) {
    char& to = relabel[static_cast<unsigned char>(ch)];
    if (to == static_cast<char>(-1)) to = next++;
    ch = to;
  }
}

using Totals = std::unordered_map<std::string, BigInt>;

// Different states can lead to one key, so weights add up. Zero weights are dropped, which at x =
// 1 or y = 1 thins out the states.
void addTo(Totals& totals, const std::string& key, const BigInt& value) {
  if (value == 0) return;
  auto [it, fresh] = totals.try_emplace(key, value);
  if (!fresh) it->second += value;
}

// One connected component: every non-final closure of a block brings
// (x - 1), so a spanning subgraph with k components gets (x - 1)^(k - 1).
BigInt sweep(const Component& c, int x, int y) {
  const BigInt u = x - 1;
  const BigInt v = y - 1;
  const LocalEdges order = sweepOrder(c);
  std::vector<int> lastUse(static_cast<std::size_t>(c.vertexCount), -1);
  for (int i = 0; i < static_cast<int>(order.size()); ++i) {
    lastUse[order[i].first] = i;
    lastUse[order[i].second] = i;
  }
  std::vector<int> frontier;
  // Character p of a key is the block label of frontier[p], so keys and frontier must grow and
  // shrink together.
  Totals totals{{std::string(), BigInt(1)}};
  auto positionOf = [&](int w) {
    return static_cast<std::size_t>(std::find(frontier.begin(), frontier.end(), w) - frontier.begin());
  };
  for (int i = 0; i < static_cast<int>(order.size()); ++i) {
    const auto [a, b] = order[i];
    for (int w : {a, b}) {
      if (positionOf(w) < frontier.size()) continue;
      frontier.push_back(w);
      Totals grown;
      for (auto& [key, value] : totals) {
        char fresh = 0;
        for (char ch : key) fresh = std::max<char>(fresh, static_cast<char>(ch + 1));
        grown.emplace(key + fresh, std::move(value));
      }
      totals.swap(grown);
    }
    const std::size_t pa = positionOf(a), pb = positionOf(b);
    Totals next;
    for (const auto& [key, value] : totals) {
      addTo(next, key, value);  // edge left out
      if (key[pa] == key[pb]) {
        addTo(next, key, value * v);  // edge inside a block: nullity + 1
      } else {
        std::string merged = key;
        // The labels are read from key, not from merged, which changes during the call.
        std::replace(merged.begin(), merged.end(), key[pb], key[pa]);
        canonicalise(merged);
        addTo(next, merged, value);
      }
    }
    totals.swap(next);
    for (int w : {a, b}) {
      if (lastUse[w] != i) continue;
      const std::size_t p = positionOf(w);
      if (p == frontier.size()) continue;  // a loop's one end, already gone
      // The component's last vertex closes without a factor, which makes the exponent k - 1.
      const bool final = frontier.size() == 1;
      if (final && i + 1 != static_cast<int>(order.size()))
        throw std::logic_error("tutteAt: the frontier emptied before the last edge");
      Totals shrunk;
      for (const auto& [key, value] : totals) {
        // The vertex is alone in its block and has no more edges, so that block is finished. For a
        // single edge the state with its ends apart brings x - 1 and the joined one 1, together x.
        const bool closes = std::count(key.begin(), key.end(), key[p]) == 1;
        std::string rest = key;
        rest.erase(p, 1);
        canonicalise(rest);
        addTo(shrunk, rest, closes && !final ? BigInt(value * u) : value);
      }
      totals.swap(shrunk);
      frontier.erase(frontier.begin() + static_cast<std::ptrdiff_t>(p));
    }
  }
  // No entry is left when the weights cancel: a single edge at x = 0 gives -1 + 1, which addTo
  // drops at the next step.
  const auto it = totals.find(std::string());
  return it == totals.end() ? BigInt(0) : it->second;
}

}  // namespace

BigInt tutteAt(const EdgeList& edges, int x, int y) {
  BigInt product = 1;
  for (const Component& c : componentsOf(edges)) product *= sweep(c, x, y);
  return product;
}

// Takes the same order as sweep, so this is the largest frontier tutteAt will hold for these
// edges.
int sweepWidth(const EdgeList& edges) {
  int widest = 0;
  for (const Component& c : componentsOf(edges)) widest = std::max(widest, widthOf(c.vertexCount, sweepOrder(c)));
  return widest;
}

// Counts maximal spanning forests, which are trees when the graph is connected, by the matrix-tree
// theorem; this equals tutteAt at x = y = 1.
BigInt spanningTrees(const EdgeList& edges) {
  int n = 0;
  const LocalEdges dense = denseEdges(edges, n);
  std::vector<int> parent(static_cast<std::size_t>(n));
  std::iota(parent.begin(), parent.end(), 0);
  for (auto [a, b] : dense) parent[findRoot(parent, a)] = findRoot(parent, b);
  // One vertex per component is grounded; the reduced Laplacian is then
  // block diagonal and its determinant the product of the components' counts.
  std::vector<int> row(static_cast<std::size_t>(n), -1);
  int m = 0;
  for (int w = 0; w < n; ++w)
    if (findRoot(parent, w) != w) row[w] = m++;
  std::vector<std::vector<BigInt>> a(static_cast<std::size_t>(m), std::vector<BigInt>(static_cast<std::size_t>(m)));
  for (auto [p, q] : dense) {
    if (p == q) continue;
    const int rp = row[p], rq = row[q];
    if (rp >= 0) a[rp][rp] += 1;
    if (rq >= 0) a[rq][rq] += 1;
    if (rp >= 0 && rq >= 0) {
      a[rp][rq] -= 1;
      a[rq][rp] -= 1;
    }
  }
  // Bareiss elimination: dividing by the previous pivot leaves no remainder, so entries stay
  // integers. For a triangle the rows 2, -1 and -1, 2 give (4 - 1) / 1 = 3, its three trees.
  BigInt previous = 1;
  int sign = 1;
  for (int k = 0; k < m; ++k) {
    if (a[k][k] == 0) {
      int pivot = k + 1;
      while (pivot < m && a[pivot][k] == 0) ++pivot;
      if (pivot == m) return 0;
      std::swap(a[k], a[pivot]);
      sign = -sign;
    }
    for (int i = k + 1; i < m; ++i) {
      for (int j = k + 1; j < m; ++j) a[i][j] = (a[i][j] * a[k][k] - a[i][k] * a[k][j]) / previous;
      a[i][k] = 0;
    }
    previous = a[k][k];
  }
  // The last pivot is the determinant up to sign. With only loops or no edges m is 0, and the
  // empty forest counts as one.
  return m == 0 ? BigInt(1) : BigInt(sign * previous);
}

// Keys hold the power of x, then that of y; both must be non-negative because they are cast to
// unsigned.
BigInt evaluateExactly(const std::map<std::pair<int, int>, std::int64_t>& polynomial, int x, int y) {
  BigInt sum = 0;
  for (const auto& [powers, coefficient] : polynomial)
    sum += BigInt(coefficient) * boost::multiprecision::pow(BigInt(x), static_cast<unsigned>(powers.first)) *
           boost::multiprecision::pow(BigInt(y), static_cast<unsigned>(powers.second));
  return sum;
}

}  // namespace brelox::testing
