#pragma once
// One run of either method, in either mode, asked the same way.
//
// The uniform and the guided descents take the same request (budget, point,
// mode, cores, cancellation) and report their cost in the same form; the
// method is the plan: null for uniform selection, else the guided plan.
// Every caller that makes runs (the experiments, the pilot) comes through
// here, so choosing between the methods and modes happens in one place.

#include <atomic>
#include <cstdint>
#include <vector>

#include "descent/guided_descent.hpp"
#include "descent/uniform_descent.hpp"
#include "graph/graph_state.hpp"
#include "numeric/random.hpp"

namespace brelox {

struct RunRequest {
  int B = 10;
  int mcore = 0;  // 0: this thread; otherwise wide depths on all cores
  double x = 0;
  double y = 0;
  bool truncated = false;    // a point value that drops the states worth 0 there
  bool pointWanted = false;  // the polynomial mode: also the value at (x, y)
  const std::atomic<bool>* cancel = nullptr;
};

// What a run did: the children it built and, for the guided descent, the
// states it expanded (it builds both children of every one, and computes
// one resistance per state when its plan has tables).
struct RunCost {
  std::int64_t statesExpanded = 0;
  std::int64_t childrenBuilt = 0;
};

// record, when given, receives a guided run's expansions (the pilot's fit).
WideFloat truncatedRun(const GraphState& state, const GuidedPlan* plan, const RunRequest& request,
                       RunGenerator& random, RunCost* cost = nullptr, std::vector<ExpansionRecord>* record = nullptr);
PolynomialRun polynomialRun(const GraphState& state, const GuidedPlan* plan, const RunRequest& request,
                            RunGenerator& random, RunCost* cost = nullptr,
                            std::vector<ExpansionRecord>* record = nullptr);

}  // namespace brelox
