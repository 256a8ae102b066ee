#include "exact/sharded_sweep.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include "descent/cancellation.hpp"
#include "exact/state_keys.hpp"
#include "numeric/limbs.hpp"
#include "numeric/parallel_for.hpp"

namespace brelox {

// The engine and its storage stay local to this file: the compiler then
// inlines its per-step passes as it would a static function's.
namespace {

constexpr std::size_t kShards = 16;
// Children ahead whose scattered memory is fetched early.
constexpr std::size_t kPrefetchAhead = 8;
constexpr int kShardShift = 60;  // top 4 bits of the hash pick the shard
constexpr std::uint64_t kHashBitsMask = (std::uint64_t(1) << 24) - 1;  // hash bits listed with a child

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

  ShardedSweep(const SweepPlan& sweep, Mode mode, bool allCores) : sweep_(sweep), mode_(mode), allCores_(allCores) {
    shards_.resize(kShards);
    buckets_.resize(kShards * kShards);
    targetIndex_.resize(kShards);
    tables_.resize(kShards);
  }

  // Point mode: x = a / b, y = c / d.
  void setPoint(const mpq_class& x, const mpq_class& y) {
    a_ = x.get_num();
    b_ = x.get_den();
    c_ = y.get_num();
    d_ = y.get_den();
    const mpz_class perEdge = abs(d_) + std::max(mpz_class(abs(c_ - d_)), mpz_class(abs(b_ * d_)));
    log2PerEdge_ = log2Abs(perEdge);
    log2PerClosure_ = std::max(0.0, log2Abs(a_ - b_));
  }

  // Limbs of a number after `step` (or before the first when step < 0).
  std::size_t limbsAfter(std::int64_t step) const {
    const double edges = static_cast<double>(step + 1);
    if (mode_ == Mode::kPolynomial) return static_cast<std::size_t>((step + 1) / 64 + 1);
    if (mode_ == Mode::kProbe) return 0;
    const double closures = step < 0 ? 0.0 : static_cast<double>(sweep_.steps[static_cast<std::size_t>(step)].closuresBound);
    const double bits = edges * log2PerEdge_ * (1 + 1e-12) + closures * log2PerClosure_ * (1 + 1e-12) + 2;
    return static_cast<std::size_t>(std::ceil(bits / 64.0));
  }

  Layout layoutAfter(std::int64_t step) const {
    Layout l;
    l.limbs = limbsAfter(step);
    if (mode_ == Mode::kPolynomial && step >= 0) {
      const Step& st = sweep_.steps[static_cast<std::size_t>(step)];
      l.rows = static_cast<std::size_t>(st.closuresBound) + 1;
      l.columns = static_cast<std::size_t>(st.nullityBound) + 1;
    }
    return l;
  }

  // Runs the sweep; in probe mode stops after the first step with more
  // than probeLimit states (or probeWork over all) and returns the counts
  // of the steps done.
  std::vector<double> run(const ExactLimits* limits, const std::atomic<bool>* cancel, double probeLimit = 0,
                          double probeWork = 0) {
    double work = 0;
    std::vector<double> counts;
    layout_ = layoutAfter(-1);
    Shard& start = shards_[hashOf(Key{}) >> kShardShift];
    start.keys.assign(1, Key{});
    start.numbers.assign(layout_.size(), 0);
    if (layout_.size() > 0) start.numbers[0] = 1;
    double states = 1;
    for (std::size_t k = 0; k < sweep_.steps.size(); ++k) {
      throwIfCancelled(cancel);
      if (limits != nullptr && limits->deadline && std::chrono::steady_clock::now() > *limits->deadline) {
        char text[120];
        std::snprintf(text, sizeof text, "the exact sweep did not finish within %.3g s", limits->seconds);
        throw ExactOutOfTime(text);
      }
      const Step& st = sweep_.steps[k];
      const Layout next = layoutAfter(static_cast<std::int64_t>(k));
      // The old states and their list of children (at most two each) are
      // over the limits already: refused before the list is made.
      if (limits != nullptr && limits->boundAhead) checkStep(2 * states, states, next, *limits, "may need up to");
      if (limits != nullptr) checkChildren(states, *limits);
      if (next.limbs != layout_.limbs) widen(next.limbs);
      prepareFactors();
      listChildren(st);
      const double newStates = placeKeys();
      if (limits != nullptr) checkStep(newStates, states, next, *limits);
      addNumbers(next);
      layout_ = next;
      states = newStates;
      counts.push_back(states);
      work += states;
      if (mode_ == Mode::kProbe && (states > probeLimit || work > probeWork)) break;
    }
    largest_ = counts.empty() ? 1 : *std::max_element(counts.begin(), counts.end());
    return counts;
  }

