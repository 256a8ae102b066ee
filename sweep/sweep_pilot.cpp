// The pilot that picks gamma for the sampled sweep's score.

#include <algorithm>
#include <cmath>
#include <limits>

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
constexpr int kRunsPerGamma = 2;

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
                      int mostGammas) {
  // Nearest 1 first, so that a pilot cut short has tried the middle of the
  // range; ties keep the earlier gamma.
  constexpr double kGammas[] = {1.0, 0.7, 1.4, 0.5, 2.0, 0.35, 2.8};
  const double until = threadSeconds() + seconds;
  SweepRun run;
  run.B = std::max(10, B / 4);
  run.x = x;
  run.y = y;
  // Every gamma is tried on the same streams: the comparison then sees the
  // score's effect rather than the draws'.
  const auto meanLog = [&](double gamma) {
    run.score.gamma = gamma;
    double sum = 0.0;
    for (int r = 0; r < kRunsPerGamma; ++r) {
      RunGenerator random(seed, kPilotExperiment, static_cast<std::uint64_t>(r));
      const WideFloat value = sampledRun(sweep, run, random).value;
      sum += value.isZero() || !value.isFinite() ? -1e300 : value.log10Abs();
    }
    return sum / kRunsPerGamma;
  };
  double best = 1.0, bestMean = -std::numeric_limits<double>::infinity();
  // A gamma takes about what the last one took: one that would pass the
  // allowance is not started (on a graph of 10^5 edges a gamma is seconds).
  double lastSeconds = 0.0;
  int tried = 0;
  const auto consider = [&](double gamma) {
    const double now = threadSeconds();
    if (now + lastSeconds >= until || tried >= mostGammas) return false;
    ++tried;
    const double mean = meanLog(gamma);
    lastSeconds = threadSeconds() - now;
    if (mean > bestMean) {
      bestMean = mean;
      best = gamma;
    }
    return true;
  };
  for (const double gamma : kGammas)
    if (!consider(gamma)) return SweepScore{best};
  // Then halfway, geometrically, to the grid's neighbours of the best.
  const double step = std::sqrt(std::sqrt(2.0));
  const double centre = best;
  if (consider(centre / step)) consider(centre * step);
  return SweepScore{best};
}

}  // namespace brelox
