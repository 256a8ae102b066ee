#pragma once
// The progress line of a long call: which experiment, how many of its runs
// are done, the pace and the time left, redrawn in place a few times per
// second on its own stream (standard error), so the report on standard
// output stays exactly what it would be without it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>

namespace brelox {

// The line's text, e.g. "experiment 2/3: 120/1000 runs, 45.2 runs/s, 1 min 5 s left":
// the pace is the runs done in the whole call over its elapsed seconds, and
// the time left covers the experiments still to come. Without a run done
// yet, only the counts.
std::string progressText(int experiment, int expnum, std::int64_t done, int N, std::int64_t doneInCall,
                         double seconds);

class ProgressLine {
 public:
  static constexpr std::chrono::milliseconds kRedrawInterval{250};

  // Draws when an experiment starts and every interval, until destroyed.
  ProgressLine(std::ostream& os, int expnum, int N, std::chrono::milliseconds interval = kRedrawInterval);
  // Stops drawing and erases the line, leaving the cursor where it started.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void startExperiment(int experiment);
  // Takes the line off the terminal until the next experiment starts, so
  // that a report printed meanwhile does not run into it.
  void erase();
  // Any thread may report a finished run.
  void runDone();
  // Runs of many seconds: the line also says how far the latest run has
  // come, steps of total (a run at step 5120 of 19800).
  void followSteps(const std::atomic<std::int64_t>* steps, std::int64_t total) {
    steps_ = steps;
    totalSteps_ = total;
  }

 private:
  void draw();
  void eraseDrawn();
  void drawUntilStopped();

  std::ostream& os_;
  const int expnum_;
  const int N_;
  const std::chrono::milliseconds interval_;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<int> experiment_{0};
  std::atomic<std::int64_t> done_{0};
  std::atomic<std::int64_t> doneInCall_{0};
  const std::atomic<std::int64_t>* steps_ = nullptr;
  std::int64_t totalSteps_ = 0;
  // The stream and the fields below are guarded by mutex_.
  std::mutex mutex_;
  std::size_t drawnWidth_ = 0;
  bool hidden_ = false;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread drawer_;
};

}  // namespace brelox
