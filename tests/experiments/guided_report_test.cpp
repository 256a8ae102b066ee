// The guided method seen through the runners: its extra report lines, the
// same report for the same seed however the runs meet the cores, and the
// JSON fields that carry the same figures.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <tbb/global_control.h>

#include "experiments/sampling.hpp"
#include "numeric/effective_sample_size.hpp"
#include "report_text.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {


Request guided(int B, int N, int x, int y, int mcore = 0, std::uint64_t seed = 17) {
  Request s = testing::settings(1, B, N, 0, x, y, mcore);
  s.method = Method::guided;
  s.seed = seed;
  return s;
}

// Times and the pilot's seconds differ between runs; nothing else may.
std::string masked(const std::string& report) {
  return std::regex_replace(testing::maskTimes(report), std::regex("by a [^ ]+ s pilot"), "by a <time> s pilot");
}

TEST(GuidedReport, AtOneOneEveryRunIsTheSpanningTreeCountAndSaysSo) {
  // The 4x4 grid has 100352 spanning trees.
  const std::string report = testing::report(Mode::polynomial, testing::gridGraph(4, 4), guided(2, 6, 1, 1));
  const auto lines = testing::splitLines(report);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Guidance: a=1 alpha=1 beta=1 (exact at this point)");
  // Exact up to rounding: every run is the count.
  const auto point = testing::fieldsOfLines(report, {"Point estimator: ", " RE: "});
  ASSERT_EQ(point.size(), 1u) << report;
  EXPECT_EQ(point[0][0], "100352");
  EXPECT_LT(std::stod(point[0][1]), 1e-12);
  EXPECT_NE(report.find("Effective sample size: 6 of N=6\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("WARNING"), std::string::npos);
}

// "exact" only where the look-ahead is exact for the value asked: a point
// with a coordinate 0 in the polynomial mode is guided by (1, 1), and a
// negative point by its absolute values, where the look-ahead is exact but
// the point's value is not what it follows.
TEST(GuidedReport, ExactOnlyWhereTheLookAheadIsExactForTheValueAsked) {
  struct Case {
    const char* what;
    Mode mode;
    int x, y;
    bool hasPoint;
    const char* selection;
  };
  const Case cases[] = {
      {"(1, 1)", Mode::polynomial, 1, 1, true, "exact"},
      {"the hyperbola", Mode::polynomial, 2, 2, true, "exact"},
      {"no point: the coefficients, by T(1, 1)", Mode::polynomial, -1, -1, false, "exact"},
      {"a coordinate 0 in the polynomial mode", Mode::polynomial, 2, 0, true, "fixed"},
      {"a negative point in the polynomial mode", Mode::polynomial, -1, -1, true, "fixed"},
      {"a negative point truncated", Mode::truncated, -1, -1, true, "fixed"},
  };
  const EdgeList k5 = testing::completeGraph(5);
  for (const Case& c : cases) {
    Request s = guided(4, 30, c.x, c.y);
    s.hasPoint = c.hasPoint;
    const auto doc = nlohmann::json::parse(testing::report(c.mode, k5, s, ReportFormat::json));
    EXPECT_EQ(doc["guidance"]["selection"], c.selection) << c.what;
    const std::string text = testing::report(c.mode, k5, s);
    const bool saysExact = text.find("(exact at this point)") != std::string::npos;
    EXPECT_EQ(saysExact, std::string(c.selection) == "exact") << c.what << "\n" << text;
  }
}

// Without room for the resistance tables, tau's exact look-ahead is gone:
// what the runs use is fitted by the pilot (or handed back), never called
// exact. Where the exact look-ahead needs no tau it stays exact.
TEST(GuidedReport, NoRoomForTheTablesIsNotExact) {
  const EdgeList grid = testing::gridGraph(4, 4);
  struct Case {
    const char* what;
    int x, y;
    bool hasPoint;
    bool exact;
  };
  const Case cases[] = {
      {"(1, 1) needs tau", 1, 1, true, false},
      {"no point: T(1, 1) guides", -1, -1, false, false},
      {"the hyperbola needs no tau", 2, 2, true, true},
  };
  for (const Case& c : cases) {
    Request s = guided(4, 30, c.x, c.y);
    s.hasPoint = c.hasPoint;
    s.mode = Mode::polynomial;
    const RunMaker roomless(grid, testing::distinctVertices(grid), s, 0);
    const auto used = roomless.guidanceUsed();
    ASSERT_TRUE(used.has_value()) << c.what;
    EXPECT_EQ(used->selection == GuidanceUsed::Selection::exact, c.exact) << c.what;
    if (!c.exact) EXPECT_NE(used->selection, GuidanceUsed::Selection::fixed) << c.what;
    const RunMaker roomy(grid, testing::distinctVertices(grid), s);
    EXPECT_EQ(roomy.guidanceUsed()->selection, GuidanceUsed::Selection::exact) << c.what;
  }
}

// The effective sample size describes the values asked for: at (2, 0) in
// the polynomial mode those are the point values, not the T(1, 1) the runs
// are guided by (which every run gives exactly).
TEST(GuidedReport, TheEffectiveSampleSizeIsThatOfThePointAsked) {
  const EdgeList k6 = testing::completeGraph(6);
  const Result result = testing::run(k6, 6, guided(4, 60, 2, 0));
  ASSERT_EQ(result.polynomial.experimentEffectiveSampleSizes.size(), 1u);
  const double re = result.polynomial.experimentErrors.at(0);
  EXPECT_GT(re, 0.0);
  EXPECT_DOUBLE_EQ(result.polynomial.experimentEffectiveSampleSizes[0], effectiveSampleSize(60, re));
  EXPECT_LT(result.polynomial.experimentEffectiveSampleSizes[0], 60.0);
}

// Nothing to run, nothing to pilot.
TEST(GuidedReport, WithoutRunsThereIsNoPilot) {
  for (const auto& [expnum, N] : {std::pair{0, 50}, std::pair{-1, 50}, std::pair{1, 0}}) {
    Request s = guided(4, N, 2, 1);
    s.expnum = expnum;
    const std::string text = testing::report(Mode::polynomial, testing::gridGraph(5, 5), s);
    EXPECT_EQ(testing::splitLines(text).at(0), "Guidance: none (no runs to make)") << text;
    const auto doc = nlohmann::json::parse(testing::report(Mode::polynomial, testing::gridGraph(5, 5), s, ReportFormat::json));
    EXPECT_EQ(doc["guidance"]["selection"], "none");
  }
}

TEST(GuidedReport, UniformReportsHaveNoGuidedLines) {
  Request s = testing::settings(1, 2, 5, 0, 0, 2);
  s.seed = 3;
  const std::string report = testing::report(Mode::truncated, testing::gridGraph(3, 3), s);
  EXPECT_EQ(report.find("Guidance"), std::string::npos);
  EXPECT_EQ(report.find("Effective sample size"), std::string::npos);
}

// When the pilot hands the runs back (on K8 at (1, 2) uniform selection's
// runs agree within a few percent), the estimates are `--method uniform`'s
// own: same runs, same streams, same edge order.
TEST(GuidedReport, HandedBackRunsAreTheUniformMethodsRuns) {
  const EdgeList k8 = testing::completeGraph(8);
  for (const Mode mode : {Mode::truncated, Mode::polynomial}) {
    Request s = guided(10, 30, 1, 2);
    const std::string guidedReport = masked(testing::report(mode, k8, s));
    EXPECT_NE(guidedReport.find("Guidance: uniform selection (chosen by a <time> s pilot)\n"), std::string::npos)
        << guidedReport;
    s.method = Method::uniform;
    std::string withoutGuidedLines;
    for (const std::string& line : testing::splitLines(guidedReport)) {
      if (line.rfind("Guidance: ", 0) == 0 || line.rfind("Effective sample size: ", 0) == 0) continue;
      withoutGuidedLines += line + "\n";
    }
    EXPECT_EQ(withoutGuidedLines, masked(testing::report(mode, k8, s)));
  }
}

TEST(GuidedReport, SameSeedSameReportOnAnyNumberOfCores) {
  // (0, 2) is neither exact case: the pilot fits the guide, and its choice
  // must not depend on timing or threads either.
  const EdgeList grid = testing::gridGraph(5, 5);
  for (const Mode mode : {Mode::truncated, Mode::polynomial}) {
    const std::string reference = masked(testing::report(mode, grid, guided(8, 40, 0, 2, 0)));
    for (const int threads : {1, 2, 3}) {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
      EXPECT_EQ(masked(testing::report(mode, grid, guided(8, 40, 0, 2, 1))), reference) << threads << " threads";
    }
  }
  EXPECT_NE(masked(testing::report(Mode::truncated, grid, guided(8, 40, 0, 2, 0, 18))),
            masked(testing::report(Mode::truncated, grid, guided(8, 40, 0, 2, 0, 17))));
}

TEST(GuidedReport, JsonCarriesTheGuidanceAndTheEffectiveSampleSize) {
  Request s = guided(8, 40, 2, 0);
  const EdgeList grid = testing::gridGraph(4, 5);
  const std::string text = testing::report(Mode::truncated, grid, s);
  const auto doc = nlohmann::json::parse(testing::report(Mode::truncated, grid, s, ReportFormat::json));
  EXPECT_EQ(doc["settings"]["method"], "guided");
  const auto& guidance = doc["guidance"];
  ASSERT_TRUE(guidance.is_object());
  EXPECT_TRUE(guidance["selection"] == "fitted" || guidance["selection"] == "uniform");
  const auto& experiment = doc["experiments"][0];
  std::ostringstream ess;
  ess << "Effective sample size: " << experiment["effectiveSampleSize"].get<double>() << " of N=40\n";
  EXPECT_NE(text.find(ess.str()), std::string::npos) << text << "\n" << ess.str();
}

// At y = 0 the look-ahead counts parallel edges with a factor gamma of its
// own, and where x is not 1 the simple degrees with a power delta; both
// reports show them, and elsewhere there is none to show.
TEST(GuidedReport, GammaIsShownWhereTheLookAheadHasIt) {
  struct Case {
    int x, y;
    bool gamma;
  };
  const EdgeList grid = testing::gridGraph(4, 5);
  for (const Case c : {Case{2, 0, true}, Case{1, 0, true}, Case{0, 2, false}, Case{2, 1, false}}) {
    const Request s = guided(8, 40, c.x, c.y);
    const auto doc = nlohmann::json::parse(testing::report(Mode::truncated, grid, s, ReportFormat::json));
    const auto& guidance = doc["guidance"];
    ASSERT_EQ(guidance["selection"], "fitted") << c.x << "," << c.y;
    EXPECT_EQ(guidance.contains("gamma"), c.gamma) << c.x << "," << c.y;
    const std::string line = testing::splitLines(testing::report(Mode::truncated, grid, s)).at(0);
    EXPECT_EQ(line.find(" gamma=") != std::string::npos, c.gamma) << line;
    // The degree term, where the guide has one (only at y = 0 and x other than 0 and 1).
    EXPECT_EQ(line.find(" delta=") != std::string::npos, guidance.contains("delta")) << line;
    if (c.x == 1 || c.y != 0) {
      EXPECT_FALSE(guidance.contains("delta")) << line;
    }
    if (c.gamma) {
      std::ostringstream shown;
      shown << " gamma=" << guidance["gamma"].get<double>() << " ";
      EXPECT_NE(line.find(shown.str()), std::string::npos) << line << " vs" << shown.str();
    }
  }
}

// The returned summary carries each experiment's figures as the JSON report
// gives them, for callers that print nothing (the Python module): times,
// the RE range of the coefficients (null there, NaN here, when no
// coefficient was reached) and the guided method's effective sample size.
TEST(GuidedReport, SummaryCarriesEachExperimentsReportedFigures) {
  const EdgeList grid = testing::gridGraph(3, 4);
  const int vertices = testing::distinctVertices(grid);
  auto same = [](const nlohmann::json& reported, double returned) {
    return reported.is_null() ? std::isnan(returned) : reported.get<double>() == returned;
  };
  for (const Method method : {Method::uniform, Method::guided}) {
    for (const int B : {0, 3}) {
      Request s = guided(B, 30, 0, 2);
      s.method = method;
      s.expnum = 3;
      const bool guidedMethod = method == Method::guided;
      const std::string what = std::string(guidedMethod ? "guided" : "uniform") + " B=" + std::to_string(B);

      std::ostringstream truncatedOut;
      const TruncatedSummary truncated = testing::runTruncated(grid, vertices, s, &truncatedOut, ReportFormat::json);
      const auto truncatedDoc = nlohmann::json::parse(truncatedOut.str());
      ASSERT_EQ(truncated.experimentTimes.size(), 3u) << what;
      ASSERT_EQ(truncated.experimentEffectiveSampleSizes.size(), guidedMethod ? 3u : 0u) << what;
      for (std::size_t e = 0; e < 3; ++e) {
        const auto& reported = truncatedDoc["experiments"][e];
        EXPECT_EQ(static_cast<float>(reported["time"].get<double>()), truncated.experimentTimes[e]) << what;
        if (guidedMethod) {
          EXPECT_TRUE(same(reported["effectiveSampleSize"], truncated.experimentEffectiveSampleSizes[e])) << what;
        }
      }

      std::ostringstream polynomialOut;
      const PolynomialSummary polynomial = testing::runPolynomial(grid, vertices, s, &polynomialOut, ReportFormat::json);
      const auto polynomialDoc = nlohmann::json::parse(polynomialOut.str());
      ASSERT_EQ(polynomial.experimentTimes.size(), 3u) << what;
      ASSERT_EQ(polynomial.experimentMinErrors.size(), 3u) << what;
      ASSERT_EQ(polynomial.experimentMaxErrors.size(), 3u) << what;
      ASSERT_EQ(polynomial.experimentEffectiveSampleSizes.size(), guidedMethod ? 3u : 0u) << what;
      for (std::size_t e = 0; e < 3; ++e) {
        const auto& reported = polynomialDoc["experiments"][e];
        EXPECT_EQ(static_cast<float>(reported["time"].get<double>()), polynomial.experimentTimes[e]) << what;
        EXPECT_EQ(reported["minRE"].is_null(), B == 0) << what;
        EXPECT_TRUE(same(reported["minRE"], polynomial.experimentMinErrors[e])) << what;
        EXPECT_TRUE(same(reported["maxRE"], polynomial.experimentMaxErrors[e])) << what;
        if (guidedMethod) {
          EXPECT_TRUE(same(reported["effectiveSampleSize"], polynomial.experimentEffectiveSampleSizes[e])) << what;
        }
      }
    }
  }
}

TEST(EffectiveSampleSize, BelowATenthOfTheRunsItWarns) {
  struct Case {
    double ess;
    int N;
    bool warns;
  };
  for (const Case c : {Case{9.9, 100, true}, Case{10.0, 100, false}, Case{800.0, 1000, false}}) {
    std::ostringstream os;
    printEffectiveSampleSize(os, c.ess, c.N);
    const auto lines = testing::splitLines(os.str());
    ASSERT_EQ(lines.size(), c.warns ? 2u : 1u) << os.str();
    if (c.warns) {
      EXPECT_EQ(lines[1].rfind("WARNING: the effective sample size is below N/10", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace brelox
