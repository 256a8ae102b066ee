#pragma once
// The settings of one run and the checks of their combination. The checks
// live apart from the option parser so that every front end (the console
// program, the estimator library) refuses the same combinations with the
// same words.

#include <cstdint>
#include <optional>
#include <string>

#include "experiments/experiments.hpp"

namespace brelox {

static_assert(sizeof(int) == 4, "the settings are 32-bit integers");

struct RunSettings {
  std::string problem;
  int N = 1000;
  int B = 10;
  int x = -1;  // used only when given (on the command line, any value is a point)
  int y = -1;
  int trancation = 0;
  int verb = 1;
  int expnum = 1;
  int mcore = 1;
  std::optional<std::uint64_t> seed;  // absent: the clock's
  ReportFormat format = ReportFormat::text;
  bool progress = false;
  Method method = Method::uniform;
};

// Which settings were given by the caller, as opposed to left at their
// initial values. The checks depend on presence, not only on values: an
// explicit --trancation 0 still demands a consistent point.
struct Presence {
  bool problem = false;
  bool N = false;
  bool B = false;
  bool x = false;
  bool y = false;
  bool trancation = false;
};

// The first refusal that applies, as the one-line message to print (no line
// break), or nothing when the combination may run.
std::optional<std::string> checkSettings(const RunSettings& settings, const Presence& given);

// The runners' settings: the seed as given, else the clock's.
ExperimentSettings experimentSettingsOf(const RunSettings& settings);

// The mode follows the value of trancation, while the checks look only at
// whether it was given.
inline bool isTruncatedMode(const RunSettings& settings) { return settings.trancation != 0; }

}  // namespace brelox
