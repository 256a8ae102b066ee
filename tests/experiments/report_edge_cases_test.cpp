// Degenerate settings and values in the printed reports of both modes:
// single runs, equal and zero runs, no runs, no experiments, a zero budget,
// no point, every verbosity, and values beyond the range of a double.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "report_text.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::settings;
using testing::splitLines;

// Its value, 1048576, is printed in the expected headings as "Budget=1048576", so changing the
// shift means changing those strings as well.
constexpr int kNoLimit = 1 << 20;  // a budget under which nothing is selected

// Compared with whole printed lines, so each dash and space counts. The short fragment banned in
// one verbosity 0 case is found in both this header and the next one.
const std::string kCoefficientsHeader = "-------------  COEFICIENTS  -----------------------";
const std::string kAverageHeader = "-------------  AVERAGE COEFICIENTS  ----------------";
// A row holds one number per power of y, here y^0 to y^3 for the triangle's three edges. The
// trailing blank belongs to the line and must stay.
const std::string kTriangleZeroRow = " 0  0  0  0 ";

// One report to print and what it must show. The mode is kept beside the request because report()
// overwrites the mode inside the request it is given.
struct EdgeCase {
  const char* name;
  Mode mode;
  EdgeList edges;
  Request settings;
  // Each entry must equal a whole line and uses that line up, so a text listed twice needs two
  // separate lines.
  std::vector<std::string> lines;   // must appear in this order (others may lie between)
  // Searched as substrings with case respected: "Experiment" bans the headings of single
  // experiments, yet matches neither "SUMMARY OF 0 experiments:" nor "TOTAL (0) EXPERIMENT AVERAGE
  // RE".
  std::vector<std::string> absent;  // no line may contain these
};

// Four zero rows stand for one table of the triangle. Eight stand for a table of means and its
// table of errors, where the header between them may go unnamed because the matching skips lines.
std::vector<std::string> repeated(const std::string& line, int times) { return std::vector<std::string>(times, line); }

// Lets a case mix literal lines with the vectors that repeated() returns, which a plain braced
// list of strings could not hold. The parts are copied in the order given.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Keeps test names readable in listings.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

