#include "cli/run_settings.hpp"

namespace brelox {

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

ExperimentSettings experimentSettingsOf(const RunSettings& s) {
  ExperimentSettings e = experimentSettings(s.expnum, s.B, s.N, s.verb, s.mcore, s.x, s.y);
  e.seed = s.seed ? *s.seed : clockSeed();
  e.format = s.format;
  e.progress = s.progress;
  e.method = s.method;
  e.problem = s.problem;
  return e;
}

}  // namespace brelox
