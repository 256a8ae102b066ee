#pragma once
// The guided estimator: budgeted descent of the deletion-contraction tree
// with importance-guided selection (sequential importance resampling).
//
// Why. The uniform descent keeps B states per depth chosen uniformly and
// multiplies one shared weight by (children / kept). Its runs are products
// of about E random factors, so log(run) spreads by decades on large
// graphs: the mean of a few hundred runs sits orders of magnitude below the
// true value while the sample RE looks small. Nothing but a better choice
// of which subtrees to follow cures that.
//
// Sampling design. Every state carries its own weight w. At each depth all
// children of the Level are made. A child that is a leaf (only loops and
// bridges left) is credited at once with its weight; a child worth 0 at the
// point (a bridge at x = 0, a loop at y = 0, truncated mode only) is
// dropped. A contraction that is a leaf or dropped is known by its counts
// alone (the branching edge's parallel twins become its new loops) and is
// never built, so a class of k parallel edges, which a descent meets at k
// depths, costs no copies of the state. Of the rest at most B are kept, child c with inclusion
// probability pi_c proportional to w_c h(c) and capped at 1 (the capped
// ones are kept for sure and the rest of the budget shared among the
// others), drawn by systematic sampling (one uniform per depth, an exact
// fixed sample size); a kept child's weight becomes w_c / pi_c. Each
// subtree's expected contribution is then exactly what it is worth, so every
// coefficient and every point value stays unbiased for any positive h; the
// variance falls as h(c) approaches T(c; x, y). When h is exact the sum
// over a Level of w T(state), plus what was credited, is T(G) at every
// depth, and every run returns T(G) exactly.
//
// The look-ahead h. Loops and bridges stay loops and bridges under the
// deletion and contraction of other edges, so T(c) = x^b y^l T(core(c)),
// core = the ordinary edges. With tau the spanning-tree count, r and n the
// rank and nullity of the core:
//     h(c) = gx^b gy^l tau(core)^a alpha^r beta^n,
// (gx, gy) the point that guides (the point given; (1, 1) for the whole
// polynomial when no positive point is given). Two exact cases anchor it:
// at (1, 1), T = tau, so (a, alpha, beta) = (1, 1, 1) is exact; on the
// hyperbola (x - 1)(y - 1) = 1, T = x^r y^n, so (0, x, y) is exact.
// Elsewhere (a, alpha, beta) are fitted to the graph at hand (guidance.hpp).
// At y = 0 a parallel class is worth what one of its edges is (the rest
// can only become loops): a state is worth what its simple graph is, while
// each parallel edge adds to the nullity and raises tau. On dense graphs
// every contraction turns the common neighbours of its ends into parallel
// pairs, and h overrated contracted states more with every merge. There
// h reads the simple graph's nullity, n - p, p the core's ordinary edges
// beyond one per joined pair, and discounts tau by what the parallel edges
// add to it: raising an edge's conductance from 1 to 2 multiplies tau by
// about e^R, R its resistance, which on average is r / (r + n) (Foster's
// theorem), so h has the factor gamma^(p r / (r + n)), gamma fitted, its
// anchor e^(-a / 2), which scored best on complete graphs (the mean
// resistance of the multigraph's edges is not that of the pairs they
// double). p is kept per state from what each branch changes: a deleted
// twin lowers it by one; a contraction turns the twins into loops and adds
// one per common neighbour. Where x is neither 0 nor 1, one more factor:
// joining a vertex to d vertices of a clique multiplies tau by about d but
// T(x, 0) by x + d - 1, so tau misjudges the states whose vertices have
// few neighbours (those a run of deletions has stripped) at every x but 1;
// h has the factor prod_v (1 + (x - 1) / d_v)^delta over the core's simple
// degrees, delta = 1 in the tau anchors and the fits from them (0 in the
// others). The degrees are kept per state, not counted: a contraction
// changes its ends' and takes one from each common neighbour (it makes no
// bridges); a deletion changes its ends', unless it made bridges, whose
// ends lose one too, and then all are counted again. A scan of every child
// instead cost as much as building it.
// tau is never computed whole: for the branching edge e with effective
// resistance R_e, tau(G - e) = tau(G)(1 - R_e) and tau(G / e) = tau(G) R_e,
// so each state carries log(tau(state) / tau(input)), and only ratios of h
// within a depth matter.
//
// Cost of a resistance. One R_e per expanded state decides whether guiding
// pays: a dense solve of the whole state costs many times the work of
// building the two children. frontier_resistance.hpp gets R_e exactly from
// Schur complements onto the edge order's frontier, computed once per
// graph: a dense solve of the frontier's size per state, the edges ordered
// to keep that frontier small, so that a resistance costs about what
// building one child does (the pilot counts it as kResistanceWork children;
// bench/README.md has the measured costs and table sizes). On dense graphs
// the frontier is nearly every vertex from the first edge on, and there
// each state carries an inverse of its Laplacian instead, updated by one
// rank-one step per child (dense_resistance.hpp). At (1, 1) a run with
// B = 1 is exact, whatever the graph's size.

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
#include "numeric/random.hpp"
#include "descent/uniform_descent.hpp"
#include "numeric/wide_float.hpp"
#include "graph/graph_state.hpp"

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
