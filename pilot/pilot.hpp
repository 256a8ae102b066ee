#pragma once
// Choosing the guided estimator's look-ahead for the graph and point at
// hand, and the safeguard that keeps guidance from losing to uniform
// selection.
//
// Exact models are taken as they are; elsewhere the look-ahead is fitted to
// the deletion-contraction recurrence on the states pilot runs record, the
// candidates are scored by short runs (relative variance x work per run;
// work is counted, not timed, so a seed repeats its choice), and uniform
// selection is kept unless the guide scores better by guidedMargin. The
// whole pilot is sized to a share of the work of the runs it prepares, and
// under a time budget to a share of the time.
//
// Design: docs/design/pilot.md.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <limits>
#include <vector>

#include "descent/guided_descent.hpp"
#include "graph/graph_state.hpp"
#include "pilot/pilot_settings.hpp"

namespace brelox {

// One pilot run (run number r, its own random stream, at the given budget):
// the run's value at the guiding point and its work in children built, the
// guided method's resistances counted as kResistanceWork children each. A
// guided run (plan not null) records its expansions into *record when
// record is not null; plan null asks for a uniform run. The work is
// counted rather than timed so that the same seed makes the same choice on
// any machine.
struct PilotResult {
  WideFloat value;
  double work = 0.0;
};
using PilotRun = std::function<PilotResult(const GuidedPlan* plan, int budget, std::uint64_t run,
                                           std::vector<ExpansionRecord>* record)>;

// A resistance costs about as much as building 1.2 children (bench/README.md).
constexpr double kResistanceWork = 1.2;
// Keeping a child's simple degrees for the degree term, about 0.15 (bench/README.md).
constexpr double kDegreeTermWork = 0.15;

struct GuidanceChoice {
  bool useUniform = false;  // the guide did not beat uniform selection by guidedMargin
  GuidedPlan plan;
  double pilotSeconds = 0.0;
  int rounds = 0;
  int candidatesScored = 0;
  double defect = 0.0;        // the fitted model's recurrence defect
  double guidedScore = 0.0;   // estimated relative variance x work per run
  double uniformScore = 0.0;
  bool outOfTime = false;  // the pilot's share of a time budget ended it
};

// Picks the model: exact where one is known, else the pilot search, then
// the uniform safeguard. run(plan, r) makes pilot run r guided by plan, or a
// uniform run when plan is null.
GuidanceChoice chooseGuidance(const GraphState& input, GuidancePoint point, const PilotSettings& pilot,
                              const PilotRun& run);

}  // namespace brelox
