// The JSON report read back by a JSON parser: the same figures as the text
// report of the same seed, estimates beyond the double range intact, and the
// settings that repeat the call.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report_text.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using nlohmann::json;
using testing::settings;

constexpr int kNoLimit = 1 << 20;  // a budget under which nothing is selected

// Works on its own copy of the request. json::parse throws on any text before or after the
// document, so stray output in the report fails the calling test with an exception.
json jsonReport(Mode mode, const EdgeList& edges, Request s) {
  const std::string text = testing::report(mode, edges, s, ReportFormat::json);
  // One document, nothing around it.
  return json::parse(text);
}

// A number as the text report prints it (the stream's defaults).
std::string printed(const json& value) {
  // JSON has no NaN, so such a figure arrives as null, and get<double>() would throw on it.
  // Mapping it to "nan" lets it be compared with the text report like any other figure.
  if (value.is_null()) return "nan";
  std::ostringstream os;
  // The stream's six significant digits cut the JSON's fuller value to what the text shows:
  // 0.0123456789 becomes "0.0123457".
  os << value.get<double>();
  return os.str();
}

// The text and the JSON come from two separate runs of the same request, so the exact string
// comparisons hold only because the seed is fixed.
TEST(JsonReport, TruncatedFiguresEqualTheTextReport) {
  Request s = settings(3, 3, 40, 1, 0, 2);
  s.seed = 2718;
  s.mcore = 1;
  // The quotation marks inside the name check that strings are escaped on the way out and restored
  // by the parser.
  s.problem = "k5 \"quoted\".txt";
  const EdgeList k5 = testing::completeGraph(5);
  const std::string text = testing::report(Mode::truncated, k5, s);
  const json doc = jsonReport(Mode::truncated, k5, s);

  EXPECT_EQ(doc["mode"], "truncated");
  // Whole objects are compared: a missing, extra or retyped setting fails, while key order does
  // not matter. The seed is a string, which keeps all its digits even in a reader that holds
  // numbers as doubles, exact only up to 2^53.
  EXPECT_EQ(doc["settings"], json::parse(R"({"problem": "k5 \"quoted\".txt", "N": 40, "B": 3, "x": 0, "y": 2,
                                             "expnum": 3, "mcore": 1, "seed": "2718", "method": "uniform",
                                             "inputFormat": "original"})"));
  const auto blocks = testing::fieldsOfLines(text, {"Point estimator:   ", " RE "});
  ASSERT_EQ(doc["experiments"].size(), 3u);
  ASSERT_EQ(blocks.size(), 3u);
  for (std::size_t e = 0; e < 3; ++e) {
    const json& x = doc["experiments"][e];
    EXPECT_EQ(x["experiment"], e + 1);
    EXPECT_EQ(x["estimate"]["value"], blocks[e][0]);
    // The text figure is already rounded to six digits, a relative error of at most 5e-6. That
    // shifts the logarithm by at most about 2.2e-6, inside the 1e-5 allowed.
    EXPECT_NEAR(x["estimate"]["log10"].get<double>(), std::log10(std::stod(blocks[e][0])), 1e-5);
    EXPECT_EQ(printed(x["RE"]), blocks[e][1]);
    // The two runs are timed separately, so only the type of the time can be checked.
    EXPECT_TRUE(x["time"].is_number());
  }
  const auto summary = testing::fieldsOfLines(
      text, {"AVERAGE POINT ESTIMATOR:   ", ", AVERAGE RE ", ", TOTAL (3) EXPERIMENT AVERAGE RE  "});
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(doc["summary"]["estimate"]["value"], summary[0][0]);
  EXPECT_EQ(printed(doc["summary"]["RE"]), summary[0][1]);
  EXPECT_EQ(printed(doc["summary"]["experimentRE"]), summary[0][2]);
  EXPECT_TRUE(doc["summary"]["time"].is_number());
}

