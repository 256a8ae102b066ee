// The one place where every entry point's settings are checked and turned
// into a request.

#include "experiments/request.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace brelox {
namespace {

// The settings every run needs: a graph, N and B.
CallSettings all() {
  CallSettings s;
  s.problem = "g.txt";
  s.N = 1000;
  s.B = 10;
  return s;
}

TEST(CheckSettings, TheFirstRefusalThatAppliesInItsOrder) {
  struct Case {
    std::string what;
    CallSettings settings;
    std::optional<std::string> refusal;
  };
  auto with = [](auto change) {
    CallSettings s = all();
    change(s);
    return s;
  };
  const Case cases[] = {
      {"nothing given", CallSettings{}, "No input graph was specified"},
      {"no N", with([](CallSettings& s) { s.N.reset(); s.B.reset(); }), "No sample size was specified"},
      {"no B", with([](CallSettings& s) { s.B.reset(); }), "No budget was specified"},
      {"truncated with one coordinate (before the budget)",
       with([](CallSettings& s) { s.truncation = 1; s.x = -1; s.B = -1; }),
       "To evaluate the trancated polynomial, both x and y must be specified"},
      {"--trancation 0 given with a positive point", with([](CallSettings& s) { s.truncation = 0; s.x = 1; s.y = 2; }),
       "To evaluate the trancated polynomial,  x or y must be set to zero"},
      {"truncated at (-1, 0): a point like any other", with([](CallSettings& s) { s.truncation = 1; s.x = -1; s.y = 0; }),
       std::nullopt},
      {"one coordinate (before the budget)", with([](CallSettings& s) { s.y = 3; s.B = -1; }),
       "To evaluate the polynomial, both x and y must be specified"},
      {"a target RE that is not positive", with([](CallSettings& s) { s.targetRE = 0.0; }),
       "The target RE must be a positive number, such as 0.01"},
      {"a time budget that is not finite", with([](CallSettings& s) { s.seconds = std::numeric_limits<double>::infinity(); }),
       "The time budget must be a positive number of seconds"},
      {"negative budget", with([](CallSettings& s) { s.B = -1; }), "The budget must not be negative"},
      {"runs", all(), std::nullopt},
      {"the exact method makes no runs",
       with([](CallSettings& s) { s.N.reset(); s.B.reset(); s.method = Method::exact; }), std::nullopt},
      {"the frontier method without a point", with([](CallSettings& s) { s.method = Method::frontier; }),
       "The frontier method estimates one value: give the point (x and y)"},
      {"the frontier method at a point", with([](CallSettings& s) { s.method = Method::frontier; s.x = 2; s.y = 1; }),
       std::nullopt},
      {"the frontier method, truncated", with([](CallSettings& s) {
         s.method = Method::frontier;
         s.truncation = 1;
         s.x = 0;
         s.y = 2;
       }),
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(checkSettings(c.settings), c.refusal) << c.what;
}

TEST(RequestOf, ModePointAndSeed) {
  CallSettings s = all();
  // A coordinate given is a point whatever its value.
  s.x = s.y = -1;
  EXPECT_TRUE(requestOf(s).hasPoint);
  s.x.reset();
  s.y.reset();
  EXPECT_FALSE(requestOf(s).hasPoint);
  // The mode follows truncation's value.
  s.truncation = 0;
  EXPECT_EQ(requestOf(s).mode, Mode::polynomial);
  s.truncation = 7;
  EXPECT_EQ(requestOf(s).mode, Mode::truncated);
  // A seed given is kept; none is the clock's.
  s.seed = 18446744073709551615ull;
  EXPECT_EQ(requestOf(s).seed, 18446744073709551615ull);
  s.seed.reset();
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  const std::uint64_t seed = requestOf(s).seed;
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, static_cast<std::uint64_t>(std::time(nullptr)));
}

// What a point means, for the runners, the pilot and the exact method
// alike: a point given is asked whatever its sign; the guide is the
// absolute point in the truncated mode, a positive point in the polynomial
// mode, else (1, 1), and is exact at the asked point only where they meet.
TEST(PointMeaning, AskedSignedAndGuidingPoint) {
  struct Case {
    Mode mode;
    bool hasPoint;
    double x, y;
    bool asked, isSigned;
    double guideX, guideY;
    bool guidesTheAskedPoint;
  };
  const Case cases[] = {
      {Mode::polynomial, false, -1, -1, false, false, 1, 1, true},   // T(1, 1) guides itself
      {Mode::polynomial, true, 2, 3, true, false, 2, 3, true},
      {Mode::polynomial, true, -1, -1, true, true, 1, 1, false},     // -1 given is a point
      {Mode::polynomial, true, 0, 2, true, false, 1, 1, false},      // a coordinate 0: (1, 1) guides
      {Mode::truncated, false, -2, 0, true, true, 2, 0, false},      // the absolute point guides
      {Mode::truncated, false, 3, 0, true, false, 3, 0, true},
  };
  for (const Case& c : cases) {
    Request r;
    r.mode = c.mode;
    r.hasPoint = c.hasPoint;
    r.x = c.x;
    r.y = c.y;
    const PointMeaning p = pointMeaningOf(r);
    SCOPED_TRACE(std::string(nameOf(c.mode)) + " (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
    EXPECT_EQ(p.asked, c.asked);
    EXPECT_EQ(p.isSigned, c.isSigned);
    EXPECT_EQ(p.guideX, c.guideX);
    EXPECT_EQ(p.guideY, c.guideY);
    EXPECT_EQ(p.guidesTheAskedPoint, c.guidesTheAskedPoint);
  }
}

TEST(Names, EveryNameReadsBackAndUnknownNamesDoNot) {
  for (const Method m : {Method::uniform, Method::guided, Method::exact, Method::automatic, Method::frontier})
    EXPECT_EQ(methodNamed(nameOf(m)), m);
  for (const ReportFormat f : {ReportFormat::text, ReportFormat::json}) EXPECT_EQ(formatNamed(nameOf(f)), f);
  EXPECT_EQ(nameOf(Mode::polynomial), std::string("polynomial"));
  EXPECT_EQ(nameOf(Mode::truncated), std::string("truncated"));
  EXPECT_FALSE(methodNamed("Guided"));
  EXPECT_FALSE(methodNamed(""));
  EXPECT_FALSE(formatNamed("xml"));
  EXPECT_EQ(methodChoices(), "'uniform', 'guided', 'exact', 'auto' or 'frontier'");
  EXPECT_EQ(methodNames(), (std::vector<std::string>{"uniform", "guided", "exact", "auto", "frontier"}));
}

}  // namespace
}  // namespace brelox
