#include "descent/depth_memory.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include "numeric/random.hpp"

namespace brelox {

namespace {

// Above these sizes the cut and cycle searches would cost more than a
// moment, and their bounds are not computed.
constexpr std::int32_t kMostVerticesForCuts = 300;
constexpr double kMostWorkForGirth = 2e7;

class DisjointSets {
 public:
  explicit DisjointSets(std::int32_t n) : parent_(static_cast<std::size_t>(n)) {
    std::iota(parent_.begin(), parent_.end(), 0);
  }
  std::int32_t find(std::int32_t a) {
    while (parent_[static_cast<std::size_t>(a)] != a) {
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

std::int32_t edgeConnectivity(const GraphState& input) {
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
  std::int64_t least = kDeepEnough;
  for (std::size_t root = 0; root < n; ++root) {
    if (size[root] >= 2) least = std::min(least, minimumCut(std::move(weights[root]), size[root]));
  }
  return capped(least);
}

std::int32_t girth(const GraphState& input) {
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
  std::int64_t shortest = kDeepEnough;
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
  return capped(shortest);
}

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

double sureStates(int B, std::int32_t sureDepth) {
  if (B <= 0) return 0.0;
  return std::min(static_cast<double>(B), std::ldexp(1.0, std::min(sureDepth, kDeepEnough)));
}

double sureGuidedStates(int B, std::int32_t sureDepth) {
  if (sureDepth < 1) return sureStates(B, sureDepth);
  return 2.0 * sureStates(B, sureDepth - 1);
}

std::int32_t sureDepth(const GraphState& input, const Pruning& pruning) {
  return std::min(shallowestLeafBound(input), firstWorthlessBound(input, pruning));
}

double likelyWidth(const GraphState& input, const Pruning& pruning, double enough, int probes,
                   std::int32_t mostSteps) {
  constexpr double kDead = -std::numeric_limits<double>::infinity();
  const double enoughLog = std::log2(std::max(enough, 1.0));
  std::vector<std::vector<double>> logWidths;  // per path, at depths 1, 2, ...
  std::vector<bool> saturated;                 // a path left once it passed `enough`
  RunGenerator random(0x6a09e667f3bcc908ULL, 0, 0);
  for (int probe = 0; probe < probes; ++probe) {
    GraphState state = input;
    state.ensureClassified();
    std::vector<double> path;
    double logWidth = 0.0;
    if (pruning.worthNothing(state)) logWidth = kDead;
    while (logWidth != kDead && logWidth < enoughLog && static_cast<std::int32_t>(path.size()) < mostSteps) {
      const EdgeId e = state.firstOrdinaryEdge();
      if (e == kNoEdge) break;
      // A deletion makes no loops and a contraction no bridges, so only
      // the deletion's bridges and the contraction's loops need a look.
      std::optional<GraphState> deleted;
      bool deletionLives = true;
      if (pruning.bridges) {
        deleted = state;
        deleted->deleteOrdinaryEdge(e);
        deletionLives = !pruning.worthNothing(*deleted);
      }
      const bool contractionLives = !pruning.loops || state.parallelTwins(e) == 0;
      const int live = int{deletionLives} + int{contractionLives};
      if (live == 0) {
        logWidth = kDead;
        path.push_back(kDead);
        break;
      }
      logWidth += live == 2 ? 1.0 : 0.0;
      path.push_back(logWidth);
      const bool contract = contractionLives && (!deletionLives || (random.next() & 1U) != 0);
      if (contract) {
        state.contractOrdinaryEdge(e);
      } else if (deleted) {
        state = std::move(*deleted);
      } else {
        state.deleteOrdinaryEdge(e);
      }
    }
    saturated.push_back(logWidth != kDead && logWidth >= enoughLog);
    logWidths.push_back(std::move(path));
  }
  std::size_t deepest = 0;
  for (const auto& path : logWidths) deepest = std::max(deepest, path.size());
  double widest = 1.0;
  std::vector<double> atDepth;
  for (std::size_t d = 0; d < deepest; ++d) {
    atDepth.clear();
    // A path that ended at a leaf or a worthless state counts nothing below;
    // one left once wide enough keeps at least that width.
    for (std::size_t p = 0; p < logWidths.size(); ++p) {
      const auto& path = logWidths[p];
      atDepth.push_back(d < path.size() ? path[d] : saturated[p] ? path.back() : kDead);
    }
    auto middle = atDepth.begin() + static_cast<std::ptrdiff_t>(atDepth.size() / 2);
    std::nth_element(atDepth.begin(), middle, atDepth.end());
    if (*middle != kDead) widest = std::max(widest, std::exp2(*middle));
  }
  return widest;
}

}  // namespace brelox
