#include "experiments/exact_method.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <cstdio>
#include <sstream>

#include "experiments/budget_memory.hpp"
#include "experiments/process_group.hpp"

#ifdef BRELOX_HAVE_EXACT
#include "exact/frontier_exact.hpp"
#include "exact/subset_exact.hpp"
#endif

namespace brelox {

namespace {

std::string roughly(double value) {
  std::ostringstream text;
  text.precision(2);
  text << value;
  return text.str();
}

}  // namespace

#ifdef BRELOX_HAVE_EXACT

bool exactMethodBuilt() { return true; }

namespace {

std::optional<ExactPoint> pointOf(const Request& r, bool pointAlone = false) {
  if (r.mode == Mode::polynomial && !pointAlone) return std::nullopt;  // the whole table is the sweep's work
  return ExactPoint{mpq_class(r.x), mpq_class(r.y)};
}

// A step's storage is more than the bytes counted (vectors grow by
// doubling, storage is kept from step to step, the process has its own):
// the sweep may count on this share of the memory the process can have.
constexpr double kSweepShareOfMemory = 0.5;

// The limits of a sweep on this machine: the default ones, and no more
// bytes than the process can have (physical memory, an address-space limit).
ExactLimits limitsHere() {
  ExactLimits limits;
  limits.maxBytes = std::min(limits.maxBytes, kSweepShareOfMemory * memoryAvailable());
  return limits;
}

}  // namespace

namespace {

// The route by vertex subsets, where it does better than the sweep: its
// plan for the request (the point alone when only that fits), or none.
struct SubsetChoice {
  SubsetPlan plan;
  bool pointOnly = false;
  bool fits = false;
};

SubsetChoice chooseSubsets(const Request& request, const Graph& graph, const ExactLimits& limits,
                           double pointSeconds) {
  SubsetChoice choice;
  choice.plan = planSubsetExact(graph.edges, pointOf(request));
  const auto fitsIn = [&](const SubsetPlan& p, double seconds) {
    return withinSubsetLimits(p, limits) && (request.method == Method::exact || p.estimatedSeconds <= seconds);
  };
  const double seconds = request.mode == Mode::truncated ? pointSeconds : kAutoSeconds;
  choice.fits = fitsIn(choice.plan, seconds);
  if (!choice.fits && request.mode == Mode::polynomial && request.hasPoint) {
    SubsetPlan point = planSubsetExact(graph.edges, ExactPoint{mpq_class(request.x), mpq_class(request.y)});
    if (fitsIn(point, pointSeconds)) {
      choice.plan = std::move(point);
      choice.pointOnly = true;
      choice.fits = true;
    }
  }
  return choice;
}

// Where the sweep is quick, it keeps the graph (and its report) even when
// the subsets would be quicker still.
constexpr double kSweepIsQuick = 1.0;

std::string subsetReason(const SubsetChoice& subsets, const ExactPlan& sweep, bool sweepFits) {
  return "exact: the sums over the vertex subsets of " + std::to_string(subsets.plan.vertices) +
         " vertices need about " + roughly(subsets.plan.estimatedSeconds) + " s" +
         (sweepFits ? ", less than the sweep's " + roughly(sweep.estimatedSeconds) + " s"
                    : ", where a sweep of frontier width " + std::to_string(sweep.width) + " needs about " +
                          roughly(sweep.estimatedStates) + " states and " + roughly(sweep.estimatedSeconds) + " s") +
         (subsets.pointOnly ? " (the point alone: the whole table is out of reach)" : "");
}

}  // namespace

ExactUsed chooseExact(const Request& request, const Graph& graph) {
  ExactPlan plan = planExact(graph.edges, pointOf(request));
  // Where a coordinate is negative, sampled runs of both signs cancel and
  // their mean may be off by decades: there a sweep is worth far more time.
  const bool signedPoint = pointMeaningOf(request).isSigned;
  // (The whole table is no better at such a point than the runs' table,
  // so it gets the usual time.)
  const double pointSeconds = signedPoint ? kAutoSecondsAtSignedPoints : kAutoSeconds;
  double autoSeconds = request.mode == Mode::truncated ? pointSeconds : kAutoSeconds;
  const ExactLimits limits = limitsHere();
  const auto fitsIn = [&](const ExactPlan& p, double seconds) {
    return withinExactLimits(p, limits) && (request.method == Method::exact || p.estimatedSeconds <= seconds);
  };
  // A point's sweep carries a number per state, not a table: where the
  // table is out of reach the point may not be.
  bool pointOnly = false;
  if (request.mode == Mode::polynomial && request.hasPoint && !fitsIn(plan, kAutoSeconds)) {
    ExactPlan point = planExact(graph.edges, ExactPoint{mpq_class(request.x), mpq_class(request.y)});
    // At a negative coordinate the point's sweep is what was weighed.
    if (fitsIn(point, pointSeconds) || (signedPoint && request.method == Method::automatic)) {
      plan = std::move(point);
      pointOnly = true;
      autoSeconds = pointSeconds;
    }
  }
  const auto fitsHere = [&](const ExactPlan& p) { return fitsIn(p, autoSeconds); };
  const SubsetChoice subsets = chooseSubsets(request, graph, limits, pointSeconds);
  {
    const bool sweepFits = fitsHere(plan);
    // The whole table by either beats the point alone by the other.
    const bool moreBySubsets = pointOnly && !subsets.pointOnly;
    const bool lessBySubsets = subsets.pointOnly && !pointOnly && sweepFits;
    const bool slowSweep = plan.estimatedSeconds > std::max(kSweepIsQuick, subsets.plan.estimatedSeconds);
    if (subsets.fits && !lessBySubsets && (!sweepFits || moreBySubsets || slowSweep)) {
      ExactUsed exact;
      exact.ran = true;
      exact.pointOnly = subsets.pointOnly;
      exact.subsetVertices = subsets.plan.vertices;
      exact.width = plan.width;
      exact.states = std::ldexp(1.0, subsets.plan.vertices);
      exact.seconds = subsets.plan.estimatedSeconds;
      if (request.method == Method::automatic) exact.reason = subsetReason(subsets, plan, sweepFits);
      return exact;
    }
  }
  ExactUsed exact;
  exact.pointOnly = pointOnly;
  exact.width = plan.width;
  exact.states = plan.estimatedStates;
  exact.seconds = plan.estimatedSeconds;
  if (request.method == Method::exact) {
    try {
      checkExactLimits(plan, ExactLimits{});
    } catch (const ExactTooLarge& e) {
      // A graph the subsets could have reached is refused in their terms.
      if (subsets.plan.vertices <= kMaxSubsetVertices) {
        try {
          checkSubsetLimits(subsets.plan, limits);
        } catch (const ExactTooLarge& s) {
          throw RequestRefused(s.what());
        }
      }
      throw RequestRefused(e.what());
    }
    // Within the limits, but not within what this process can have.
    if (!withinExactLimits(plan, limits))
      throw RequestRefused("frontier width " + std::to_string(plan.width) + ": exact evaluation would need about " +
                           roughly(plan.estimatedBytes / 1e9) + " GB of memory, more than this process can have (" +
                           roughly(memoryAvailable() / 1e9) +
                           " GB, the machine's memory or the address-space limit); use --method guided");
    exact.ran = true;
    return exact;
  }
  const bool fits = fitsHere(plan);
  exact.ran = fits;
  exact.pointOnly = pointOnly && fits;
  exact.reason = (fits ? "exact: the sweep of frontier width " : "guided: a sweep of frontier width ") +
                 std::to_string(plan.width) + " needs about " + roughly(plan.estimatedStates) + " states and " +
                 roughly(plan.estimatedSeconds) + " s" + (fits ? "" : ", more than ") +
                 (fits ? "" : std::to_string(std::lround(autoSeconds)) + " s or its limits") +
                 (exact.pointOnly ? " (the point alone: the whole table is out of reach)" : "") +
                 (signedPoint ? " (at a negative coordinate, where sampled runs cancel, up to " +
                                    std::to_string(std::lround(kAutoSecondsAtSignedPoints)) + " s)"
                              : "") +
                 (!fits && subsets.plan.vertices <= kMaxSubsetVertices
                      ? "; the sums over the vertex subsets of " + std::to_string(subsets.plan.vertices) +
                            " vertices need about " + roughly(subsets.plan.estimatedSeconds) + " s and " +
                            roughly(subsets.plan.estimatedBytes / 1e9) + " GB"
                      : "");
  return exact;
}

Result estimateExactly(const Request& request, const Graph& graph, ExactUsed exact, ReportView* view) {
  Result result;
  result.mode = request.mode;
  result.seed = request.seed;
  result.edgeCount = static_cast<std::int32_t>(graph.edges.size());
  result.vertexCount = graph.vertexCount;
  // The sweep is not shared: the first process makes it and reports.
  if (request.group && request.group->rank() != 0) return result;
  const bool wanted = request.expnum > 0;
  const auto start = std::chrono::steady_clock::now();
  ExactRunInfo info;
  std::optional<mpq_class> value;
  ExactPolynomial polynomial;
  const bool automatic = request.method == Method::automatic;
  ExactLimits limits = limitsHere();
  if (request.deadline) {
    limits.deadline = request.deadline;
    limits.seconds = request.seconds.value_or(0.0);
  }
  if (automatic) {
    limits.boundAhead = true;
    // auto chose the sweep for its planned time: one far slower is given up.
    const double allowed = std::max(kAutoAbandonSeconds, kAutoAbandonFactor * exact.seconds);
    const auto own = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(allowed));
    if (!limits.deadline || own < *limits.deadline) {
      limits.deadline = own;
      limits.seconds = allowed;
    }
  }
  const auto compute = [&](bool bySubsets) {
    if (bySubsets && (request.mode == Mode::truncated || exact.pointOnly)) {
      value = subsetExactValue(graph.edges, mpq_class(request.x), mpq_class(request.y), limits, request.cancel,
                               request.mcore != 0);
    } else if (bySubsets) {
      polynomial = subsetExactPolynomial(graph.edges, limits, request.cancel, request.mcore != 0);
      if (request.hasPoint) value = evaluate(polynomial, mpq_class(request.x), mpq_class(request.y));
    } else if (request.mode == Mode::truncated || exact.pointOnly) {
      value = exactValue(graph.edges, mpq_class(request.x), mpq_class(request.y), limits, request.cancel,
                         request.mcore != 0, &info);
    } else {
      polynomial = exactPolynomial(graph.edges, limits, request.cancel, request.mcore != 0, &info);
      if (request.hasPoint) value = evaluate(polynomial, mpq_class(request.x), mpq_class(request.y));
    }
  };
  // A sweep that outgrew its plan (dense graphs' plans can be low) goes on
  // by the vertex subsets where they fit what is left of the time.
  const auto subsetsInstead = [&]() {
    if (exact.subsetVertices > 0) return false;
    const double left =
        limits.deadline ? std::chrono::duration<double>(*limits.deadline - std::chrono::steady_clock::now()).count()
                        : HUGE_VAL;
    const auto fits = [&](const SubsetPlan& p) {
      return withinSubsetLimits(p, limits) && (!automatic || p.estimatedSeconds <= left);
    };
    const bool point = request.mode == Mode::truncated || exact.pointOnly;
    SubsetPlan plan = planSubsetExact(graph.edges, point ? pointOf(request, true) : std::nullopt);
    bool pointOnly = exact.pointOnly;
    if (!fits(plan) && !point && request.hasPoint) {
      plan = planSubsetExact(graph.edges, pointOf(request, true));
      pointOnly = true;
    }
    if (!fits(plan)) return false;
    exact.subsetVertices = plan.vertices;
    exact.states = std::ldexp(1.0, plan.vertices);
    exact.pointOnly = pointOnly;
    if (automatic)
      exact.reason += "; the sweep outgrew its plan, and the sums over the vertex subsets of " +
                      std::to_string(plan.vertices) + " vertices took over";
    return true;
  };
  if (wanted) {
    try {
      try {
        compute(exact.subsetVertices > 0);
      } catch (const ExactTooLarge&) {
        if (!subsetsInstead()) throw;
        compute(true);
      } catch (const std::bad_alloc&) {
        if (!subsetsInstead()) throw;
        compute(true);
      }
    } catch (const ExactTooLarge& e) {
      if (automatic) throw SweepAbandoned(e.what());
      throw RequestRefused(e.what());
    } catch (const ExactOutOfTime& e) {
      if (automatic) throw SweepAbandoned(e.what());
      throw RequestRefused(std::string(e.what()) + " (the time budget of --seconds); nothing was computed");
    } catch (const std::bad_alloc&) {
      if (automatic) throw SweepAbandoned("memory ran out");
      // The plan fitted, yet the process could not have what the sweep
      // asked for (an address-space limit also holds the threads' own
      // reserves): as a refusal, it says what to do instead.
      if (exact.subsetVertices > 0)
        throw RequestRefused(std::to_string(exact.subsetVertices) +
                             " vertices: the exact sum over vertex subsets ran out of memory; use --method guided");
      throw RequestRefused("frontier width " + std::to_string(exact.width) +
                           ": exact evaluation ran out of memory; use --method guided");
    }
    if (exact.subsetVertices == 0) {
      exact.width = info.width;
      exact.states = info.largestStepStates;
    }
  }
  const float seconds = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  exact.seconds = seconds;
  if (value) exact.value = toExactString(*value);
  for (const ExactCell& c : polynomial.cells)
    exact.coefficients.push_back({{c.xPower, c.yPower}, toExactString(c.coefficient)});
  result.exact = exact;
  // No table was made: the reports print none rather than one of zeros.
  Request shownRequest = request;
  if (exact.pointOnly) shownRequest.verb = 0;
  const Request& shown = shownRequest;
  if (view) {
    view->exactMethod(request, exact);
    view->started(request, std::nullopt);
  }
  const WideFloat point = value ? toWideFloat(*value) : WideFloat(0.0);
  if (request.mode == Mode::truncated) {
    TruncatedSummary& s = result.truncated;
    for (int e = 1; e <= request.expnum; ++e) {
      s.experimentEstimates.push_back(point);
      s.experimentErrors.push_back(0.0);
      s.experimentTimes.push_back(seconds);
      if (view) view->truncatedExperiment(request, e, point, 0.0, seconds, std::nullopt);
    }
    s.averageTime = wanted ? seconds : 0.0;
  } else {
    PolynomialSummary& s = result.polynomial;
    s.edgeCount = result.edgeCount;
    for (const ExactCell& c : polynomial.cells) {
      s.averageCoefficients.cells.push_back({{c.xPower, c.yPower}, toWideFloat(c.coefficient)});
      s.averageErrors.cells.push_back({{c.xPower, c.yPower}, 0.0});
    }
    for (int e = 1; e <= request.expnum; ++e) {
      PolynomialExperimentReport figures;
      figures.experiment = e;
      figures.seconds = seconds;
      figures.edgeCount = s.edgeCount;
      figures.meanTable = s.averageCoefficients;
      figures.errorTable = s.averageErrors;
      // The point alone makes no table: no coefficient has an RE (NaN, which
      // the text says as "none" and the JSON as null).
      if (!polynomial.cells.empty()) figures.minRE = figures.maxRE = 0.0;
      if (exact.pointOnly) figures.minRE = figures.maxRE = std::nan("");
      if (value) {
        figures.hasPoint = true;
        figures.pointEstimate = point;
        figures.pointError = 0.0;
        s.experimentEstimates.push_back(point);
        s.experimentErrors.push_back(0.0);
      }
      s.experimentTimes.push_back(seconds);
      const bool any = !polynomial.cells.empty();
      s.experimentMinErrors.push_back(any ? 0.0 : std::nan(""));
      s.experimentMaxErrors.push_back(any ? 0.0 : std::nan(""));
      if (view) view->polynomialExperiment(shown, figures);
    }
    s.averageTime = wanted ? seconds : 0.0;
  }
  if (view) view->finished(shown, result);
  return result;
}

#else

bool exactMethodBuilt() { return false; }

ExactUsed chooseExact(const Request& request, const Graph&) {
  if (request.method == Method::exact) throw RequestRefused("the exact method is not in this build (it needs GMP)");
  ExactUsed exact;
  exact.reason = "guided: the exact method is not in this build";
  return exact;
}

Result estimateExactly(const Request&, const Graph&, ExactUsed, ReportView*) {
  throw RequestRefused("the exact method is not in this build (it needs GMP)");
}

#endif

}  // namespace brelox
