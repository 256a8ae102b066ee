/*
 * Sends one run to the uniform or the guided estimator, depending on whether a plan is given, and
 * adds its work to the caller's RunCost in one common form.
 */
#include "descent/run_request.hpp"

namespace brelox {

namespace {

void countGuided(const GuidedRunInfo& info, RunCost* cost) {
  if (!cost) return;
  cost->statesExpanded += info.statesExpanded;
  // Expanding a state builds both its children, so 5 expansions add 10.
  cost->childrenBuilt += 2 * info.statesExpanded;
}

}  // namespace

WideFloat truncatedRun(const GraphState& state, const GuidedPlan* plan, const RunRequest& r, RunGenerator& random,
                       RunCost* cost, std::vector<ExpansionRecord>* record) {
  // The uniform path counts children only; statesExpanded and record stay as the caller left them.
  if (!plan) return estimateTruncated(state, r.B, r.mcore, r.x, r.y, random, r.cancel, cost ? &cost->childrenBuilt : nullptr);
  GuidedRunInfo info;
  info.expansions = record;
  const WideFloat value =
      estimateGuidedTruncated(state, *plan, r.B, r.mcore, r.x, r.y, random, cost || record ? &info : nullptr, r.cancel);
  // With record given but no cost, info was filled for the record alone and nothing is added here.
  countGuided(info, cost);
  return value;
}

PolynomialRun polynomialRun(const GraphState& state, const GuidedPlan* plan, const RunRequest& r,
                            RunGenerator& random, RunCost* cost, std::vector<ExpansionRecord>* record) {
  if (!plan) {
    return estimatePolynomial(state, r.B, r.mcore, r.x, r.y, r.pointWanted, random, r.cancel,
                              cost ? &cost->childrenBuilt : nullptr);
  }
  GuidedRunInfo info;
  info.expansions = record;
  PolynomialRun run = estimateGuidedPolynomial(state, *plan, r.B, r.mcore, r.x, r.y, r.pointWanted, random,
                                               cost || record ? &info : nullptr, r.cancel);
  countGuided(info, cost);
  return run;
}

}  // namespace brelox
