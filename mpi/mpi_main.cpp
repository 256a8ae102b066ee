// The console program over MPI: `mpirun -np K brelox-mpi OPTIONS`. Every
// process parses the same command line and makes the same checks; the runs
// of each experiment are shared among the processes, and only the first
// prints.

#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "cli/options.hpp"
#include "mpi/mpi_group.hpp"

namespace {

// The last line of what a process would have printed: its own failure's
// message, after the banner.
std::string lastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const auto start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

}  // namespace

int main(int argc, char* argv[]) {
  const brelox::MpiSession session(argc, argv);
  brelox::MpiGroup group(MPI_COMM_WORLD);
  // The others' output is kept, and shown only when one of them fails alone.
  std::ostringstream held;
  std::ostream& out = group.rank() == 0 ? std::cout : held;
  const brelox::Runner runner = [&group](brelox::Request request, brelox::ReportFormat format) {
    request.group = &group;
    brelox::runToStandardOutput(std::move(request), format);
  };
  // Only the first process writes the runs file; the others' runs reach it.
  const brelox::RunsFileOpener openRuns = [&group](const std::string& path, const brelox::Request& request,
                                                   brelox::RunsFileRefusal& why) {
    return brelox::openRunsFileOnFirst(group, path, request, why);
  };
  const int status = brelox::runProgram(argc, argv, out, std::cerr, runner, openRuns);
  return group.finish(status, lastLine(held.str()));
}
