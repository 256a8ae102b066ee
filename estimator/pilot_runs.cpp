/*
 * Wraps the guided and uniform estimators in one callable that returns a run's value at the
 * guiding point together with its work, so that both kinds can be scored alike.
 */
#include "estimator/pilot_runs.hpp"

#include "estimator/guided.hpp"
#include "estimator/random.hpp"

namespace brelox {

WideFloat guideValueAt(const PolynomialRun& run, GuidancePoint point) {
  WideFloat value = 0.0;
  // At (1, 1) every power is 1, so the value is the plain sum of the cells.
  if (point.x == 1.0 && point.y == 1.0) {
    for (const Cell& c : run.table.cells) value += c.value;
    return value;
  }
  return run.pointValue ? *run.pointValue : value;
}

PilotRun PilotRuns::asPilotRun(GuidancePoint point) const {
  // The callable captures this, so the PilotRuns object must outlive it.
  return [this, point](const GuidedPlan* plan, int budget, std::uint64_t r, std::vector<ExpansionRecord>* record) {
    // The stream depends on r but not on the plan, so candidates given the same r share their
    // random numbers.
    RunGenerator random(seed, kPilotExperiment, r);
    PilotResult result;
    if (plan == nullptr) {
      std::int64_t built = 0;
      if (truncated) {
        result.value = estimateTruncated(uniformInput, budget, 0, x, y, random, cancel, &built);
      } else {
        result.value =
            guideValueAt(estimatePolynomial(uniformInput, budget, 0, x, y, pointWanted, random, cancel, &built), point);
      }
      result.work = static_cast<double>(built);
      return result;
    }
    GuidedRunInfo info;
    info.expansions = record;
    if (truncated) {
      result.value = estimateGuidedTruncated(input, *plan, budget, 0, x, y, random, &info, cancel);
    } else {
      result.value = guideValueAt(
          estimateGuidedPolynomial(input, *plan, budget, 0, x, y, pointWanted, random, &info, cancel), point);
    }
    // Each expanded state counts as two children, in the unit of the uniform branch: 50 states
    // without resistances cost 100.
    const double perState = 2.0 + (plan->resistances ? kResistanceWork : 0.0);
    result.work = perState * static_cast<double>(info.statesExpanded);
    return result;
  };
}

}  // namespace brelox