  // The number of the one state left at the end.
  const Limb* finalNumbers() const {
    for (const Shard& s : shards_)
      if (!s.keys.empty()) return s.numbers.data();
    return nullptr;  // every state was worth 0
  }
  const Layout& layout() const { return layout_; }
  double largestStep() const { return largest_; }

 private:
  void forEachShard(const std::function<void(std::size_t)>& body) const {
    if (allCores_) onAllCores(kShards, body);
    else serially(kShards, body);
  }

  // Grows every number to `limbs` limbs (sign- or zero-extended).
  void widen(std::size_t limbs) {
    const std::size_t old = layout_.limbs;
    const bool isSigned = mode_ == Mode::kPoint;
    forEachShard([&](std::size_t s) {
      Shard& shard = shards_[s];
      const std::size_t numbers = old == 0 ? 0 : shard.numbers.size() / old;
      std::vector<Limb> wide(numbers * limbs, 0);
      for (std::size_t i = 0; i < numbers; ++i) {
        const Limb* from = shard.numbers.data() + i * old;
        Limb* to = wide.data() + i * limbs;
        std::copy(from, from + old, to);
        const Limb fill = isSigned && (from[old - 1] >> 63) != 0 ? ~Limb(0) : Limb(0);
        std::fill(to + old, to + limbs, fill);
      }
      shard.numbers.swap(wide);
    });
    layout_.limbs = limbs;
  }

  void prepareFactors() {
    if (mode_ != Mode::kPoint) {
      for (int f = 0; f < kFactorCount; ++f) dropped_[f] = false;
      return;
    }
    const mpz_class kindFactor[3] = {c_, d_, b_ * d_};
    const mpz_class closing = a_ - b_;
    for (int kind = 0; kind < 3; ++kind) {
      mpz_class f = kindFactor[kind];
      for (int closures = 0; closures < 3; ++closures) {
        factors_[kind * 3 + closures] = factorOf(f, layout_.limbs);
        dropped_[kind * 3 + closures] = factors_[kind * 3 + closures].sign == 0;
        f *= closing;
      }
    }
  }

  // Limbs of one listed child: key (2), source and factor (1), and in
  // point mode the child's number, the factor already applied, so that
  // building a target shard reads its children in one stream.
  std::size_t childLimbs() const { return 3 + (carriesNumbers() ? layout_.limbs : 0); }
  // Short numbers travel with their children (one stream to read instead
  // of a scattered read per child); long ones are read where they are, as
  // copying them costs more memory traffic than the scattered reads.
  bool carriesNumbers() const { return mode_ == Mode::kPoint && layout_.limbs <= kCarriedLimbs; }

  void listChildren(const Step& st) {
    const std::size_t stride = childLimbs();
    const std::size_t L = layout_.limbs;
    forEachShard([&](std::size_t s) {
      for (std::size_t t = 0; t < kShards; ++t) buckets_[s * kShards + t].used = 0;
      const Shard& shard = shards_[s];
      Child children[2];
      std::vector<Limb> scratch;
      for (std::size_t i = 0; i < shard.keys.size(); ++i) {
        const int n = childrenOf(st, shard.keys[i], static_cast<std::uint32_t>(i), children);
        for (int c = 0; c < n; ++c) {
          if (dropped_[children[c].factor]) continue;
          const std::uint64_t h = hashOf(Key{children[c].lo, children[c].hi});
          Limb* entry = buckets_[s * kShards + (h >> kShardShift)].append(stride);
          entry[0] = children[c].lo;
          entry[1] = children[c].hi;
          // source (32 bits), factor (8), the hash's low bits (24)
          entry[2] = static_cast<Limb>(children[c].source) | static_cast<Limb>(children[c].factor) << 32 |
                     (h & kHashBitsMask) << 40;
          if (carriesNumbers())
            multiplyInto(entry + 3, shard.numbers.data() + i * L, L, factors_[children[c].factor], scratch);
        }
      }
    });
  }

