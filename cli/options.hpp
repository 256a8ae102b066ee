#pragma once
// The console program's command line: option table, help text, banners and
// the dispatch to the experiment runners.

#include <iosfwd>
#include <string>

#include <boost/program_options/options_description.hpp>

#include "cli/run_settings.hpp"
#include "experiments/experiments.hpp"

namespace brelox {

extern const char* const kUsageLine;

// The option table, each value bound to its field of settings. No option has
// a default value, so an absent option stays absent in the variables map.
boost::program_options::options_description makeOptionsDescription(RunSettings& settings);

// The three banner lines of the mode, each ended by a line break.
std::string modeBanner(const RunSettings& settings);

// The runners the program dispatches to; replaceable so that the dispatch
// can be observed without running an estimator.
struct Runners {
  void (*truncated)(std::string problem, ExperimentSettings settings);
  void (*polynomial)(std::string problem, ExperimentSettings settings);
};
Runners defaultRunners();

// The whole run of the program on its arguments; returns the exit status.
// Everything the program itself prints goes to out.
int runProgram(int argc, const char* const argv[], std::ostream& out,
               const Runners& runners = defaultRunners());
// Wide arguments, converted to UTF-8 by the options library.
int runProgram(int argc, const wchar_t* const argv[], std::ostream& out,
               const Runners& runners = defaultRunners());

}  // namespace brelox
