// The figures the runners return, and their agreement with the printed
// report and with the two-pass formula applied to the stored runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "descent/uniform_descent.hpp"
#include "report_text.hpp"
#include "numeric/running_stats.hpp"
#include "graph/graph_state.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::settings;

// Runs the polynomial and truncated runners on small graphs and compares the summaries they return
// with known values or with independently recomputed ones. With an unlimited budget every run is
// exact, so the expected figures come straight from the Tutte polynomial and all errors are zero.
// With a small budget the runs are random, so the tests replay each one with the same seed,
// experiment and run number, keep all the samples, and derive means and relative errors from them.
// The runner's summary and its printed text must then both match these figures. The replay depends
// on numbering experiments from 1 and runs from 0.
constexpr int kNoLimit = 1 << 20;  // a budget under which nothing is selected

void expectNear(double expected, double actual, double tolerance, const std::string& what) {
  // The tolerance is relative, so an expected value of 0 accepts only an exact 0, and a NaN on
  // either side fails because the comparison is false.
  EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected))
      << what << ": expected " << expected << ", actual " << actual;
}

// The triangle has T(x, y) = x^2 + x + y. Nothing is sampled, so every run gives the same table
// and equality can be exact.
TEST(PolynomialSummary, ExactTriangle) {
  const EdgeList triangle = testing::cycleGraph(3);
  const PolynomialSummary s = testing::runPolynomial(triangle, 3, settings(3, kNoLimit, 4, 0, 1, 1), nullptr);
  EXPECT_EQ(s.edgeCount, 3);
  const std::map<std::pair<int, int>, double> tutte = {{{2, 0}, 1.0}, {{1, 0}, 1.0}, {{0, 1}, 1.0}};
  // Powers run from 0 to the edge count, 3, so the cells that must stay zero are checked along
  // with the three non-zero ones.
  for (int i = 0; i <= 3; ++i) {
    for (int j = 0; j <= 3; ++j) {
      const auto it = tutte.find({i, j});
      EXPECT_EQ(s.averageCoefficients.at(i, j), WideFloat(it == tutte.end() ? 0.0 : it->second)) << i << ", " << j;
      EXPECT_EQ(s.averageErrors.at(i, j), 0.0) << i << ", " << j;
    }
  }
  ASSERT_EQ(s.experimentEstimates.size(), 3u);
  // T(1, 1) = 1 + 1 + 1 = 3 in every experiment, so the spread, and with it the error, is exactly
  // 0.
  for (const WideFloat& e : s.experimentEstimates) EXPECT_EQ(e, WideFloat(3.0));
  EXPECT_EQ(s.averagePointEstimate(), WideFloat(3.0));
  EXPECT_EQ(s.averagePointError(), 0.0);
  EXPECT_EQ(s.maxAverageError(), 0.0);
  EXPECT_GE(s.averageTime, 0.0);
}

// The point is an explicit setting: (2, -1) and (-1, -1) are evaluated
// like any other point; the settings helper keeps -1 as "no point" for the
// estimator library.
TEST(PolynomialSummary, PointWithCoordinateMinusOne) {
  const EdgeList diamond = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}};
  // The diamond has T = x^3 + 2x^2 + x + 2xy + y + y^2. At (2, -1) that is 8 + 8 + 2 - 4 - 1 + 1 =
  // 14, and at (-1, -1) it is -1 + 2 - 1 + 2 - 1 + 1 = 2.
  for (auto [x, y, value] : {std::tuple{2, -1, 14.0}, {-1, -1, 2.0}}) {
    Request s = settings(1, kNoLimit, 2, 0, x, y);
    EXPECT_FALSE(s.hasPoint);
    // Set by hand because the helper leaves it false when a coordinate is -1; the assertion above
    // pins that down for both points.
    s.hasPoint = true;
    const PolynomialSummary summary = testing::runPolynomial(diamond, 4, s, nullptr);
    EXPECT_EQ(summary.averagePointEstimate(), WideFloat(value)) << x << ", " << y;
  }
}

// Leaves only: no run has a depth to stop between, so the runners' own
// check between runs is what stops them.
TEST(Cancellation, RunnersStopBetweenRuns) {
  // The flag is already set before either runner starts, so both must throw before any experiment
  // has printed its block, which is why the report stays empty.
  const std::atomic<bool> cancel{true};
  const EdgeList bridges = testing::pathGraph(3);
  Request s = settings(2, kNoLimit, 1000, 0, 2, 0);
  s.cancel = &cancel;
  std::ostringstream report;
  EXPECT_THROW(testing::runPolynomial(bridges, 4, s, &report), Cancelled);
  EXPECT_THROW(testing::runTruncated(bridges, 4, s, &report), Cancelled);
  EXPECT_EQ(report.str(), "");
}

