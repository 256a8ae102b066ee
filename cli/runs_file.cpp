#include "cli/runs_file.hpp"

#include "experiments/process_group.hpp"

namespace brelox {

std::unique_ptr<RunsFile> RunsFile::open(const std::string& path, const Request& request) {
  std::unique_ptr<RunsFile> file(new RunsFile);
  file->stream_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file->stream_.is_open()) return nullptr;
  file->csv_.emplace(file->stream_, request);
  return file;
}

std::unique_ptr<RunsFile> RunsFile::elsewhere() { return std::unique_ptr<RunsFile>(new RunsFile); }

void RunsFile::add(const RunRecord& run) {
  if (csv_) csv_->add(run);
}

bool RunsFile::written() {
  if (!csv_) return true;
  stream_.flush();
  return static_cast<bool>(stream_);
}

std::unique_ptr<RunsFile> openRunsFileOnFirst(ProcessGroup& group, const std::string& path, const Request& request) {
  std::unique_ptr<RunsFile> file;
  PackedNumbers opened;
  if (group.rank() == 0) {
    file = RunsFile::open(path, request);
    opened.add(std::int64_t{file != nullptr});
  }
  group.broadcast(opened);
  const bool ok = PackedReader(opened).integer() != 0;
  if (!ok) return nullptr;
  return group.rank() == 0 ? std::move(file) : RunsFile::elsewhere();
}

std::string runsFileRefusal(const std::string& path) {
  return "The runs file cannot be opened for writing: " + path;
}

std::string runsFileLost(const std::string& path) { return "brelox: the runs file could not be written: " + path; }

}  // namespace brelox
