// The one place where every entry point's settings are checked and turned
// into a request.

#include "experiments/request.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

namespace brelox {
namespace {

// The presence flags of a plain sampled run: graph, sample size and budget given. The cases below
// start from here and take flags away or add some.
Presence all() {
  Presence p;
  p.problem = p.N = p.B = true;
  return p;
}

// Several cases break more than one rule at once, so that the expected text shows which check
// comes first. An empty optional means the settings are accepted.
TEST(CheckSettings, TheFirstRefusalThatAppliesInItsOrder) {
  struct Case {
    std::string what;
    RunSettings settings;
    Presence given;
    std::optional<std::string> refusal;
  };
  // Applies a change to fresh default settings and the all() flags and returns both, so no case
  // can affect another.
  auto with = [](auto change) {
    RunSettings s;
    Presence p = all();
    change(s, p);
    return std::make_pair(s, p);
  };
  const auto none = with([](RunSettings&, Presence& p) { p = Presence{}; });
  // Takes the budget away too: the missing sample size has to be reported first.
  const auto noN = with([](RunSettings&, Presence& p) { p.N = false; p.B = false; });
  const auto noB = with([](RunSettings&, Presence& p) { p.B = false; });
  // Only x is marked as given, and the budget is negative as well. The refusal about the point
  // must win over the one about the budget.
  const auto truncatedHalf = with([](RunSettings& s, Presence& p) { s.trancation = 1; p.trancation = p.x = true; s.B = -1; });
  // The value 0 is refused by the truncated rules simply because the option was given. In
  // requestOf, by contrast, the value decides, and 0 means polynomial mode.
  const auto truncatedPositive = with([](RunSettings& s, Presence& p) {
    s.trancation = 0;
    s.x = 1;
    s.y = 2;
    p.trancation = p.x = p.y = true;
  });
  // A coordinate of -1 is no sign of a missing one when its flag is set, and y = 0 meets the rule
  // that one coordinate be zero.
  const auto truncatedAtMinusOne = with([](RunSettings& s, Presence& p) {
    s.trancation = 1;
    s.x = -1;
    s.y = 0;
    p.trancation = p.x = p.y = true;
  });
  const auto halfPoint = with([](RunSettings& s, Presence& p) { s.y = 3; p.y = true; s.B = -1; });
  const auto negativeB = with([](RunSettings& s, Presence&) { s.B = -1; });
  const auto fine = with([](RunSettings&, Presence&) {});
  // Neither N nor B is given, which would be refused for a sampling method.
  const auto exactAlone = with([](RunSettings& s, Presence& p) { p.N = p.B = false; s.method = Method::exact; });
  const Case cases[] = {
      {"nothing given", none.first, none.second, "No input graph was specified"},
      {"no N", noN.first, noN.second, "No sample size was specified"},
      {"no B", noB.first, noB.second, "No budget was specified"},
      {"truncated with one coordinate (before the budget)", truncatedHalf.first, truncatedHalf.second,
       "To evaluate the trancated polynomial, both x and y must be specified"},
      {"--trancation 0 given with a positive point", truncatedPositive.first, truncatedPositive.second,
       "To evaluate the trancated polynomial,  x or y must be set to zero"},
      {"truncated at (-1, 0): a point like any other", truncatedAtMinusOne.first, truncatedAtMinusOne.second,
       std::nullopt},
      {"one coordinate (before the budget)", halfPoint.first, halfPoint.second,
       "To evaluate the polynomial, both x and y must be specified"},
      {"negative budget", negativeB.first, negativeB.second, "The budget must not be negative"},
      {"runs", fine.first, fine.second, std::nullopt},
      {"the exact method makes no runs", exactAlone.first, exactAlone.second, std::nullopt},
  };
  // EXPECT rather than ASSERT, so one wrong refusal does not hide the others; the case's text
  // tells them apart.
  for (const Case& c : cases) EXPECT_EQ(checkSettings(c.settings, c.given), c.refusal) << c.what;
}

TEST(RequestOf, ModePointAndSeed) {
  RunSettings s;
  // The values stay at -1 for both hasPoint checks, so only the flags can change the answer.
  s.x = -1;
  s.y = -1;
  Presence given = all();
  // A coordinate given is a point whatever its value.
  given.x = given.y = true;
  EXPECT_TRUE(requestOf(s, given).hasPoint);
  given.x = given.y = false;
  EXPECT_FALSE(requestOf(s, given).hasPoint);
  // The mode follows trancation's value.
  s.trancation = 0;
  EXPECT_EQ(requestOf(s, given).mode, Mode::polynomial);
  // A value other than 0 and 1 shows that the mode does not depend on exactly 1.
  s.trancation = 7;
  EXPECT_EQ(requestOf(s, given).mode, Mode::truncated);
  // A seed given is kept; none is the clock's.
  s.seed = 18446744073709551615ull;
  EXPECT_EQ(requestOf(s, given).seed, 18446744073709551615ull);
  s.seed.reset();
  // The clock is read before and after the call and the seed must lie between. Comparing with a
  // single reading would fail whenever the second changes in between.
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  const std::uint64_t seed = requestOf(s, given).seed;
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, static_cast<std::uint64_t>(std::time(nullptr)));
}

TEST(Names, EveryNameReadsBackAndUnknownNamesDoNot) {
  // Goes from value to name and back, so a method whose name is not recognised, or is shared with
  // another, fails here.
  for (const Method m : {Method::uniform, Method::guided, Method::exact, Method::automatic})
    EXPECT_EQ(methodNamed(nameOf(m)), m);
  for (const ReportFormat f : {ReportFormat::text, ReportFormat::json}) EXPECT_EQ(formatNamed(nameOf(f)), f);
  EXPECT_EQ(nameOf(Mode::polynomial), std::string("polynomial"));
  EXPECT_EQ(nameOf(Mode::truncated), std::string("truncated"));
  // Names are matched with case respected, and the empty text is not taken as a default.
  EXPECT_FALSE(methodNamed("Guided"));
  EXPECT_FALSE(methodNamed(""));
  EXPECT_FALSE(formatNamed("xml"));
  EXPECT_EQ(methodChoices(), "'uniform', 'guided', 'exact' or 'auto'");
  // The extra parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(methodNames(), (std::vector<std::string>{"uniform", "guided", "exact", "auto"}));
}

}  // namespace
}  // namespace brelox
