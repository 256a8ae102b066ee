/*
 * Feeds run records into a CSV that takes its target's place only once the call has succeeded. The
 * order is open, begin, add for each run, then written(): add drops a record while no CSV writer
 * exists, and nothing reaches the target's name before written() commits. An object without a
 * file_ accepts the same calls and does nothing, so processes other than the first can run the
 * same code.
 */
#include "cli/runs_file.hpp"

#include "experiments/process_group.hpp"

namespace brelox {

std::unique_ptr<RunsFile> RunsFile::open(const std::string& path, const Request& request, RunsFileRefusal& why) {
  // Refused before anything is opened for writing: written beside it and
  // renamed, the runs would replace the graph.
  if (sameFile(path, request.problem)) {
    why = RunsFileRefusal::isTheGraph;
    return nullptr;
  }
  ReplacingFile::Refusal refusal = ReplacingFile::Refusal::none;
  std::unique_ptr<ReplacingFile> file = ReplacingFile::open(path, refusal);
  if (!file) {
    why = refusal == ReplacingFile::Refusal::inUse ? RunsFileRefusal::inUse : RunsFileRefusal::cannotOpen;
    return nullptr;
  }
  why = RunsFileRefusal::none;
  std::unique_ptr<RunsFile> runs(new RunsFile);
  runs->file_ = std::move(file);
  runs->asked_ = request;
  return runs;
}

std::unique_ptr<RunsFile> RunsFile::elsewhere() { return std::unique_ptr<RunsFile>(new RunsFile); }

void RunsFile::begin(const Request& run) {
  // Only the first call builds the writer, so a later begin cannot put a second header among the
  // rows.
  if (file_ && !csv_) csv_.emplace(file_->stream(), *asked_, run.method);
}

void RunsFile::add(const RunRecord& run) {
  if (csv_) csv_->add(run);
}

bool RunsFile::written() {
  if (!file_) return true;
  if (!csv_) begin(*asked_);
  return file_->commit();
}

std::unique_ptr<RunsFile> openRunsFileOnFirst(ProcessGroup& group, const std::string& path, const Request& request,
                                              RunsFileRefusal& why) {
  std::unique_ptr<RunsFile> file;
  PackedNumbers opened;
  if (group.rank() == 0) {
    file = RunsFile::open(path, request, why);
    opened.add(static_cast<std::int64_t>(why));
  }
  // A refusal travels as a value rather than as an early return on the first process, because
  // every process must reach this collective call.
  group.broadcast(opened);
  why = static_cast<RunsFileRefusal>(PackedReader(opened).integer());
  if (why != RunsFileRefusal::none) return nullptr;
  return group.rank() == 0 ? std::move(file) : RunsFile::elsewhere();
}

std::string runsFileRefusal(const std::string& path) {
  return "The runs file cannot be opened for writing: " + path;
}

std::string runsFileRefusal(const std::string& path, RunsFileRefusal why) {
  switch (why) {
    case RunsFileRefusal::isTheGraph:
      return "The runs file is the graph file: " + path;
    case RunsFileRefusal::inUse:
      return "The runs file is being written by another command: " + path;
    // The name is left out of the blame here: a partial file locked by another call gives this
    // answer even when the target itself is free.
    case RunsFileRefusal::none:
    case RunsFileRefusal::cannotOpen:
      break;
  }
  return runsFileRefusal(path);
}

std::string runsFileLost(const std::string& path) { return "brelox: the runs file could not be written: " + path; }

}  // namespace brelox
