#pragma once
// What the pilot may spend and how it decides: the settings that the pilot
// and its decision arithmetic (pilot_decision.hpp) both read.

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>

#include "descent/guided_descent.hpp"

namespace brelox {

struct PilotSettings {
  int budget = 20;      // B of the first fitting round and, at most, of the search's runs
  int sampleRuns = 2;   // runs whose states each fitting round uses
  int rounds = 2;       // fit, run with the fit, fit again
  int runs = 16;        // runs per scored candidate
  int decidingRuns = 48;  // runs of each method for the guided-or-uniform decision
  double uniformIsEnough = 0.005;  // uniform runs' relative variance that ends the pilot at once
  // The work the pilot prepares: runsToCome guided runs at budget
  // fullBudget, which is also the budget the guided-or-uniform decision
  // runs at where the share allows. The pilot takes at most `share` of that
  // work (pilotSizes): fewer runs and candidates (not below minRuns,
  // minDecidingRuns and four candidates), then smaller budgets.
  double runsToCome = 1e9;
  // Under a time budget, its seconds: the runs to come are then at most what
  // fits in them (runsToComeWithin).
  double secondsToCome = std::numeric_limits<double>::infinity();
  int fullBudget = 20;
  double share = 0.1;
  int minRuns = 6;
  int minDecidingRuns = 24;   // the decision's floor
  double guidedMargin = 1.5;  // how much better the guide must score
  double closeCall = 8.0;     // a guide better by less is measured again,
  int closeCallBatches = 2;   // at most this many times, as many runs as the decision's first
  int maxCandidates = 24;  // models scored by runs, the search's steps included
  bool allCores = true;  // pilot runs side by side
  std::size_t maxTableBytes = kDefaultMaxTableBytes;  // room for the resistance tables
  // Under a time budget, the pilot's share of it: past this, the runs in
  // hand are not started and the pilot hands back to uniform selection, the
  // one choice that needs no runs to trust.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

}  // namespace brelox
