#include "exact/sharded_sweep.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "descent/cancellation.hpp"
#include "numeric/parallel_for.hpp"

namespace brelox {

namespace {

// Children ahead whose scattered memory is fetched early.
constexpr std::size_t kPrefetchAhead = 8;
constexpr int kShardShift = 60;  // top 4 bits of the hash pick the shard
constexpr std::uint64_t kHashBitsMask = (std::uint64_t(1) << 24) - 1;  // hash bits listed with a child

}  // namespace

ShardedSweep::ShardedSweep(const SweepPlan& sweep, Mode mode, bool allCores) : sweep_(sweep), mode_(mode), allCores_(allCores) {
  shards_.resize(kShards);
  buckets_.resize(kShards * kShards);
  targetIndex_.resize(kShards);
  tables_.resize(kShards);
}

void ShardedSweep::setPoint(const mpq_class& x, const mpq_class& y) {
  a_ = x.get_num();
  b_ = x.get_den();
  c_ = y.get_num();
  d_ = y.get_den();
  const mpz_class perEdge = abs(d_) + std::max(mpz_class(abs(c_ - d_)), mpz_class(abs(b_ * d_)));
  log2PerEdge_ = log2Abs(perEdge);
  log2PerClosure_ = std::max(0.0, log2Abs(a_ - b_));
}

std::size_t ShardedSweep::limbsAfter(std::int64_t step) const {
  const double edges = static_cast<double>(step + 1);
  if (mode_ == Mode::kPolynomial) return static_cast<std::size_t>((step + 1) / 64 + 1);
  if (mode_ == Mode::kProbe) return 0;
  const double closures = step < 0 ? 0.0 : static_cast<double>(sweep_.steps[static_cast<std::size_t>(step)].closuresBound);
  const double bits = edges * log2PerEdge_ * (1 + 1e-12) + closures * log2PerClosure_ * (1 + 1e-12) + 2;
  return static_cast<std::size_t>(std::ceil(bits / 64.0));
}

Layout ShardedSweep::layoutAfter(std::int64_t step) const {
  Layout l;
  l.limbs = limbsAfter(step);
  if (mode_ == Mode::kPolynomial && step >= 0) {
    const Step& st = sweep_.steps[static_cast<std::size_t>(step)];
    l.rows = static_cast<std::size_t>(st.closuresBound) + 1;
    l.columns = static_cast<std::size_t>(st.nullityBound) + 1;
  }
  return l;
}

std::vector<double> ShardedSweep::run(const ExactLimits* limits, const std::atomic<bool>* cancel, double probeLimit,
                        double probeWork) {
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

const Limb* ShardedSweep::finalNumbers() const {
  for (const Shard& s : shards_)
    if (!s.keys.empty()) return s.numbers.data();
  return nullptr;  // every state was worth 0
}

void ShardedSweep::forEachShard(const std::function<void(std::size_t)>& body) const {
  if (allCores_) onAllCores(kShards, body);
  else serially(kShards, body);
}

void ShardedSweep::widen(std::size_t limbs) {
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

void ShardedSweep::prepareFactors() {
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

void ShardedSweep::listChildren(const Step& st) {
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

double ShardedSweep::placeKeys() {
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

void ShardedSweep::checkChildren(double oldStates, const ExactLimits& limits) const {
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

void ShardedSweep::checkStep(double newStates, double oldStates, const Layout& next, const ExactLimits& limits,
               const char* need) const {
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

void ShardedSweep::addNumbers(const Layout& next) {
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

void ShardedSweep::addShifted(Limb* dst, const Layout& next, const Limb* src, std::size_t di, std::size_t dj) const {
  const std::size_t L = next.limbs;
  const std::size_t rowLimbs = layout_.columns * L;
  for (std::size_t i = 0; i < layout_.rows; ++i) {
    Limb* to = dst + ((i + di) * next.columns + dj) * L;
    if (rowLimbs <= 8) addInto(to, src + i * rowLimbs, rowLimbs);
    else mpn_add_n(to, to, src + i * rowLimbs, static_cast<mp_size_t>(rowLimbs));
  }
}

}  // namespace brelox
