/*
 * Reorders edges so that few vertices stay open at once, where a vertex is open from its first
 * edge to its last. Vertices are relabelled densely and placed by breadth-first search, and edges
 * are sorted by the places of their ends. The new order is kept only if its cost, a sum of squares
 * over the steps, beats that of the given one. The cost rests on a sweep that turns each vertex's
 * first and last step into a count per step.
 */
#include "graph/frontier_order.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "graph/dense_vertices.hpp"

namespace brelox {

namespace {

// Every step below looks a vertex up in an array indexed densely, ascending
// by vertex number (the breadth-first search's ties depend on it).
DenseVertices denseEnds(const EdgeList& edges) { return denseVertices(edges, VertexOrder::kAscending); }

// frontierCost of the edges taken in the order `ids` (all of them).
double frontierCostOf(const DenseVertices& dense, const std::vector<std::size_t>& ids) {
  constexpr std::int64_t kUnseen = -1;
  std::vector<std::int64_t> first(dense.numbers.size(), kUnseen);
  std::vector<std::int64_t> last(dense.numbers.size(), kUnseen);
  for (std::size_t k = 0; k < ids.size(); ++k) {
    for (int side = 0; side < 2; ++side) {
      const auto w = static_cast<std::size_t>(dense.ends[2 * ids[k] + static_cast<std::size_t>(side)]);
      if (first[w] == kUnseen) first[w] = static_cast<std::int64_t>(k);
      last[w] = static_cast<std::int64_t>(k);
    }
  }
  // |T_k| counts the vertices with first < k <= last, plus edge k's ends.
  for (std::size_t w = 0; w < first.size(); ++w)
    if (first[w] != kUnseen) ++first[w];
  // The shift leaves a vertex met at one step only with last < first, so it is not counted. For
  // edges (1, 2), (2, 3) only vertex 2 is open, at step 1: the cost is 2 * 2 + 3 * 3 = 13.
  double cost = 0.0;
  for (const std::int64_t open : frontierSizes(first, last, ids.size())) {
    const double t = static_cast<double>(open + 2);
    cost += t * t;
  }
  return cost;
}

std::vector<std::size_t> givenOrder(std::size_t edges) {
  std::vector<std::size_t> ids(edges);
  for (std::size_t k = 0; k < edges; ++k) ids[k] = k;
  return ids;
}

}  // namespace

// Counts, for each step k, the w with first[w] <= k <= last[w], by adding up marks at the interval
// ends. A negative last or an empty interval is skipped, and a negative first counts from step 0.
// Each last must be below steps; the extra slot takes the closing mark of a vertex open to the
// end.
std::vector<std::int64_t> frontierSizes(const std::vector<std::int64_t>& first, const std::vector<std::int64_t>& last,
                                        std::size_t steps) {
  std::vector<std::int64_t> change(steps + 1, 0);
  for (std::size_t w = 0; w < first.size(); ++w) {
    if (last[w] < 0 || last[w] < first[w]) continue;
    ++change[static_cast<std::size_t>(std::max<std::int64_t>(first[w], 0))];
    --change[static_cast<std::size_t>(last[w]) + 1];
  }
  std::vector<std::int64_t> sizes(steps);
  std::int64_t open = 0;
  for (std::size_t k = 0; k < steps; ++k) {
    open += change[k];
    sizes[k] = open;
  }
  return sizes;
}

double frontierCost(const EdgeList& edges) { return frontierCostOf(denseEnds(edges), givenOrder(edges.size())); }

EdgeList frontierOrder(const EdgeList& edges) {
  const DenseVertices dense = denseEnds(edges);
  const std::size_t V = dense.numbers.size();
  std::vector<std::vector<std::int32_t>> adjacent(V);
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const std::int32_t u = dense.ends[2 * k];
    const std::int32_t v = dense.ends[2 * k + 1];
    if (u == v) continue;
    adjacent[static_cast<std::size_t>(u)].push_back(v);
    adjacent[static_cast<std::size_t>(v)].push_back(u);
  }
  for (auto& a : adjacent) {
    // Parallel edges must collapse here: the search marks depth only after gathering fresh
    // neighbours, so a repeat would enter the order twice.
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
  }
  std::vector<std::int32_t> depth(V, -1);
  std::vector<std::int32_t> fresh;
  // The order doubles as the queue, so it is read by index while it grows. Neighbours with fewer
  // neighbours of their own go first.
  auto bfs = [&](std::int32_t start, std::vector<std::int32_t>& order) {
    std::fill(depth.begin(), depth.end(), -1);
    order.clear();
    order.push_back(start);
    depth[static_cast<std::size_t>(start)] = 0;
    for (std::size_t q = 0; q < order.size(); ++q) {
      const auto a = static_cast<std::size_t>(order[q]);
      fresh.clear();
      for (const std::int32_t b : adjacent[a])
        if (depth[static_cast<std::size_t>(b)] < 0) fresh.push_back(b);
      std::sort(fresh.begin(), fresh.end(), [&](std::int32_t x, std::int32_t y) {
        return adjacent[static_cast<std::size_t>(x)].size() < adjacent[static_cast<std::size_t>(y)].size();
      });
      for (const std::int32_t b : fresh) {
        depth[static_cast<std::size_t>(b)] = depth[a] + 1;
        order.push_back(b);
      }
    }
  };
  // Vertex order: per component, breadth first from the far end of a
  // breadth-first search (a peripheral vertex).
  std::vector<std::int32_t> position(V, -1);
  std::int32_t placed = 0;
  std::vector<std::int32_t> order;
  for (std::size_t s = 0; s < V; ++s) {
    if (position[s] >= 0) continue;
    bfs(static_cast<std::int32_t>(s), order);
    // Vertices are appended by growing depth, so the last one is among the farthest from s.
    std::int32_t far = order.back();
    bfs(far, order);
    for (const std::int32_t w : order) position[static_cast<std::size_t>(w)] = placed++;
  }
  // Edges by (later end, earlier end) in that order, ties in the given order.
  std::vector<std::uint64_t> key(edges.size());
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const auto a = static_cast<std::uint32_t>(position[static_cast<std::size_t>(dense.ends[2 * k])]);
    const auto b = static_cast<std::uint32_t>(position[static_cast<std::size_t>(dense.ends[2 * k + 1])]);
    // The later place fills the high half and decides first: places 5 and 2 sort after 4 and 3,
    // but before 5 and 3.
    key[k] = (std::uint64_t{std::max(a, b)} << 32) | std::min(a, b);
  }
  std::vector<std::size_t> ids = givenOrder(edges.size());
  std::stable_sort(ids.begin(), ids.end(), [&](std::size_t p, std::size_t q) { return key[p] < key[q]; });
  // A tie, as with no edges, returns the input unchanged. Edges (1, 2), (3, 4), (2, 3) cost 4 + 9
  // + 16 = 29; sorted to (3, 4), (2, 3), (1, 2) they cost 4 + 9 + 9 = 22, so the new order wins.
  if (!(frontierCostOf(dense, ids) < frontierCostOf(dense, givenOrder(edges.size())))) return edges;
  EdgeList reordered;
  reordered.reserve(edges.size());
  for (const std::size_t k : ids) reordered.push_back(edges[k]);
  return reordered;
}

}  // namespace brelox
