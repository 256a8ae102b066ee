#pragma once
// The pilot's fit of the look-ahead: how far a model is from the
// deletion-contraction recurrence on the states that runs met, and the
// parameters that bring it closest.
//
// The values of large states are unknown, but an exact h satisfies
// h(G) = h(G - e) + h(G / e), with leaves worth x^b y^l, and a run's weights
// spread just as much as h misses it, depth after depth. Thousands of
// recorded states make the mean square of that miss a quiet objective,
// where the spread of a few runs' values is too noisy to steer by alone.
//
// The minimiser is a plain Nelder-Mead on three or four parameters: small, with no
// dependency, and what the pilot's choices (and so every seeded report of
// the guided method) are made with; another minimiser stops at other points
// of the same flat valleys and would change those reports.

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "descent/guided_descent.hpp"
#include "numeric/log_statistics.hpp"

namespace brelox {

// How far h is from satisfying the deletion-contraction recurrence on the
// recorded expansions: the mean square of log((h(delete child) + h(contract
// child)) / h(parent)), counting only children worth something. The exact h
// makes every term 0 (with h = T, or tau at (1, 1), or x^r y^n on the
// hyperbola). Note that a factor per depth is not free here: leaves take
// their mass out of the run as it stands, so a constant ratio other than 1
// still spreads the runs.
class RecurrenceDefect {
  static constexpr double kNone = -std::numeric_limits<double>::infinity();
  static constexpr std::size_t kMaxRecords = 400;

 public:
  explicit RecurrenceDefect(std::vector<ExpansionRecord> records) : records_(std::move(records)) {
    records_.erase(std::remove_if(records_.begin(), records_.end(),
                                  [](const ExpansionRecord& r) { return !r.counted[0] && !r.counted[1]; }),
                   records_.end());
    // A few hundred states pin three parameters down; more only make every
    // step of the search dearer, and the search's time is not counted in
    // the pilot's budget.
    if (records_.size() > kMaxRecords) {
      std::vector<ExpansionRecord> spread;
      spread.reserve(kMaxRecords);
      for (std::size_t k = 0; k < kMaxRecords; ++k) spread.push_back(records_[k * records_.size() / kMaxRecords]);
      records_ = std::move(spread);
    }
  }

  bool empty() const { return records_.empty(); }

  double operator()(const GuidanceModel& model) const {
    double total = 0.0;
    for (const ExpansionRecord& r : records_) {
      const double parent = logGuide(model, r.parent);
      const double a = r.counted[0] ? logGuide(model, r.children[0]) - parent : kNone;
      const double b = r.counted[1] ? logGuide(model, r.children[1]) - parent : kNone;
      const double l = logSumExp(a, b);
      total += l * l;
    }
    return total / static_cast<double>(records_.size());
  }

 private:
  std::vector<ExpansionRecord> records_;
};

// The look-ahead's free parameters: a, log alpha, log beta and, under the
// parallel term, log gamma (0 without it).
using FitParameters = std::array<double, 5>;

// How far log alpha and log beta may go from the guiding point's log x and
// log y (0 for a coordinate 0), and log gamma from 0: a factor e^3 either
// way. The defect has a
// degenerate direction: with beta = 1 and a = 0, alpha -> infinity makes
// h(G - e) = h(G) and satisfies the recurrence at every state whose delete
// child counts, and on K40 at (2, 0) a fit went there (alpha = 2e9), a guide
// that never kept a contraction and whose runs agreed, RE 2.6%, on a value
// decades too low. Every fit recorded on grids, tori and complete graphs
// lies within a factor 3 of the point (alpha 0.36-2.65, beta 0.63-3).
constexpr double kFitRange = 3.0;

// Whether fitted parameters lie in the fit's range, away from its edge by
// more than a thousandth (a fit that ends on the edge followed the
// degenerate direction).
bool withinFitRange(const FitParameters& theta, const GuidanceModel& base);

// base with the parameters in place (log gamma only under its parallel term).
GuidanceModel withParameters(GuidanceModel base, const FitParameters& theta);

// Nelder-Mead on the model's free parameters from a start; a is kept in
// [0, 2] and log alpha, log beta within kFitRange of base's log x, log y
// (outside, the defect is taken as infinite); log gamma is free under
// base's parallel term, within kFitRange of 0.
FitParameters minimiseDefect(const RecurrenceDefect& defect, const GuidanceModel& base, FitParameters start,
                             bool withTau);

}  // namespace brelox