TEST(JsonReport, PolynomialFiguresAndTablesEqualTheTextReport) {
  Request s = settings(2, 2, 30, 2, 2, 3);
  s.seed = 31415;
  const EdgeList graph = testing::mixedMultigraph();
  const std::string text = testing::report(Mode::polynomial, graph, s);
  const json doc = jsonReport(Mode::polynomial, graph, s);

  EXPECT_EQ(doc["mode"], "polynomial");
  EXPECT_EQ(doc["settings"]["verb"], 2);
  EXPECT_EQ(doc["settings"]["seed"], "31415");
  const auto extremes = testing::fieldsOfLines(text, {"MIN RE: ", " MAX_RE: "});
  const auto points = testing::fieldsOfLines(text, {"Point estimator: ", " RE: "});
  ASSERT_EQ(doc["experiments"].size(), 2u);
  for (std::size_t e = 0; e < 2; ++e) {
    const json& x = doc["experiments"][e];
    EXPECT_EQ(printed(x["minRE"]), extremes[e][0]);
    EXPECT_EQ(printed(x["maxRE"]), extremes[e][1]);
    EXPECT_EQ(x["estimate"]["value"], points[e][0]);
    EXPECT_EQ(printed(x["RE"]), points[e][1]);
  }

  // The summary's sparse list, written into the full table, prints as the
  // text report's average tables.
  const json& summary = doc["summary"];
  // Exponents run from 0 to the number of edges, hence one more row and column than edges: 3 edges
  // would give a 4 by 4 table.
  const int size = static_cast<int>(graph.size()) + 1;
  // Cells missing from the sparse list keep "0", which is what the text tables print for them.
  std::vector<std::vector<std::string>> means(size, std::vector<std::string>(size, "0"));
  std::vector<std::vector<std::string>> errors(size, std::vector<std::string>(size, "0"));
  ASSERT_FALSE(summary["coefficients"].empty());
  for (const json& cell : summary["coefficients"]) {
    ASSERT_EQ(cell.size(), 4u);
    // A cell is the array [i, j, estimate, RE], with the estimate an object whose "value" is
    // already printed text.
    const int i = cell[0], j = cell[1];
    means[i][j] = cell[2]["value"];
    errors[i][j] = printed(cell[3]);
  }
  // The heading's spelling and blank lines must match the text report exactly, since the whole
  // block is searched for as one substring.
  std::string expected = "-------------  AVERAGE COEFICIENTS  ----------------\n\n";
  for (const auto& row : means) {
    for (const auto& v : row) expected += " " + v + " ";
    expected += "\n";
  }
  expected += "\n----------------------  AVERAGE RE -----------------\n\n";
  for (const auto& row : errors) {
    for (const auto& v : row) expected += " " + v + " ";
    expected += "\n";
  }
  EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nnot in\n" << text;
  const auto average = testing::fieldsOfLines(text, {"AVERAGE POINT ESTIMATOR:   ", " AVERAGE RE "});
  ASSERT_EQ(average.size(), 1u);
  EXPECT_EQ(summary["estimate"]["value"], average[0][0]);
  EXPECT_EQ(printed(summary["RE"]), average[0][1]);
}

TEST(JsonReport, ValuesBeyondTheDoubleRangeSurvive) {
  // T(2, 1) of a path of 1100 edges is 2^1100, about 1.3583e+331.
  const EdgeList path = testing::pathGraph(1100);
  for (Mode mode : {Mode::truncated, Mode::polynomial}) {
    // A path is a tree, so its Tutte polynomial is x^1100 and y has no influence: y = 0 and y = 1
    // both give 2^1100.
    const json doc = jsonReport(mode, path, mode == Mode::truncated ? settings(1, kNoLimit, 2, 1, 2, 0)
                                                                    : settings(1, kNoLimit, 2, 0, 2, 1));
    for (const json& estimate : {doc["experiments"][0]["estimate"], doc["summary"]["estimate"]}) {
      EXPECT_EQ(estimate["value"], "1.3583e+331");
      // The value, above the double limit of about 1.8e308, travels as a string, but its
      // logarithm, about 331.133, fits a double.
      EXPECT_NEAR(estimate["log10"].get<double>(), 1100 * std::log10(2.0), 1e-9);
    }
  }
}

TEST(JsonReport, DegenerateFiguresAreNull) {
  const EdgeList triangle = testing::cycleGraph(3);
  // Budget 0: no coefficient reached, a point of 0 with an RE that is not a number.
  const json zero = jsonReport(Mode::polynomial, triangle, settings(1, 0, 3, 2, 1, 1));
  const json& x = zero["experiments"][0];
  EXPECT_TRUE(x["minRE"].is_null());
  EXPECT_TRUE(x["maxRE"].is_null());
  // The logarithm of 0 is minus infinity, which JSON cannot hold, so log10 is null while the value
  // stays "0".
  EXPECT_EQ(x["estimate"], json::parse(R"({"value": "0", "log10": null})"));
  EXPECT_TRUE(x["RE"].is_null());
  EXPECT_EQ(x["coefficients"], json::array());
  EXPECT_TRUE(zero["summary"]["maxRE"].is_null());
  // No point: no estimate anywhere; no experiments: an empty list.
  const json noPoint = jsonReport(Mode::polynomial, triangle, settings(1, kNoLimit, 3, 0, -1, -1));
  // Absence is tested with contains because operator[] on a const json requires the key to exist.
  EXPECT_FALSE(noPoint["experiments"][0].contains("estimate"));
  EXPECT_FALSE(noPoint["summary"].contains("estimate"));
  EXPECT_FALSE(noPoint["summary"].contains("coefficients"));  // verb 0
  const json none = jsonReport(Mode::truncated, triangle, settings(0, kNoLimit, 3, 1, 0, 1));
  EXPECT_EQ(none["experiments"], json::array());
  // An average over no experiments is "nan", unlike the "0" of the budget 0 case, though log10 is
  // null in both.
  EXPECT_EQ(none["summary"]["estimate"], json::parse(R"({"value": "nan", "log10": null})"));
}

}  // namespace
}  // namespace brelox
