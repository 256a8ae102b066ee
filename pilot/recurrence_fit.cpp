/*
 * Fits the look-ahead's parameters by a derivative-free simplex search over the recurrence defect.
 * Each trial point is written into a copy of the base model and scored by the defect, with points
 * outside the permitted box scored as infinite. The range check is meant for the result, to tell a
 * fit that settled inside the box from one that ran to its edge.
 */
#include "pilot/recurrence_fit.hpp"

#include <cmath>

namespace brelox {

bool withinFitRange(const FitParameters& theta, const GuidanceModel& base) {
  // The search can approach the edge without landing on it, hence the small allowance: with log x
  // = 0, a log alpha of 2.99 passes and 2.9995 does not.
  const double edge = kFitRange - 1e-3;
  return std::fabs(theta[1] - base.logX) < edge && std::fabs(theta[2] - base.logY) < edge &&
         std::fabs(theta[3]) < edge;
}

GuidanceModel withParameters(GuidanceModel base, const FitParameters& theta) {
  base.tauPower = theta[0];
  base.logAlpha = theta[1];
  base.logBeta = theta[2];
  base.logGamma = base.parallelTerm ? theta[3] : 0.0;
  base.degreePower = base.parallelTerm ? theta[4] : 0.0;
  return base;
}

FitParameters minimiseDefect(const RecurrenceDefect& defect, const GuidanceModel& base, FitParameters start,
                             bool withTau) {
  // Infinity serves as the constraint: such a point loses every comparison with a finite one, so
  // the simplex turns back. Without tau, a must be exactly 0, so the start has to have it at 0
  // too.
  auto value = [&](const FitParameters& t) {
    if (t[0] < 0.0 || t[0] > 2.0 || (!withTau && t[0] != 0.0)) return std::numeric_limits<double>::infinity();
    if (std::fabs(t[1] - base.logX) > kFitRange || std::fabs(t[2] - base.logY) > kFitRange ||
        std::fabs(t[3]) > kFitRange)
      return std::numeric_limits<double>::infinity();
    return defect(withParameters(base, t));
  };
  // Without the parallel term its coordinate stays where it starts, and the
  // simplex is the three-parameter one.
  const int dims = base.parallelTerm ? 4 : 3;
  const auto vertices = static_cast<std::size_t>(dims) + 1;
  // Sized for four free parameters; with three, only the first four slots are used.
  std::array<FitParameters, 5> simplex;
  std::array<double, 5> f;
  simplex[0] = start;
  for (int i = 0; i < dims; ++i) {
    const auto k = static_cast<std::size_t>(i);
    simplex[k + 1] = start;
    simplex[k + 1][k] += (i == 0 && !withTau) ? 0.0 : 0.2;
  }
  // Vertex 1 got no step in a, so it would repeat the start. This leaves log alpha at -0.1 and
  // +0.2 and log beta at +0.2 around the start.
  if (!withTau) simplex[1][1] -= 0.1;  // keep the simplex full in the free directions
  for (std::size_t i = 0; i < vertices; ++i) f[i] = value(simplex[i]);
  for (int iteration = 0; iteration < 400; ++iteration) {
    // Best first, ties in index order (a stable insertion sort).
    std::array<std::size_t, 5> order = {0, 1, 2, 3, 4};
    for (std::size_t i = 1; i < vertices; ++i)
      for (std::size_t j = i; j > 0 && f[order[j]] < f[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
    const std::size_t best = order[0], worst = order[vertices - 1], second = order[vertices - 2];
    // The tolerance is relative, with a tiny absolute part for defects near 0. While the worst
    // vertex is infinite the test fails and the search goes on.
    if (std::fabs(f[worst] - f[best]) <= 1e-7 * (std::fabs(f[best]) + 1e-12)) break;
    FitParameters centroid = start;  // coordinates beyond dims stay as they start
    for (int d = 0; d < dims; ++d) centroid[static_cast<std::size_t>(d)] = 0.0;
    // The worst vertex is left out, so exactly dims vertices are averaged.
    for (std::size_t k = 0; k + 1 < vertices; ++k)
      for (int d = 0; d < dims; ++d)
        centroid[static_cast<std::size_t>(d)] += simplex[order[k]][static_cast<std::size_t>(d)] / dims;
    // t = 1 is the worst vertex and 0 the centroid; -1 mirrors the worst through it, -2 goes twice
    // as far, and 0.5 stops halfway back.
    auto along = [&](double t) {
      FitParameters p = centroid;
      for (int d = 0; d < dims; ++d) {
        const auto i = static_cast<std::size_t>(d);
        p[i] = centroid[i] + t * (simplex[worst][i] - centroid[i]);
      }
      return p;
    };
    const auto reflected = along(-1.0);
    const double fr = value(reflected);
    if (fr < f[best]) {
      const auto expanded = along(-2.0);
      const double fe = value(expanded);
      if (fe < fr) {
        simplex[worst] = expanded;
        f[worst] = fe;
      } else {
        simplex[worst] = reflected;
        f[worst] = fr;
      }
    } else if (fr < f[second]) {
      simplex[worst] = reflected;
      f[worst] = fr;
    } else {
      const auto contracted = along(0.5);
      const double fc = value(contracted);
      if (fc < f[worst]) {
        simplex[worst] = contracted;
        f[worst] = fc;
      } else {
        // Nothing on the line beat the worst vertex, so all but the best move halfway towards the
        // best, which keeps its value.
        for (std::size_t k = 1; k < vertices; ++k) {
          for (int d = 0; d < dims; ++d) {
            const auto i = static_cast<std::size_t>(d);
            simplex[order[k]][i] = simplex[best][i] + 0.5 * (simplex[order[k]][i] - simplex[best][i]);
          }
          f[order[k]] = value(simplex[order[k]]);
        }
      }
    }
  }
  // The order was sorted before the last step's changes, so the best is looked up afresh, the
  // lowest index winning ties.
  std::size_t best = 0;
  for (std::size_t i = 1; i < vertices; ++i)
    if (f[i] < f[best]) best = i;
  return simplex[best];
}

}  // namespace brelox
