#pragma once
// The exact sweep's engine: the states of a step in a fixed number of
// shards by key hash, and one edge step done in two passes. The first lists
// the children of every source shard into buckets by target shard (short
// numbers travel with their child, already multiplied by its factor); the
// second builds each target shard (its own hash table and numbers) from its
// buckets, taken in shard order. Shards and their order do not depend on
// the number of cores and the sums are exact, so the results are the same
// on any number of cores. Storage is kept from step to step.

#include <gmpxx.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "exact/exact_limits.hpp"
#include "exact/state_keys.hpp"
#include "exact/sweep_plan.hpp"
#include "numeric/limbs.hpp"

namespace brelox {

constexpr std::size_t kShards = 16;
// Numbers of at most this many limbs travel with the children listed.
constexpr std::size_t kCarriedLimbs = 16;
// Bytes a state costs beyond its numbers: its key; and per child listed
// (two at most per state), its entry and two hash-table slots.
constexpr double kKeyBytes = 16;
constexpr double kChildBytes = 3 * sizeof(std::uint64_t) + 2 * 24;

struct Layout {
  std::size_t limbs = 1;      // per number
  std::size_t rows = 1;       // polynomial: closures 0..rows-1
  std::size_t columns = 1;    // polynomial: nullity 0..columns-1
  std::size_t size() const { return limbs * rows * columns; }
};

struct Shard {
  std::vector<Key> keys;
  std::vector<Limb> numbers;
};

// Children listed from one source shard for one target shard; the storage
// is kept from step to step and grows by doubling.
struct Bucket {
  std::vector<Limb> limbs;
  std::size_t used = 0;
  Limb* append(std::size_t n) {
    if (used + n > limbs.size()) limbs.resize(std::max(2 * limbs.size(), used + n + 64));
    Limb* at = limbs.data() + used;
    used += n;
    return at;
  }
};

// A hash table slot: a key (free when lo is all ones, which no key is: the
// lowest field of a key is 0) and its index in the shard.
struct Slot {
  Key key{~std::uint64_t(0), 0};
  std::uint32_t index = 0;
};

// The sweep proper. Point mode: each state one signed number with the
// scaled factors; polynomial mode: each state a table of unsigned
// coefficients. Without numbers (probe) only the keys are followed.
class ShardedSweep {
 public:
  enum class Mode { kProbe, kPoint, kPolynomial };

  ShardedSweep(const SweepPlan& sweep, Mode mode, bool allCores);

  // Point mode: x = a / b, y = c / d.
  void setPoint(const mpq_class& x, const mpq_class& y);

  // Limbs of a number after `step` (or before the first when step < 0).
  std::size_t limbsAfter(std::int64_t step) const;

  Layout layoutAfter(std::int64_t step) const;

  // Runs the sweep; in probe mode stops after the first step with more
  // than probeLimit states (or probeWork over all) and returns the counts
  // of the steps done.
  std::vector<double> run(const ExactLimits* limits, const std::atomic<bool>* cancel, double probeLimit = 0,
                          double probeWork = 0);

  // The number of the one state left at the end.
  const Limb* finalNumbers() const;
  const Layout& layout() const { return layout_; }
  double largestStep() const { return largest_; }

 private:
  void forEachShard(const std::function<void(std::size_t)>& body) const;

  // Grows every number to `limbs` limbs (sign- or zero-extended).
  void widen(std::size_t limbs);

  void prepareFactors();

  // Limbs of one listed child: key (2), source and factor (1), and in
  // point mode the child's number, the factor already applied, so that
  // building a target shard reads its children in one stream.
  std::size_t childLimbs() const { return 3 + (carriesNumbers() ? layout_.limbs : 0); }
  // Short numbers travel with their children (one stream to read instead
  // of a scattered read per child); long ones are read where they are, as
  // copying them costs more memory traffic than the scattered reads.
  bool carriesNumbers() const { return mode_ == Mode::kPoint && layout_.limbs <= kCarriedLimbs; }

  void listChildren(const Step& st);

  // Gives every child's key its index in its target shard; returns the
  // number of new states.
  double placeKeys();

  // checkStep's bytes before the new states are known (none counted): a
  // lower bound of them.
  void checkChildren(double oldStates, const ExactLimits& limits) const;

  void checkStep(double newStates, double oldStates, const Layout& next, const ExactLimits& limits,
                 const char* need = "would need more than") const;

  void addNumbers(const Layout& next);

  // Polynomial mode: dst(i + di, j + dj) += src(i, j), row by row (no
  // coefficient overflows its limbs, so no carry crosses into the next).
  void addShifted(Limb* dst, const Layout& next, const Limb* src, std::size_t di, std::size_t dj) const;

  const SweepPlan& sweep_;
  Mode mode_;
  bool allCores_;
  std::vector<Shard> shards_;
  std::vector<Shard> newShards_;
  std::vector<Bucket> buckets_;  // listed children, [source shard * kShards + target shard]
  std::vector<std::vector<std::uint32_t>> targetIndex_;
  std::vector<std::vector<Slot>> tables_;
  Layout layout_;
  Factor factors_[kFactorCount];
  bool dropped_[kFactorCount] = {};
  mpz_class a_ = 1, b_ = 1, c_ = 1, d_ = 1;
  double log2PerEdge_ = 1;
  double log2PerClosure_ = 0;
  double largest_ = 1;
};

}  // namespace brelox
