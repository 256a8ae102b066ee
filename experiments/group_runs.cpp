/*
 * Spools each run of a process other than the first as a fixed-size record, then reads the records
 * back and gathers them piece by piece, so that rank 0 can rebuild them for its sink. All
 * processes walk the same sender and piece loops, which keeps their gathers matched. An
 * experiment's whole block must be added before experimentEnded, which rewinds the file for the
 * next.
 */
#include "experiments/group_runs.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace brelox {

namespace {

// A run as it is kept in the spool.
struct SpooledRun {
  std::int64_t run;
  double mantissa;
  std::int64_t exponent;
  std::int64_t hasGuide;
  double guideMantissa;
  std::int64_t guideExponent;
};

}  // namespace

GroupRuns::GroupRuns(ProcessGroup& group, RunSink& sink) : group_(group), sink_(sink) {
  // Rank 0 keeps spool_ null, which is how add knows to call the sink directly.
  if (group_.rank() == 0) return;
  spool_.reset(std::tmpfile());
  if (!spool_) throw std::runtime_error("no temporary file for the runs");
}

void GroupRuns::add(const RunRecord& run) {
  if (!spool_) {
    sink_.add(run);
    return;
  }
  const WideFloat guide = run.guideValue.value_or(WideFloat());
  const SpooledRun kept{run.run,          run.value.mantissa(), run.value.exponent(), run.guideValue ? 1 : 0,
                        guide.mantissa(), guide.exponent()};
  if (std::fwrite(&kept, sizeof kept, 1, spool_.get()) != 1)
    throw std::runtime_error("the runs could not be kept in a temporary file");
}

void GroupRuns::experimentEnded(int experiment, int N) {
  // Besides going back to the first record, C requires a reposition between writing and reading
  // one stream.
  if (spool_ && std::fseek(spool_.get(), 0, SEEK_SET) != 0) throw std::runtime_error("the runs' file cannot be read");
  for (int sender = 1; sender < group_.size(); ++sender) {
    const int count = runBlock(N, sender, group_.size()).count;
    for (int first = 0; first < count; first += kRunsPerMessage) {
      // A block of 10000 runs travels as 4096, 4096 and 1808.
      const int pieces = std::min(kRunsPerMessage, count - first);
      PackedNumbers mine;
      if (group_.rank() == sender) {
        for (int k = 0; k < pieces; ++k) {
          SpooledRun kept{};
          if (std::fread(&kept, sizeof kept, 1, spool_.get()) != 1)
            throw std::runtime_error("the runs' file cannot be read");
          mine.add(kept.run);
          mine.add(WideFloat::fromParts(kept.mantissa, kept.exponent));
          mine.add(kept.hasGuide);
          if (kept.hasGuide) mine.add(WideFloat::fromParts(kept.guideMantissa, kept.guideExponent));
        }
      }
      // Every process must call this, those other than the sender with an empty piece.
      const std::vector<PackedNumbers> all = group_.gather(mine);
      if (group_.rank() != 0) continue;
      PackedReader in(all.at(static_cast<std::size_t>(sender)));
      for (int k = 0; k < pieces; ++k) {
        RunRecord run;
        run.experiment = experiment;
        run.run = static_cast<int>(in.integer());
        run.value = in.wide();
        // Reads in the order packed above: the guide follows only a non-zero flag.
        if (in.integer() != 0) run.guideValue = in.wide();
        sink_.add(run);
      }
    }
  }
  // The next experiment's runs take the place of these.
  if (spool_ && std::fseek(spool_.get(), 0, SEEK_SET) != 0) throw std::runtime_error("the runs' file cannot be read");
}

}  // namespace brelox
