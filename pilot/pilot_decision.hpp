#pragma once
// The pilot's judgements, on scores alone.
//
// A method's score is the relative variance of one of its runs times the
// work of one run (children built, resistances counted): what it costs to
// reach a given error. Lower is better. The relative variance is the worse
// of two readings: the spread of the runs' logarithms (which heavy tails
// cannot hide) and their squared error against a value they should average
// to (runs that agree with each other on a value far too low show only
// there). Every judgement the pilot makes between guides and uniform
// selection is one of the functions below, so that each can be stated and
// tested on a table of scores.

#include <vector>

#include "numeric/wide_float.hpp"
#include "pilot/pilot_settings.hpp"

namespace brelox {

double scoreOf(const std::vector<WideFloat>& values, double work, const WideFloat& reference);

// How large the pilot is: its budgets and its numbers of runs.
struct PilotSizes {
  int searchBudget = 0;    // the fitting rounds after the first, the candidates and the search
  int decidingBudget = 0;  // uniform selection's opening runs and the decision
  int runs = 0;            // per candidate
  int candidates = 0;      // models scored by runs, the search's steps included
  int deciding = 0;        // runs of each method in the decision, and per close-call batch
};

// The work the pilot will do after its first fitting round: every phase at
// its sizes, the decision as it usually runs (two finalists, one close-call
// batch), uniform runs counted as dear as guided ones; workPerBudget is a
// guided run's work per unit of budget (that round's runs tell it).
double plannedWork(const PilotSizes& sizes, const PilotSettings& pilot, double workPerBudget);

// The pilot's sizes for runs to come that cost workPerBudget per unit of
// budget: as configured where that fits `share` of their work; else fewer
// runs and candidates, down to their floors; and where even those pass it,
// smaller budgets, down to 1. A pilot at the runs' own budget would cost
// far more than 2, 20 or 200 runs (its floors alone are more than a hundred
// runs), and the search's choices carry over from a small budget well:
// the fit rests on states, not on runs, and the scores compare the methods
// at one budget.
PilotSizes pilotSizes(const PilotSettings& pilot, double workPerBudget);

// The runs to come for the sizes: pilot.runsToCome, or under a time budget
// at most the runs that fit in pilot.secondsToCome at a nominal pace of
// kNominalCores cores building kNominalChildEdges children times edges a
// second (a child is a copy of a state of about the graph's size, so its
// cost grows with the edges). The pace is nominal, not timed, so that the
// same seed and budget choose the same guide on any machine, and run r of
// an experiment stays the same run whatever the machine's speed; a pilot
// sized for 2,000 runs of a dense graph took a third of a minute's budget.
double runsToComeWithin(const PilotSettings& pilot, double workPerBudget, int edges);
constexpr double kNominalCores = 2.0;
constexpr double kNominalChildEdges = 1.5e8;

// Uniform runs that already agree this closely leave a guide no room to pay
// for its dearer runs and the pilot: the pilot ends before any guide runs.
bool uniformIsEnough(double uniformRelativeVariance, const PilotSettings& pilot);

// Whether the search's best first guide competes with uniform selection
// measured at the search's budget. Which method gains more from the runs'
// larger budget varies from graph to graph, so a guide behind by less than
// the ratio of the budgets still goes on to the decision.
bool guideCompetes(double guidedScore, double uniformScore, double budgetRatio);

// The decision on the deciding runs: the guide when it is clearly better,
// uniform selection when the guide is not better by the margin, and
// otherwise (a close call, since a relative variance from a few dozen runs
// is itself uncertain by a factor 2-3) more runs before deciding.
enum class Verdict { guide, uniform, measureAgain };
Verdict verdictOn(double guidedScore, double uniformScore, const PilotSettings& pilot);

// The verdict when no more runs are made: the guide only when better by the
// margin.
bool keepsUniform(double guidedScore, double uniformScore, const PilotSettings& pilot);

}  // namespace brelox
