#include "experiments/request.hpp"

#include <ctime>
#include <iterator>

namespace brelox {

namespace {

template <typename Enum>
struct Named {
  Enum value;
  const char* name;
};

constexpr Named<Mode> kModes[] = {{Mode::polynomial, "polynomial"}, {Mode::truncated, "truncated"}};
constexpr Named<Method> kMethods[] = {
    {Method::uniform, "uniform"}, {Method::guided, "guided"}, {Method::exact, "exact"}, {Method::automatic, "auto"}};
constexpr Named<ReportFormat> kFormats[] = {{ReportFormat::text, "text"}, {ReportFormat::json, "json"}};

template <typename Enum, std::size_t n>
const char* nameIn(const Named<Enum> (&table)[n], Enum value) {
  for (const auto& entry : table)
    if (entry.value == value) return entry.name;
  return "";
}

template <typename Enum, std::size_t n>
std::optional<Enum> valueIn(const Named<Enum> (&table)[n], const std::string& name) {
  for (const auto& entry : table)
    if (name == entry.name) return entry.value;
  return std::nullopt;
}

}  // namespace

const char* nameOf(Mode mode) { return nameIn(kModes, mode); }
const char* nameOf(Method method) { return nameIn(kMethods, method); }
const char* nameOf(ReportFormat format) { return nameIn(kFormats, format); }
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
    if (i > 0) text += i + 1 == std::size(kMethods) ? " or " : ", ";
    text += std::string("'") + kMethods[i].name + "'";
  }
  return text;
}

std::optional<std::string> checkSettings(const RunSettings& s, const Presence& given) {
  if (!given.problem) return "No input graph was specified";
  if (!given.N) return "No sample size was specified";
  if (!given.B) return "No budget was specified";
  if (given.trancation && (!given.x || !given.y))
    return "To evaluate the trancated polynomial, both x and y must be specified";
  // Both coordinates are given here, so -1 is a value like any other.
  if (given.trancation && s.x > 0 && s.y > 0)
    return "To evaluate the trancated polynomial,  x or y must be set to zero";
  if (given.x != given.y) return "To evaluate the polynomial, both x and y must be specified";
  // A negative budget would keep every child and grow without bound.
  if (s.B < 0) return "The budget must not be negative";
  return std::nullopt;
}

Request requestOf(const RunSettings& s, const Presence& given) {
  Request r;
  r.problem = s.problem;
  // The mode follows the value of trancation, while the checks look only at
  // whether it was given.
  r.mode = s.trancation != 0 ? Mode::truncated : Mode::polynomial;
  r.x = s.x;
  r.y = s.y;
  // A coordinate given is a point whatever its value, -1 included.
  r.hasPoint = given.x && given.y;
  r.B = s.B;
  r.N = s.N;
  r.expnum = s.expnum;
  r.verb = s.verb;
  r.mcore = s.mcore;
  r.method = s.method;
  r.seed = s.seed ? *s.seed : clockSeed();
  r.progress = s.progress;
  return r;
}

std::uint64_t clockSeed() { return static_cast<std::uint64_t>(std::time(nullptr)); }

}  // namespace brelox
