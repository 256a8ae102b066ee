#include "graph/connectivity.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <numeric>
#include <vector>

#include "graph/disjoint_sets.hpp"

namespace brelox {

std::vector<EndPoints> nonLoopEdges(const GraphState& s) {
  std::vector<EndPoints> ends;
  for (const Edge& e : s.edges()) {
    const VertexIndex a = s.endOf(e.id, 0);
    const VertexIndex b = s.endOf(e.id, 1);
    if (a != b) ends.push_back({a, b});
  }
  return ends;
}

namespace {

std::int32_t capped(std::int64_t value, std::int32_t atMost) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, atMost));
}

constexpr std::size_t kUnnumbered = static_cast<std::size_t>(-1);

// Stoer and Wagner's minimum cut of a symmetric n x n weight matrix, n >= 2.
std::int64_t minimumCut(std::vector<std::int64_t> w, std::size_t n) {
  auto at = [&](std::size_t a, std::size_t b) -> std::int64_t& { return w[a * n + b]; };
  std::vector<std::size_t> alive(n);
  std::iota(alive.begin(), alive.end(), std::size_t{0});
  std::int64_t least = std::numeric_limits<std::int64_t>::max();
  while (alive.size() > 1) {
    // Add the most tightly attached vertex, one at a time; the cut around
    // the last one added is a minimum cut between it and the one before.
    std::vector<std::int64_t> attached(n, 0);
    std::vector<bool> added(n, false);
    std::size_t previous = n;
    std::size_t last = n;
    for (std::size_t step = 0; step < alive.size(); ++step) {
      std::size_t next = n;
      for (const std::size_t v : alive) {
        if (!added[v] && (next == n || attached[v] > attached[next])) next = v;
      }
      added[next] = true;
      previous = last;
      last = next;
      for (const std::size_t v : alive) attached[v] += at(next, v);
    }
    least = std::min(least, attached[last]);
    // Any smaller cut keeps the two together: merge them.
    for (const std::size_t v : alive) {
      at(previous, v) += at(last, v);
      at(v, previous) = at(previous, v);
    }
    at(previous, previous) = 0;
    alive.erase(std::find(alive.begin(), alive.end(), last));
  }
  return least;
}

}  // namespace

std::int32_t edgeConnectivity(const GraphState& input, std::int32_t atMost) {
  const auto n = static_cast<std::size_t>(input.vertexSlots());
  const std::vector<EndPoints> ends = nonLoopEdges(input);
  DisjointSets components(input.vertexSlots());
  for (const EndPoints& e : ends) components.join(e.a, e.b);
  // The vertices of each component, numbered within it; a vertex with only
  // loops (or none) is a component of its own and has no cut.
  std::vector<std::size_t> local(n, kUnnumbered);
  std::vector<std::size_t> size(n, 0);
  for (const EndPoints& e : ends) {
    for (const VertexIndex v : {e.a, e.b}) {
      if (local[static_cast<std::size_t>(v)] == kUnnumbered)
        local[static_cast<std::size_t>(v)] = size[static_cast<std::size_t>(components.find(v))]++;
    }
  }
  std::vector<std::vector<std::int64_t>> weights(n);
  for (const EndPoints& e : ends) {
    const auto root = static_cast<std::size_t>(components.find(e.a));
    const std::size_t m = size[root];
    std::vector<std::int64_t>& w = weights[root];
    if (w.empty()) w.assign(m * m, 0);
    const std::size_t a = local[static_cast<std::size_t>(e.a)];
    const std::size_t b = local[static_cast<std::size_t>(e.b)];
    ++w[a * m + b];
    ++w[b * m + a];
  }
  std::int64_t least = atMost;
  for (std::size_t root = 0; root < n; ++root) {
    if (size[root] >= 2) least = std::min(least, minimumCut(std::move(weights[root]), size[root]));
  }
  return capped(least, atMost);
}

std::int32_t girth(const GraphState& input, std::int32_t atMost) {
  const auto n = static_cast<std::size_t>(input.vertexSlots());
  const std::vector<EndPoints> ends = nonLoopEdges(input);
  struct Step {
    std::size_t to;
    std::size_t edge;
  };
  std::vector<std::vector<Step>> adjacent(n);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const auto a = static_cast<std::size_t>(ends[i].a);
    const auto b = static_cast<std::size_t>(ends[i].b);
    adjacent[a].push_back({b, i});
    adjacent[b].push_back({a, i});
  }
  constexpr std::int64_t kUnseen = -1;
  std::int64_t shortest = atMost;
  std::vector<std::int64_t> distance(n);
  std::vector<std::size_t> via(n);
  // From every root, a breadth-first search: an edge met that is not the
  // one a vertex was reached by closes a walk through the root no longer
  // than dist + dist + 1 that holds a cycle, and from a root on a shortest
  // cycle one of them is that cycle.
  for (std::size_t root = 0; root < n; ++root) {
    std::fill(distance.begin(), distance.end(), kUnseen);
    std::deque<std::size_t> queue{root};
    distance[root] = 0;
    via[root] = ends.size();
    while (!queue.empty()) {
      const std::size_t v = queue.front();
      queue.pop_front();
      // Every walk closed from here is at least 2 dist long.
      if (2 * distance[v] >= shortest) break;
      for (const Step& step : adjacent[v]) {
        if (step.edge == via[v]) continue;
        if (distance[step.to] == kUnseen) {
          distance[step.to] = distance[v] + 1;
          via[step.to] = step.edge;
          queue.push_back(step.to);
        } else {
          shortest = std::min(shortest, distance[v] + distance[step.to] + 1);
        }
      }
    }
  }
  return capped(shortest, atMost);
}

}  // namespace brelox
