#pragma once
// The runners: a Request's experiments on a graph, with their timing,
// repeated runs and statistics, seen by a report as they go and returned as
// a Result.
//
// Randomness: run r (0..N-1) of experiment e (1..expnum) draws from
// RunGenerator(seed, e, r) and from nothing else, so the same seed gives the
// same figures whatever mcore and however many cores there are (and, up to
// the rounding of the combination, however many processes share the runs).

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "experiments/graph_input.hpp"
#include "experiments/request.hpp"
#include "experiments/result.hpp"
#include "graph/edge_list.hpp"

namespace brelox {

// The runs of the request on the graph, in both modes. view, when given,
// sees the call as it goes; progress, when given, gets a progress line
// (with a group: of this process's block); warnings, when given, hears of
// a uniform sample that a few runs dominate. Throws Cancelled when
// request.cancel is found set.
// A request that names a quantity is refused (RequestRefused) where the
// quantity makes no sense for the graph; its result carries the quantity.
Result estimate(const Request& request, const Graph& graph, ReportView* view = nullptr,
                std::ostream* progress = nullptr, std::ostream* warnings = nullptr);

// What a quantity's prefactor reads of the graph.
GraphCounts countsOf(const Graph& graph);

}  // namespace brelox
