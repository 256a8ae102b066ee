#pragma once
// The runs file of --runs-out: one CSV line per run (experiments/runs_csv.hpp),
// written as the runs are combined and forgotten at once.
//
// The file is opened before any run, so that a name that cannot be written
// is refused at once rather than after the work; but an existing file is
// not touched until the call has its result: the runs are written beside it
// and take its place at the end (cli/replacing_file.hpp), so a call that
// fails leaves it as it was. A runs file that is the graph file, or that
// another call is writing, is refused. The header is written when the
// method the runs are made by is known (begin), so that --method auto
// gets the columns of the method it used. With a process group the first
// process alone opens and writes it (the others' runs reach it, see
// experiments/group_runs.hpp); the others learn whether it opened, so that
// every process refuses or runs alike.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/replacing_file.hpp"
#include "experiments/request.hpp"
#include "experiments/run_sink.hpp"
#include "experiments/runs_csv.hpp"

namespace brelox {

class ProcessGroup;

// Why a runs file was refused.
enum class RunsFileRefusal { none, cannotOpen, isTheGraph, inUse };

class RunsFile final : public RunSink {
 public:
  // The file opened for writing; null, with the reason, when it is refused.
  static std::unique_ptr<RunsFile> open(const std::string& path, const Request& request, RunsFileRefusal& why);
  // The stand-in of a process that does not write the file.
  static std::unique_ptr<RunsFile> elsewhere();

  // Writes the settings line (the request as asked) and the header of the
  // method the runs are made by.
  void begin(const Request& run) override;
  void add(const RunRecord& run) override;
  // The call succeeded: writes the header if no run was made, flushes and
  // puts the file in place; false when a line could not be written (a full
  // disk) or the file could not take its place.
  bool written();

 private:
  RunsFile() = default;
  std::unique_ptr<ReplacingFile> file_;
  std::optional<Request> asked_;
  std::optional<RunsCsv> csv_;
};

// How the program opens its runs file: by itself, or on the first process
// of a group.
using RunsFileOpener =
    std::function<std::unique_ptr<RunsFile>(const std::string& path, const Request& request, RunsFileRefusal& why)>;

// Collective: the first process opens the file and tells the others;
// null on every process, with the same reason, when it could not.
std::unique_ptr<RunsFile> openRunsFileOnFirst(ProcessGroup& group, const std::string& path, const Request& request,
                                              RunsFileRefusal& why);

// The one line said when the file cannot be opened, without a line break.
std::string runsFileRefusal(const std::string& path);
// The one line said for a refusal, without a line break.
std::string runsFileRefusal(const std::string& path, RunsFileRefusal why);
// Said on the error stream when a line could not be written.
std::string runsFileLost(const std::string& path);

}  // namespace brelox
