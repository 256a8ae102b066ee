/*
 * Bounds from below the depth at which a descent can first meet a leaf or a worthless state, and
 * turns that depth into a number of states the descent is sure to hold. Before that depth every
 * state has two children, so the Level doubles until the budget stops it. Leaves are bounded by
 * packing two disjoint forests, worthless states by the smallest edge cut and the shortest cycle.
 * A bound too costly to compute becomes 0, which promises nothing.
 */
#include "estimator/depth_memory.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>
#include <vector>

namespace brelox {

namespace {

// Above these sizes the cut and cycle searches would cost more than a
// moment, and their bounds are not computed.
constexpr std::int32_t kMostVerticesForCuts = 300;
// Compared with vertices times edges, the cost of one breadth-first search per vertex.
constexpr double kMostWorkForGirth = 2e7;

class DisjointSets {
 public:
  explicit DisjointSets(std::int32_t n) : parent_(static_cast<std::size_t>(n)) {
    std::iota(parent_.begin(), parent_.end(), 0);
  }
  std::int32_t find(std::int32_t a) {
    while (parent_[static_cast<std::size_t>(a)] != a) {
      // Relinks the vertex to its grandparent on the way up, shortening later searches; a root is
      // its own parent.
      auto& p = parent_[static_cast<std::size_t>(a)];
      p = parent_[static_cast<std::size_t>(p)];
      a = p;
    }
    return a;
  }
  bool join(std::int32_t a, std::int32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return false;
    parent_[static_cast<std::size_t>(a)] = b;
    return true;
  }

 private:
  std::vector<std::int32_t> parent_;
};

struct EndPoints {
  VertexIndex a;
  VertexIndex b;
};

// The current edges that are not loops, by their current ends.
std::vector<EndPoints> nonLoopEdges(const GraphState& s) {
  std::vector<EndPoints> ends;
  for (const Edge& e : s.edges()) {
    const VertexIndex a = s.endOf(e.id, 0);
    const VertexIndex b = s.endOf(e.id, 1);
    if (a != b) ends.push_back({a, b});
  }
  return ends;
}

std::int32_t capped(std::int64_t depth) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(depth, 0, kDeepEnough));
}

}  // namespace

// The first forest spans the graph and the second is disjoint from it. One deletion or contraction
// costs the second at most one edge, and a leaf leaves it none, so its size bounds the depth. A
// triangle gives forests of 2 and 1 edges, hence 1: deleting one edge leaves two bridges. An
// unlucky edge order only lowers the bound.
std::int32_t shallowestLeafBound(const GraphState& input) {
  const std::vector<EndPoints> ends = nonLoopEdges(input);
  DisjointSets first(input.vertexSlots());
  DisjointSets second(input.vertexSlots());
  std::int64_t secondForest = 0;
  for (const EndPoints& e : ends) {
    if (first.join(e.a, e.b)) continue;
    if (second.join(e.a, e.b)) ++secondForest;
  }
  return capped(secondForest);
}

// Takes the least cut over the connected parts separately, since a graph already in pieces would
// otherwise give 0. The result is kDeepEnough when no part has two vertices.
std::int32_t edgeConnectivity(const GraphState& input) {
  const std::int32_t n = input.vertexSlots();
  const std::vector<EndPoints> ends = nonLoopEdges(input);
  DisjointSets components(n);
  for (const EndPoints& e : ends) components.join(e.a, e.b);
  std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(n));
  for (const Edge& e : input.edges()) {
    // Only vertices that still carry an edge take part.
    for (int side = 0; side < 2; ++side) {
      const VertexIndex v = input.endOf(e.id, side);
      auto& list = members[static_cast<std::size_t>(components.find(v))];
      if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
    }
  }
  std::int64_t least = kDeepEnough;
  std::vector<std::int32_t> local(static_cast<std::size_t>(n), -1);
  for (const auto& vertices : members) {
    const auto m = static_cast<std::int32_t>(vertices.size());
    if (m < 2) continue;
    for (std::int32_t i = 0; i < m; ++i) local[static_cast<std::size_t>(vertices[static_cast<std::size_t>(i)])] = i;
    // Stoer and Wagner's minimum cut on the component's weight matrix.
    std::vector<std::vector<std::int64_t>> w(static_cast<std::size_t>(m), std::vector<std::int64_t>(m, 0));
    for (const EndPoints& e : ends) {
      if (components.find(e.a) != components.find(vertices.front())) continue;
      const auto a = static_cast<std::size_t>(local[static_cast<std::size_t>(e.a)]);
      const auto b = static_cast<std::size_t>(local[static_cast<std::size_t>(e.b)]);
      // Parallel edges add up, so two edges between the same ends weigh 2 in a cut.
      ++w[a][b];
      ++w[b][a];
    }
    std::vector<std::int32_t> alive(static_cast<std::size_t>(m));
    std::iota(alive.begin(), alive.end(), 0);
    while (alive.size() > 1) {
      std::vector<std::int64_t> attached(static_cast<std::size_t>(m), 0);
      std::vector<bool> added(static_cast<std::size_t>(m), false);
      std::int32_t previous = -1;
      std::int32_t last = -1;
      // Each phase adds the vertex most strongly attached to those already added. The final
      // attachment is the smallest cut separating the last two vertices, so once it is recorded
      // they can be merged.
      for (std::size_t step = 0; step < alive.size(); ++step) {
        std::int32_t next = -1;
        for (const std::int32_t v : alive) {
          if (!added[static_cast<std::size_t>(v)] &&
              (next < 0 || attached[static_cast<std::size_t>(v)] > attached[static_cast<std::size_t>(next)]))
            next = v;
        }
        added[static_cast<std::size_t>(next)] = true;
        previous = last;
        last = next;
        for (const std::int32_t v : alive)
          attached[static_cast<std::size_t>(v)] += w[static_cast<std::size_t>(next)][static_cast<std::size_t>(v)];
      }
      least = std::min(least, attached[static_cast<std::size_t>(last)]);
      // The last vertex added merges into the one before it.
      for (const std::int32_t v : alive) {
        w[static_cast<std::size_t>(previous)][static_cast<std::size_t>(v)] +=
            w[static_cast<std::size_t>(last)][static_cast<std::size_t>(v)];
        w[static_cast<std::size_t>(v)][static_cast<std::size_t>(previous)] =
            w[static_cast<std::size_t>(previous)][static_cast<std::size_t>(v)];
      }
      // The diagonal must stay 0, because each step also adds w[next][next] to the vertex just
      // added, which would inflate the cut read for the last one.
      w[static_cast<std::size_t>(previous)][static_cast<std::size_t>(previous)] = 0;
      alive.erase(std::find(alive.begin(), alive.end(), last));
    }
  }
  return capped(least);
}

