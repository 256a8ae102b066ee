/*
 * Packs numbers and statistics into two flat lists that travel between processes, and uses them to
 * share the input graph and to merge results. Nothing in the lists marks what a value is, so
 * PackedReader must take values in exactly the order PackedNumbers::add put them. readGraphOnFirst
 * broadcasts from process 0, runBlock splits the runs, and combineOnFirst gathers the statistics
 * and folds them into process 0's own.
 */
#include "experiments/process_group.hpp"

#include <new>
#include <stdexcept>

#include "experiments/cell_statistics.hpp"

namespace brelox {

void PackedNumbers::add(WideFloat value) {
  add(value.mantissa());
  add(value.exponent());
}

void PackedNumbers::add(const RunningStats& stats) {
  const Moments m = stats.moments();
  add(m.count);
  add(m.sum);
  add(m.mean);
  add(m.squaredDeviations);
}

std::int64_t PackedReader::integer() { return numbers_.integers.at(integerAt_++); }

double PackedReader::real() { return numbers_.reals.at(realAt_++); }

WideFloat PackedReader::wide() {
  const double mantissa = real();
  // The mantissa comes from reals and the exponent from integers, so only the order within each
  // list matters. One RunningStats takes four integers and three reals.
  return WideFloat::fromParts(mantissa, integer());
}

RunningStats PackedReader::stats() {
  Moments m;
  m.count = integer();
  m.sum = wide();
  m.mean = wide();
  m.squaredDeviations = wide();
  return RunningStats(m);
}

namespace {

// How the first process's reading ended, as it travels.
enum class ReadOutcome : std::int64_t { read = 0, fileError = 1, noMemory = 2, otherError = 3, formatError = 4 };

}  // namespace

GraphText readGraphOnFirst(ProcessGroup& group, const std::string& problem, InputFormat format,
                           std::uint64_t& seed) {
  PackedNumbers shared;
  GraphText graph;
  std::string formatError;
  EdgeList& edges = graph.edges;
  std::int32_t& vertexCount = graph.vertexCount;
  if (group.rank() == 0) {
    ReadOutcome outcome = ReadOutcome::read;
    try {
      graph = readGraphFile(problem, format);
    } catch (const GraphFileError&) {
      outcome = ReadOutcome::fileError;
    } catch (const GraphFormatError& e) {
      outcome = ReadOutcome::formatError;
      formatError = e.what();
    } catch (const std::bad_alloc&) {
      outcome = ReadOutcome::noMemory;
    } catch (...) {
      outcome = ReadOutcome::otherError;
    }
    // The outcome goes first and is sent on failure too: the other processes wait in broadcast,
    // and an exception thrown before it would leave them there.
    shared.add(static_cast<std::int64_t>(outcome));
    // The seed's 64 bits travel as a signed integer and are cast back after the broadcast.
    shared.add(static_cast<std::int64_t>(seed));
    if (outcome == ReadOutcome::read) {
      shared.add(std::int64_t{vertexCount});
      shared.integers.reserve(shared.integers.size() + 2 * edges.size());
      for (const auto& [u, v] : edges) {
        shared.add(std::int64_t{u});
        shared.add(std::int64_t{v});
      }
    }
  }
  group.broadcast(shared);
  PackedReader in(shared);
  const auto outcome = static_cast<ReadOutcome>(in.integer());
  switch (outcome) {
    case ReadOutcome::read:
      break;
    case ReadOutcome::fileError:
      throw GraphFileError(problem);
    case ReadOutcome::formatError:
      throw GraphFormatError(group.rank() == 0 ? formatError : problem + ": not a graph in the format " + nameOf(format));
    case ReadOutcome::noMemory:
      throw std::bad_alloc();
    default:
      throw std::runtime_error("the graph could not be read");
  }
  seed = static_cast<std::uint64_t>(in.integer());
  if (group.rank() == 0) return graph;
  vertexCount = static_cast<std::int32_t>(in.integer());
  // Outcome, seed and vertex count take three integers and each edge two: 9 integers mean (9 - 3)
  // / 2 = 3 edges.
  const std::size_t count = (shared.integers.size() - 3) / 2;
  edges.reserve(count);
  for (std::size_t e = 0; e < count; ++e) {
    // Read in a statement of its own: the evaluation order of function arguments is unspecified,
    // and u must be taken before v.
    const auto u = static_cast<VertexNumber>(in.integer());
    edges.emplace_back(u, static_cast<VertexNumber>(in.integer()));
  }
  return graph;
}

RunBlock runBlock(int N, int rank, int size) {
  if (N <= 0) return {};
  const auto bound = [&](int r) {
    // The product is formed in 64 bits, as it can exceed an int. Neighbouring blocks share a
    // bound: N=10 on 3 processes gives bounds 0, 3, 6, 10, so blocks of 3, 3 and 4.
    return static_cast<int>(static_cast<std::int64_t>(N) * r / size);
  };
  return {bound(rank), bound(rank + 1) - bound(rank)};
}

void combineOnFirst(ProcessGroup& group, std::int64_t blockRuns, CellStatistics* cells,
                    const std::vector<RunningStats*>& stats) {
  PackedNumbers mine;
  mine.add(blockRuns);
  if (cells) {
    const auto list = cells->cells();
    mine.add(static_cast<std::int64_t>(list.size()));
    for (const auto& [key, cell] : list) {
      mine.add(static_cast<std::int64_t>(key));
      mine.add(cell);
    }
  }
  for (const RunningStats* s : stats) mine.add(*s);

  // Empty on the other processes, so the merging loop runs only on the first.
  const std::vector<PackedNumbers> all = group.gather(mine);
  // The first process's own part is already in place.
  std::int64_t runsSoFar = blockRuns;
  for (std::size_t p = 1; p < all.size(); ++p) {
    PackedReader in(all[p]);
    const std::int64_t runs = in.integer();
    // The cell count was packed only if the sender had cells, so all processes must agree on
    // whether cells is null.
    if (cells) {
      const std::int64_t count = in.integer();
      std::vector<std::pair<std::uint64_t, RunningStats>> list;
      list.reserve(static_cast<std::size_t>(count));
      for (std::int64_t i = 0; i < count; ++i) {
        const auto key = static_cast<std::uint64_t>(in.integer());
        list.emplace_back(key, in.stats());
      }
      // append is told how many runs precede this block, so runsSoFar may grow only afterwards.
      cells->append(runsSoFar, runs, list);
    }
    for (RunningStats* s : stats) s->merge(in.stats());
    runsSoFar += runs;
  }
}

}  // namespace brelox
