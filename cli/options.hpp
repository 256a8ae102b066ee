#pragma once
// The console program's command line: option table, help text, banners and
// the dispatch to the experiment runners.

#include <exception>
#include <functional>
#include <iosfwd>
#include <string>

#include <boost/program_options/options_description.hpp>

#include "experiments/experiments.hpp"
#include "experiments/request.hpp"
#include "cli/runs_file.hpp"

namespace brelox {

extern const char* const kUsageLine;
// Printed, with a line break, when memory runs out during the run.
extern const char* const kNotEnoughMemory;
// Written to the error stream, with a line break, when the output is lost
// (a full disk, a closed standard output): the run then ends with status 1.
extern const char* const kLostOutput;

// The option table, each value bound to its field of settings. No option has
// a default value, so an absent option stays absent in the variables map.
boost::program_options::options_description makeOptionsDescription(CallSettings& settings);

// The three banner lines of the mode, each ended by a line break.
std::string modeBanner(const CallSettings& settings);

// A failure that the runner has already reported in the report's own form
// (a JSON document's error): the program ends with status 1, adding nothing.
struct FailureReported : std::exception {};

// The run the program dispatches to, with the request checked; replaceable
// so that the dispatch can be observed without running an estimator, and so
// that the MPI program can hand it the process group.
using Runner = std::function<void(Request request, ReportFormat format)>;

// Reads the graph and runs the request, printing the report in the format
// to standard output and, with request.progress, the progress line to
// standard error (with a group: the first process alone prints).
void runToStandardOutput(Request request, ReportFormat format);

// The whole run of the program on its arguments; returns the exit status.
// Everything the program itself prints goes to out; err only hears that out
// or the runs file failed. openRuns opens the runs file of --runs-out.
int runProgram(int argc, const char* const argv[], std::ostream& out, std::ostream& err,
               const Runner& runner = runToStandardOutput, const RunsFileOpener& openRuns = RunsFile::open);
// Wide arguments, converted to UTF-8 by the options library.
int runProgram(int argc, const wchar_t* const argv[], std::ostream& out, std::ostream& err,
               const Runner& runner = runToStandardOutput, const RunsFileOpener& openRuns = RunsFile::open);

}  // namespace brelox