  // Gives every child's key its index in its target shard; returns the
  // number of new states.
  double placeKeys() {
    const std::size_t stride = childLimbs();
    // The new shards reuse the storage of the shards two steps back.
    newShards_.resize(kShards);
    forEachShard([&](std::size_t t) {
      std::size_t n = 0;
      for (std::size_t s = 0; s < kShards; ++s) n += buckets_[s * kShards + t].used / stride;
      std::size_t capacity = 16;
      while (capacity < 2 * n) capacity *= 2;
      std::vector<Slot>& table = tables_[t];
      table.assign(capacity, Slot{});
      std::vector<Key>& keys = newShards_[t].keys;
      keys.clear();
      keys.reserve(n);
      std::vector<std::uint32_t>& index = targetIndex_[t];
      index.clear();
      index.reserve(n);
      for (std::size_t s = 0; s < kShards; ++s) {
        const Bucket& bucket = buckets_[s * kShards + t];
        // The listed hash bits index the table when they suffice.
        const bool listedHash = capacity <= kHashBitsMask + 1;
        auto slotOf = [&](std::size_t at) {
          const Limb* entry = bucket.limbs.data() + at;
          const std::uint64_t h = listedHash ? entry[2] >> 40 : hashOf(Key{entry[0], entry[1]});
          return static_cast<std::size_t>(h & (capacity - 1));
        };
        for (std::size_t at = 0; at < bucket.used; at += stride) {
          const std::size_t ahead = at + kPrefetchAhead * stride;
          if (ahead < bucket.used) __builtin_prefetch(&table[slotOf(ahead)]);
          const Key key{bucket.limbs[at], bucket.limbs[at + 1]};
          std::size_t h = slotOf(at);
          while (true) {
            Slot& slot = table[h];
            if (slot.key == key) {
              index.push_back(slot.index);
              break;
            }
            if (slot.key.lo == ~std::uint64_t(0)) {
              slot.key = key;
              slot.index = static_cast<std::uint32_t>(keys.size());
              index.push_back(slot.index);
              keys.push_back(key);
              break;
            }
            h = (h + 1) & (capacity - 1);
          }
        }
      }
    });
    double total = 0;
    for (const Shard& s : newShards_) total += static_cast<double>(s.keys.size());
    return total;
  }

  // checkStep's bytes before the new states are known (none counted): a
  // lower bound of them.
  void checkChildren(double oldStates, const ExactLimits& limits) const {
    const double bytes = oldStates * (static_cast<double>(layout_.size()) * sizeof(Limb) + kKeyBytes) +
                         2 * oldStates * (kChildBytes + static_cast<double>(childLimbs() - 3) * sizeof(Limb));
    if (bytes > limits.maxBytes) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "frontier width %d: exact evaluation would need more than %.2g states and %.2g GB of memory; "
                    "use --method guided",
                    sweep_.width, oldStates, bytes / 1e9);
      throw ExactTooLarge(text);
    }
  }

  void checkStep(double newStates, double oldStates, const Layout& next, const ExactLimits& limits,
                 const char* need = "would need more than") const {
    const double bytes = oldStates * (static_cast<double>(layout_.size()) * sizeof(Limb) + kKeyBytes) +
                         newStates * (static_cast<double>(next.size()) * sizeof(Limb) + kKeyBytes) +
                         2 * (oldStates + newStates) * (kChildBytes + static_cast<double>(childLimbs() - 3) * sizeof(Limb));
    if (newStates > limits.maxStates || bytes > limits.maxBytes) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "frontier width %d: exact evaluation %s %.2g states and %.2g GB of memory; "
                    "use --method guided",
                    sweep_.width, need, newStates, bytes / 1e9);
      throw ExactTooLarge(text);
    }
  }

  void addNumbers(const Layout& next) {
    if (mode_ == Mode::kProbe) {
      shards_.swap(newShards_);
      return;
    }
    const std::size_t stride = childLimbs();
    forEachShard([&](std::size_t t) {
      Shard& target = newShards_[t];
      target.numbers.assign(target.keys.size() * next.size(), 0);
      const std::vector<std::uint32_t>& index = targetIndex_[t];
      std::vector<Limb> scratch;
      std::size_t pos = 0;
      const std::size_t from = layout_.size();
      const std::size_t to = next.size();
      for (std::size_t s = 0; s < kShards; ++s) {
        const Limb* source = shards_[s].numbers.data();
        const Bucket& bucket = buckets_[s * kShards + t];
        for (std::size_t at = 0; at < bucket.used; at += stride) {
          // The numbers a few children ahead are scattered: fetch them now.
          const std::size_t ahead = at + kPrefetchAhead * stride;
          if (ahead < bucket.used) {
            const std::size_t aheadPos = pos + kPrefetchAhead;
            __builtin_prefetch(target.numbers.data() + index[aheadPos] * to, 1);
            if (!carriesNumbers())
              __builtin_prefetch(source + static_cast<std::size_t>(static_cast<std::uint32_t>(bucket.limbs[ahead + 2])) * from);
          }
          Limb* dst = target.numbers.data() + index[pos++] * to;
          const Limb* entry = bucket.limbs.data() + at;
          if (carriesNumbers()) {
            addInto(dst, entry + 3, next.limbs);
          } else if (mode_ == Mode::kPoint) {
            const Limb* src = source + static_cast<std::size_t>(static_cast<std::uint32_t>(entry[2])) * from;
            addTimes(dst, src, next.limbs, factors_[static_cast<std::uint8_t>(entry[2] >> 32)], scratch);
          } else {
            const auto factor = static_cast<std::uint8_t>(entry[2] >> 32);
            const Limb* src = source + static_cast<std::size_t>(static_cast<std::uint32_t>(entry[2])) * from;
            addShifted(dst, next, src, factor % 3, 0);
            if (factor / 3 == kInside) addShifted(dst, next, src, factor % 3, 1);
          }
        }
      }
    });
    shards_.swap(newShards_);
    // Tables of coefficients grow every step: their old storage would not
    // be reused, so it is given back now.
    if (mode_ == Mode::kPolynomial)
      for (Shard& stale : newShards_) std::vector<Limb>().swap(stale.numbers);
  }

  // Polynomial mode: dst(i + di, j + dj) += src(i, j), row by row (no
  // coefficient overflows its limbs, so no carry crosses into the next).
  void addShifted(Limb* dst, const Layout& next, const Limb* src, std::size_t di, std::size_t dj) const {
    const std::size_t L = next.limbs;
    const std::size_t rowLimbs = layout_.columns * L;
    for (std::size_t i = 0; i < layout_.rows; ++i) {
      Limb* to = dst + ((i + di) * next.columns + dj) * L;
      if (rowLimbs <= 8) addInto(to, src + i * rowLimbs, rowLimbs);
      else mpn_add_n(to, to, src + i * rowLimbs, static_cast<mp_size_t>(rowLimbs));
    }
  }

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

}  // namespace

