/*
 * Fits the three free parameters of a guidance model by minimising a defect with the Nelder-Mead
 * simplex method, which needs no derivatives. Limits on the parameters are kept by giving points
 * outside them an infinite defect, so the search turns back by itself. withinFitRange then tells
 * whether a result lies clear of the edge of the allowed range.
 */
#include "estimator/recurrence_fit.hpp"

#include <cmath>

namespace brelox {

bool withinFitRange(const std::array<double, 3>& theta, const GuidanceModel& base) {
  const double edge = kFitRange - 1e-3;
  return std::fabs(theta[1] - base.logX) < edge && std::fabs(theta[2] - base.logY) < edge;
}

std::array<double, 3> minimiseDefect(const RecurrenceDefect& defect, const GuidanceModel& base,
                                     std::array<double, 3> start, bool withTau) {
  auto value = [&](const std::array<double, 3>& t) {
    // Without tau, start[0] must be exactly 0, or every vertex is infinite; the steps below then
    // keep that coordinate at 0.
    if (t[0] < 0.0 || t[0] > 2.0 || (!withTau && t[0] != 0.0)) return std::numeric_limits<double>::infinity();
    if (std::fabs(t[1] - base.logX) > kFitRange || std::fabs(t[2] - base.logY) > kFitRange)
      return std::numeric_limits<double>::infinity();
    GuidanceModel m = base;
    m.tauPower = t[0];
    m.logAlpha = t[1];
    m.logBeta = t[2];
    return defect(m);
  };
  const int dims = 3;
  std::array<std::array<double, 3>, 4> simplex;
  std::array<double, 4> f;
  simplex[0] = start;
  for (int i = 0; i < dims; ++i) {
    simplex[static_cast<std::size_t>(i) + 1] = start;
    simplex[static_cast<std::size_t>(i) + 1][static_cast<std::size_t>(i)] += (i == 0 && !withTau) ? 0.0 : 0.2;
  }
  if (!withTau) simplex[1][1] -= 0.1;  // keep the simplex full in the two free directions
  for (std::size_t i = 0; i < 4; ++i) f[i] = value(simplex[i]);
  for (int iteration = 0; iteration < 400; ++iteration) {
    std::array<std::size_t, 4> order = {0, 1, 2, 3};
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return f[a] < f[b]; });
    const std::size_t best = order[0], worst = order[3], second = order[2];
    // The tolerance is relative, with a tiny floor for a best value near 0. An infinite worst
    // vertex keeps the search going while the best is finite.
    if (std::fabs(f[worst] - f[best]) <= 1e-7 * (std::fabs(f[best]) + 1e-12)) break;
    std::array<double, 3> centroid = {0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < 3; ++k)
      for (int d = 0; d < dims; ++d) centroid[static_cast<std::size_t>(d)] += simplex[order[k]][static_cast<std::size_t>(d)] / 3.0;
    // t = 1 is the worst vertex and t = 0 the centroid of the other three. With centroid 1 and
    // worst 3 in one coordinate, reflection gives -1, expansion -3 and contraction 2.
    auto along = [&](double t) {
      std::array<double, 3> p;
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
        // No trial point helped, so the other vertices move halfway towards the best, which keeps
        // its place and value.
        for (std::size_t k = 1; k < 4; ++k) {
          for (int d = 0; d < dims; ++d) {
            const auto i = static_cast<std::size_t>(d);
            simplex[order[k]][i] = simplex[best][i] + 0.5 * (simplex[order[k]][i] - simplex[best][i]);
          }
          f[order[k]] = value(simplex[order[k]]);
        }
      }
    }
  }
  // The last step may have changed a vertex after the ranking, so the best is looked up afresh,
  // also when the iterations run out.
  std::size_t best = 0;
  for (std::size_t i = 1; i < 4; ++i)
    if (f[i] < f[best]) best = i;
  return simplex[best];
}

}  // namespace brelox