// Separates three kinds of nothing: no point asked for, runs that produce only zeros, and no
// experiments at all. A figure with nothing to average is NaN, while a true zero stays 0.
TEST(PolynomialSummary, WithoutPointOrWithoutNonZeroCells) {
  const EdgeList triangle = testing::cycleGraph(3);
  const PolynomialSummary noPoint = testing::runPolynomial(triangle, 3, settings(2, kNoLimit, 2, 0, -1, -1), nullptr);
  EXPECT_TRUE(noPoint.experimentEstimates.empty());
  EXPECT_TRUE(noPoint.averagePointEstimate().isNaN());
  EXPECT_TRUE(std::isnan(noPoint.averagePointError()));
  // Cells with non-zero means exist here and their errors are all 0, so the maximum is 0 and not
  // NaN as in the zero-budget case below.
  EXPECT_EQ(noPoint.maxAverageError(), 0.0);

  // A budget of 0 leaves every table zero: no cell has an error to report.
  const PolynomialSummary zero = testing::runPolynomial(triangle, 3, settings(2, 0, 3, 0, 1, 1), nullptr);
  EXPECT_TRUE(std::isnan(zero.maxAverageError()));
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 3; ++j) EXPECT_TRUE(zero.averageCoefficients.at(i, j).isZero());
  // The point was evaluated and came out as 0, so the estimate is a number; its relative error is
  // NaN, since there is no non-zero mean to divide by.
  EXPECT_TRUE(zero.averagePointEstimate().isZero());
  EXPECT_TRUE(std::isnan(zero.averagePointError()));

  const PolynomialSummary none = testing::runPolynomial(triangle, 3, settings(0, kNoLimit, 3, 0, 1, 1), nullptr);
  EXPECT_EQ(none.edgeCount, 3);
  // With no experiments the average time must be a plain 0, not the result of 0 / 0.
  EXPECT_EQ(none.averageTime, 0.0);
  EXPECT_TRUE(none.experimentEstimates.empty());
  EXPECT_TRUE(std::isnan(none.maxAverageError()));
}

TEST(TruncatedSummary, ExactAndDegenerate) {
  const EdgeList triangle = testing::cycleGraph(3);  // T(0, 2) = 2
  const TruncatedSummary exact = testing::runTruncated(triangle, 3, settings(3, kNoLimit, 4, 1, 0, 2), nullptr);
  ASSERT_EQ(exact.experimentEstimates.size(), 3u);
  EXPECT_EQ(exact.averageEstimate(), WideFloat(2.0));
  EXPECT_EQ(exact.averageError(), 0.0);
  EXPECT_EQ(exact.totalError(), 0.0);

  const TruncatedSummary none = testing::runTruncated(triangle, 3, settings(0, kNoLimit, 4, 1, 0, 2), nullptr);
  EXPECT_TRUE(none.experimentEstimates.empty());
  EXPECT_TRUE(none.averageEstimate().isNaN());
  EXPECT_TRUE(std::isnan(none.averageError()));
  EXPECT_TRUE(std::isnan(none.totalError()));
  EXPECT_EQ(none.averageTime, 0.0);

  // Two experiments of zero runs: each still gets its entry, so the vectors keep their length, but
  // the entries are NaN.
  const TruncatedSummary noRuns = testing::runTruncated(triangle, 3, settings(2, kNoLimit, 0, 1, 0, 2), nullptr);
  ASSERT_EQ(noRuns.experimentEstimates.size(), 2u);
  EXPECT_TRUE(noRuns.experimentEstimates[0].isNaN());
  EXPECT_TRUE(std::isnan(noRuns.experimentErrors[1]));
}

// What one experiment's report should hold, from the N stored run tables.
struct StoredExperiment {
  std::map<std::pair<int, int>, WideFloat> means;
  std::map<std::pair<int, int>, double> errors;  // cells with a non-zero mean
  // Starting values that any ordinary relative error replaces; they remain only if no cell has a
  // non-zero mean.
  double minRE = 1000000.0;
  double maxRE = -1.0;
  std::vector<WideFloat> points;
};

