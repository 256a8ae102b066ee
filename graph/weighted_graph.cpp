/*
 * Builds graphs with unit weights and evaluates a weighted graph by brute force over its edge
 * subsets. The evaluation renumbers the vertices, then walks a binary tree that decides one edge
 * per level, carrying the weight product, the rank and the number of edges chosen. A single
 * union-find is shared by the whole walk, so each branch must undo its own join before it returns.
 * Each leaf adds one term to the total.
 */
#include "graph/weighted_graph.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace brelox {

WeightedGraph unweighted(const EdgeList& edges, std::int32_t vertexCount) {
  WeightedGraph graph;
  graph.vertexCount = std::max<std::int32_t>(vertexCount, 0);
  graph.edges.reserve(edges.size());
  for (const auto& [u, v] : edges) {
    if (u < 0 || v < 0) throw std::invalid_argument("unweighted: a negative vertex number");
    // vertexCount acts as a lower bound: an edge naming vertex 7 raises a count of 5 to 8.
    graph.vertexCount = std::max({graph.vertexCount, u + 1, v + 1});
    graph.edges.push_back({u, v, 1.0, 1.0});
  }
  return graph;
}

namespace {

// The walk has 2^edges leaves, about 16.8 million at 24 edges, and the recursion goes one level
// deeper per edge.
constexpr std::size_t kMostSubsetEdges = 24;

// Every subset in turn, each edge out and then in. The union-find keeps no
// path compression so that taking an edge back out undoes exactly one join.
class SubsetSum {
 public:
  SubsetSum(std::vector<WeightedEdge> edges, std::int32_t vertices, double u, double w)
      : edges_(std::move(edges)), parent_(static_cast<std::size_t>(vertices)), size_(parent_.size(), 1) {
    for (std::size_t i = 0; i < parent_.size(); ++i) parent_[i] = static_cast<std::int32_t>(i);
    // 0^0 = 1: a subset of full rank and no cycle takes neither variable.
    uPower_.assign(edges_.size() + 1, 1.0);
    wPower_.assign(edges_.size() + 1, 1.0);
    for (std::size_t k = 1; k <= edges_.size(); ++k) {
      uPower_[k] = uPower_[k - 1] * u;
      wPower_[k] = wPower_[k - 1] * w;
    }
    // Joins every edge once to learn the rank of the whole graph, then takes the joins back so the
    // walk starts from single vertices.
    std::vector<std::int32_t> hung;
    for (const WeightedEdge& e : edges_) {
      const std::int32_t h = join(e.u, e.v);
      if (h != kNoJoin) hung.push_back(h);
    }
    fullRank_ = static_cast<std::int32_t>(hung.size());
    // Last join first: a root's size must be what it was when it was hung, or split would subtract
    // the wrong amount.
    for (auto it = hung.rbegin(); it != hung.rend(); ++it) split(*it);
  }

  double total() {
    total_ = 0.0;
    visit(0, 1.0, 0, 0);
    return total_;
  }

 private:
  std::int32_t find(std::int32_t a) const {
    while (parent_[static_cast<std::size_t>(a)] != a) a = parent_[static_cast<std::size_t>(a)];
    return a;
  }
  static constexpr std::int32_t kNoJoin = -1;
  // Joins by size: the root hung below the other, kNoJoin when a and b were
  // joined already.
  std::int32_t join(std::int32_t a, std::int32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return kNoJoin;
    // Hanging the smaller tree keeps find logarithmic without path compression.
    if (size_[static_cast<std::size_t>(a)] > size_[static_cast<std::size_t>(b)]) std::swap(a, b);
    parent_[static_cast<std::size_t>(a)] = b;
    size_[static_cast<std::size_t>(b)] += size_[static_cast<std::size_t>(a)];
    return a;
  }
  // hung must come from the latest join not yet undone; its parent is then still the root it was
  // hung below.
  void split(std::int32_t hung) {
    const std::int32_t root = parent_[static_cast<std::size_t>(hung)];
    size_[static_cast<std::size_t>(root)] -= size_[static_cast<std::size_t>(hung)];
    parent_[static_cast<std::size_t>(hung)] = hung;
  }

  void visit(std::size_t next, double weight, std::int32_t rank, std::int32_t chosen) {
    if (next == edges_.size()) {
      // Neither exponent can be negative, as rank is at most fullRank_ and at most chosen. In a
      // triangle (fullRank_ 2), one edge gives u^1 w^0 and all three give u^0 w^1.
      total_ += weight * uPower_[static_cast<std::size_t>(fullRank_ - rank)] *
                wPower_[static_cast<std::size_t>(chosen - rank)];
      return;
    }
    const WeightedEdge& e = edges_[next];
    visit(next + 1, weight * e.absent, rank, chosen);
    const std::int32_t hung = join(e.u, e.v);
    // A loop or an edge closing a cycle leaves the rank alone but still counts as chosen, which
    // raises the power of w by one.
    visit(next + 1, weight * e.present, rank + (hung != kNoJoin ? 1 : 0), chosen + 1);
    if (hung != kNoJoin) split(hung);
  }

  std::vector<WeightedEdge> edges_;
  std::vector<std::int32_t> parent_;
  std::vector<std::int32_t> size_;
  std::vector<double> uPower_;
  std::vector<double> wPower_;
  std::int32_t fullRank_ = 0;
  double total_ = 0.0;
};

}  // namespace

double weightedValueBySubsets(const WeightedGraph& graph, double x, double y) {
  if (graph.edges.size() > kMostSubsetEdges)
    throw std::invalid_argument("weightedValueBySubsets: more than 24 edges");
  // Only the vertices on edges take part, numbered densely.
  std::unordered_map<VertexNumber, std::int32_t> dense;
  // Works on a copy, since the ends are overwritten with their dense numbers.
  std::vector<WeightedEdge> edges = graph.edges;
  for (WeightedEdge& e : edges) {
    for (VertexNumber* end : {&e.u, &e.v}) {
      if (*end < 0 || *end >= graph.vertexCount)
        throw std::invalid_argument("weightedValueBySubsets: an edge end outside the vertices");
      *end = dense.try_emplace(*end, static_cast<std::int32_t>(dense.size())).first->second;
    }
  }
  return SubsetSum(std::move(edges), static_cast<std::int32_t>(dense.size()), x - 1.0, y - 1.0).total();
}

}  // namespace brelox
