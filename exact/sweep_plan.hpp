#pragma once
// The plan of an exact sweep: for one order of the edges, what every edge
// step does to every state (which slots its ends take, which vertices
// retire, whether it closes a cycle or finishes a component), and bounds
// that hold after it. Made once per order, read by every state.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "exact/exact_limits.hpp"
#include "graph/edge_list.hpp"

namespace brelox {

// One edge step as every state sees it.
struct Step {
  std::int32_t slotA = 0;
  std::int32_t slotB = 0;
  bool entersA = false;
  bool entersB = false;  // only when the ends differ
  std::int32_t retiring[2] = {-1, -1};
  std::int32_t retiringCount = 0;
  bool lastOfComponent = false;  // one of the blocks closing here goes free
  bool closesCycle = false;      // the ends were already joined by earlier edges
  std::uint32_t occupiedDuring = 0;
  std::uint32_t occupiedAfter = 0;
  // Upper bounds after this step: closing blocks that cost a factor
  // (x - 1), and the nullity of the edges seen.
  std::int64_t closuresBound = 0;
  std::int64_t nullityBound = 0;
  // Product over the connected pieces of the edges seen of
  // Bell(active vertices in the piece), as log10.
  double log10BellBound = 0;
  // The occupied slots during and after the step as masks of whole
  // fields of the key; fields of 4 bits when at most 16 slots are used,
  // else 5.
  unsigned __int128 duringFields = 0;
  unsigned __int128 afterFields = 0;
  std::int32_t labelBits = 5;
};

// The steps of one edge order, the same for every state.
struct SweepPlan {
  std::vector<Step> steps;
  std::int32_t slotCount = 0;
  std::int32_t width = 0;
  std::int64_t rank = 0;     // r(E)
  std::int64_t edgeCount = 0;
};

// log10 Bell(n) and log10 Catalan(n), from tables in long double grown on
// demand; past kLargest they grow linearly from the table's end (an
// underestimate, still astronomically large).
struct PartitionCounts {
  static constexpr std::size_t kLargest = 1000;  // Bell(1000) ~ 1e1928 fits a long double
  std::vector<long double> bell{1.0L};
  std::vector<long double> catalan{1.0L};
  void extend(std::size_t n);
  double log10Bell(std::size_t n);
  double log10Catalan(std::size_t n);
};

// Loops go right after their vertex's first ordinary edge, or at the end
// (together, per vertex) when it has none; the rest keep their order.
EdgeList placeLoops(const EdgeList& order);

// The steps of an edge order; width 0 when it has no edges. Slots stop at
// kMaxWidth; the width counts every active vertex.
SweepPlan planSweep(const EdgeList& order, PartitionCounts& counts);

}  // namespace brelox
