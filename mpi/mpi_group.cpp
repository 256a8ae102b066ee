/*
 * Exchanges packed integers and reals between rank 0 and the other processes in two stages: first
 * a fixed pair of lengths, then the two arrays, so that each receiver can size its buffers before
 * the data arrives. The processes must call broadcast and gather in the same order, because MPI
 * matches collectives on a communicator by their order. An MpiGroup has to live inside the
 * lifetime of an MpiSession, since its constructor and destructor both call MPI.
 */
#include "mpi/mpi_group.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace brelox {

namespace {

using Clock = std::chrono::steady_clock;

// Tests the request with growing pauses (20 us up to 1 ms): quick exchanges
// cost little latency, long waits almost no processor. Returns false when
// limit passes first.
bool waitFor(MPI_Request& request, std::optional<Clock::duration> limit = std::nullopt) {
  const auto start = Clock::now();
  std::chrono::microseconds pause{20};
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) return true;
    // Checked only after a failed test, so a request that is already complete succeeds even with a
    // zero limit.
    if (limit && Clock::now() - start > *limit) return false;
    std::this_thread::sleep_for(pause);
    // Pauses run 20, 40, 80, 160, 320, 640 and then 1000 us, where the cap replaces 1280.
    pause = std::min(pause * 2, std::chrono::microseconds{1000});
  }
}

// MPI takes counts and offsets as int; a larger size throws here instead of wrapping to a wrong
// count.
int countOf(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) throw std::length_error("too many numbers for one exchange");
  return static_cast<int>(size);
}

constexpr std::int64_t kSizeBytes = 2 * sizeof(std::int64_t);

std::int64_t payloadBytes(const PackedNumbers& n) {
  return static_cast<std::int64_t>(n.integers.size() * sizeof(std::int64_t) + n.reals.size() * sizeof(double));
}

}  // namespace

MpiSession::MpiSession(int& argc, char**& argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
}

MpiSession::~MpiSession() { MPI_Finalize(); }

MpiGroup::MpiGroup(MPI_Comm comm) {
  MPI_Comm_dup(comm, &work_);
  // With its own communicator, the barrier in finish cannot be matched against a collective still
  // pending on work_.
  MPI_Comm_dup(comm, &finish_);
  MPI_Comm_rank(work_, &rank_);
  MPI_Comm_size(work_, &size_);
}

MpiGroup::~MpiGroup() {
  MPI_Comm_free(&finish_);
  MPI_Comm_free(&work_);
}

void MpiGroup::broadcast(PackedNumbers& numbers) {
  std::int64_t sizes[2] = {static_cast<std::int64_t>(numbers.integers.size()),
                           static_cast<std::int64_t>(numbers.reals.size())};
  MPI_Request request;
  MPI_Ibcast(sizes, 2, MPI_INT64_T, 0, work_, &request);
  waitFor(request);
  // Rank 0 keeps its data; elsewhere the old contents are overwritten, and the resize must precede
  // the calls that take data().
  if (rank_ != 0) {
    numbers.integers.resize(static_cast<std::size_t>(sizes[0]));
    numbers.reals.resize(static_cast<std::size_t>(sizes[1]));
  }
  MPI_Request requests[2];
  MPI_Ibcast(numbers.integers.data(), countOf(numbers.integers.size()), MPI_INT64_T, 0, work_, &requests[0]);
  MPI_Ibcast(numbers.reals.data(), countOf(numbers.reals.size()), MPI_DOUBLE, 0, work_, &requests[1]);
  waitFor(requests[0]);
  waitFor(requests[1]);
  // With 3 processes, 3 integers and 2 reals this adds (16 + 40) * 2 = 112 bytes.
  if (rank_ == 0) bytesSent_ += (kSizeBytes + payloadBytes(numbers)) * (size_ - 1);
}

std::vector<PackedNumbers> MpiGroup::gather(const PackedNumbers& mine) {
  const std::int64_t sizes[2] = {static_cast<std::int64_t>(mine.integers.size()),
                                 static_cast<std::int64_t>(mine.reals.size())};
  std::vector<std::int64_t> allSizes(rank_ == 0 ? 2 * static_cast<std::size_t>(size_) : 0);
  MPI_Request request;
  MPI_Igather(sizes, 2, MPI_INT64_T, allSizes.data(), 2, MPI_INT64_T, 0, work_, &request);
  waitFor(request);

  std::vector<int> integerCounts, realCounts, integerOffsets, realOffsets;
  std::vector<std::int64_t> integers;
  std::vector<double> reals;
  if (rank_ == 0) {
    std::size_t integerTotal = 0;
    std::size_t realTotal = 0;
    for (int p = 0; p < size_; ++p) {
      // Offsets count elements, not bytes, and are taken before this process's share is added:
      // integer counts 3, 0, 2 give offsets 0, 3, 3.
      integerOffsets.push_back(countOf(integerTotal));
      realOffsets.push_back(countOf(realTotal));
      integerCounts.push_back(countOf(static_cast<std::size_t>(allSizes[2 * p])));
      realCounts.push_back(countOf(static_cast<std::size_t>(allSizes[2 * p + 1])));
      integerTotal += static_cast<std::size_t>(integerCounts.back());
      realTotal += static_cast<std::size_t>(realCounts.back());
    }
    integers.resize(integerTotal);
    reals.resize(realTotal);
  }
  MPI_Request requests[2];
  MPI_Igatherv(mine.integers.data(), countOf(mine.integers.size()), MPI_INT64_T, integers.data(),
               integerCounts.data(), integerOffsets.data(), MPI_INT64_T, 0, work_, &requests[0]);
  MPI_Igatherv(mine.reals.data(), countOf(mine.reals.size()), MPI_DOUBLE, reals.data(), realCounts.data(),
               realOffsets.data(), MPI_DOUBLE, 0, work_, &requests[1]);
  waitFor(requests[0]);
  waitFor(requests[1]);
  // Only rank 0 gets the parts, indexed by rank; the others return an empty vector.
  if (rank_ != 0) {
    bytesSent_ += kSizeBytes + payloadBytes(mine);
    return {};
  }
  std::vector<PackedNumbers> all(static_cast<std::size_t>(size_));
  for (int p = 0; p < size_; ++p) {
    const auto i = integers.begin() + integerOffsets[p];
    all[p].integers.assign(i, i + integerCounts[p]);
    const auto r = reals.begin() + realOffsets[p];
    all[p].reals.assign(r, r + realCounts[p]);
  }
  return all;
}

int MpiGroup::finish(int status, const std::string& ownFailure) {
  // Flushed first because MPI_Abort may end the process without writing out buffered output.
  std::cout.flush();
  MPI_Request request;
  MPI_Ibarrier(finish_, &request);
  if (status == 0) {
    waitFor(request);
    return status;
  }
  // True means that all processes reached the barrier in time, so each can exit normally without
  // an abort.
  if (waitFor(request, std::chrono::seconds(kFailureGraceSeconds))) return status;
  if (rank_ != 0 && !ownFailure.empty()) std::cout << ownFailure << std::endl;
  MPI_Abort(work_, status);
  return status;
}

}  // namespace brelox
