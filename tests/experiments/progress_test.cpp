#include "experiments/progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

namespace brelox {
namespace {

TEST(ProgressText, CountsPaceAndTimeLeft) {
  struct Case {
    int experiment, expnum;
    std::int64_t done;
    int N;
    std::int64_t doneInCall;
    double seconds;
    const char* expected;
  };
  const Case cases[] = {
      {1, 3, 0, 1000, 0, 0.3, "experiment 1/3: 0/1000 runs"},
      {1, 1, 100, 1000, 100, 2.0, "experiment 1/1: 100/1000 runs, 50 runs/s, 18 s left"},
      // The experiments to come count: 900 + 1000 runs at 45.2 per second.
      {2, 3, 100, 1000, 1100, 24.3, "experiment 2/3: 100/1000 runs, 45.3 runs/s, 42 s left"},
      {1, 2, 10, 1000, 10, 100.0, "experiment 1/2: 10/1000 runs, 0.1 runs/s, 5 h 31 min left"},
      {3, 3, 7, 7, 27, 9.0, "experiment 3/3: 7/7 runs, 3 runs/s, 0 s left"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progressText(c.experiment, c.expnum, c.done, c.N, c.doneInCall, c.seconds), c.expected);
}

TEST(ProgressLine, DrawsAtEachExperimentAndErasesItself) {
  std::ostringstream os;
  const std::string first = "experiment 1/2: 0/5 runs";
  const auto blanked = [](const std::string& text) { return "\r" + std::string(text.size(), ' ') + "\r"; };
  {
    // No redraw of its own within the test: the text is known exactly.
    ProgressLine line(os, 2, 5, std::chrono::hours(1));
    line.startExperiment(1);
    EXPECT_EQ(os.str(), "\r" + first);
    line.erase();
    EXPECT_EQ(os.str(), "\r" + first + blanked(first));
    os.str("");
    line.startExperiment(2);
    EXPECT_EQ(os.str(), "\rexperiment 2/2: 0/5 runs");
  }
  // Destroyed: the line is blanked and the cursor back where it began.
  EXPECT_EQ(os.str(), "\rexperiment 2/2: 0/5 runs" + blanked(first));
}

}  // namespace
}  // namespace brelox
