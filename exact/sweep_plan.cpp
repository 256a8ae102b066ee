/*
 * Turns an edge order into a step-by-step plan by simulating which vertices hold slots while the
 * edges go by. planSweep first finds where vertices and components end, then at each step gives
 * out slots, merges pieces and retires vertices, in that order. The field masks wait for a second
 * pass, because their field size depends on the widest point. PartitionCounts grows its tables
 * during lookups, so threads must not share one without a lock. placeLoops is a separate
 * reordering that planSweep does not call.
 */
#include "exact/sweep_plan.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "graph/dense_vertices.hpp"
#include "graph/disjoint_sets.hpp"
#include "graph/frontier_order.hpp"

namespace brelox {

namespace {

// Spreads a set of slots into full fields: slots 0 and 2 with 4-bit fields give 0xF0F.
unsigned __int128 fieldMask(std::uint32_t occupied, int bits) {
  unsigned __int128 mask = 0;
  for (std::uint32_t m = occupied; m != 0; m &= m - 1)
    mask |= static_cast<unsigned __int128>((1u << bits) - 1) << (bits * __builtin_ctz(m));
  return mask;
}

}  // namespace

void PartitionCounts::extend(std::size_t n) {
  if (bell.size() > n) return;
  // At least doubling the table keeps rebuilds rare when lookups climb one by one, since both
  // tables are recomputed from the start.
  n = std::max(n, 2 * bell.size());
  // Bell triangle: each row starts with the last entry of the row above.
  std::vector<long double> row{1.0L};
  std::vector<long double> bells{1.0L};
  for (std::size_t i = 1; i <= n; ++i) {
    std::vector<long double> next{row.back()};
    for (const long double v : row) next.push_back(next.back() + v);
    row.swap(next);
    // The rows run {1}, {1, 2}, {2, 3, 5}, and row i opens with Bell(i), so bells becomes 1, 1, 2,
    // 5.
    bells.push_back(row.front());
  }
  bell = bells;
  catalan.assign(n + 1, 1.0L);
  for (std::size_t i = 1; i <= n; ++i)
    catalan[i] = catalan[i - 1] * 2.0L * (2.0L * static_cast<long double>(i) - 1.0L) / (static_cast<long double>(i) + 1.0L);
}

double PartitionCounts::log10Bell(std::size_t n) {
  if (n > kLargest) return log10Bell(kLargest) * static_cast<double>(n) / kLargest;
  extend(n);
  return static_cast<double>(std::log10(bell[n]));
}

double PartitionCounts::log10Catalan(std::size_t n) {
  if (n > kLargest) return log10Catalan(kLargest) * static_cast<double>(n) / kLargest;
  extend(n);
  return static_cast<double>(std::log10(catalan[n]));
}

EdgeList placeLoops(const EdgeList& order) {
  std::unordered_map<VertexNumber, std::vector<std::size_t>> loopsAt;
  std::vector<std::size_t> loopOrder;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k].first != order[k].second) continue;
    auto& list = loopsAt[order[k].first];
    // Remembering one index per vertex lets the leftover loops come out in input order, not in the
    // hash map's unspecified one.
    if (list.empty()) loopOrder.push_back(k);
    list.push_back(k);
  }
  if (loopOrder.empty()) return order;
  EdgeList placed;
  placed.reserve(order.size());
  for (const auto& [u, v] : order) {
    if (u == v) continue;
    placed.emplace_back(u, v);
    for (const VertexNumber w : {u, v}) {
      auto it = loopsAt.find(w);
      if (it == loopsAt.end()) continue;
      for (const std::size_t k : it->second) placed.push_back(order[k]);
      // Erasing marks these loops as placed, so neither a later edge at w nor the final pass emits
      // them again.
      loopsAt.erase(it);
    }
  }
  for (const std::size_t first : loopOrder) {
    auto it = loopsAt.find(order[first].first);
    if (it == loopsAt.end()) continue;
    for (const std::size_t k : it->second) placed.push_back(order[k]);
    loopsAt.erase(it);
  }
  return placed;
}

