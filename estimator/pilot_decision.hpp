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

#include "estimator/guidance.hpp"
#include "numeric/wide_float.hpp"

namespace brelox {

double scoreOf(const std::vector<WideFloat>& values, double work, const WideFloat& reference);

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
