/*
 * Grows a deletion-contraction tree one depth at a time. collectChildren lists two codes for each
 * state that can still branch, selectChildren cuts the list to a random subset, and an expandLevel
 * function builds the chosen children and swaps them in as the new level. Codes hold positions in
 * the level, so its order must not change between listing and expanding.
 */
#include "estimator/level.hpp"

#include <cstdlib>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace brelox {

namespace {

// A bridge gives the Tutte polynomial a factor x and a loop a factor y, so at a zero coordinate
// such a state contributes nothing.
bool prunedAt(const GraphState& s, int x, int y) {
  return (x == 0 && s.bridgeCount() > 0) || (y == 0 && s.loopCount() > 0);
}

// Below this much work (children times the size of a state) a depth is
// built serially: the parallel loop's start-up would cost more than it saves.
constexpr std::size_t kParallelWorkThreshold = 16384;

}  // namespace

bool collectChildren(Level& level, ChildList& children) {
  children.clear();
  for (std::size_t p = 0; p < level.size(); ++p) {
    GraphState& s = level[p];
    s.ensureClassified();
    if (s.ordinaryCount() > 0) {
      // Code 2p deletes and 2p + 1 contracts the same edge of state p: code 7 is the contraction
      // in state 3.
      children.push_back(static_cast<ChildCode>(2 * p));
      children.push_back(static_cast<ChildCode>(2 * p + 1));
    }
  }
  return children.empty();
}

bool collectChildren(Level& level, ChildList& children, int x, int y) {
  children.clear();
  for (std::size_t p = 0; p < level.size(); ++p) {
    GraphState& s = level[p];
    s.ensureClassified();
    if (prunedAt(s, x, y)) continue;
    if (s.ordinaryCount() > 0) {
      children.push_back(static_cast<ChildCode>(2 * p));
      children.push_back(static_cast<ChildCode>(2 * p + 1));
    }
  }
  return children.empty();
}

std::uint64_t uniformBelow(std::uint64_t bound) {
  const std::uint64_t base = static_cast<std::uint64_t>(RAND_MAX) + 1;
  for (;;) {
    std::uint64_t span = 1;
    std::uint64_t value = 0;
    while (span < bound) {
      value = value * base + static_cast<std::uint64_t>(std::rand());
      span *= base;
    }
    // Values past the last whole multiple of bound are redrawn, or small remainders would be
    // favoured: with RAND_MAX 32767 and bound 3, limit is 32766 and two values are rejected.
    const std::uint64_t limit = span - span % bound;
    if (value < limit) return value % bound;
  }
}

// Cutting after a full shuffle gives each child the same chance to stay. A list already within B
// keeps its order; a negative B drops nothing.
void selectChildren(ChildList& children, int B) {
  const auto n = static_cast<long long>(children.size());
  if (n <= B) return;
  for (std::size_t k = 1; k < children.size(); ++k) {
    const auto r = static_cast<std::size_t>(uniformBelow(k + 1));
    std::swap(children[k], children[r]);
  }
  children.resize(B < 0 ? children.size() : static_cast<std::size_t>(B));
}

GraphState buildChild(const Level& level, ChildCode code) {
  // Siblings may be built from this parent at the same time, so the edge is removed from a copy.
  GraphState child = level[static_cast<std::size_t>(code / 2)];
  child.ensureClassified();
  const EdgeId branching = child.firstOrdinaryEdge();
  if (code % 2 != 0) {
    child.contractEdge(branching);
  } else {
    child.deleteEdge(branching);
  }
  return child;
}

void expandLevelSerial(Level& level, const ChildList& children) {
  Level next;
  next.reserve(children.size());
  for (ChildCode code : children) {
    next.push_back(buildChild(level, code));
    next.back().classifyEdges();
  }
  level.swap(next);
}

void expandLevelParallel(Level& level, const ChildList& children) {
  const std::size_t count = children.size();
  const std::size_t stateSize = level.empty() ? 0 : level.front().memoryBytes() / sizeof(std::int32_t);
  if (count < 2 || count * stateSize < kParallelWorkThreshold) {
    expandLevelSerial(level, children);
    return;
  }
  // One slot per code, so the new Level follows the list as the serial one
  // does; each body writes only its own slot.
  Level next(count);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      next[i] = buildChild(level, children[i]);
      next[i].classifyEdges();
    }
  });
  level.swap(next);
}

}  // namespace brelox