// Read each settings(...) as expnum, B, N, verb, x, y. A relative error beside a zero mean is
// expected as nan. In polynomial mode "MIN RE: 1e+06 MAX_RE: -1" is expected where the cases call
// for zero tables, as with budget 0 or N=0, while equal non-zero runs give 0 for both.
std::vector<EdgeCase> edgeCases() {
  // The points used give T(0, 2) = 2, T(1, 1) = 3, T(0, -1) = -1 and T(-2, -3) = 4 - 2 - 3 = -1,
  // so one small graph yields both positive and negative exact estimates.
  const EdgeList triangle = testing::cycleGraph(3);  // T = x^2 + x + y
  // T = x^3 + 3x^2 + 2x + 4xy + 2y + 3y^2 + y^3. At (2, 0) that is 8 + 12 + 4 = 24. At (2, 2) it
  // is 2 to the number of edges, 2^6 = 64.
  const EdgeList k4 = testing::completeGraph(4);     // T(2, 0) = 24, T(2, 2) = 64
  // At (0, 1) the exact value is 0, which makes the relative error undefined even though nothing
  // was sampled.
  const EdgeList bridge = {{0, 1}};                  // T = x
  // At x = 2 the value is 2^1100, about 1.3583e331, while the largest double is about 1.8e308.
  // Going through a double would print inf, which these cases ban.
  const EdgeList wide = testing::pathGraph(1100);    // T = x^1100
  return {
      // Truncated mode.
      {"truncated N=1 non-zero", Mode::truncated, triangle, settings(1, kNoLimit, 1, 1, 0, 2),
       {"Point estimator:   2 RE 0", "AVERAGE POINT ESTIMATOR:   2, AVERAGE RE 0, TOTAL (1) EXPERIMENT AVERAGE RE  0"},
       {}},
      {"truncated N=1 zero", Mode::truncated, bridge, settings(1, kNoLimit, 1, 1, 0, 1),
       {"Point estimator:   0 RE nan", "AVERAGE POINT ESTIMATOR:   0, AVERAGE RE nan, TOTAL (1) EXPERIMENT AVERAGE RE  nan"},
       {}},
      {"truncated all runs equal", Mode::truncated, k4, settings(2, kNoLimit, 5, 1, 2, 0),
       {"Point estimator:   24 RE 0", "Point estimator:   24 RE 0",
        "AVERAGE POINT ESTIMATOR:   24, AVERAGE RE 0, TOTAL (2) EXPERIMENT AVERAGE RE  0"},
       {}},
      {"truncated all runs zero", Mode::truncated, testing::mixedMultigraph(), settings(1, kNoLimit, 4, 1, 0, 1),
       {"Point estimator:   0 RE nan"},
       {}},
      {"truncated budget 0", Mode::truncated, triangle, settings(1, 0, 3, 1, 0, 1),
       {"Experiment 1 (Budget=0, N=3)", "Point estimator:   0 RE nan"},
       {}},
      {"truncated N=0", Mode::truncated, triangle, settings(2, kNoLimit, 0, 1, 0, 1),
       {"Experiment 1 (Budget=1048576, N=0)", "Point estimator:   nan RE nan", "Experiment 2 (Budget=1048576, N=0)",
        "Point estimator:   nan RE nan",
        "AVERAGE POINT ESTIMATOR:   nan, AVERAGE RE nan, TOTAL (2) EXPERIMENT AVERAGE RE  nan"},
       {}},
      {"truncated N negative", Mode::truncated, triangle, settings(1, kNoLimit, -4, 1, 0, 1),
       {"Experiment 1 (Budget=1048576, N=-4)", "Point estimator:   nan RE nan"},
       {}},
      {"truncated expnum 0", Mode::truncated, triangle, settings(0, kNoLimit, 3, 1, 0, 1),
       {"SUMMARY OF 0 experiments:",
        "AVERAGE POINT ESTIMATOR:   nan, AVERAGE RE nan, TOTAL (0) EXPERIMENT AVERAGE RE  nan",
        "AVERAGE CPU TIME:   0 (sec)"},
       {"Experiment", "Point estimator", "Total CPU time"}},
      {"truncated expnum negative", Mode::truncated, triangle, settings(-3, kNoLimit, 3, 1, 0, 1),
       {"SUMMARY OF -3 experiments:",
        "AVERAGE POINT ESTIMATOR:   nan, AVERAGE RE nan, TOTAL (-3) EXPERIMENT AVERAGE RE  nan",
        "AVERAGE CPU TIME:   0 (sec)"},
       {"Experiment", "Point estimator", "Total CPU time"}},
      {"truncated all runs equal and negative", Mode::truncated, triangle, settings(2, kNoLimit, 3, 1, 0, -1),
       {"Point estimator:   -1 RE 0", "Point estimator:   -1 RE 0",
        "AVERAGE POINT ESTIMATOR:   -1, AVERAGE RE 0, TOTAL (2) EXPERIMENT AVERAGE RE  0"},
       {}},
      {"truncated beyond doubles", Mode::truncated, wide, settings(2, kNoLimit, 2, 1, 2, 0),
       {"Point estimator:   1.3583e+331 RE 0", "Point estimator:   1.3583e+331 RE 0",
        "AVERAGE POINT ESTIMATOR:   1.3583e+331, AVERAGE RE 0, TOTAL (2) EXPERIMENT AVERAGE RE  0"},
       {"inf"}},

      // Polynomial mode.
      {"polynomial N=1", Mode::polynomial, triangle, settings(1, kNoLimit, 1, 0, 1, 1),
       {"MIN RE: 0 MAX_RE: 0", "Point estimator: 3 RE: 0", "AVERAGE POINT ESTIMATOR:   3 AVERAGE RE 0"},
       {}},
      {"polynomial N=1 zero point", Mode::polynomial, triangle, settings(1, 0, 1, 0, 1, 1),
       {"MIN RE: 1e+06 MAX_RE: -1", "Point estimator: 0 RE: nan", "AVERAGE POINT ESTIMATOR:   0 AVERAGE RE nan"},
       {}},
      {"polynomial all runs equal", Mode::polynomial, k4, settings(1, kNoLimit, 4, 0, 2, 2),
       {"MIN RE: 0 MAX_RE: 0", "Point estimator: 64 RE: 0"},
       {}},
      {"polynomial all runs equal and negative", Mode::polynomial, triangle, settings(2, kNoLimit, 3, 0, -2, -3),
       {"Point estimator: -1 RE: 0", "Point estimator: -1 RE: 0", "AVERAGE POINT ESTIMATOR:   -1 AVERAGE RE 0"},
       {}},
      {"polynomial budget 0", Mode::polynomial, triangle, settings(1, 0, 3, 2, -1, -1),
       joined({{"Experiment 1 (Budget=0, N=3)", "MIN RE: 1e+06 MAX_RE: -1", kCoefficientsHeader},
               repeated(kTriangleZeroRow, 4),
               {"----------------------  RE -------------------------"},
               repeated(kTriangleZeroRow, 4)}),
       {"Point estimator", "AVERAGE POINT ESTIMATOR"}},
      {"polynomial N=0", Mode::polynomial, triangle, settings(2, kNoLimit, 0, 2, 1, 1),
       joined({{"Experiment 1 (Budget=1048576, N=0)", "MIN RE: 1e+06 MAX_RE: -1", kCoefficientsHeader},
               repeated(kTriangleZeroRow, 8),
               {"Experiment 2 (Budget=1048576, N=0)", "MIN RE: 1e+06 MAX_RE: -1"},
               repeated(kTriangleZeroRow, 8),
               {kAverageHeader},
               repeated(kTriangleZeroRow, 8)}),
       {"Point estimator", "AVERAGE POINT ESTIMATOR"}},
      {"polynomial N negative", Mode::polynomial, triangle, settings(1, kNoLimit, -2, 1, 1, 1),
       joined({{"Experiment 1 (Budget=1048576, N=-2)", "MIN RE: 1e+06 MAX_RE: -1", kAverageHeader},
               repeated(kTriangleZeroRow, 8)}),
       {"Point estimator", "AVERAGE POINT ESTIMATOR"}},
      {"polynomial expnum 0", Mode::polynomial, triangle, settings(0, kNoLimit, 3, 1, 1, 1),
       joined({{"SUMMARY OF 0 experiments:", "AVERAGE CPU TIME:   0 (sec)", kAverageHeader},
               repeated(kTriangleZeroRow, 8)}),
       {"Experiment", "Point estimator", "AVERAGE POINT ESTIMATOR", "Total CPU time"}},
      {"polynomial expnum negative, verb 0", Mode::polynomial, triangle, settings(-2, kNoLimit, 3, 0, 1, 1),
       {"SUMMARY OF -2 experiments:", "AVERAGE CPU TIME:   0 (sec)"},
       {"Experiment", "Point estimator", "AVERAGE POINT ESTIMATOR", "COEFICIENTS", kTriangleZeroRow}},
      {"polynomial no point", Mode::polynomial, k4, settings(2, kNoLimit, 2, 0, -1, -1),
       {"Experiment 1 (Budget=1048576, N=2)", "MIN RE: 0 MAX_RE: 0", "Experiment 2 (Budget=1048576, N=2)"},
       {"Point estimator", "AVERAGE POINT ESTIMATOR"}},
      {"polynomial only x given", Mode::polynomial, k4, settings(1, kNoLimit, 2, 0, 2, -1),
       {"MIN RE: 0 MAX_RE: 0"},
       {"Point estimator", "AVERAGE POINT ESTIMATOR"}},
      {"polynomial beyond doubles", Mode::polynomial, wide, settings(1, kNoLimit, 2, 0, 2, 1),
       {"MIN RE: 0 MAX_RE: 0", "Point estimator: 1.3583e+331 RE: 0", "AVERAGE POINT ESTIMATOR:   1.3583e+331 AVERAGE RE 0"},
       {"inf"}},
  };
}