// Shortest cycle among the non-loop edges, or kDeepEnough if there is none. In a triangle the
// root's two neighbours are at distance 1, and the edge between them closes 1 + 1 + 1 = 3.
std::int32_t girth(const GraphState& input) {
  const std::int32_t n = input.vertexSlots();
  const std::vector<EndPoints> ends = nonLoopEdges(input);
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> adjacent(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < ends.size(); ++i) {
    adjacent[static_cast<std::size_t>(ends[i].a)].emplace_back(ends[i].b, static_cast<std::int32_t>(i));
    adjacent[static_cast<std::size_t>(ends[i].b)].emplace_back(ends[i].a, static_cast<std::int32_t>(i));
  }
  std::int64_t shortest = kDeepEnough;
  std::vector<std::int32_t> distance(static_cast<std::size_t>(n));
  std::vector<std::int32_t> via(static_cast<std::size_t>(n));
  // From every root, a breadth-first search: an edge met that is not the
  // one a vertex was reached by closes a walk through the root no longer
  // than dist + dist + 1 that holds a cycle, and from a root on a shortest
  // cycle one of them is that cycle.
  for (std::int32_t root = 0; root < n; ++root) {
    std::fill(distance.begin(), distance.end(), -1);
    std::deque<std::int32_t> queue{root};
    distance[static_cast<std::size_t>(root)] = 0;
    via[static_cast<std::size_t>(root)] = -1;
    while (!queue.empty()) {
      const std::int32_t v = queue.front();
      queue.pop_front();
      // Every walk closed from here is at least 2 dist long.
      if (2 * distance[static_cast<std::size_t>(v)] >= shortest) break;
      for (const auto& [w, edge] : adjacent[static_cast<std::size_t>(v)]) {
        // Compared by edge rather than by vertex, so a parallel edge counts as a cycle of length
        // 2.
        if (edge == via[static_cast<std::size_t>(v)]) continue;
        if (distance[static_cast<std::size_t>(w)] < 0) {
          distance[static_cast<std::size_t>(w)] = distance[static_cast<std::size_t>(v)] + 1;
          via[static_cast<std::size_t>(w)] = edge;
          queue.push_back(w);
        } else {
          shortest = std::min<std::int64_t>(
              shortest, distance[static_cast<std::size_t>(v)] + distance[static_cast<std::size_t>(w)] + 1);
        }
      }
    }
  }
  return capped(shortest);
}

// A step lowers a cut or shortens a cycle by at most one. Connectivity 3 thus allows a bridge
// after 2 steps and girth 4 a loop after 3; with both flags set the bound is 2.
std::int32_t firstWorthlessBound(const GraphState& input, const Pruning& pruning) {
  if (!pruning.bridges && !pruning.loops) return kDeepEnough;
  GraphState root = input;
  root.ensureClassified();
  if (pruning.worthNothing(root)) return 0;
  std::int32_t bound = kDeepEnough;
  const double work = static_cast<double>(input.vertexSlots()) * static_cast<double>(input.edgeCount);
  if (pruning.bridges) {
    bound = input.vertexSlots() <= kMostVerticesForCuts ? std::min(bound, edgeConnectivity(input) - 1) : 0;
  }
  if (pruning.loops) {
    bound = work <= kMostWorkForGirth ? std::min(bound, girth(input) - 1) : 0;
  }
  return std::max(bound, 0);
}

// Doubles from one state until B cuts: with B = 10, depth 3 holds 8 states and depth 4 holds 10,
// not 16.
double sureStates(int B, std::int32_t sureDepth) {
  if (B <= 0) return 0.0;
  return std::min(static_cast<double>(B), std::ldexp(1.0, std::min(sureDepth, kDeepEnough)));
}

// Counts both children of every state held one depth up, before any cut: B = 10 at depth 4 gives 2
// * 8 = 16. Depth 0 has no parents, so the plain count applies.
double sureGuidedStates(int B, std::int32_t sureDepth) {
  if (sureDepth < 1) return sureStates(B, sureDepth);
  return 2.0 * sureStates(B, sureDepth - 1);
}

// Both conditions must hold, so the smaller bound wins; with neither pruning flag set, the leaf
// bound decides.
std::int32_t sureDepth(const GraphState& input, const Pruning& pruning) {
  return std::min(shallowestLeafBound(input), firstWorthlessBound(input, pruning));
}

}  // namespace brelox
