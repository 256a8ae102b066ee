#include "graph/frontier_order.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace brelox {

double frontierCost(const EdgeList& edges) {
  std::map<VertexNumber, std::pair<std::int64_t, std::int64_t>> span;  // first, last edge
  for (std::size_t k = 0; k < edges.size(); ++k) {
    for (const VertexNumber w : {edges[k].first, edges[k].second}) {
      auto it = span.find(w);
      if (it == span.end()) {
        span.emplace(w, std::make_pair(static_cast<std::int64_t>(k), static_cast<std::int64_t>(k)));
      } else {
        it->second.second = static_cast<std::int64_t>(k);
      }
    }
  }
  // |T_k| counts the vertices with first < k <= last, plus edge k's ends.
  std::vector<std::int64_t> change(edges.size() + 2, 0);
  for (const auto& [w, fl] : span) {
    if (fl.first + 1 <= fl.second) {
      change[static_cast<std::size_t>(fl.first + 1)] += 1;
      change[static_cast<std::size_t>(fl.second + 1)] -= 1;
    }
  }
  double cost = 0.0;
  std::int64_t open = 0;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    open += change[k];
    const double t = static_cast<double>(open + 2);
    cost += t * t;
  }
  return cost;
}

EdgeList frontierOrder(const EdgeList& edges) {
  std::map<VertexNumber, std::int32_t> index;
  for (const auto& [u, v] : edges) {
    index.emplace(u, 0);
    index.emplace(v, 0);
  }
  std::int32_t next = 0;
  for (auto& [w, i] : index) i = next++;
  const auto V = static_cast<std::size_t>(next);
  std::vector<std::vector<std::int32_t>> adjacent(V);
  for (const auto& [u, v] : edges) {
    if (u == v) continue;
    adjacent[static_cast<std::size_t>(index[u])].push_back(index[v]);
    adjacent[static_cast<std::size_t>(index[v])].push_back(index[u]);
  }
  for (auto& a : adjacent) {
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
  }
  std::vector<std::int32_t> depth(V, -1);
  auto bfs = [&](std::int32_t start, std::vector<std::int32_t>& order) {
    std::fill(depth.begin(), depth.end(), -1);
    order.clear();
    order.push_back(start);
    depth[static_cast<std::size_t>(start)] = 0;
    for (std::size_t q = 0; q < order.size(); ++q) {
      const auto a = static_cast<std::size_t>(order[q]);
      std::vector<std::int32_t> fresh;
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
    std::int32_t far = order.back();
    bfs(far, order);
    for (const std::int32_t w : order) position[static_cast<std::size_t>(w)] = placed++;
  }
  std::vector<std::size_t> ids(edges.size());
  for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = k;
  auto key = [&](std::size_t k) {
    const std::int32_t a = position[static_cast<std::size_t>(index[edges[k].first])];
    const std::int32_t b = position[static_cast<std::size_t>(index[edges[k].second])];
    return std::make_pair(std::max(a, b), std::min(a, b));
  };
  std::stable_sort(ids.begin(), ids.end(), [&](std::size_t p, std::size_t q) { return key(p) < key(q); });
  EdgeList reordered;
  reordered.reserve(edges.size());
  for (const std::size_t k : ids) reordered.push_back(edges[k]);
  return frontierCost(reordered) < frontierCost(edges) ? reordered : edges;
}

}  // namespace brelox
