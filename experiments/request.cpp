/*
 * Turns the settings of a call into the request that the runners take, and holds the names and
 * refusals shared by the entry points. Settings go through checkSettings first; only when it
 * returns nothing may requestOf be called, since that fills in defaults and refuses nothing. Both
 * expand a named quantity into its point and mode through withQuantityPoint, so what is checked is
 * also what is run. pointMeaningOf then reads the finished request and says which value is asked
 * and which point guides the selection.
 */
#include "experiments/request.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <iterator>
#include <limits>

#include "descent/guided_descent.hpp"

namespace brelox {

namespace {

// Pairs a value with its text, so that the lookups in both directions read the same table and
// cannot disagree.
template <typename Enum>
struct Named {
  Enum value;
  const char* name;
};

constexpr Named<Mode> kModes[] = {{Mode::polynomial, "polynomial"}, {Mode::truncated, "truncated"}};
// The order of these entries shows: methodNames and methodChoices list the methods as they stand
// here.
constexpr Named<Method> kMethods[] = {
    {Method::uniform, "uniform"}, {Method::guided, "guided"}, {Method::exact, "exact"}, {Method::automatic, "auto"},
    {Method::frontier, "frontier"}};
constexpr Named<ReportFormat> kFormats[] = {{ReportFormat::text, "text"}, {ReportFormat::json, "json"}};
constexpr Named<StoppedBy> kStops[] = {
    {StoppedBy::runs, "runs"}, {StoppedBy::target, "target"}, {StoppedBy::time, "time"}, {StoppedBy::interrupt, "interrupt"}};
constexpr Named<GuidanceSelection> kSelections[] = {{GuidanceSelection::exact, "exact"},
                                                    {GuidanceSelection::fitted, "fitted"},
                                                    {GuidanceSelection::uniform, "uniform"},
                                                    {GuidanceSelection::fixed, "fixed"},
                                                    {GuidanceSelection::none, "none"}};

// The array's length is deduced, so a table can grow without other changes. A value with no entry
// gives an empty string rather than an error. The pointer returned is to a string literal and
// stays valid for the whole program.
template <typename Enum, std::size_t n>
const char* nameIn(const Named<Enum> (&table)[n], Enum value) {
  for (const auto& entry : table)
    if (entry.value == value) return entry.name;
  return "";
}

// The match is exact, case included: "auto" finds the automatic method, while "Auto" and
// "automatic" find nothing.
template <typename Enum, std::size_t n>
std::optional<Enum> valueIn(const Named<Enum> (&table)[n], const std::string& name) {
  for (const auto& entry : table)
    if (name == entry.name) return entry.value;
  return std::nullopt;
}

// Expects a value already known not to be finite, since anything but NaN is judged by its sign
// alone. NaN is tested first because it fails the comparison with 0 and would come out as "-inf".
const char* nonFiniteText(double value) { return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf"; }

}  // namespace

const char* nameOf(Mode mode) { return nameIn(kModes, mode); }
const char* nameOf(Method method) { return nameIn(kMethods, method); }
const char* nameOf(ReportFormat format) { return nameIn(kFormats, format); }
const char* nameOf(StoppedBy reason) { return nameIn(kStops, reason); }
const char* nameOf(GuidanceSelection selection) { return nameIn(kSelections, selection); }
std::optional<Method> methodNamed(const std::string& name) { return valueIn(kMethods, name); }
std::optional<ReportFormat> formatNamed(const std::string& name) { return valueIn(kFormats, name); }

std::vector<std::string> methodNames() {
  std::vector<std::string> names;
  for (const auto& entry : kMethods) names.emplace_back(entry.name);
  return names;
}

std::string methodChoices() {
  std::string text;
  for (std::size_t i = 0; i < std::size(kMethods); ++i) {
    // The last name is joined by "or", the others by commas: 'uniform', 'guided', 'exact', 'auto'
    // or 'frontier'.
    if (i > 0) text += i + 1 == std::size(kMethods) ? " or " : ", ";
    text += std::string("'") + kMethods[i].name + "'";
  }
  return text;
}

// NaN needs no test of its own: it already fails the comparison with 0.
bool isPositiveNumber(double value) { return value > 0.0 && std::isfinite(value); }

// Only the console's words quote the text, as in: --seconds must be a positive number, not 'abc'.
// The library's callers can leave it out.
std::string notPositiveRefusal(bool targetRE, Surface surface, const std::string& text) {
  if (surface == Surface::console)
    return std::string("--") + (targetRE ? "target-re" : "seconds") + " must be a positive number, not '" + text + "'";
  return targetRE ? "The target RE must be a positive number, such as 0.01"
                  : "The time budget must be a positive number of seconds";
}

// Works on its own copy and leaves the quantity set, so applying it a second time changes nothing
// more.
CallSettings withQuantityPoint(CallSettings s) {
  if (!s.quantity) return s;
  const QuantityPoint point = pointOf(*s.quantity);
  s.x = point.x;
  s.y = point.y;
  // Any value but 0 means the truncated mode. For other points the field stays as it was given.
  if (point.truncated) s.truncation = 1;
  return s;
}

// The order of the checks matters: it decides which message a call with several faults gets, and
// later checks dereference fields that earlier ones have found present.
std::optional<std::string> checkSettings(const CallSettings& s) {
  if (s.quantity) {
    if (s.x || s.y || s.truncation)
      return "A quantity sets the point and the mode itself: give it without x, y and trancation";
    // The expanded settings are checked like any others. The quantity has to be removed first:
    // with it still set, the x and y just filled in would be refused as given beside it. It also
    // ends the recursion after one step.
    CallSettings pointed = withQuantityPoint(s);
    pointed.quantity.reset();
    return checkSettings(pointed);
  }
  if (!s.problem) return "No input graph was specified";
  // The exact method makes no runs: it needs neither a sample size nor a budget.
  const bool exact = s.method == Method::exact;
  // A target or a time budget can stand in for N. Only the exact method itself is excused; the
  // automatic one is not, because its choice is still open and may lead to runs.
  if (!s.N && !s.targetRE && !s.seconds && !exact) return "No sample size was specified";
  if (s.targetRE && !isPositiveNumber(*s.targetRE)) return notPositiveRefusal(true, Surface::library);
  if (s.seconds && !isPositiveNumber(*s.seconds)) return notPositiveRefusal(false, Surface::library);
  if (!s.B && !exact) return "No budget was specified";
  // The library and Python pass doubles, which may be NaN or infinite.
  if (s.x && !std::isfinite(*s.x)) return coordinateRefusal("x", nonFiniteText(*s.x));
  if (s.y && !std::isfinite(*s.y)) return coordinateRefusal("y", nonFiniteText(*s.y));
  if (s.truncation && (!s.x || !s.y))
    return "To evaluate the trancated polynomial, both x and y must be specified";
  // x and y can be dereferenced here because the check above has returned if either is missing.
  if (s.truncation && *s.x > 0 && *s.y > 0)
    return "To evaluate the trancated polynomial,  x or y must be set to zero";
  if (s.x.has_value() != s.y.has_value()) return "To evaluate the polynomial, both x and y must be specified";
  // Without a point the rule could watch only T(1, 1), which says nothing of
  // the coefficients' REs (and guided runs give it exactly, so nothing would
  // stop them): refused rather than reported as met.
  if (s.targetRE && !s.truncated() && !s.x)
    return "A target RE in the polynomial mode needs a point (x and y): without one it would measure only "
           "the RE of T(1, 1), not the coefficients'";
  // Its runs estimate one value: a coefficient table is out of their reach.
  if (s.method == Method::frontier && !s.x)
    return "The frontier method estimates one value: give the point (x and y)";
  // A negative budget would keep every child and grow without bound.
  if (s.budget() < 0) return "The budget must not be negative";
  return std::nullopt;
}

// The time budget starts to count when this is called, so work done between here and the runs uses
// some of it up.
Request requestOf(const CallSettings& asked) {
  const CallSettings s = withQuantityPoint(asked);
  Request r;
  r.quantity = s.quantity;
  r.problem = s.problem.value_or("");
  // Uses r.problem, so it has to follow the line that sets it: value_or computes the fallback from
  // the name even when a format was given.
  r.inputFormat = s.inputFormat.value_or(inputFormatOfName(r.problem));
  // The mode follows the value of truncation, while the checks look only at
  // whether it was given.
  r.mode = s.truncated() ? Mode::truncated : Mode::polynomial;
  // -1 only fills the place of a missing coordinate. As it is also a legal value, hasPoint and the
  // mode tell whether there is a point, never the number.
  r.x = s.x.value_or(-1);
  r.y = s.y.value_or(-1);
  r.hasPoint = s.x && s.y;
  r.B = s.budget();
  r.N = s.runs();
  r.expnum = s.expnum;
  r.verb = s.verb;
  r.mcore = s.mcore;
  r.method = s.method;
  r.seed = s.seed ? *s.seed : clockSeed();
  r.targetRE = s.targetRE;
  r.seconds = s.seconds;
  // The cap of 1e9 seconds keeps the conversion to the clock's integer ticks from overflowing: in
  // nanoseconds it is 1e18, and 64 bits hold about 9.2e18. r.seconds keeps the value as given.
  if (s.seconds)
    r.deadline = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(std::min(*s.seconds, 1e9)));
  r.runsGiven = s.N.has_value();
  // Replaces the default of 1000 that runs() gave, which would otherwise end the runs before the
  // target or the deadline. With no stopping rule the default stays.
  if (!s.N && (s.targetRE || s.seconds)) r.N = std::numeric_limits<std::int32_t>::max();
  r.progress = s.progress;
  return r;
}

// Cuts spaces and tabs from both ends and requires the rest to be one number: " +2.5 " gives 2.5,
// while blank text gives nothing.
std::optional<double> realNumberIn(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t");
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  // from_chars takes neither a plus sign nor a locale's decimal comma; C++
  // and Python read the sign and a '.' whatever the locale.
  if (*begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+') ++begin;
  double value = 0.0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Each test catches something else: the error code text that is no number or is out of range,
  // such as 1e999; the end position leftovers, as in "2.5x"; and isfinite the words "inf" and
  // "nan", which from_chars accepts.
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string coordinateRefusal(const char* name, const std::string& text) {
  return std::string(name) + " must be a finite real number such as 2, -1, 2.5 or 1e-3, not '" + text + "'";
}

// The range test makes the cast in coordinateText well defined. It also rejects the infinities,
// which equal their own truncation; NaN already fails the first comparison.
bool isWholeCoordinate(double value) {
  return value == std::trunc(value) && value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

// 3.0 gives "3" and 2.5 gives "2.5". 3000000000 is whole but beyond 32 bits, so it takes the
// second path and gives "3e+09".
std::string coordinateText(double value) {
  if (isWholeCoordinate(value)) return std::to_string(static_cast<std::int32_t>(value));
  char digits[64];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, error == std::errc() ? end : digits);
}

PointMeaning pointMeaningOf(const Request& r) {
  PointMeaning p;
  const bool truncated = r.mode == Mode::truncated;
  p.asked = truncated || r.hasPoint;
  // Without p.asked, the -1 that stands for a missing coordinate would count as a negative point.
  p.isSigned = p.asked && (r.x < 0.0 || r.y < 0.0);
  const GuidancePoint guide = guidancePoint(r.x, r.y, truncated, r.hasPoint);
  p.guideX = guide.x;
  p.guideY = guide.y;
  // With no point asked, the value watched is T(1, 1), so the guide is compared with (1, 1) and
  // not with the placeholders. For an asked (-2, 0), a guide of (2, 0) makes the comparison false.
  const double askedX = p.asked ? r.x : 1.0;
  const double askedY = p.asked ? r.y : 1.0;
  p.guidesTheAskedPoint = p.guideX == askedX && p.guideY == askedY;
  return p;
}

// The clock counts whole seconds, so two unseeded calls within the same second draw from the same
// seed.
std::uint64_t clockSeed() { return static_cast<std::uint64_t>(std::time(nullptr)); }

}  // namespace brelox