// Carries no state of its own. It exists so that each EdgeCase becomes a separate test with its
// own name and its own failure.
class EdgeCaseReport : public ::testing::TestWithParam<EdgeCase> {};

// Walks the report once with a cursor that only moves forward, which is what checks the order of
// the wanted lines. The banned texts are then looked for in the whole report, not just between the
// matches.
TEST_P(EdgeCaseReport, PrintsTheExpectedLines) {
  const EdgeCase& c = GetParam();
  const std::string text = testing::report(c.mode, c.edges, c.settings);
  const std::vector<std::string> lines = splitLines(text);
  std::size_t next = 0;
  for (const std::string& wanted : c.lines) {
    while (next < lines.size() && lines[next] != wanted) ++next;
    // Reaching the end means the wanted line does not occur after the previous match. The test
    // stops here, since every later wanted line would fail too.
    ASSERT_LT(next, lines.size()) << "missing, or out of order: \"" << wanted << "\"\n" << text;
    // Steps past the match, so that a repeated entry cannot be met by the same line again. With
    // N=0 and two experiments, "Point estimator:   nan RE nan" has to occur twice.
    ++next;
  }
  for (const std::string& line : lines) {
    for (const std::string& banned : c.absent) EXPECT_EQ(line.find(banned), std::string::npos) << line;
  }
  // NaN prints as the stream's plain text, never with a sign.
  EXPECT_EQ(text.find("-nan"), std::string::npos) << text;
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique:
// "truncated N=1 zero" becomes "truncated_N_1_zero". Two case names that differ only in
// punctuation would collide.
std::string caseName(const ::testing::TestParamInfo<EdgeCase>& info) {
  std::string name;
  // The cast matters because isalnum is undefined for a negative char other than EOF, and char may
  // be signed.
  for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// ValuesIn copies the cases, so the temporary vector returned by edgeCases() need not outlive this
// statement.
INSTANTIATE_TEST_SUITE_P(Cases, EdgeCaseReport, ::testing::ValuesIn(edgeCases()), caseName);

// Counts exact matches of whole lines, each comparison adding 0 or 1. A last line without its line
// break does not count, because splitLines() appends a marker to it.
int countLines(const std::string& text, const std::string& line) {
  int count = 0;
  for (const std::string& l : splitLines(text)) count += l == line;
  return count;
}

// verb 2 prints both kinds of tables, 0 neither, any other value only the
// summary's averages.
TEST(Verbosity, DecidesWhichTablesArePrinted) {
  const int expnum = 3;
  // The values -1 and 3 stand for the "any other value" group, beside the regular 1.
  for (int verb : {0, 1, 2, -1, 3}) {
    const std::string text = testing::report(Mode::polynomial, testing::cycleGraph(3),
                                             settings(expnum, kNoLimit, 2, verb, 1, 1));
    // The two conditions are independent: verb 2 meets both, so it prints three pairs of tables
    // for the experiments and one more for the summary.
    const bool perExperiment = verb == 2;
    const bool summary = verb != 0;
    EXPECT_EQ(countLines(text, kCoefficientsHeader), perExperiment ? expnum : 0) << "verb " << verb;
    EXPECT_EQ(countLines(text, "----------------------  RE -------------------------"), perExperiment ? expnum : 0)
        << "verb " << verb;
    EXPECT_EQ(countLines(text, kAverageHeader), summary ? 1 : 0) << "verb " << verb;
    EXPECT_EQ(countLines(text, "----------------------  AVERAGE RE -----------------"), summary ? 1 : 0)
        << "verb " << verb;
    // The triangle's mean table (rows x^0..x^3, columns y^0..y^3) and its
    // zero relative errors (one zero row of means, four of errors), once
    // per pair of tables printed.
    const int tables = (perExperiment ? expnum : 0) + (summary ? 1 : 0);
    // The x^0 row holds the single y term. With verb 2 there are 3 + 1 = 4 pairs of tables, so
    // this row is expected 4 times; with verb 1 once, with verb 0 not at all.
    EXPECT_EQ(countLines(text, " 0  1  0  0 "), tables) << "verb " << verb;
    // The rows of x^1 and x^2 look the same, hence two per pair of tables.
    EXPECT_EQ(countLines(text, " 1  0  0  0 "), 2 * tables) << "verb " << verb;
    EXPECT_EQ(countLines(text, kTriangleZeroRow), 5 * tables) << "verb " << verb;
    // The point value does not depend on the verbosity: T(1, 1) = 1 + 1 + 1 = 3 is printed once
    // per experiment even with verb 0.
    EXPECT_EQ(countLines(text, "Point estimator: 3 RE: 0"), expnum) << "verb " << verb;
  }
}

// K6 at x = -3: sampled point values of either sign, whose means are now
// and then negative. Their relative errors are sizes all the same.
TEST(NegativeMeans, RelativeErrorsAreNeverNegative) {
  std::srand(314);
  const std::string text =
      testing::report(Mode::polynomial, testing::completeGraph(6), settings(20, 2, 5, 0, -3, 1));
  // The first label must start the line and case counts, so the summary's "AVERAGE POINT
  // ESTIMATOR" line is not picked up here.
  const auto points = testing::fieldsOfLines(text, {"Point estimator: ", " RE: "});
  ASSERT_EQ(points.size(), 20u) << text;
  int negative = 0;
  for (const auto& point : points) {
    negative += std::stod(point[0]) < 0.0;
    EXPECT_GE(std::stod(point[1]), 0.0) << point[0] << " RE " << point[1];
  }
  // Without at least one negative mean the sign check above would pass without testing anything,
  // so a fixture that yields none counts as a failure.
  EXPECT_GT(negative, 0) << "no negative mean: the fixture shows nothing\n" << text;
  const auto summary = testing::fieldsOfLines(text, {"AVERAGE POINT ESTIMATOR:   ", " AVERAGE RE "});
  ASSERT_EQ(summary.size(), 1u) << text;
  // Strict, unlike the check on single experiments, where an error of exactly 0 is allowed.
  EXPECT_GT(std::stod(summary[0][1]), 0.0) << text;
}

// Values beyond the range of a double with a real spread: the estimate and
// its RE stay finite numbers in the report.
TEST(BeyondDoubles, SelectedRunsKeepAFiniteRelativeError) {
  // T(2, 0) of 700 triangles glued in a chain is 6^700, about 1e545.
  Request s = settings(1, 4, 5, 1, 2, 0);
  // A fixed seed keeps the sampled runs, and with them the spread that the last check needs, from
  // changing between executions.
  s.seed = 4242;
  const std::string text = testing::report(Mode::truncated, testing::triangleChain(700), s);
  const auto points = testing::fieldsOfLines(text, {"Point estimator:   ", " RE "});
  ASSERT_EQ(points.size(), 1u) << text;
  // Kept as text: std::stod would throw std::out_of_range for a number near 1e545.
  const std::string& estimate = points[0][0];
  const std::size_t exponent = estimate.find("e+");
  ASSERT_NE(exponent, std::string::npos) << estimate;
  // Skips the two characters "e+" and reads the digits after them, so "1.2e+545" would give 545.
  // Anything above 308 lies past the powers of ten a double can hold.
  EXPECT_GT(std::stoi(estimate.substr(exponent + 2)), 308) << estimate;
  const double re = std::stod(points[0][1]);
  // std::stod reads "inf" and "nan" without complaint, so a successful conversion alone does not
  // show a finite error.
  EXPECT_TRUE(std::isfinite(re)) << points[0][1];
  // A zero would mean that all five runs agreed, and the case is about runs with a real spread.
  EXPECT_GT(re, 0.0) << points[0][1];
}

}  // namespace
}  // namespace brelox
