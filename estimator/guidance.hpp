#pragma once
// Choosing the guided estimator's look-ahead for the graph and point at
// hand, and the safeguard that keeps guidance from losing to uniform
// selection.
//
// At (1, 1) and on the hyperbola (x - 1)(y - 1) = 1 the model is exact and
// taken as it is. Elsewhere no fixed (a, alpha, beta) serves every graph (a
// fit that suits grids is many times worse than uniform on K10 at (1, 2)),
// so it is fitted to the graph by a short pilot: a coordinate search over
// (a, log alpha, log beta) that minimises the work-normalised relative
// variance of short runs, estimated from the spread of log |run| (a spread
// of logs stays measurable where heavy tails make the sample variance of
// the runs themselves useless), all candidates on the same random streams so
// their differences are not noise. The uniform estimator is measured the
// same way, and wins when guidance does not pay.

#include <cstdint>
#include <functional>

#include "estimator/guided.hpp"
#include "graph/graph_state.hpp"

namespace brelox {

struct GuidancePoint {
  double x = 1.0;  // the point whose values guide the selection
  double y = 1.0;
};

// The guiding point: the point itself in the truncated mode (absolute
// values), in the polynomial mode the given point when both coordinates are
// positive, else (1, 1).
GuidancePoint guidancePoint(int x, int y, bool truncated, bool pointWanted);

// The exact model at (1, 1) and on the hyperbola; nothing elsewhere.
bool exactModel(GuidancePoint point, GuidanceModel& model);

struct PilotSettings {
  int budget = 10;        // B of the pilot's runs
  int runs = 12;          // runs per candidate
  int maxCandidates = 24;
  // The pilot takes at most this share of the estimated time of the runs it
  // prepares (runsToCome runs at budget fullBudget), within the bounds below;
  // a costly graph gets fewer candidates and runs (at least minRuns).
  double share = 0.1;
  double minSeconds = 2.0;
  double maxSeconds = 60.0;
  int minRuns = 4;
  double runsToCome = 1000.0;
  int fullBudget = 10;
  bool allCores = true;  // pilot runs side by side
};

// One pilot run (run number r, its own random stream): the run's value at the
// guiding point and nothing else.
using PilotRun = std::function<WideFloat(const GuidedPlan* plan, std::uint64_t run)>;

struct GuidanceChoice {
  bool useUniform = false;  // uniform selection measured better
  GuidedPlan plan;
  double pilotSeconds = 0.0;
  int candidatesTried = 0;
  double guidedScore = 0.0;   // estimated relative variance x seconds per run
  double uniformScore = 0.0;
};

// Picks the model: exact where one is known, else the pilot search, then
// the uniform safeguard. run(plan, r) makes pilot run r guided by plan, or a
// uniform run when plan is null.
GuidanceChoice chooseGuidance(const GraphState& input, GuidancePoint point, const PilotSettings& pilot,
                              const PilotRun& run);

}  // namespace brelox
