#include "pilot/pilot_runs.hpp"

#include "descent/run_request.hpp"
#include "numeric/random.hpp"

namespace brelox {

WideFloat guideValueAt(const PolynomialRun& run, GuidancePoint point) {
  WideFloat value = 0.0;
  if (point.x == 1.0 && point.y == 1.0) {
    for (const Cell& c : run.table.cells) value += c.value;
    return value;
  }
  return run.pointValue ? *run.pointValue : value;
}

PilotRun PilotRuns::asPilotRun(GuidancePoint point) const {
  return [this, point](const GuidedPlan* plan, int budget, std::uint64_t r, std::vector<ExpansionRecord>* record) {
    RunGenerator random(seed, kPilotExperiment, r);
    // The pilot's runs use one core each; they run side by side. A
    // polynomial run's value at the guiding point is a point run's there,
    // draw for draw (its coordinates are positive, so nothing is pruned),
    // without the coefficient table, which on a graph of thousands of edges
    // is most of a run's cost and memory.
    const RunRequest request = truncated ? RunRequest{budget, 0, x, y, true, pointWanted, cancel}
                                         : RunRequest{budget, 0, point.x, point.y, true, true, cancel};
    const GraphState& state = plan ? input : uniformInput;
    RunCost cost;
    PilotResult result;
    result.value = truncatedRun(state, plan, request, random, &cost, record);
    if (plan == nullptr) {
      result.work = static_cast<double>(cost.childrenBuilt);
    } else {
      const bool degrees = plan->model.degreePower != 0.0 && !plan->degreeTable.empty();
      const double perState = 2.0 + (plan->resistances ? kResistanceWork : 0.0) + (degrees ? 2 * kDegreeTermWork : 0.0);
      result.work = perState * static_cast<double>(cost.statesExpanded);
    }
    return result;
  };
}

}  // namespace brelox
