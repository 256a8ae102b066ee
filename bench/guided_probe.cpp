// Scratch probe: guided runs of a graph at a point.
//   guided_probe file x y B N truncated seed [a logAlpha logBeta]
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

#include "estimator/guidance.hpp"
#include "estimator/runs.hpp"
#include "experiments/statistics.hpp"
#include "graph/edge_list.hpp"

using namespace brelox;

// Builds one plan, either from a model given on the command line or from the pilot's choice, then
// makes N runs that share the plan and prints their spread. The plan and the runs are timed
// separately, with the split at t1. Fewer than seven arguments end the program with status 2.
int main(int argc, char** argv) {
  if (argc < 8) return 2;
  std::int32_t E = 0, V = 0;
  EdgeList edges;
  readGraphFile(argv[1], E, V, edges);
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), B = std::atoi(argv[4]), N = std::atoi(argv[5]);
  const bool truncated = std::atoi(argv[6]) != 0;
  const unsigned long long seed = std::strtoull(argv[7], nullptr, 10);
  const EdgeList ordered = frontierOrder(edges);
  const GraphState state = buildGraphState(V, ordered);
  const GuidancePoint gp = guidancePoint(x, y, truncated, true);
  auto t0 = std::chrono::steady_clock::now();
  GuidedPlan plan;
  // The three model values count only together: with just one or two of them argc is at most 10,
  // and the pilot chooses instead.
  if (argc > 10) {
    GuidanceModel m;
    exactModel(gp, m);
    m.tauPower = std::atof(argv[8]);
    m.logAlpha = std::atof(argv[9]);
    m.logBeta = std::atof(argv[10]);
    plan = makeGuidedPlan(state, m);
  } else {
    PilotSettings ps;

    // The pilot's budget is 10 unless the environment variable PB replaces it, and never exceeds
    // B: B = 100 gives 10, B = 4 gives 4.
    ps.budget = std::min(B, std::getenv("PB") ? std::atoi(std::getenv("PB")) : 10);
    // A null plan asks for a uniform run. Both branches return the value with its work in children
    // built, so the two methods can be compared at equal cost.
    auto pilotRun = [&](const GuidedPlan* p, std::uint64_t r, std::vector<ExpansionRecord>* rec) -> PilotResult {
      RunGenerator g(seed, 0, r);
      GuidedRunInfo info;
      info.expansions = rec;
      if (p == nullptr) {
        std::int64_t built = 0;
        if (truncated) return {estimateTruncated(state, ps.budget, 0, x, y, g, nullptr, &built), double(built)};
        WideFloat v = *estimatePolynomial(state, ps.budget, 0, x, y, true, g, nullptr, &built).pointValue;
        return {v, double(built)};
      }
      WideFloat v = truncated ? estimateGuidedTruncated(state, *p, ps.budget, 0, x, y, g, &info)
                            : *estimateGuidedPolynomial(state, *p, ps.budget, 0, x, y, true, g, &info).pointValue;
      // Guided work is derived, not counted: two children per expanded state, plus the
      // resistance's cost in children when the plan has tables.
      return {v, (2.0 + (p->resistances ? kResistanceWork : 0.0)) * double(info.statesExpanded)};
    };
    GuidanceChoice c = chooseGuidance(state, gp, ps, pilotRun);
    std::cerr << "choice: uniform " << c.useUniform << " scores " << c.guidedScore << " vs " << c.uniformScore
              << " rounds " << c.rounds << " defect " << c.defect << " model " << c.plan.model.tauPower << " " << c.plan.model.logAlpha
              << " " << c.plan.model.logBeta << "\n";
    plan = c.plan;
  }
  auto t1 = std::chrono::steady_clock::now();
  std::cerr << "plan " << std::chrono::duration<double>(t1 - t0).count() << " s, frontier "
            << (plan.resistances ? plan.resistances->largestFrontier() : -1) << "\n";
  RunningStats stats;
  double ls = 0, lss = 0;
  int zeros = 0;
  for (int r = 0; r < N; ++r) {
    // The second argument is 1 here and 0 in the pilot, which keeps these draws apart from those
    // that chose the plan.
    RunGenerator g(seed, 1, static_cast<std::uint64_t>(r));
    WideFloat v = truncated ? estimateGuidedTruncated(state, plan, B, 0, x, y, g)
                            : *estimateGuidedPolynomial(state, plan, B, 0, x, y, true, g).pointValue;
    stats.add(v);
    // A zero has no logarithm, so zeros are counted apart and the log sums cover the other runs
    // only.
    if (v.isZero()) ++zeros; else { double l = v.log10Abs(); ls += l; lss += l * l; }
    if (N <= 20) std::cout << "run " << r << " " << v << " log10 " << v.log10Abs() << "\n";
  }
  auto t2 = std::chrono::steady_clock::now();
  const int nz = N - zeros;
  const double re = stats.relativeError();
  // ESS discounts N by the spread: N = 100 with RE 0.1 gives 100 / (1 + 100 * 0.01) = 50. The
  // clamp in logsd absorbs a variance rounded below zero; with no nonzero run, 0/0 is NaN and
  // std::max(0.0, NaN) returns its first argument, 0.
  std::cout.precision(10);
  std::cout << "mean " << stats.mean() << " log10 " << stats.mean().log10Abs() << " RE " << re
            << " ESS " << N / (1 + N * re * re) << " time " << std::chrono::duration<double>(t2 - t1).count()
            << " logsd " << std::sqrt(std::max(0.0, lss / nz - (ls / nz) * (ls / nz))) << " zeros " << zeros << "\n";
}