SweepPlan planSweep(const EdgeList& order, PartitionCounts& counts) {
  SweepPlan sweep;
  sweep.edgeCount = static_cast<std::int64_t>(order.size());
  const DenseVertices vertices = denseVertices(order, VertexOrder::kFirstAppearance);
  std::vector<std::pair<std::int32_t, std::int32_t>> dense;
  dense.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) dense.emplace_back(vertices.ends[2 * k], vertices.ends[2 * k + 1]);
  const std::size_t V = vertices.numbers.size();
  std::vector<std::int64_t> first(V, -1), last(V, -1);
  for (std::size_t k = 0; k < dense.size(); ++k) {
    for (const std::int32_t w : {dense[k].first, dense[k].second}) {
      if (first[static_cast<std::size_t>(w)] < 0) first[static_cast<std::size_t>(w)] = static_cast<std::int64_t>(k);
      last[static_cast<std::size_t>(w)] = static_cast<std::int64_t>(k);
    }
  }
  DisjointSets whole(V);
  for (const auto& [a, b] : dense) whole.join(a, b);
  std::vector<std::int64_t> componentEnd(V, -1);
  std::int64_t components = 0;
  // Later edges overwrite earlier ones, so a component's root ends up with the index of its last
  // edge.
  for (std::size_t k = 0; k < dense.size(); ++k) componentEnd[static_cast<std::size_t>(whole.find(dense[k].first))] = static_cast<std::int64_t>(k);
  for (std::size_t w = 0; w < V; ++w) components += whole.isRoot(static_cast<std::int32_t>(w));
  sweep.rank = static_cast<std::int64_t>(V) - components;

  std::vector<std::int32_t> slotOf(V, -1);
  std::uint32_t occupied = 0;
  DisjointSets seen(V);
  std::vector<std::int32_t> activeIn(V, 0);  // per root of `seen`
  double log10Bell = 0;
  std::int64_t closures = 0, nullity = 0;
  sweep.steps.resize(dense.size());
  for (std::size_t k = 0; k < dense.size(); ++k) {
    const auto [a, b] = dense[k];
    Step& st = sweep.steps[k];
    for (const std::int32_t w : {a, b}) {
      const auto wi = static_cast<std::size_t>(w);
      // For a loop, a equals b: the second pass finds the slot taken and skips, so the vertex
      // enters once and entersB stays false.
      if (first[wi] != static_cast<std::int64_t>(k) || slotOf[wi] >= 0) continue;
      // The lowest free slot: occupied 0b1011 gives 2. The full mask is handled apart because
      // __builtin_ctz(0) is undefined.
      const std::int32_t slot = occupied == ~0u ? 32 : __builtin_ctz(~occupied);
      if (slot >= kMaxWidth) {
        // Past the keys' reach: only the width is wanted (for the refusal).
        slotOf[wi] = kMaxWidth;
      } else {
        slotOf[wi] = slot;
        occupied |= 1u << slot;
      }
      activeIn[wi] = 1;
      (w == a ? st.entersA : st.entersB) = true;
    }
    st.slotA = slotOf[static_cast<std::size_t>(a)];
    st.slotB = slotOf[static_cast<std::size_t>(b)];
    st.occupiedDuring = occupied;
    const std::int32_t ra = seen.find(a), rb = seen.find(b);
    st.closesCycle = ra == rb;
    if (ra != rb) {
      // log10Bell is a sum over pieces, so both old terms leave before the merged one enters:
      // pieces with 2 and 1 active vertices take their product from 2 * 1 to Bell(3) = 5. The
      // merged count is kept at rb, which must therefore be the root after the join.
      log10Bell -= counts.log10Bell(static_cast<std::size_t>(activeIn[static_cast<std::size_t>(ra)]));
      log10Bell -= counts.log10Bell(static_cast<std::size_t>(activeIn[static_cast<std::size_t>(rb)]));
      seen.join(ra, rb);
      activeIn[static_cast<std::size_t>(rb)] += activeIn[static_cast<std::size_t>(ra)];
      log10Bell += counts.log10Bell(static_cast<std::size_t>(activeIn[static_cast<std::size_t>(rb)]));
    } else {
      ++nullity;
    }
    st.lastOfComponent = componentEnd[static_cast<std::size_t>(whole.find(a))] == static_cast<std::int64_t>(k);
    // Taken before the retirements below, so it still counts the vertices that leave in this step.
    st.log10BellBound = log10Bell;
    for (const std::int32_t w : {a, b}) {
      const auto wi = static_cast<std::size_t>(w);
      if (last[wi] != static_cast<std::int64_t>(k) || slotOf[wi] < 0) continue;
      if (slotOf[wi] < kMaxWidth) {
        st.retiring[st.retiringCount++] = slotOf[wi];
        occupied &= ~(1u << slotOf[wi]);
      }
      const std::int32_t r = seen.find(w);
      log10Bell -= counts.log10Bell(static_cast<std::size_t>(activeIn[static_cast<std::size_t>(r)]));
      --activeIn[static_cast<std::size_t>(r)];
      log10Bell += counts.log10Bell(static_cast<std::size_t>(activeIn[static_cast<std::size_t>(r)]));
      // The negative mark stops a loop's second pass from retiring its vertex twice.
      slotOf[wi] = -2;  // retired
    }
    st.occupiedAfter = occupied;
    // A triangle retires three vertices, one of them free as its component ends, so the bound
    // finishes at 2, its rank.
    closures += st.retiringCount - (st.lastOfComponent ? 1 : 0);
    st.closuresBound = closures;
    st.nullityBound = nullity;
  }
  // Width: active vertices at each step, counted from first and last edges
  // (independent of the slots, which stop at kMaxWidth).
  for (const std::int64_t active : frontierSizes(first, last, dense.size()))
    sweep.width = std::max(sweep.width, static_cast<std::int32_t>(active));
  sweep.slotCount = std::min(sweep.width, kMaxWidth);
  for (Step& st : sweep.steps) {
    // One field size serves the whole plan, so a slot keeps its place in the key from step to
    // step.
    st.labelBits = sweep.slotCount <= 16 ? 4 : 5;
    st.duringFields = fieldMask(st.occupiedDuring, st.labelBits);
    st.afterFields = fieldMask(st.occupiedAfter, st.labelBits);
  }
  return sweep;
}

}  // namespace brelox
