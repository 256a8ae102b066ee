#pragma once
// Choosing the guided estimator's look-ahead for the graph and point at
// hand, and the safeguard that keeps guidance from losing to uniform
// selection.
//
// At (1, 1) and on the hyperbola (x - 1)(y - 1) = 1 the model is exact and
// taken as it is. Elsewhere no fixed (a, alpha, beta) serves every graph (a
// fit that suits grids is many times worse than uniform on K10 at (1, 2)),
// so it is fitted to the graph at hand. The values of large states are
// unknown, but an exact h satisfies the deletion-contraction recurrence
// h(G) = h(G - e) + h(G / e), with leaves worth x^b y^l, and a run's weights
// spread just as much as h misses it, depth after depth. So a short pilot
// records the states (and their children) that guided runs meet, and
// (a, log alpha, log beta, and log gamma at y = 0) minimise the mean square of
// log((h(G - e) + h(G / e)) / h(G)) over those states (Nelder-Mead from the
// exact models' forms); the fit is repeated once on the states its own runs
// meet. Thousands of recorded states make this a quiet objective, where the
// spread of a few runs' values is too noisy to steer by alone.
//
// The fits are then scored against the exact models' forms by short runs
// (and refined by a few steps of coordinate search on that score), and the
// safeguard scores uniform selection the same way: relative variance x work
// per run (children built, resistances included), the relative variance
// taken from the spread of log |run| (which heavy tails cannot hide the way
// they hide a sample variance) or from the runs' squared error against
// what the methods' means agree T is, whichever is worse. That agreement is
// the median of the means within a decade of the second largest: means of
// unbiased runs miss T low far more often than high, often by decades (on
// K18 at (0, 1) four of seven did, and their plain median handed the runs
// to uniform selection, 99% low). Uniform selection is used unless the guide
// scores better by a margin. Work is counted, not timed, so a seed repeats
// its choice.
//
// The pilot is paid for whatever it decides, and where it hands the runs
// back to uniform selection nothing pays it back. So, after the first
// fitting round's two runs (which tell what a run costs), it makes uniform
// selection's runs (the ones the decision will use) and ends there when
// they already agree within about 7% (relative variance uniformIsEnough):
// on K8...K12 at (1, 2) and (0, 2), for example, uniform runs vary by 1-7%,
// and there no guide beat them by more than its dearer runs and its pilot
// cost. The search also ends, handing back, when none of its first
// candidates comes within the ratio of the budgets (the runs' B over the
// search's) of uniform selection's score.
//
// The whole pilot is sized to a tenth of the work of the runs it prepares
// (pilotSizes in pilot_decision.hpp): where its configured sizes cost more,
// it makes fewer runs and scores fewer candidates, down to floors, and
// where even those cost more, it runs at smaller budgets, down to 1. At
// B = 100 its floors alone cost well over a hundred runs at the runs' own
// budget, so a user who asked for 2, 20 or 200 runs waited for the pilot
// alone. The fit
// rests on recorded states rather than on runs, and the scores compare
// the methods at one budget, so the choices carry over from a small
// budget; what is lost is the decision's view of how each method gains
// from the runs' larger budget, which only long experiments can pay for.
//
// The one step whose luck costs most is the decision: a guide measured
// better than it is on a handful of runs (its rare large runs not yet met)
// makes every run dearer for nothing. So the decision keeps at least
// minDecidingRuns runs, wants the guide better by guidedMargin, and
// measures a close call (better by less than closeCall) again on more
// runs; on K8 at (0, 2), for one, a guide whose runs spread as much as
// uniform selection's at three times the work once showed a sample
// relative variance 7 times too small on 24 runs (below the 1% quantile of
// such samples). It runs at the budget of the runs to come where the
// pilot's share allows (which method gains more from a larger B varies
// from graph to graph), and measures
// both methods against the larger of their means. Three guides meet there:
// the search's best, the best of its first candidates and the last fit
// (few runs per candidate may pass over the fit, which rests on thousands
// of recorded states).
//
// Where the pieces live: the pilot's runs of both methods in
// pilot_runs.hpp, the recurrence fit and its minimiser in
// recurrence_fit.hpp, every judgement on scores in pilot_decision.hpp, and
// the statistics they rest on in numeric/log_statistics.hpp; guidance.cpp
// holds the phases (uniform runs, fit, search, decision) that use them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <limits>
#include <vector>

#include "descent/guided_descent.hpp"
#include "pilot/pilot_settings.hpp"
#include "graph/graph_state.hpp"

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
