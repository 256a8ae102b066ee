#pragma once
// How the runs of one call are made, once estimate() has sent the call to
// the runs: for the guided method what all its runs share (the edge order,
// the resistance tables, the look-ahead chosen by the pilot, or the pilot's
// hand-back to uniform selection). Every run of either selection and mode
// is made through here.

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <optional>

#include "pilot/pilot.hpp"
#include "descent/guided_descent.hpp"
#include "pilot/pilot_runs.hpp"
#include "descent/run_request.hpp"
#include "descent/uniform_descent.hpp"
#include "experiments/frontier_runs.hpp"
#include "experiments/request.hpp"
#include "experiments/result.hpp"
#include "graph/edge_list.hpp"
#include "graph/graph_state.hpp"

namespace brelox {

class RunMaker {
 public:
  // For the guided method: orders the edges, builds the tables and runs
  // the pilot (its runs draw from the streams of experiment 0, which no
  // experiment uses). For uniform: nothing.
  // maxTableBytes: the room for the guided look-ahead's resistance tables.
  RunMaker(const EdgeList& edges, std::int32_t vertexCount, const Request& request,
           std::size_t maxTableBytes = kDefaultMaxTableBytes);

  // The edges the runs' states are built from (guided: a small-frontier order).
  const EdgeList& edges() const { return guided_ ? ordered_ : *edges_; }

  WideFloat truncatedRun(const GraphState& state, int mcore, RunGenerator& random) const;
  // What the leaves of truncatedRun with the same generator add up to in
  // absolute value: the run made at (|x|, |y|). Signs change no choice of
  // either method (a state is dropped at a zero coordinate, whatever its
  // sign, and guides are valued at the absolute point), only what the
  // leaves are worth.
  WideFloat truncatedRunMass(const GraphState& state, int mcore, RunGenerator& random) const;
  PolynomialRun polynomialRun(const GraphState& state, int mcore, RunGenerator& random) const;
  // A run of the call's kind at another budget, on one core, for its time.
  void probeRun(const GraphState& state, int budget, RunGenerator& random) const;
  // A polynomial run's value at the point that guides the selection, whose
  // spread the effective sample size describes.
  WideFloat guideValue(const PolynomialRun& run) const { return guideValueAt(run, point_); }

  // Whether the pilot's share of a time budget ended it.
  bool pilotOutOfTime() const { return choice_.outOfTime; }

  // How the guided method selected; nothing for the uniform method.
  std::optional<GuidanceUsed> guidanceUsed() const;
  // The frontier method's plan; nothing for the other methods.
  const FrontierPlan* frontier() const { return frontier_ ? &*frontier_ : nullptr; }
  // Its runs give the point's value alone: no coefficient table.
  bool pointOnly() const { return method_ == Method::frontier; }
  // When set, the frontier method's runs keep it at the steps they reached.
  void followSteps(std::atomic<std::int64_t>* steps) { steps_ = steps; }

 private:
  RunRequest runRequest(int mcore) const;

  const Request& request_;
  Method method_ = Method::uniform;
  bool guided_ = false;  // runs guided (false also when the pilot chose uniform selection)
  bool exact_ = false;             // the look-ahead is exact at the guiding point
  bool exactAtThePoint_ = false;   // ... which is the point asked
  bool unguided_ = false;          // nothing to run, so no pilot either
  const EdgeList* edges_ = nullptr;
  EdgeList ordered_;
  GuidancePoint point_;
  GuidanceChoice choice_;
  std::optional<FrontierPlan> frontier_;
  std::atomic<std::int64_t>* steps_ = nullptr;
};

// The guided method's choice for a state whose edges are already in the
// order its runs use (frontierOrder): the exact model, or the pilot's fit,
// or uniform selection. Its uniform runs start from uniformInput, the same
// graph in the order uniform selection's runs would use if chosen.
GuidanceChoice chooseGuidanceFor(const GraphState& input, const GraphState& uniformInput, const Request& request,
                                 std::size_t maxTableBytes = kDefaultMaxTableBytes);

// The line that says how the guided method selects, e.g.
// "Guidance: a=0.75 alpha=1.8 beta=1 (fitted by a 0.81 s pilot)".
void printGuidance(std::ostream& os, const GuidanceUsed& guidance);
// "Effective sample size: 812.4 of N=1000", and a warning line when it is
// below N / 10.
void printEffectiveSampleSize(std::ostream& os, double ess, int N);

}  // namespace brelox
