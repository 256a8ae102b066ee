#include "graph/rank_nullity.hpp"

#include <numeric>
#include <vector>

namespace brelox {

std::pair<std::int32_t, std::int32_t> rankAndNullity(const GraphState& state) {
  std::vector<VertexIndex> parent(static_cast<std::size_t>(state.vertexSlots()));
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](VertexIndex v) {
    while (parent[static_cast<std::size_t>(v)] != v) {
      parent[static_cast<std::size_t>(v)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(v)])];
      v = parent[static_cast<std::size_t>(v)];
    }
    return v;
  };
  std::int32_t rank = 0;
  std::int32_t count = 0;
  for (const Edge& e : state.edges()) {
    ++count;
    // The ends' current vertices straight from the edge id: looking the
    // ends up by vertex number would scan every vertex per edge.
    const VertexIndex a = find(state.endOf(e.id, 0));
    const VertexIndex b = find(state.endOf(e.id, 1));
    if (a != b) {
      parent[static_cast<std::size_t>(a)] = b;
      ++rank;
    }
  }
  return {rank, count - rank};
}

}  // namespace brelox
