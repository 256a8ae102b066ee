#pragma once
// One budgeted random descent of the deletion-contraction tree.
//
// Every depth carries a weight, the product over the depths above it of
// (children listed) / (states in the Level). A leaf with b bridges and l
// loops adds weight / (size of its Level) to the coefficient of x^b y^l, and
// that amount times x^b y^l to the point value. The expectation of a run is
// exact whatever the budget B; B trades time for variance.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "descent/cancellation.hpp"
#include "graph/graph_state.hpp"
#include "numeric/random.hpp"
#include "numeric/wide_float.hpp"

namespace brelox {

// One touched cell of a run's coefficient table.
struct Cell {
  std::int32_t bridges;  // power of x
  std::int32_t loops;    // power of y
  WideFloat value;
};

// One run's sample of the coefficient table. Only cells that leaves reached
// are stored (ascending by bridges, then loops); every other cell of the
// (edgeCount + 1) x (edgeCount + 1) table is 0.
struct CoefficientTable {
  std::int32_t edgeCount = 0;
  std::vector<Cell> cells;
};

struct PolynomialRun {
  CoefficientTable table;
  std::optional<WideFloat> pointValue;  // present when the point was given
};

// Sums leaves' entries per cell, each cell's additions in leaf order (as a
// table that starts at zero would), ascending by cell.
std::vector<Cell> mergeCells(std::vector<Cell> leaves);

// Both runs add the number of children they build to *childrenBuilt when
// given (the guided method's pilot weighs the two methods' work by it).

// Point estimate at (x, y), meant for x = 0 or y = 0: states whose subtree is
// worth 0 there are dropped instead of expanded. mcore = 0 builds children
// on this thread, any other value on all cores; either way the run is the
// same, since its only randomness is `random`. Throws Cancelled when
// *cancel is found set between two depths. Both runs add the number of
// children they build to *childrenBuilt when given (the guided method's
// pilot weighs the two methods' work by it).
WideFloat estimateTruncated(GraphState state, int B, int mcore, double x, double y, RunGenerator& random,
                            const std::atomic<bool>* cancel = nullptr, std::int64_t* childrenBuilt = nullptr);

// Sample of the whole coefficient table and, when pointWanted, of the value
// at (x, y), whatever x and y are. Cancelled as estimateTruncated.
PolynomialRun estimatePolynomial(GraphState state, int B, int mcore, double x, double y, bool pointWanted,
                                 RunGenerator& random, const std::atomic<bool>* cancel = nullptr,
                                 std::int64_t* childrenBuilt = nullptr);

}  // namespace brelox
