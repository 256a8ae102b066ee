// The runs as CSV lines, and the runners handing every run to the sink in
// run order, whatever the spread over the cores.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "experiments/experiments.hpp"
#include "experiments/run_sink.hpp"
#include "experiments/runs_csv.hpp"
#include "support/test_graphs.hpp"

namespace {

using brelox::WideFloat;

// Shared settings for the tests here. The quotes in the problem name make the JSON line escape
// them, and the seed is the largest 64-bit value, 2^64 - 1.
brelox::Request request(brelox::Method method) {
  brelox::Request r;
  r.problem = "g \"1\".txt";
  r.mode = brelox::Mode::truncated;
  r.x = 0;
  r.y = 2;
  r.hasPoint = true;
  r.B = 3;
  r.N = 4;
  r.expnum = 2;
  r.seed = 18446744073709551615u;
  r.method = method;
  return r;
}

TEST(RunsCsv, SettingsHeaderAndLines) {
  std::ostringstream out;
  brelox::RunsCsv csv(out, request(brelox::Method::guided));
  // Far beyond a double, negative, zero, not a number.
  csv.add({1, 0, WideFloat::fromParts(0.5, 2000), WideFloat(8.0)});
  // The logarithm is of the absolute value, so -0.001 gives sign -1 and -3; a guide value of 0
  // gives -inf.
  csv.add({1, 1, WideFloat(-0.001), WideFloat(0.0)});
  csv.add({2, 3, WideFloat(0.0), WideFloat(1.0)});
  // Not a number is written with sign 0, as zero is, so only the nan in the next column tells them
  // apart.
  csv.add({2, 4, WideFloat(std::numeric_limits<double>::quiet_NaN()), WideFloat(1.0)});
  std::istringstream lines(out.str());
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  // One settings line, one header and four runs. The test must stop here if lines are missing,
  // because they are indexed below.
  ASSERT_EQ(all.size(), 6u);
  // The seed is expected in quotes: a JSON reader that stores numbers as doubles could not hold
  // all its digits.
  EXPECT_EQ(all[0],
            "# brelox runs {\"mode\":\"truncated\",\"problem\":\"g \\\"1\\\".txt\",\"N\":4,\"B\":3,\"x\":0,\"y\":2,"
            "\"expnum\":2,\"mcore\":1,\"seed\":\"18446744073709551615\",\"method\":\"guided\"}");
  EXPECT_EQ(all[1], "experiment,run,sign,log10_abs_value,log10_guide_value");
  // 2^1999 by the shortest decimal of its log10, which reads back exactly.
  const std::string start = "1,0,1,";
  ASSERT_EQ(all[2].rfind(start, 0), 0u) << all[2];
  // Cuts out what lies between the known start and the last comma, which is the log10 column of a
  // five-column line.
  const std::string field = all[2].substr(start.size(), all[2].rfind(',') - start.size());
  EXPECT_EQ(std::stod(field), WideFloat::fromParts(0.5, 2000).log10Abs());
  // The guide value of this run is 8, and log10(8) is 0.9030899869919435.
  EXPECT_EQ(all[2].substr(all[2].rfind(',') + 1), "0.9030899869919435");
  EXPECT_EQ(all[3], "1,1,-1,-3,-inf");
  EXPECT_EQ(all[4], "2,3,0,-inf,0");
  EXPECT_EQ(all[5], "2,4,0,nan,0");
}

// Without guide values the header and the lines end after the fourth column: 100 is written as
// "1,0,1,2", with no trailing comma.
TEST(RunsCsv, UniformRunsHaveNoGuideColumn) {
  std::ostringstream out;
  brelox::RunsCsv csv(out, request(brelox::Method::uniform));
  csv.add({1, 0, WideFloat(100.0), std::nullopt});
  EXPECT_NE(out.str().find("\"method\":\"uniform\"}\nexperiment,run,sign,log10_abs_value\n1,0,1,2\n"),
            std::string::npos)
      << out.str();
}

// Copies each record, so the runs can be inspected after estimate() returns. It appends without a
// lock and so relies on add() being called by one thread at a time.
struct Kept final : brelox::RunSink {
  std::vector<brelox::RunRecord> runs;
  void add(const brelox::RunRecord& run) override { runs.push_back(run); }
};

// The runs spread over the cores (mcore 1, many runs) or not: the same runs,
// in run order, whose means are the experiments' estimates.
TEST(RunSink, EveryRunInRunOrderWhateverTheSpread) {
  const brelox::EdgeList grid = brelox::testing::gridGraph(3, 3);
  const brelox::Graph graph{grid, 9};
  for (const auto mode : {brelox::Mode::truncated, brelox::Mode::polynomial}) {
    std::vector<std::vector<brelox::RunRecord>> seen;
    for (const int mcore : {0, 1}) {
      brelox::Request r = request(brelox::Method::uniform);
      r.mode = mode;
      r.N = 300;
      r.mcore = mcore;
      // Both values of mcore use the same seed, without which the run by run comparison at the end
      // would be meaningless.
      r.seed = 5;
      Kept kept;
      // The request holds only a pointer, so kept must live until estimate() has returned.
      r.runs = &kept;
      const brelox::Result result = brelox::estimate(r, graph);
      // Two experiments of 300 runs each.
      ASSERT_EQ(kept.runs.size(), 600u);
      for (int e = 0; e < 2; ++e) {
        WideFloat sum;
        for (int k = 0; k < 300; ++k) {
          // The experiments follow one another in the sink: e = 1 and k = 2 gives index 302, which
          // must be experiment 2, run 2. Experiments count from 1, runs from 0.
          const brelox::RunRecord& run = kept.runs[static_cast<std::size_t>(e * 300 + k)];
          ASSERT_EQ(run.experiment, e + 1);
          ASSERT_EQ(run.run, k);
          EXPECT_FALSE(run.guideValue);
          sum += run.value;
        }
        const double mean = (sum / WideFloat(300.0)).toDouble();
        const double reported = mode == brelox::Mode::truncated
                                    ? result.truncated.experimentEstimates[static_cast<std::size_t>(e)].toDouble()
                                    : result.polynomial.experimentEstimates[static_cast<std::size_t>(e)].toDouble();
        // The tolerance is relative, leaving room for rounding where the runner forms its mean in
        // another way than this sum.
        EXPECT_NEAR(mean, reported, 1e-12 * std::fabs(reported));
      }
      seen.push_back(kept.runs);
    }
    // Exact equality, not a tolerance: spreading the runs must not change a single value. Both
    // lists hold 600 records, as asserted above.
    for (std::size_t i = 0; i < seen[0].size(); ++i) ASSERT_EQ(seen[0][i].value, seen[1][i].value) << i;
  }
}

}  // namespace
