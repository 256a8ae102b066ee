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
// Which runs go to which core, and in what batches, changes nothing in the
// results.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <exception>

#ifndef BRELOX_PLAIN_THREADS
#include <mutex>

#include <tbb/global_control.h>
#include <tbb/parallel_pipeline.h>
#else
#include <thread>
#endif

#include "numeric/floating_point.hpp"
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

// Short runs go to the cores in batches, so that the parallel library's
// cost per item stays small against the work: a batch is sized, from the
// runs timed so far, to take about kBatchTarget, but holds at most
// kLargestBatch runs, and near the end batches shrink so that every core
// finishes at about the same time. At most kBatchesPerCore batches per core
// are started and not yet combined, so memory does not grow with the count.
constexpr std::chrono::microseconds kBatchTarget{200};
constexpr int kLargestBatch = 64;
constexpr int kBatchesPerCore = 4;

// The runs started and not yet combined never exceed this.
inline int mostRunsInFlight(int cores) { return kBatchesPerCore * cores * kLargestBatch; }

// The runs timed so far. An experiment made in rounds keeps one for all
// its rounds, so that each round's first batches are sized by the runs
// before it instead of starting again at one run each (with runs of tens
// of microseconds, a round's start then costs about as much as its runs).
// Safe to use from several threads.
struct RunTimings {
  std::atomic<std::int64_t> runs{0};
  std::atomic<std::int64_t> nanoseconds{0};
};

// The batch sizes of one loop; safe to call from several threads.
class BatchSizer {
 public:
  BatchSizer(int count, int cores, RunTimings& timings) : count_(count), cores_(cores), timings_(timings) {}
  // The size of the batch that starts at run `first`.
  int next(int first) const;
  void timed(int runs, std::chrono::nanoseconds elapsed);

 private:
  const int count_;
  const int cores_;
  RunTimings& timings_;
};

#ifndef BRELOX_PLAIN_THREADS

// timings, when given, carries the runs' timings from one call to the next.
template <typename RunOne, typename Combine>
void forEachRunInOrder(int count, RunSpread spread, RunOne runOne, Combine combine, RunTimings* timings = nullptr) {
  if (spread == RunSpread::levels || count < 2) {
    for (int r = 0; r < count; ++r) combine(r, runOne(r));
    return;
  }
  using Result = decltype(runOne(0));
  struct Batch {
    int first = 0;
    int size = 0;
    std::vector<Result> results;
  };
  const int cores = availableCores();
  RunTimings ownTimings;
  BatchSizer sizer(count, cores, timings ? *timings : ownTimings);
  // A failure is caught inside the filters and the pipeline drained: an
  // exception thrown through it would leak the batches in flight.
  std::mutex failureMutex;
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto fail = [&] {
    const std::lock_guard<std::mutex> lock(failureMutex);
    if (!failure) failure = std::current_exception();
    failed = true;
  };
  int next = 0;
  // Every filter may run on any of the parallel library's threads.
  const FloatingPointSettings callers = FloatingPointSettings::ofThisThread();
  tbb::parallel_pipeline(
      static_cast<std::size_t>(kBatchesPerCore * cores),
      tbb::make_filter<void, Batch>(tbb::filter_mode::serial_in_order,
                                    [&](tbb::flow_control& control) {
                                      callers.applyToThisThread();
                                      Batch batch;
                                      if (next >= count || failed) {
                                        control.stop();
                                        return batch;
                                      }
                                      batch.first = next;
                                      batch.size = sizer.next(next);
                                      next += batch.size;
                                      return batch;
                                    }) &
          tbb::make_filter<Batch, Batch>(tbb::filter_mode::parallel,
                                         [&](Batch batch) {
                                           callers.applyToThisThread();
                                           if (failed) return batch;
                                           try {
                                             const auto start = std::chrono::steady_clock::now();
                                             batch.results.reserve(static_cast<std::size_t>(batch.size));
                                             for (int k = 0; k < batch.size; ++k)
                                               batch.results.push_back(runOne(batch.first + k));
                                             sizer.timed(batch.size, std::chrono::steady_clock::now() - start);
                                           } catch (...) {
                                             fail();
                                           }
                                           return batch;
                                         }) &
          tbb::make_filter<Batch, void>(tbb::filter_mode::serial_in_order, [&](Batch batch) {
            callers.applyToThisThread();
            if (failed) return;
            try {
              for (int k = 0; k < batch.size; ++k)
                combine(batch.first + k, std::move(batch.results[static_cast<std::size_t>(k)]));
            } catch (...) {
              fail();
            }
          }));
  if (failure) std::rethrow_exception(failure);
}

#else

// ThreadSanitizer cannot see the parallel library's synchronisation (see
// the level expansion): plain threads make a window of runs at a time.
template <typename RunOne, typename Combine>
void forEachRunInOrder(int count, RunSpread spread, RunOne runOne, Combine combine, RunTimings* = nullptr) {
  if (spread == RunSpread::levels || count < 2) {
    for (int r = 0; r < count; ++r) combine(r, runOne(r));
    return;
  }
  using Result = decltype(runOne(0));
  const int workers = availableCores();
  const int window = kBatchesPerCore * workers;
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
