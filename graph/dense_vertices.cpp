/*
 * Replaces the vertex numbers of an edge list with labels 0..V-1 and stores the ends of edge k at
 * 2k and 2k + 1. By first appearance, one pass with a hash map both labels and records. Ascending
 * takes two passes, since no label is known until all ends are collected, sorted and stripped of
 * repeats.
 */
#include "graph/dense_vertices.hpp"

#include <algorithm>
#include <unordered_map>

namespace brelox {

DenseVertices denseVertices(const EdgeList& edges, VertexOrder order) {
  DenseVertices dense;
  dense.ends.reserve(2 * edges.size());
  if (order == VertexOrder::kFirstAppearance) {
    std::unordered_map<VertexNumber, std::int32_t> index;
    index.reserve(edges.size() * 2);
    auto indexOf = [&](VertexNumber number) {
      auto [it, inserted] = index.try_emplace(number, static_cast<std::int32_t>(dense.numbers.size()));
      if (inserted) dense.numbers.push_back(number);
      return it->second;
    };
    for (const auto& [u, v] : edges) {
      dense.ends.push_back(indexOf(u));
      dense.ends.push_back(indexOf(v));
    }
    return dense;
  }
  // A sort and binary searches: a hash or tree lookup per comparison of a
  // million-edge sort was where the time went.
  std::vector<VertexNumber>& numbers = dense.numbers;
  numbers.reserve(2 * edges.size());
  for (const auto& [u, v] : edges) {
    numbers.push_back(u);
    numbers.push_back(v);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  auto indexOf = [&](VertexNumber w) {
    // Each w was collected above, so the search lands on it exactly: edges (7, 3), (3, 9) give
    // numbers 3, 7, 9 and ends 1, 0, 0, 2.
    return static_cast<std::int32_t>(std::lower_bound(numbers.begin(), numbers.end(), w) - numbers.begin());
  };
  for (const auto& [u, v] : edges) {
    dense.ends.push_back(indexOf(u));
    dense.ends.push_back(indexOf(v));
  }
  return dense;
}

}  // namespace brelox
