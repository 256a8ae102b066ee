#pragma once
// Refusing, before any run, a budget whose states cannot fit in memory.
//
// The runs of a budget that is too large for the machine used to fill
// memory for a while and then stop with "Not enough memory", or, without
// an address-space limit, take the machine. Once the graph is known the
// runners compare what one run is sure to hold in one depth
// (descent/depth_memory.hpp: a lower bound, so a budget refused here
// would really not have fitted) with the memory this process can have, and
// refuse with one line (RequestRefused) that says what would fit. A budget
// that passes may still run out (the runs usually hold more than the sure
// part, several runs may be made at once, the tables and leaves take their
// share): that is still reported as "Not enough memory". The budget offered
// instead is sized on what runs usually hold, two states per unit of budget
// for the uniform descent and three for the guided one, times the runs made
// at once, so that it really fits.

#include <algorithm>
#include <optional>
#include <string>

#include "experiments/frontier_runs.hpp"
#include "experiments/graph_input.hpp"
#include "experiments/result.hpp"
#include "graph/graph_state.hpp"

namespace brelox {

// The memory this process can have, in bytes: the machine's physical
// memory, or less where the process's address space is limited (an
// address-space limit on POSIX systems, less what the process already
// maps; the user part of the address space on Windows).
double memoryAvailable();

// One request's budget against the memory.
struct BudgetMemory {
  int B = 0;
  double sureBytes = 0.0;       // what one run is sure to hold in one depth
  double availableBytes = 0.0;  // memoryAvailable()
  int fittingB = 0;             // the largest budget offered instead (two significant digits)
  // Where pruning keeps the sure depth shallow: what runs will usually hold
  // in one depth when random paths show the tree wider than B (0 unless
  // probed and found so).
  double likelyBytes = 0.0;

  bool fits() const { return std::max(sureBytes, likelyBytes) <= availableBytes; }
};

// The budget's figures for runs on this input; runsAtOnce is the number of
// runs the run loop makes at the same time.
BudgetMemory budgetMemory(const Request& request, const GraphState& input, double availableBytes, int runsAtOnce);

// "The budget B=1000000 needs at least 8.3 GB for the states of one depth;
// about 7.9 GB of memory is available; B=470000 would fit" ("needs about",
// and how that is known, when only the likely width refuses it).
std::string refusalOf(const BudgetMemory& budget);

// Throws RequestRefused when the request's budget cannot fit in
// availableBytes (memoryAvailable() of this process); nothing when there
// are no runs to make (N or expnum not positive, or no runs in this
// process's block). With request.group it is collective: every process
// checks its own memory, and all refuse with the first refusing process's
// words when any does.
void refuseBudgetThatCannotFit(const Request& request, const Graph& graph, int blockRuns, double availableBytes);

// The frontier method's: a run holds its B states and their 2B children
// at the widest step, on each core that makes runs at once.
void refuseFrontierBudgetThatCannotFit(const Request& request, const FrontierPlan& plan, double availableBytes);

}  // namespace brelox