std::vector<Layout> layoutsAfterEachStep(const SweepPlan& plan, const mpq_class* x, const mpq_class* y) {
  ShardedSweep shape(plan, x != nullptr ? ShardedSweep::Mode::kPoint : ShardedSweep::Mode::kPolynomial, false);
  if (x != nullptr) shape.setPoint(*x, *y);
  std::vector<Layout> layouts;
  layouts.reserve(plan.steps.size() + 1);
  for (std::int64_t k = -1; k < static_cast<std::int64_t>(plan.steps.size()); ++k) layouts.push_back(shape.layoutAfter(k));
  return layouts;
}

std::vector<double> countStates(const SweepPlan& plan, double probeLimit, double probeWork) {
  ShardedSweep probe(plan, ShardedSweep::Mode::kProbe, false);
  return probe.run(nullptr, nullptr, probeLimit, probeWork);
}

PointSum sweepPointSum(const SweepPlan& plan, const mpq_class& x, const mpq_class& y, const ExactLimits& limits,
                       const std::atomic<bool>* cancel, bool allCores) {
  ShardedSweep engine(plan, ShardedSweep::Mode::kPoint, allCores);
  engine.setPoint(x, y);
  engine.run(&limits, cancel);
  const Limb* z = engine.finalNumbers();
  PointSum result;
  result.sum = z == nullptr ? mpz_class(0) : fromTwosComplement(z, engine.layout().limbs);
  result.largestStep = engine.largestStep();
  return result;
}

CoefficientTable sweepCoefficients(const SweepPlan& plan, const ExactLimits& limits, const std::atomic<bool>* cancel,
                                   bool allCores) {
  ShardedSweep engine(plan, ShardedSweep::Mode::kPolynomial, allCores);
  engine.run(&limits, cancel);
  const Layout& layout = engine.layout();
  const Limb* z = engine.finalNumbers();
  CoefficientTable table;
  table.cells.resize(layout.rows * layout.columns);
  if (z != nullptr) {
    for (std::size_t c = 0; c < table.cells.size(); ++c)
      mpz_import(table.cells[c].get_mpz_t(), layout.limbs, -1, sizeof(Limb), 0, 0, z + c * layout.limbs);
  }
  table.rows = layout.rows;
  table.columns = layout.columns;
  table.largestStep = engine.largestStep();
  return table;
}

}  // namespace brelox
