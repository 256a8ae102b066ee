#pragma once
// One depth of the budgeted descent: the Level of states, the ChildCodes
// that name their children without building them, the random selection of
// at most B of them, and the building of the selected children.

#include <cstdint>
#include <functional>
#include <vector>

#include "descent/descent_rules.hpp"
#include "graph/graph_state.hpp"
#include "numeric/random.hpp"

namespace brelox {

// The states at one depth; a state's position is its parent index.
using Level = std::vector<GraphState>;

// 2p + b names a child of the state at position p: b = 0 deletes its
// branching edge, b = 1 contracts it.
using ChildCode = std::int32_t;
using ChildList = std::vector<ChildCode>;

// Lists 2p, 2p+1 for every state p that has an ordinary edge, classifying
// every state on the way. Returns true when no state has children.
bool collectChildren(Level& level, ChildList& children);
// As above, but a state worth nothing (descent_rules.hpp) gets no children.
bool collectChildren(Level& level, ChildList& children, const Pruning& pruning);

// Keeps a uniformly random subset of at most B codes: when there are more
// than B, an ascending Fisher-Yates shuffle with exactly uniform draws from
// the run's generator, then the first B. Draws nothing when there are at
// most B, so a run's stream depends only on the depths that cut.
void selectChildren(ChildList& children, int B, RunGenerator& random);

// The child that code names: a copy of its parent with the parent's
// branching edge deleted or contracted. Reads the parent only.
GraphState buildChild(const Level& level, ChildCode code);

// Replace the Level by the children the list names, in list order, each one
// classified. The parallel form builds them on all cores; its result is the
// same Level.
void expandLevelSerial(Level& level, const ChildList& children);
void expandLevelParallel(Level& level, const ChildList& children);
// The same, building the children into the states of `spare`, whose storage
// is reused, and leaving the old Level's states there for the next depth.
void expandLevelSerial(Level& level, const ChildList& children, Level& spare);
void expandLevelParallel(Level& level, const ChildList& children, Level& spare);

}  // namespace brelox
