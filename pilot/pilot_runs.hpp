#pragma once
// The pilot's runs of both methods, on the graph and point of the call.
//
// The pilot (guidance.hpp) compares guides and uniform selection by short
// runs of each. They draw from the streams of experiment 0, which no
// experiment uses, so the runs of the call are the same whether or not a
// pilot ran before them; and they count their work in children built
// rather than seconds, so that a seed repeats the pilot's choice on any
// machine.

#include <atomic>
#include <cstdint>

#include "descent/uniform_descent.hpp"
#include "graph/graph_state.hpp"
#include "pilot/pilot.hpp"

namespace brelox {

// The experiment number whose run streams the pilot draws from.
constexpr std::uint64_t kPilotExperiment = 0;

// A polynomial run's value at the guiding point: the point value, or at
// (1, 1) the sum of the coefficients. The pilot's own runs compute it
// without the table (asPilotRun).
WideFloat guideValueAt(const PolynomialRun& run, GuidancePoint point);

struct PilotRuns {
  const GraphState& input;         // in the order guided runs use (frontierOrder)
  const GraphState& uniformInput;  // in the order uniform runs would use
  bool truncated = false;
  double x = 0;
  double y = 0;
  bool pointWanted = false;
  std::uint64_t seed = 0;
  const std::atomic<bool>* cancel = nullptr;

  // The pilot's runs valued at the guiding point.
  PilotRun asPilotRun(GuidancePoint point) const;
};

}  // namespace brelox
