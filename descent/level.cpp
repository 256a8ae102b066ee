#include "descent/level.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "numeric/parallel_for.hpp"

namespace brelox {

bool collectChildren(Level& level, ChildList& children) {
  children.clear();
  for (std::size_t p = 0; p < level.size(); ++p) {
    GraphState& s = level[p];
    s.ensureClassified();
    if (s.ordinaryCount() > 0) {
      children.push_back(static_cast<ChildCode>(2 * p));
      children.push_back(static_cast<ChildCode>(2 * p + 1));
    }
  }
  return children.empty();
}

bool collectChildren(Level& level, ChildList& children, const Pruning& pruning) {
  children.clear();
  for (std::size_t p = 0; p < level.size(); ++p) {
    GraphState& s = level[p];
    s.ensureClassified();
    if (pruning.worthNothing(s)) continue;
    if (s.ordinaryCount() > 0) {
      children.push_back(static_cast<ChildCode>(2 * p));
      children.push_back(static_cast<ChildCode>(2 * p + 1));
    }
  }
  return children.empty();
}

void selectChildren(ChildList& children, int B, RunGenerator& random) {
  const auto n = static_cast<long long>(children.size());
  if (n <= B) return;
  for (std::size_t k = 1; k < children.size(); ++k) {
    const auto r = static_cast<std::size_t>(random.below(k + 1));
    std::swap(children[k], children[r]);
  }
  children.resize(B < 0 ? children.size() : static_cast<std::size_t>(B));
}

namespace {

// Deletes or contracts the state's branching edge.
void branch(GraphState& state, ChildCode code) {
  state.ensureClassified();
  const EdgeId branching = state.firstOrdinaryEdge();
  if (code % 2 != 0) {
    state.contractOrdinaryEdge(branching);
  } else {
    state.deleteOrdinaryEdge(branching);
  }
}

std::size_t parentOf(ChildCode code) { return static_cast<std::size_t>(code / 2); }

// Builds the children into `spare`, one task per parent. A parent's last
// selected child takes the parent's state over (nothing reads it afterwards)
// rather than copying it; when the budget cuts, about three children in four
// are built that way. The old Level's storage stays in `spare` for the next
// depth.
// A parent has at most two selected children (its codes 2p and 2p + 1):
// where each goes in the new Level, in list order.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
struct ChildSlots {
  std::size_t first = kNone;
  std::size_t second = kNone;
};

template <typename ForEach>
void expand(Level& level, const ChildList& children, Level& spare, ForEach forEach) {
  std::vector<ChildSlots> slots(level.size());
  std::vector<std::size_t> parents;
  for (std::size_t i = 0; i < children.size(); ++i) {
    ChildSlots& s = slots[parentOf(children[i])];
    if (s.first == kNone) {
      s.first = i;
      parents.push_back(parentOf(children[i]));
    } else {
      s.second = i;
    }
  }
  spare.resize(children.size());
  forEach(parents.size(), [&](std::size_t k) {
    const std::size_t p = parents[k];
    const ChildSlots& s = slots[p];
    std::size_t last = s.first;
    if (s.second != kNone) {
      spare[s.first] = level[p];
      branch(spare[s.first], children[s.first]);
      last = s.second;
    }
    std::swap(spare[last], level[p]);
    branch(spare[last], children[last]);
  });
  level.swap(spare);
}

}  // namespace

GraphState buildChild(const Level& level, ChildCode code) {
  GraphState child = level[parentOf(code)];
  branch(child, code);
  return child;
}

void expandLevelSerial(Level& level, const ChildList& children, Level& spare) {
  expand(level, children, spare, serially);
}

void expandLevelParallel(Level& level, const ChildList& children, Level& spare) {
  // Each body writes only its own slot, so the new Level follows the list
  // exactly as the serial one does.
  if (level.empty() || !worthSpreading(children.size(), level.front())) {
    expand(level, children, spare, serially);
  } else {
    expand(level, children, spare, onAllCores);
  }
}

void expandLevelSerial(Level& level, const ChildList& children) {
  Level spare;
  expandLevelSerial(level, children, spare);
}

void expandLevelParallel(Level& level, const ChildList& children) {
  Level spare;
  expandLevelParallel(level, children, spare);
}

}  // namespace brelox
