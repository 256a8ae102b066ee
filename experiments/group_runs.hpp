#pragma once
// The runs of a process group, handed to the first process's sink in run
// order.
//
// Each process makes a contiguous block of an experiment's runs, so run
// order is process order. The first process hands its own runs to the sink
// as they are combined; every other process keeps its block's runs in a
// temporary file of its own, not in memory, and when the experiment has
// been combined they travel to the first process, one process after the
// other, in pieces of at most kRunsPerMessage runs. Memory stays flat in N
// on every process; what travels is 24 to 40 bytes per run, and only when a
// sink was asked for.

#include <cstdio>
#include <memory>

#include "experiments/process_group.hpp"
#include "experiments/run_sink.hpp"

namespace brelox {

class GroupRuns {
 public:
  static constexpr int kRunsPerMessage = 4096;

  // sink is the first process's (the others' is not called).
  GroupRuns(ProcessGroup& group, RunSink& sink);
  GroupRuns(const GroupRuns&) = delete;
  GroupRuns& operator=(const GroupRuns&) = delete;

  // A run of this process's block, in run order.
  void add(const RunRecord& run);

  // Collective, after every process has made its block of the experiment's
  // N runs: the other processes' runs reach the sink.
  void experimentEnded(int experiment, int N);

 private:
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  ProcessGroup& group_;
  RunSink& sink_;
  std::unique_ptr<std::FILE, CloseFile> spool_;  // the other processes'
};

}  // namespace brelox
