/*
 * Counts derived from one observation: a union-find join that merges two sets lowers the number of
 * components by one, and a join inside a set closes a cycle. Rank and component count both come
 * from tallying successful joins; the parallel excess comes from sorting end pairs instead.
 */
#include "graph/rank_nullity.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/disjoint_sets.hpp"

namespace brelox {

std::pair<std::int32_t, std::int32_t> rankAndNullity(const GraphState& state) {
  DisjointSets components(static_cast<std::size_t>(state.vertexSlots()));
  std::int32_t rank = 0;
  std::int32_t count = 0;
  for (const Edge& e : state.edges()) {
    ++count;
    // The ends' current vertices straight from the edge id: looking the
    // ends up by vertex number would scan every vertex per edge.
    if (components.join(state.endOf(e.id, 0), state.endOf(e.id, 1))) ++rank;
  }
  // Edges whose join failed are the nullity: a triangle joins twice and fails once, giving (2, 1).
  return {rank, count - rank};
}

std::int32_t parallelExcess(GraphState state) {
  state.ensureClassified();
  std::vector<std::pair<VertexIndex, VertexIndex>> pairs;
  for (const EdgeId e : state.ordinaryEdges()) {
    const VertexIndex u = state.endOf(e, 0);
    const VertexIndex v = state.endOf(e, 1);
    // Smaller end first, so that 2-5 and 5-2 sort together and count as one pair.
    pairs.emplace_back(std::min(u, v), std::max(u, v));
  }
  std::sort(pairs.begin(), pairs.end());
  const auto distinct = std::unique(pairs.begin(), pairs.end()) - pairs.begin();
  return static_cast<std::int32_t>(pairs.size() - static_cast<std::size_t>(distinct));
}

std::int64_t componentCount(const EdgeList& edges, std::int32_t vertexCount) {
  std::unordered_map<VertexNumber, std::int32_t> dense;
  for (const auto& [a, b] : edges) {
    // The size is read before the insertion and a known number keeps its entry, so indices run
    // from 0 without gaps.
    dense.emplace(a, static_cast<std::int32_t>(dense.size()));
    dense.emplace(b, static_cast<std::int32_t>(dense.size()));
  }
  DisjointSets sets(dense.size());
  std::int64_t joins = 0;
  for (const auto& [a, b] : edges)
    if (sets.join(dense.at(a), dense.at(b))) ++joins;
  const std::int64_t vertices = std::max<std::int64_t>(vertexCount, static_cast<std::int64_t>(dense.size()));
  return vertices - joins;
}

}  // namespace brelox
