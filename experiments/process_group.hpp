#pragma once
// Several processes sharing the runs of one call (the MPI program).
//
// Every process makes a contiguous block of each experiment's runs, chosen
// by run number; run r draws from RunGenerator(seed, experiment, r) wherever
// it is made, so the runs are exactly the single-process program's. What
// travels is statistics, never runs: per experiment each process sends its
// block's moments (count, sum, Welford mean and squared deviations) and, in
// the polynomial mode, those of every coefficient cell it reached; the first
// process merges them in process order and prints. The merge rounds
// differently from one process folding all runs in order, so the figures
// agree with the single-process program's to rounding, and with the same
// number of processes they are the same bits.
//
// Everything here is collective: every process of the group must make the
// same calls in the same order with the same settings and graph.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/running_stats.hpp"
#include "graph/edge_list.hpp"

namespace brelox {

class CellStatistics;

// Numbers as they travel: 64-bit integers and doubles, each list in order.
// A WideFloat travels as its mantissa (a double) and its exponent.
struct PackedNumbers {
  std::vector<std::int64_t> integers;
  std::vector<double> reals;

  void add(std::int64_t value) { integers.push_back(value); }
  void add(double value) { reals.push_back(value); }
  void add(WideFloat value);
  void add(const RunningStats& stats);
};

// Reads PackedNumbers back in the order they were added; reading past the
// end throws std::out_of_range.
class PackedReader {
 public:
  explicit PackedReader(const PackedNumbers& numbers) : numbers_(numbers) {}
  std::int64_t integer();
  double real();
  WideFloat wide();
  RunningStats stats();

 private:
  const PackedNumbers& numbers_;
  std::size_t integerAt_ = 0;
  std::size_t realAt_ = 0;
};

// The means of exchange between the processes; each call is collective.
class ProcessGroup {
 public:
  virtual ~ProcessGroup() = default;
  virtual int rank() const = 0;  // 0 is the process that prints
  virtual int size() const = 0;
  // Every process's numbers become the first process's.
  virtual void broadcast(PackedNumbers& numbers) = 0;
  // The first process receives every process's numbers, in process order
  // (its own first); the others receive nothing.
  virtual std::vector<PackedNumbers> gather(const PackedNumbers& mine) = 0;
};

// The first process reads the graph file and sends the graph, its vertex
// count and its seed (the others' seed is replaced: a clock's seed may have
// ticked between the processes' starts) to the others. Only the first
// process needs the file, which may be a pipe. A file that cannot be read,
// or memory that runs out while reading it, fails on every process alike
// (GraphFileError, GraphFormatError, std::bad_alloc), so that all of them
// stop together; the format's one line is the first process's (the others
// hold a shorter one). The reader's notes and hint stay on the first
// process, which alone prints.
GraphText readGraphOnFirst(ProcessGroup& group, const std::string& problem, InputFormat format,
                           std::uint64_t& seed);

// Runs [first, first + count) of an experiment's N.
struct RunBlock {
  int first = 0;
  int count = 0;
};

// The block of process `rank` of `size`: runs N*rank/size up to
// N*(rank+1)/size, so block sizes differ by at most one and every run has
// exactly one process. N <= 0: no runs.
RunBlock runBlock(int N, int rank, int size);

// Merges the processes' statistics on the first process, in process order:
// each process passes its block's statistics (the cells counting all its
// runs, see CellStatistics::padTo), and on the first process they then hold
// the whole experiment's. The other processes keep their own. cells may be
// null (the truncated mode); stats are merged position by position.
void combineOnFirst(ProcessGroup& group, std::int64_t blockRuns, CellStatistics* cells,
                    const std::vector<RunningStats*>& stats);

}  // namespace brelox
