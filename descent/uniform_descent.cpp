/*
 * Estimates a sum over the leaves of the deletion-contraction tree by walking it one depth at a
 * time within the budget B. Each round scales the weight by the children listed, cuts the list,
 * builds the survivors, scores the leaves among them and lists the next children. Scoring must
 * come before the next build, which consumes the states of the current Level. The truncated run
 * skips worthless states and returns one number; the polynomial run keeps every leaf it reaches
 * and merges them into cells.
 */
#include "descent/uniform_descent.hpp"

#include <algorithm>
#include <utility>

#include "descent/descent_rules.hpp"
#include "descent/level.hpp"

namespace brelox {

namespace {

void expand(Level& level, const ChildList& children, int mcore, Level& spare) {
  if (mcore != 0) {
    expandLevelParallel(level, children, spare);
  } else {
    expandLevelSerial(level, children, spare);
  }
}

// One depth of the descent, shared by both runs: the weight takes the
// children listed over the Level's size, at most B of them are kept and
// built. Cancellation is looked at here, between depths.
void descendOneDepth(Level& level, ChildList& children, WideFloat& weight, int B, int mcore, RunGenerator& random,
                     const std::atomic<bool>* cancel, std::int64_t* childrenBuilt, Level& spare) {
  throwIfCancelled(cancel);
  // Must precede both the cut and the build, which change the two sizes: if 3 of 4 states have
  // children, 6 codes are listed and the weight grows by 6 / 4 = 1.5, however many are kept.
  weight *= static_cast<double>(children.size()) / static_cast<double>(level.size());
  selectChildren(children, B, random);
  // Counted after the cut, so only children that get built are included.
  if (childrenBuilt) *childrenBuilt += static_cast<std::int64_t>(children.size());
  expand(level, children, mcore, spare);
}

// From one root the weight becomes 2: with both children kept each has share 1, while with B = 1
// the single survivor stands for both and has share 2.
WideFloat levelShare(const WideFloat& weight, std::size_t levelSize) {
  return WideFloat(1.0 / static_cast<double>(levelSize)) * weight;
}

// A run's first Level: its own input state, classified.
Level firstLevel(GraphState&& state) {
  Level level;
  level.push_back(std::move(state));
  level.front().ensureClassified();
  return level;
}

}  // namespace

// Sums the leaves' entries per cell, keeping each cell's additions in leaf
// order, as if they had been added to a table that starts at zero.
std::vector<Cell> mergeCells(std::vector<Cell> leaves) {
  // A stable sort leaves equal cells in leaf order, which fixes how their sums round.
  std::stable_sort(leaves.begin(), leaves.end(), [](const Cell& a, const Cell& b) {
    return a.bridges != b.bridges ? a.bridges < b.bridges : a.loops < b.loops;
  });
  std::vector<Cell> merged;
  for (const Cell& c : leaves) {
    if (!merged.empty() && merged.back().bridges == c.bridges && merged.back().loops == c.loops) {
      merged.back().value += c.value;
    } else {
      merged.push_back(c);
    }
  }
  return merged;
}

WideFloat estimateTruncated(GraphState state, int B, int mcore, double x, double y, RunGenerator& random,
                            const std::atomic<bool>* cancel, std::int64_t* childrenBuilt) {
  LeafValues leafValue(x, y);
  const Pruning pruning = Pruning::at(x, y, true);
  Level level = firstLevel(std::move(state));
  const GraphState& input = level.front();
  // An input without ordinary edges is its own single leaf of weight 1; nothing is drawn or built.
  if (input.ordinaryCount() == 0) return leafValue(1.0, input.bridgeCount(), input.loopCount());

  WideFloat sum = 0.0;
  WideFloat weight = 1.0;
  ChildList children;
  Level spare;
  if (collectChildren(level, children, pruning)) return sum;
  for (;;) {
    descendOneDepth(level, children, weight, B, mcore, random, cancel, childrenBuilt, spare);
    for (GraphState& s : level) {
      s.ensureClassified();
      // A worthless state adds nothing but still counts in level.size(); leaving it out of that
      // divisor would overstate the other states' shares.
      if (pruning.worthNothing(s) || s.ordinaryCount() > 0) continue;
      sum += leafValue(levelShare(weight, level.size()), s.bridgeCount(), s.loopCount());
    }
    if (collectChildren(level, children, pruning)) break;
  }
  return sum;
}

PolynomialRun estimatePolynomial(GraphState state, int B, int mcore, double x, double y, bool pointWanted,
                                 RunGenerator& random, const std::atomic<bool>* cancel,
                                 std::int64_t* childrenBuilt) {
  PolynomialRun run;
  // Read before the state is moved into the Level.
  run.table.edgeCount = state.edgeCount;
  LeafValues leafValue(x, y);
  Level level = firstLevel(std::move(state));
  const GraphState& input = level.front();
  if (input.ordinaryCount() == 0) {
    run.table.cells.push_back({input.bridgeCount(), input.loopCount(), 1.0});
    if (pointWanted) run.pointValue = leafValue(1.0, input.bridgeCount(), input.loopCount());
    return run;
  }

  WideFloat sum = 0.0;
  WideFloat weight = 1.0;
  std::vector<Cell> leaves;
  ChildList children;
  Level spare;
  // No pruning here: a state worth 0 at one point can still contribute coefficients.
  bool final = collectChildren(level, children);
  while (!final) {
    descendOneDepth(level, children, weight, B, mcore, random, cancel, childrenBuilt, spare);
    for (GraphState& s : level) {
      s.ensureClassified();
      if (s.ordinaryCount() > 0) continue;
      const WideFloat inc = levelShare(weight, level.size());
      leaves.push_back({s.bridgeCount(), s.loopCount(), inc});
      if (pointWanted) sum += leafValue(inc, s.bridgeCount(), s.loopCount());
    }
    final = collectChildren(level, children);
  }
  run.table.cells = mergeCells(std::move(leaves));
  if (pointWanted) run.pointValue = sum;
  return run;
}

}  // namespace brelox
