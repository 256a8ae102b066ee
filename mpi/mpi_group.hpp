#pragma once
// The process group of the MPI program: the runs' exchanges over an MPI
// communicator, and how a process ends its part of the job.
//
// Collectives are started non-blocking and waited for with short sleeps,
// so a process waiting for the others (for the pilot of the first, or for
// slower blocks) leaves its core to the processes still working.

#include <mpi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "experiments/process_group.hpp"

namespace brelox {

// MPI_Init_thread and MPI_Finalize. Only the main thread calls MPI; the
// runs' worker threads never do.
class MpiSession {
 public:
  MpiSession(int& argc, char**& argv);
  ~MpiSession();
  MpiSession(const MpiSession&) = delete;
  MpiSession& operator=(const MpiSession&) = delete;
};

class MpiGroup final : public ProcessGroup {
 public:
  explicit MpiGroup(MPI_Comm comm);
  ~MpiGroup() override;
  MpiGroup(const MpiGroup&) = delete;
  MpiGroup& operator=(const MpiGroup&) = delete;

  int rank() const override { return rank_; }
  int size() const override { return size_; }
  void broadcast(PackedNumbers& numbers) override;
  std::vector<PackedNumbers> gather(const PackedNumbers& mine) override;

  // Bytes this process has sent to the others: its part of each gather
  // (the first process's own part does not travel) and, on the first
  // process, each broadcast once per receiver.
  std::int64_t bytesSent() const { return bytesSent_; }

  // Ends this process's part of the job with its exit status. After a
  // success it waits for the others. After a failure that every process met
  // alike (a refused setting, an unreadable file) they all arrive within
  // moments and end with the same status. A failure of this process alone
  // leaves the others waiting for it: when they have not all arrived within
  // kFailureGrace, it prints ownFailure (when not the first process, whose
  // output is already printed) and aborts the whole job with its status.
  int finish(int status, const std::string& ownFailure);

  static constexpr int kFailureGraceSeconds = 5;

 private:
  MPI_Comm work_ = MPI_COMM_NULL;    // the runs' exchanges
  MPI_Comm finish_ = MPI_COMM_NULL;  // the end of the job, apart from any exchange left waiting
  int rank_ = 0;
  int size_ = 1;
  std::int64_t bytesSent_ = 0;
};

}  // namespace brelox