// Run r of experiment e draws from RunGenerator(seed, e, r).
StoredExperiment storedPolynomialExperiment(const GraphState& state, const Request& s, int experiment) {
  // Collects one vector of N values per cell, indexed by run, and only then computes mean and
  // error. Keeping every sample makes the result independent of the runner's streaming.
  std::map<std::pair<int, int>, std::vector<WideFloat>> samples;
  StoredExperiment out;
  for (int r = 0; r < s.N; ++r) {
    RunGenerator random(s.seed, static_cast<std::uint64_t>(experiment), static_cast<std::uint64_t>(r));
    const PolynomialRun run = estimatePolynomial(state, s.B, s.mcore, s.x, s.y, s.hasPoint, random);
    for (const Cell& c : run.table.cells) {
      auto& sample = samples[{c.bridges, c.loops}];
      // A run that does not list a cell counts as 0 for it. The first sighting fills all N places
      // with zeros and later calls change nothing. With N = 40, a cell seen in one run with value
      // 80 has mean 80 / 40 = 2; without the padding it would be 80.
      sample.resize(s.N, WideFloat(0.0));
      sample[r] = c.value;
    }
    if (run.pointValue) out.points.push_back(*run.pointValue);
  }
  for (const auto& [cell, sample] : samples) {
    const WideFloat m = mean(sample);
    out.means[cell] = m;
    // A zero mean stays in means but gets no error, because the relative error divides by the
    // mean.
    if (m.isZero()) continue;
    const double re = relativeError(sample);
    out.errors[cell] = re;
    out.minRE = std::min(out.minRE, re);
    out.maxRE = std::max(out.maxRE, re);
  }
  return out;
}

// The streamed statistics give the figures of the two-pass formula on all
// N stored tables, experiment after experiment, each run with its own
// generator.
TEST(PolynomialSummary, AgreesWithTheStoredRuns) {
  const EdgeList graph = testing::mixedMultigraph();
  const int vertices = testing::distinctVertices(graph);
  // Two experiments of 40 runs with a budget of 2, low enough that runs differ and the errors are
  // not trivially zero.
  Request s = settings(2, 2, 40, 1, 2, 3);
  s.seed = 31337;

  const GraphState state = buildGraphState(vertices, graph);
  std::vector<StoredExperiment> stored;
  // Experiment numbers start at 1 because they feed the generator; stored[0] therefore holds
  // experiment 1.
  for (int e = 1; e <= s.expnum; ++e) stored.push_back(storedPolynomialExperiment(state, s, e));

  std::ostringstream printed;
  const PolynomialSummary summary = testing::runPolynomial(graph, vertices, s, &printed);

  std::map<std::pair<int, int>, WideFloat> averageMeans;
  std::map<std::pair<int, int>, double> averageErrors;
  for (const StoredExperiment& e : stored) {
    // Each mean is divided before it is added. The comparison below is exact, so summing first and
    // dividing once could round differently and fail.
    for (const auto& [cell, m] : e.means) averageMeans[cell] += m / WideFloat(static_cast<double>(s.expnum));
    // The divisor is the number of experiments, even if the cell had an error in only some of
    // them: 0.3 in one of two experiments averages to 0.15.
    for (const auto& [cell, re] : e.errors) averageErrors[cell] += re / s.expnum;
  }
  // Guards against a vacuous pass in which hardly any cell has an error to compare.
  ASSERT_GT(averageErrors.size(), 3u);
  double largestError = 0.0;
  for (int i = 0; i <= summary.edgeCount; ++i) {
    for (int j = 0; j <= summary.edgeCount; ++j) {
      const std::string cell = "cell " + std::to_string(i) + ", " + std::to_string(j);
      const auto m = averageMeans.find({i, j});
      EXPECT_EQ(summary.averageCoefficients.at(i, j), m == averageMeans.end() ? WideFloat(0.0) : m->second) << cell;
      const auto re = averageErrors.find({i, j});
      if (re == averageErrors.end()) {
        EXPECT_EQ(summary.averageErrors.at(i, j), 0.0) << cell;
      } else {
        expectNear(re->second, summary.averageErrors.at(i, j), 1e-12, cell);
        // The maximum is taken over the errors already averaged across experiments, not averaged
        // from each experiment's maximum.
        largestError = std::max(largestError, re->second);
      }
    }
  }
  ASSERT_GT(largestError, 0.0);
  expectNear(largestError, summary.maxAverageError(), 1e-12, "maxAverageError");

  ASSERT_EQ(summary.experimentEstimates.size(), stored.size());
  for (std::size_t e = 0; e < stored.size(); ++e) {
    EXPECT_EQ(summary.experimentEstimates[e], mean(stored[e].points)) << "experiment " << e + 1;
    expectNear(relativeError(stored[e].points), summary.experimentErrors[e], 1e-12, "point RE");
  }

  // The printed blocks carry the same figures, to six digits.
  const std::string text = printed.str();
  const auto extremes = testing::fieldsOfLines(text, {"MIN RE: ", " MAX_RE: "});
  const auto points = testing::fieldsOfLines(text, {"Point estimator: ", " RE: "});
  ASSERT_EQ(extremes.size(), stored.size()) << text;
  ASSERT_EQ(points.size(), stored.size()) << text;
  for (std::size_t e = 0; e < stored.size(); ++e) {
    // Rounding to six significant digits can shift a value by up to 5e-6 of itself, so 1e-5 is the
    // tightest round tolerance that fits.
    expectNear(stored[e].minRE, std::stod(extremes[e][0]), 1e-5, "MIN RE");
    expectNear(stored[e].maxRE, std::stod(extremes[e][1]), 1e-5, "MAX_RE");
    expectNear(mean(stored[e].points).toDouble(), std::stod(points[e][0]), 1e-5, "point estimator");
    expectNear(relativeError(stored[e].points), std::stod(points[e][1]), 1e-5, "point RE");
  }

  // The summary's tables print row i = power of x, column j = power of y.
  const std::size_t tableStart = text.find("-------------  AVERAGE COEFICIENTS  ----------------\n\n");
  ASSERT_NE(tableStart, std::string::npos);
  std::istringstream rows(text.substr(tableStart));
  std::string line;
  // These two reads skip the heading and the blank line after it, leaving the stream at row 0.
  std::getline(rows, line);
  std::getline(rows, line);
  for (int i = 0; i <= summary.edgeCount; ++i) {
    std::string expected;
    // Every cell has a space on both sides, so neighbours are two spaces apart and the line ends
    // in one; the whole line is compared.
    for (int j = 0; j <= summary.edgeCount; ++j) expected += " " + toString(summary.averageCoefficients.at(i, j)) + " ";
    ASSERT_TRUE(std::getline(rows, line));
    EXPECT_EQ(line, expected) << "row " << i;
  }
}

