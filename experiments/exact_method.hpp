#pragma once
// The exact method as the runners see it: no runs, one frontier sweep
// (exact/frontier_exact.hpp) whose exact values are reported in the
// reports' forms, every experiment the same value with RE 0; and the choice
// of --method auto between the sweep and the guided method.

#include <optional>
#include <stdexcept>

#include "experiments/graph_input.hpp"
#include "experiments/result.hpp"

namespace brelox {

// Whether this build has the exact method (it needs GMP).
bool exactMethodBuilt();

// For Method::exact: the sweep's plan, refused (RequestRefused) when over
// its limits. For Method::automatic: the plan and the choice, with its
// reason; exact when the sweep fits the limits and about kAutoSeconds (at a
// negative coordinate kAutoSecondsAtSignedPoints). Asked only for those two
// methods.
ExactUsed chooseExact(const Request& request, const Graph& graph);

// The seconds of sweep that --method auto takes rather than estimate; at a
// point with a negative coordinate, where sampling cannot be trusted, more.
constexpr double kAutoSeconds = 30.0;
constexpr double kAutoSecondsAtSignedPoints = 3600.0;

// The request's experiments by the exact sweep (exact.ran must be set).
// The sweep is bounded by the memory this process can have and, with a time
// budget, by its deadline; under Method::automatic also by a time of its
// own (kAutoAbandonFactor times the planned seconds, at least
// kAutoAbandonSeconds). Past a bound: for Method::exact a RequestRefused
// saying which; for Method::automatic SweepAbandoned, before anything is
// reported, so that the caller can run the guided method instead.
Result estimateExactly(const Request& request, const Graph& graph, ExactUsed exact, ReportView* view);

// Thrown by estimateExactly under Method::automatic when the sweep turned
// out too large or too slow (or memory ran out); what() says why, in words
// that follow "the sweep ... was abandoned: ".
struct SweepAbandoned : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr double kAutoAbandonFactor = 10.0;
constexpr double kAutoAbandonSeconds = 60.0;

}  // namespace brelox
