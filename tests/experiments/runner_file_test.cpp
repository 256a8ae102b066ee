// The console runners: they read the graph file themselves and print to
// standard output.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "report_text.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::CoutCapture;
using testing::maskTimes;
using testing::Mode;
using testing::settings;

constexpr int kNoLimit = 1 << 20;  // a budget under which nothing is selected

// Removes the temporary graph file however the test ends.
struct TempGraphFile {
  std::string path;
  TempGraphFile(const EdgeList& edges, const std::string& stem) : path(testing::writeGraphFile(edges, stem)) {}
  ~TempGraphFile() { std::remove(path.c_str()); }
};

// Without selection the runners' own seeding does not matter, so the file
// runners must print what the in-memory runs print. Sparse, large vertex
// numbers in the file are the same graph as the numbered one.
TEST(FileRunners, PrintWhatTheInMemoryRunsPrint) {
  const EdgeList mixed = testing::mixedMultigraph();
  EdgeList sparse;
  for (auto [u, v] : mixed) {
    auto renamed = [](VertexNumber w) { return w == 0 ? 2147483647 : w * 1000 + 7; };
    sparse.emplace_back(renamed(u), renamed(v));
  }
  const TempGraphFile file(sparse, "experiments_runner");

  std::string printed;
  {
    CoutCapture capture;
    runPolynomialExperiments(file.path, 2, kNoLimit, 3, 2, 0, 2, 3, true);
    printed = capture.text();
  }
  EXPECT_EQ(maskTimes(printed), maskTimes(testing::report(Mode::polynomial, mixed, settings(2, kNoLimit, 3, 2, 2, 3))));
  EXPECT_NE(printed.find("SUMMARY OF 2 experiments:"), std::string::npos) << printed;

  const TempGraphFile k4(testing::completeGraph(4), "experiments_runner_k4");
  {
    CoutCapture capture;
    runTruncatedExperiments(k4.path, 2, kNoLimit, 3, 1, 2, 0);
    printed = capture.text();
  }
  EXPECT_EQ(maskTimes(printed),
            maskTimes(testing::report(Mode::truncated, testing::completeGraph(4), settings(2, kNoLimit, 3, 1, 2, 0))));
  EXPECT_NE(printed.find("Point estimator:   24 RE 0"), std::string::npos) << printed;
}

TEST(FileRunners, MissingFileThrowsBeforePrinting) {
  const std::string missing = "/nonexistent/brelox/no_such_graph.txt";
  CoutCapture capture;
  EXPECT_THROW(runPolynomialExperiments(missing, 1, 10, 5, 1, 0, 1, 1, true), GraphFileError);
  EXPECT_THROW(runTruncatedExperiments(missing, 1, 10, 5, 0, 0, 1), GraphFileError);
  EXPECT_EQ(capture.text(), "");
}

}  // namespace
}  // namespace brelox
