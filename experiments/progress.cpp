/*
 * Formats progress text and redraws it in place from a background thread. Worker threads bump
 * atomic counters through runDone, and the drawer thread wakes every interval and turns them into
 * text. The mutex covers the stream, the drawn width and the hidden and stop flags, so the drawing
 * and erasing helpers expect their caller to hold it, except after the drawer is joined.
 */
#include "experiments/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace brelox {

namespace {

// Rounds up to whole seconds, so 64.2 gives "1 min 5 s"; from an hour on the seconds are dropped.
std::string duration(double seconds) {
  const auto total = static_cast<long long>(std::ceil(seconds));
  const long long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
  if (hours > 0) return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
  if (minutes > 0) return std::to_string(minutes) + " min " + std::to_string(rest) + " s";
  return std::to_string(rest) + " s";
}

}  // namespace

std::string progressText(int experiment, int expnum, std::int64_t done, int N, std::int64_t doneInCall,
                         double seconds) {
  // N < 0: the runs stop by a rule, and how many is not known ahead.
  std::string text = "experiment " + std::to_string(experiment) + "/" + std::to_string(expnum) + ": " +
                     std::to_string(done) + (N < 0 ? "" : "/" + std::to_string(N)) + " runs";
  if (doneInCall == 0 || !(seconds > 0.0)) return text;
  if (N < 0) {
    char paceText[32];
    std::snprintf(paceText, sizeof paceText, "%.3g", static_cast<double>(doneInCall) / seconds);
    return text + ", " + paceText + " runs/s";
  }
  const double pace = static_cast<double>(doneInCall) / seconds;
  char paceText[32];
  std::snprintf(paceText, sizeof paceText, "%.3g", pace);
  // Assumes N runs for each later experiment: experiment 1 of 3 with N = 100 and 40 done leaves 60
  // + 200 = 260 runs, 26 s at 10 runs/s.
  const double left = static_cast<double>(N - done) + static_cast<double>(expnum - experiment) * N;
  return text + ", " + paceText + " runs/s, " + duration(std::max(0.0, left) / pace) + " left";
}

ProgressLine::ProgressLine(std::ostream& os, int expnum, int N, std::chrono::milliseconds interval)
    : os_(os), expnum_(expnum), N_(N), interval_(interval), start_(std::chrono::steady_clock::now()) {
  // Started in the body, once every field the thread reads is initialised.
  drawer_ = std::thread([this] { drawUntilStopped(); });
}

ProgressLine::~ProgressLine() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // The lock is released before the join, since the drawer must retake the mutex to see stop_ and
  // return.
  wake_.notify_one();
  drawer_.join();
  eraseDrawn();
}

void ProgressLine::erase() {
  const std::lock_guard<std::mutex> lock(mutex_);
  eraseDrawn();
  hidden_ = true;
}

void ProgressLine::eraseDrawn() {
  if (drawnWidth_ == 0) return;
  os_ << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
  drawnWidth_ = 0;
}

void ProgressLine::startExperiment(int experiment) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // doneInCall_ is not reset, so the pace spans the whole call.
  done_ = 0;
  experiment_ = experiment;
  hidden_ = false;
  draw();
}

void ProgressLine::runDone() {
  ++done_;
  ++doneInCall_;
}

void ProgressLine::draw() {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const int experiment = experiment_;
  if (experiment == 0 || hidden_) return;
  std::string text = progressText(experiment, expnum_, done_, N_, doneInCall_, seconds);
  if (steps_ && totalSteps_ > 0) {
    const std::int64_t step = steps_->load(std::memory_order_relaxed);
    if (step > 0 && step < totalSteps_)
      text += " (a run at step " + std::to_string(step) + " of " + std::to_string(totalSteps_) + ")";
  }
  // Blanks cover what a longer previous line left.
  os_ << '\r' << text << std::string(drawnWidth_ > text.size() ? drawnWidth_ - text.size() : 0, ' ') << std::flush;
  // Keeps the widest text since the last erase, so that eraseDrawn blanks all of it.
  drawnWidth_ = std::max(drawnWidth_, text.size());
}

void ProgressLine::drawUntilStopped() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Waiting releases the mutex, letting startExperiment and erase run between redraws.
    if (wake_.wait_for(lock, interval_, [this] { return stop_; })) return;
    draw();
  }
}

}  // namespace brelox
