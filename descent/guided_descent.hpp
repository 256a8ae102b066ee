#pragma once
// The guided estimator: a budgeted descent of the deletion-contraction tree
// that keeps at most B children per depth, child c with inclusion
// probability pi_c proportional to w_c h(c) (capped at 1, systematic
// sampling), a kept child's weight becoming w_c / pi_c. Every coefficient
// and point value stays unbiased for any positive look-ahead h; when h is
// exact every run returns T(G) exactly.
//
// h(c) = gx^b gy^l tau(core)^a alpha^r beta^n, with optional parallel and
// degree terms (GuidanceModel). tau enters only through ratios: each state
// carries log(tau(state) / tau(input)), updated by the branching edge's
// effective resistance (the frontier tables, or a per-state inverse on
// dense graphs). Leaves are credited at once; children worth nothing at the
// point are dropped; contractions that are leaves or dropped are never built.
//
// Design: docs/design/guided-lookahead.md.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "descent/dense_resistance.hpp"
#include "descent/frontier_resistance.hpp"
#include "descent/uniform_descent.hpp"
#include "graph/graph_state.hpp"
#include "numeric/random.hpp"
#include "numeric/wide_float.hpp"

namespace brelox {

// log h(c) = b log gx + l log gy + tauPower log tau(core) + r logAlpha + n logBeta
//            + parallelTerm(model, c) under the model's parallelTerm
//            + degreePower * (degree term of c) where the plan has one.
struct GuidanceModel {
  double logX = 0.0;  // unused when x is 0 (states with a bridge are dropped)
  double logY = 0.0;  // unused when y is 0
  double tauPower = 1.0;
  double logAlpha = 0.0;
  double logBeta = 0.0;
  // At y = 0 a parallel class is worth what one of its edges is, yet every
  // parallel edge adds to the nullity and to tau; states that contractions
  // have filled with parallel pairs are overrated unless h counts them too.
  bool parallelTerm = false;  // whether states count their parallel edges
  double logGamma = 0.0;      // tau's discount per parallel edge, in mean resistances
  double degreePower = 0.0;   // of the degree term (under parallelTerm, x != 1)
};

// What the look-ahead sees of a state.
struct StateFeatures {
  double logTau = 0.0;  // log(tau(state) / tau(input))
  std::int32_t bridges = 0;
  std::int32_t loops = 0;
  std::int32_t coreRank = 0;
  std::int32_t coreNullity = 0;
  std::int32_t coreParallel = 0;  // ordinary edges beyond one per joined pair; counted under parallelTerm
  double degreeSum = 0.0;  // the degree term: sum over vertices of log(1 + (x - 1) / simple degree)
};
double logGuide(const GuidanceModel& model, const StateFeatures& state);
// At y = 0: -p logBeta + logGamma p r / (r + n), p the core's parallel edges.
double parallelTerm(const GuidanceModel& model, const StateFeatures& state);

// One expanded state of a run and its two children (delete, contract); a
// child worth 0 at the point (truncated mode) is marked as not counted.
struct ExpansionRecord {
  std::int32_t depth = 0;
  StateFeatures parent;
  StateFeatures children[2];
  bool counted[2] = {true, true};
};

// What the runs of one graph and point share, read-only: the resistance
// tables (when h uses tau) and the model.
struct GuidedPlan {
  GuidanceModel model;
  std::shared_ptr<const FrontierResistances> resistances;  // null when tauPower == 0
  // Where a matrix per state is cheaper than the tables' solves (dense
  // graphs), the input's (L + P)^-1, which the runs update instead
  // (dense_resistance.hpp); null otherwise, and whenever resistances is.
  std::shared_ptr<const std::vector<double>> denseInverse;
  std::int32_t rootRank = 0;
  std::int32_t rootNullity = 0;
  std::int32_t rootParallel = 0;  // under parallelTerm
  // log(1 + (x - 1) / d) for simple degrees d; empty where there is no
  // degree term (no parallelTerm, or x is 0 or 1)
  std::vector<double> degreeTable;
};

struct GuidancePoint {
  double x = 1.0;  // the point whose values guide the selection
  double y = 1.0;
};

// The guiding point: the point itself in the truncated mode (absolute
// values), in the polynomial mode the given point when both coordinates are
// positive, else (1, 1).
GuidancePoint guidancePoint(double x, double y, bool truncated, bool pointWanted);

// The exact model at (1, 1) and on the hyperbola; nothing elsewhere.
bool exactModel(GuidancePoint point, GuidanceModel& model);

// The default room for the resistance tables: 4 GiB where a size_t counts
// that far. Where it has 32 bits (4 GiB would be 0 there, and every table
// refused), a quarter of the address space, leaving the rest to the runs.
constexpr std::size_t kDefaultMaxTableBytes =
    sizeof(std::size_t) >= 8 ? static_cast<std::size_t>(std::uint64_t(4) << 30)
                             : std::numeric_limits<std::size_t>::max() / 4 + 1;

// The tables of the input state (in the order its edges have, see
// frontierOrder). Without room for the tables (maxTableBytes), or without
// the time to build them by `until`, the model falls back to tauPower = 0.
// How the runs get their resistances: the cheaper way for the graph, or
// one of the two ways whatever the graph (for tests).
enum class ResistanceSource { cheaper, frontierTables, densePerState };
GuidedPlan makeGuidedPlan(const GraphState& input, GuidanceModel model,
                          std::size_t maxTableBytes = kDefaultMaxTableBytes,
                          ResistanceSource source = ResistanceSource::cheaper,
                          std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

// Keeps at most B of the candidates with inclusion probabilities
// proportional to exp(logKeys[i]), capped at 1, by systematic sampling.
// Appends (index, inclusion probability) of the kept ones, ascending.
// Draws nothing when there are at most B candidates.
void selectProportional(const std::vector<double>& logKeys, int B, RunGenerator& random,
                        std::vector<std::pair<std::size_t, double>>& kept);

// Figures of one guided run beyond its estimate.
struct GuidedRunInfo {
  std::int64_t statesExpanded = 0;
  std::vector<ExpansionRecord>* expansions = nullptr;  // filled when given (the pilot)
};

// Point estimate at (x, y) with pruning at x = 0 or y = 0, as the uniform
// truncated run. mcore != 0 builds large depths on all cores.
// Throws Cancelled when *cancel is found set between two depths.
WideFloat estimateGuidedTruncated(GraphState state, const GuidedPlan& plan, int B, int mcore, double x,
                                  double y, RunGenerator& random, GuidedRunInfo* info = nullptr,
                                  const std::atomic<bool>* cancel = nullptr);

// Sample of the whole coefficient table and, when pointWanted, of the
// value at (x, y).
PolynomialRun estimateGuidedPolynomial(GraphState state, const GuidedPlan& plan, int B, int mcore,
                                       double x, double y, bool pointWanted, RunGenerator& random,
                                       GuidedRunInfo* info = nullptr, const std::atomic<bool>* cancel = nullptr);

}  // namespace brelox