// Same replay for the truncated runner, where each run yields a single value instead of a table.
TEST(TruncatedSummary, AgreesWithTheStoredRuns) {
  const EdgeList graph = testing::completeGraph(5);
  const int vertices = testing::distinctVertices(graph);
  Request s = settings(3, 3, 30, 1, 0, 2);
  s.seed = 4711;

  const GraphState state = buildGraphState(vertices, graph);
  std::vector<WideFloat> estimates;
  std::vector<double> errors;
  for (int e = 1; e <= s.expnum; ++e) {
    std::vector<WideFloat> runs;
    for (int r = 0; r < s.N; ++r) {
      RunGenerator random(s.seed, static_cast<std::uint64_t>(e), static_cast<std::uint64_t>(r));
      runs.push_back(estimateTruncated(state, s.B, s.mcore, s.x, s.y, random));
    }
    estimates.push_back(mean(runs));
    errors.push_back(relativeError(runs));
  }

  std::ostringstream printed;
  const TruncatedSummary summary = testing::runTruncated(graph, vertices, s, &printed);
  ASSERT_EQ(summary.experimentEstimates.size(), estimates.size());
  for (std::size_t e = 0; e < estimates.size(); ++e) {
    EXPECT_EQ(summary.experimentEstimates[e], estimates[e]) << "experiment " << e + 1;
    expectNear(errors[e], summary.experimentErrors[e], 1e-12, "experiment RE");
  }
  // The total error must be non-zero here, or the checks on it would compare nothing but zeros.
  ASSERT_GT(relativeError(estimates), 0.0);
  EXPECT_EQ(summary.averageEstimate(), mean(estimates));
  // The average error is the mean of the errors within each experiment; the total error is the
  // relative error of the three experiment estimates taken as a sample of their own.
  expectNear(mean(errors), summary.averageError(), 1e-12, "average RE");
  expectNear(relativeError(estimates), summary.totalError(), 1e-12, "total RE");

  const std::string text = printed.str();
  // The 3 in the last label is the experiment count from the settings above, so the two must
  // change together.
  const auto averages = testing::fieldsOfLines(
      text, {"AVERAGE POINT ESTIMATOR:   ", ", AVERAGE RE ", ", TOTAL (3) EXPERIMENT AVERAGE RE  "});
  ASSERT_EQ(averages.size(), 1u) << text;
  expectNear(mean(estimates).toDouble(), std::stod(averages[0][0]), 1e-5, "printed average");
  expectNear(mean(errors), std::stod(averages[0][1]), 1e-5, "printed average RE");
  expectNear(relativeError(estimates), std::stod(averages[0][2]), 1e-5, "printed total RE");
}

}  // namespace
}  // namespace brelox
