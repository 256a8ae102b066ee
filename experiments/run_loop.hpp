#pragma once
// The runs of one experiment, spread over the cores and combined in run
// order.
//
// A run is one call runOne(r) -> Result for run number r = 0..count-1; it
// depends on its number alone (each run draws from its own generator), so
// runs may be made in any order and on any thread. combine(r, result) is
// called once per run, in ascending r, on one thread at a time: statistics
// fold the same values in the same order whatever the spread, and so print
// the same bits.
//
// How runs meet the cores (RunSpread):
//   - levels: one run after another; the run itself may spread each wide
//     depth of its tree over the cores (its mcore). Right for one run, or a
//     few runs of a large graph.
//   - runs: several runs at once, one per core, each on one core. At most a
//     bounded number of runs are started and not yet combined, so memory does
//     not grow with count.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#ifndef BRELOX_PLAIN_THREADS
#include <tbb/global_control.h>
#include <tbb/parallel_pipeline.h>
#else
#include <exception>
#include <thread>
#endif

#include "graph/graph_state.hpp"

namespace brelox {

enum class RunSpread { levels, runs };

// The cores the run loop may use: the parallel library's limit (its global
// control when one is active, else the hardware).
int availableCores();

// The spread for count runs of states like input at budget B. mcore 0, one
// core or a single run: levels (a single run spreads its own depths when
// mcore allows). Otherwise runs, unless there are too few runs to keep every
// core busy and the run's depths are wide enough to be spread themselves.
RunSpread chooseRunSpread(int count, int mcore, int B, const GraphState& input, int cores);

// Runs started and not yet combined, per core: enough that a slow run does
// not leave the other cores idle while its successors wait to be combined.
constexpr int kRunsInFlightPerCore = 4;

#ifndef BRELOX_PLAIN_THREADS

template <typename RunOne, typename Combine>
void forEachRunInOrder(int count, RunSpread spread, RunOne runOne, Combine combine) {
  if (spread == RunSpread::levels || count < 2) {
    for (int r = 0; r < count; ++r) combine(r, runOne(r));
    return;
  }
  using Result = decltype(runOne(0));
  const auto inFlight = static_cast<std::size_t>(kRunsInFlightPerCore * availableCores());
  int next = 0;
  tbb::parallel_pipeline(
      inFlight,
      tbb::make_filter<void, int>(tbb::filter_mode::serial_in_order,
                                  [&](tbb::flow_control& control) {
                                    if (next >= count) {
                                      control.stop();
                                      return 0;
                                    }
                                    return next++;
                                  }) &
          tbb::make_filter<int, std::pair<int, Result>>(
              tbb::filter_mode::parallel, [&](int r) { return std::pair<int, Result>(r, runOne(r)); }) &
          tbb::make_filter<std::pair<int, Result>, void>(
              tbb::filter_mode::serial_in_order,
              [&](std::pair<int, Result> done) { combine(done.first, std::move(done.second)); }));
}

#else

// ThreadSanitizer cannot see the parallel library's synchronisation (see
// the level expansion): plain threads make a window of runs at a time.
template <typename RunOne, typename Combine>
void forEachRunInOrder(int count, RunSpread spread, RunOne runOne, Combine combine) {
  if (spread == RunSpread::levels || count < 2) {
    for (int r = 0; r < count; ++r) combine(r, runOne(r));
    return;
  }
  using Result = decltype(runOne(0));
  const int workers = availableCores();
  const int window = kRunsInFlightPerCore * workers;
  std::vector<std::optional<Result>> results(static_cast<std::size_t>(window));
  for (int first = 0; first < count; first += window) {
    const int size = std::min(window, count - first);
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        try {
          for (int k = w; k < size; k += workers) results[static_cast<std::size_t>(k)].emplace(runOne(first + k));
        } catch (...) {
          failures[static_cast<std::size_t>(w)] = std::current_exception();
        }
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
    for (int k = 0; k < size; ++k) {
      combine(first + k, std::move(*results[static_cast<std::size_t>(k)]));
      results[static_cast<std::size_t>(k)].reset();
    }
  }
}

#endif

}  // namespace brelox
