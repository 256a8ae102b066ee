#pragma once
// The runs file of --runs-out: one CSV line per run (experiments/runs_csv.hpp),
// written as the runs are combined and forgotten at once.
//
// The file is opened before any run, so that a name that cannot be written
// is refused at once rather than after the work. With a process group the
// first process alone opens and writes it (the others' runs reach it, see
// experiments/group_runs.hpp); the others learn whether it opened, so that
// every process refuses or runs alike.

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "experiments/request.hpp"
#include "experiments/run_sink.hpp"
#include "experiments/runs_csv.hpp"

namespace brelox {

class ProcessGroup;

class RunsFile final : public RunSink {
 public:
  // The file opened for writing, with its settings line and header; null
  // when it cannot be opened.
  static std::unique_ptr<RunsFile> open(const std::string& path, const Request& request);
  // The stand-in of a process that does not write the file.
  static std::unique_ptr<RunsFile> elsewhere();

  void add(const RunRecord& run) override;
  // Flushes; false when a line could not be written (a full disk).
  bool written();

 private:
  RunsFile() = default;
  std::ofstream stream_;
  std::optional<RunsCsv> csv_;
};

// How the program opens its runs file: by itself, or on the first process
// of a group.
using RunsFileOpener = std::function<std::unique_ptr<RunsFile>(const std::string& path, const Request& request)>;

// Collective: the first process opens the file and tells the others;
// null on every process when it could not.
std::unique_ptr<RunsFile> openRunsFileOnFirst(ProcessGroup& group, const std::string& path, const Request& request);

// The one line said when the file cannot be opened, without a line break.
std::string runsFileRefusal(const std::string& path);
// Said on the error stream when a line could not be written.
std::string runsFileLost(const std::string& path);

}  // namespace brelox
