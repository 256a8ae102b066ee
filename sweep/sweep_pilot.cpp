// The pilot that picks gamma for the sampled sweep's score.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "sweep/sampled_sweep.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <ctime>
#endif

namespace brelox {

namespace {

// The pilot's streams: an experiment index no experiment of a report uses,
// so choosing the score draws nothing from the runs that follow it.
constexpr std::uint64_t kPilotExperiment = std::uint64_t{1} << 62;
constexpr std::uint64_t kFineStreams = 1000;
// The pilot's runs are small: its cost is many gammas, not large runs.
constexpr int kPilotBudgetDivisor = 12;
constexpr int kPilotLeastBudget = 10;
constexpr int kCoarseRuns = 2;
constexpr int kFineRuns = 6;

// CPU time of the calling thread: the pilot may share the process with
// runs on other threads, whose time is not its own.
double threadSeconds() {
#ifdef _WIN32
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0.0;
  const auto ticks = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return 1e-7 * (ticks(kernel) + ticks(user));
#else
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
#endif
}

}  // namespace

SweepScore pilotScore(const SampledSweep& sweep, double x, double y, int B, std::uint64_t seed, double seconds,
                      double mostRuns) {
  const double until = threadSeconds() + seconds;
  SweepRun run;
  run.B = std::max(kPilotLeastBudget, B / kPilotBudgetDivisor);
  run.x = x;
  run.y = y;
  // What a pilot run costs in runs at B: the bound without a time budget.
  const double runCost = static_cast<double>(run.B) / std::max(1, B);
  double spentRuns = 0.0;
  double lastSeconds = 0.0;  // a gamma takes about what the last one took
  // The mean log10 |value| of `count` runs from stream `first` on, the same
  // streams for every gamma of a stage, so that the comparison sees the
  // score's effect rather than the draws'; nothing when the time or the
  // runs allowed would be passed (at the last gamma's pace).
  const auto meanLog = [&](double gamma, std::uint64_t first, int count) -> std::optional<double> {
    const double now = threadSeconds();
    if (now + lastSeconds * count / kCoarseRuns >= until || spentRuns + count * runCost > mostRuns) return std::nullopt;
    run.score.gamma = gamma;
    double sum = 0.0;
    for (int r = 0; r < count; ++r) {
      RunGenerator random(seed, kPilotExperiment, first + static_cast<std::uint64_t>(r));
      const WideFloat value = sampledRun(sweep, run, random).value;
      sum += value.isZero() || !value.isFinite() ? -1e300 : value.log10Abs();
    }
    spentRuns += count * runCost;
    lastSeconds = (threadSeconds() - now) * kCoarseRuns / count;
    return sum / count;
  };

  // Stage 1: a coarse grid, nearest 1 first so that a pilot cut short has
  // tried the middle of the range (ties keep the earlier gamma), then
  // halfway, geometrically, to the best one's neighbours.
  constexpr double kGammas[] = {1.0, 0.7, 1.4, 0.5, 2.0, 0.35, 2.8};
  double best = 1.0, bestMean = -std::numeric_limits<double>::infinity();
  const auto consider = [&](double gamma) {
    const std::optional<double> mean = meanLog(gamma, 0, kCoarseRuns);
    if (!mean) return false;
    if (*mean > bestMean) {
      bestMean = *mean;
      best = gamma;
    }
    return true;
  };
  for (const double gamma : kGammas)
    if (!consider(gamma)) return SweepScore{best};
  const double quarter = std::sqrt(std::sqrt(2.0));
  const double centre = best;
  if (!consider(centre / quarter) || !consider(centre * quarter)) return SweepScore{best};

  // Stage 2: the RE is steep in gamma (a tenth off multiplies it by 2 to 5
  // on the tori), finer than the grid: seven gammas 2^(1/8) apart with more
  // runs each, fresh streams shared among them, and the vertex of the
  // least-squares parabola of their means against the step.
  constexpr int kFine = 3;
  double means[2 * kFine + 1];
  const double middle = best;
  int bestStep = 0;
  for (int j = -kFine; j <= kFine; ++j) {
    const std::optional<double> mean = meanLog(middle * std::exp2(j / 8.0), kFineStreams, kFineRuns);
    if (!mean) return SweepScore{best};
    means[j + kFine] = *mean;
    if (j == -kFine || *mean > means[bestStep + kFine]) bestStep = j;
  }
  // Symmetric steps: sum j = sum j^3 = 0, sum j^2 = 28, sum j^4 = 196.
  double sum = 0.0, sumJ = 0.0, sumJJ = 0.0;
  bool finite = true;
  for (int j = -kFine; j <= kFine; ++j) {
    const double m = means[j + kFine];
    finite = finite && m > -1e299;
    sum += m;
    sumJ += j * m;
    sumJJ += j * j * m;
  }
  const double slope = sumJ / 28.0;
  const double curvature = (7.0 * sumJJ - 28.0 * sum) / (7.0 * 196.0 - 28.0 * 28.0);
  if (finite && curvature < 0.0) {
    const double vertex = -slope / (2.0 * curvature);
    if (vertex >= -kFine && vertex <= kFine) return SweepScore{middle * std::exp2(vertex / 8.0)};
  }
  return SweepScore{middle * std::exp2(bestStep / 8.0)};
}

}  // namespace brelox
