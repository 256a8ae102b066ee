#include "estimator/frontier_exact.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "estimator/cancellation.hpp"
#include "estimator/frontier_resistance.hpp"
#include "estimator/level.hpp"

namespace brelox {

namespace {

using Limb = mp_limb_t;
static_assert(GMP_NUMB_BITS == 64, "the limb arithmetic assumes 64-bit limbs without nails");

constexpr std::size_t kShards = 16;
// Numbers of at most this many limbs travel with the children listed.
constexpr std::size_t kCarriedLimbs = 16;
// Children ahead whose scattered memory is fetched early.
constexpr std::size_t kPrefetchAhead = 8;
constexpr int kShardShift = 60;  // top 4 bits of the hash pick the shard
constexpr std::uint64_t kHashBitsMask = (std::uint64_t(1) << 24) - 1;  // hash bits listed with a child
// Largest step the planning sweep counts exactly.
constexpr double kProbeStates = 16384;
// ... and at most this many states over all its steps, so that planning a
// long graph stays cheap next to the sweep.
constexpr double kProbeWork = 4e6;
// A sweep plans again (every candidate order): seconds per state its probe
// follows, added to the planned seconds (sweepSeconds has the sweep's own).
constexpr double kSecondsPerProbedState = 9.3e-8;
// Bytes a state costs beyond its numbers: its key; and per child listed
// (two at most per state), its entry and two hash-table slots.
constexpr double kKeyBytes = 16;
constexpr double kChildBytes = 3 * sizeof(std::uint64_t) + 2 * 24;

// Children kinds: an edge inside a block (deleted or a cycle), and the two
// children of an edge between blocks.
enum Kind : std::uint8_t { kInside = 0, kDeleted = 1, kMerged = 2 };
constexpr int kFactorCount = 9;  // kind x closures (0, 1, 2)

struct Key {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  friend bool operator==(const Key& a, const Key& b) { return a.lo == b.lo && a.hi == b.hi; }
};

std::uint64_t hashOf(const Key& k) {
  std::uint64_t h = k.lo * 0x9E3779B97F4A7C15ULL ^ (k.hi + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return h;
}

// One edge step as every state sees it.
struct Step {
  std::int32_t slotA = 0;
  std::int32_t slotB = 0;
  bool entersA = false;
  bool entersB = false;  // only when the ends differ
  std::int32_t retiring[2] = {-1, -1};
  std::int32_t retiringCount = 0;
  bool lastOfComponent = false;  // one of the blocks closing here goes free
  bool closesCycle = false;      // the ends were already joined by earlier edges
  std::uint32_t occupiedDuring = 0;
  std::uint32_t occupiedAfter = 0;
  // Upper bounds after this step: closing blocks that cost a factor
  // (x - 1), and the nullity of the edges seen.
  std::int64_t closuresBound = 0;
  std::int64_t nullityBound = 0;
  // Product over the connected pieces of the edges seen of
  // Bell(active vertices in the piece), as log10.
  double log10BellBound = 0;
  // The occupied slots during and after the step as masks of whole
  // fields of the key; fields of 4 bits when at most 16 slots are used,
  // else 5.
  unsigned __int128 duringFields = 0;
  unsigned __int128 afterFields = 0;
  std::int32_t labelBits = 5;
};

unsigned __int128 fieldMask(std::uint32_t occupied, int bits) {
  unsigned __int128 mask = 0;
  for (std::uint32_t m = occupied; m != 0; m &= m - 1)
    mask |= static_cast<unsigned __int128>((1u << bits) - 1) << (bits * __builtin_ctz(m));
  return mask;
}

struct Sweep {
  std::vector<Step> steps;
  std::int32_t slotCount = 0;
  std::int32_t width = 0;
  std::int64_t rank = 0;     // r(E)
  std::int64_t edgeCount = 0;
};

struct UnionFind {
  std::vector<std::int32_t> parent;
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::int32_t find(std::int32_t a) {
    while (parent[static_cast<std::size_t>(a)] != a) {
      auto& p = parent[static_cast<std::size_t>(a)];
      p = parent[static_cast<std::size_t>(p)];
      a = p;
    }
    return a;
  }
};

// log10 Bell(n) and log10 Catalan(n), from tables in long double.
struct PartitionCounts {
  static constexpr std::size_t kLargest = 1000;  // Bell(1000) ~ 1e1928 fits a long double
  std::vector<long double> bell{1.0L};
  std::vector<long double> catalan{1.0L};
  void extend(std::size_t n) {
    if (bell.size() > n) return;
    n = std::max(n, 2 * bell.size());
    // Bell triangle: each row starts with the last entry of the row above.
    std::vector<long double> row{1.0L};
    std::vector<long double> bells{1.0L};
    for (std::size_t i = 1; i <= n; ++i) {
      std::vector<long double> next{row.back()};
      for (const long double v : row) next.push_back(next.back() + v);
      row.swap(next);
      bells.push_back(row.front());
    }
    bell = bells;
    catalan.assign(n + 1, 1.0L);
    for (std::size_t i = 1; i <= n; ++i)
      catalan[i] = catalan[i - 1] * 2.0L * (2.0L * static_cast<long double>(i) - 1.0L) / (static_cast<long double>(i) + 1.0L);
  }
  double log10Bell(std::size_t n) {
    // Far beyond any limit: grow linearly from the table's end (an
    // underestimate, still astronomically large).
    if (n > kLargest) return log10Bell(kLargest) * static_cast<double>(n) / kLargest;
    extend(n);
    return static_cast<double>(std::log10(bell[n]));
  }
  double log10Catalan(std::size_t n) {
    if (n > kLargest) return log10Catalan(kLargest) * static_cast<double>(n) / kLargest;
    extend(n);
    return static_cast<double>(std::log10(catalan[n]));
  }
};

std::int32_t popcount(std::uint32_t v) { return static_cast<std::int32_t>(__builtin_popcount(v)); }

// Loops go right after their vertex's first ordinary edge, or at the end
// (together, per vertex) when it has none; the rest keep their order.
EdgeList placeLoops(const EdgeList& order) {
  std::unordered_map<VertexNumber, std::vector<std::size_t>> loopsAt;
  std::vector<std::size_t> loopOrder;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k].first != order[k].second) continue;
    auto& list = loopsAt[order[k].first];
    if (list.empty()) loopOrder.push_back(k);
    list.push_back(k);
  }
  if (loopOrder.empty()) return order;
  EdgeList placed;
  placed.reserve(order.size());
  for (const auto& [u, v] : order) {
    if (u == v) continue;
    placed.emplace_back(u, v);
    for (const VertexNumber w : {u, v}) {
      auto it = loopsAt.find(w);
      if (it == loopsAt.end()) continue;
      for (const std::size_t k : it->second) placed.push_back(order[k]);
      loopsAt.erase(it);
    }
  }
  for (const std::size_t first : loopOrder) {
    auto it = loopsAt.find(order[first].first);
    if (it == loopsAt.end()) continue;
    for (const std::size_t k : it->second) placed.push_back(order[k]);
    loopsAt.erase(it);
  }
  return placed;
}

// The steps of an edge order; width 0 when it has no edges.
Sweep describe(const EdgeList& order, PartitionCounts& counts) {
  Sweep sweep;
  sweep.edgeCount = static_cast<std::int64_t>(order.size());
  std::unordered_map<VertexNumber, std::int32_t> index;
  std::vector<std::pair<std::int32_t, std::int32_t>> dense;
  dense.reserve(order.size());
  auto id = [&](VertexNumber v) { return index.emplace(v, static_cast<std::int32_t>(index.size())).first->second; };
  for (const auto& [u, v] : order) {
    const std::int32_t a = id(u);
    dense.emplace_back(a, id(v));
  }
  const std::size_t V = index.size();
  std::vector<std::int64_t> first(V, -1), last(V, -1);
  for (std::size_t k = 0; k < dense.size(); ++k) {
    for (const std::int32_t w : {dense[k].first, dense[k].second}) {
      if (first[static_cast<std::size_t>(w)] < 0) first[static_cast<std::size_t>(w)] = static_cast<std::int64_t>(k);
      last[static_cast<std::size_t>(w)] = static_cast<std::int64_t>(k);
    }
  }
  UnionFind whole(V);
  for (const auto& [a, b] : dense) whole.parent[static_cast<std::size_t>(whole.find(a))] = whole.find(b);
  std::vector<std::int64_t> componentEnd(V, -1);
  std::int64_t components = 0;
  for (std::size_t k = 0; k < dense.size(); ++k) componentEnd[static_cast<std::size_t>(whole.find(dense[k].first))] = static_cast<std::int64_t>(k);
  for (std::size_t w = 0; w < V; ++w) components += whole.find(static_cast<std::int32_t>(w)) == static_cast<std::int32_t>(w);
  sweep.rank = static_cast<std::int64_t>(V) - components;

  std::vector<std::int32_t> slotOf(V, -1);
  std::uint32_t occupied = 0;
  UnionFind seen(V);
  std::vector<std::int32_t> activeIn(V, 0);  // per root of `seen`
  double log10Bell = 0;
  std::int64_t closures = 0, nullity = 0;
  sweep.steps.resize(dense.size());
  for (std::size_t k = 0; k < dense.size(); ++k) {
    const auto [a, b] = dense[k];
    Step& st = sweep.steps[k];
    for (const std::int32_t w : {a, b}) {
      const auto wi = static_cast<std::size_t>(w);
      if (first[wi] != static_cast<std::int64_t>(k) || slotOf[wi] >= 0) continue;
      const std::int32_t slot = occupied == ~0u ? 32 : __builtin_ctz(~occupied);
      if (slot >= kMaxWidth) {
        // Past the keys' reach: only the width is wanted (for the refusal).
        slotOf[wi] = kMaxWidth;
      } else {
        slotOf[wi] = slot;
        occupied |= 1u << slot;
      }
      activeIn[wi] = 1;
      (w == a ? st.entersA : st.entersB) = true;
    }
    st.slotA = slotOf[static_cast<std::size_t>(a)];
    st.slotB = slotOf[static_cast<std::size_t>(b)];
    st.occupiedDuring = occupied;
    const std::int32_t ra = seen.find(a), rb = seen.find(b);
    st.closesCycle = ra == rb;
    if (ra != rb) {
      log10Bell -= counts.log10Bell(static_cast<std::size_t>(activeIn[static_cast<std::size_t>(ra)]));
      log10Bell -= counts.log10Bell(static_cast<std::size_t>(activeIn[static_cast<std::size_t>(rb)]));
      seen.parent[static_cast<std::size_t>(ra)] = rb;
      activeIn[static_cast<std::size_t>(rb)] += activeIn[static_cast<std::size_t>(ra)];
      log10Bell += counts.log10Bell(static_cast<std::size_t>(activeIn[static_cast<std::size_t>(rb)]));
    } else {
      ++nullity;
    }
    st.lastOfComponent = componentEnd[static_cast<std::size_t>(whole.find(a))] == static_cast<std::int64_t>(k);
    st.log10BellBound = log10Bell;
    for (const std::int32_t w : {a, b}) {
      const auto wi = static_cast<std::size_t>(w);
      if (last[wi] != static_cast<std::int64_t>(k) || slotOf[wi] < 0) continue;
      if (slotOf[wi] < kMaxWidth) {
        st.retiring[st.retiringCount++] = slotOf[wi];
        occupied &= ~(1u << slotOf[wi]);
      }
      const std::int32_t r = seen.find(w);
      log10Bell -= counts.log10Bell(static_cast<std::size_t>(activeIn[static_cast<std::size_t>(r)]));
      --activeIn[static_cast<std::size_t>(r)];
      log10Bell += counts.log10Bell(static_cast<std::size_t>(activeIn[static_cast<std::size_t>(r)]));
      slotOf[wi] = -2;  // retired
    }
    st.occupiedAfter = occupied;
    closures += st.retiringCount - (st.lastOfComponent ? 1 : 0);
    st.closuresBound = closures;
    st.nullityBound = nullity;
  }
  // Width: active vertices at each step, counted from first and last edges
  // (independent of the slots, which stop at kMaxWidth).
  std::vector<std::int32_t> delta(dense.size() + 1, 0);
  for (std::size_t w = 0; w < V; ++w) {
    ++delta[static_cast<std::size_t>(first[w])];
    --delta[static_cast<std::size_t>(last[w] + 1)];
  }
  std::int32_t active = 0;
  for (std::size_t k = 0; k < dense.size(); ++k) {
    active += delta[k];
    sweep.width = std::max(sweep.width, active);
  }
  sweep.slotCount = std::min(sweep.width, kMaxWidth);
  for (Step& st : sweep.steps) {
    st.labelBits = sweep.slotCount <= 16 ? 4 : 5;
    st.duringFields = fieldMask(st.occupiedDuring, st.labelBits);
    st.afterFields = fieldMask(st.occupiedAfter, st.labelBits);
  }
  return sweep;
}

// ---- states -------------------------------------------------------------

// Keys: a field per slot, holding the smallest slot of the vertex's block
// (so a block's label is its own representative: an arriving vertex is
// labelled at once, a merge keeps the smaller label, and only a retiring
// representative makes its block move to its next slot); free slots hold
// 0. Fields of 4 bits in one word up to 16 slots, else 5 bits in two.
// Comparisons of all fields at once are done word-wide (SWAR).
template <typename Word, int F>
struct Fields {
  static constexpr Word kFull = (Word(1) << F) - 1;
  static constexpr int kCount = static_cast<int>(sizeof(Word)) * 8 / F;  // 16 of 4 bits, 25 of 5
  // A 1 in the lowest bit of every field.
  static constexpr Word kOnes = [] {
    Word w = 0;
    for (int i = 0; i < kCount; ++i) w |= Word(1) << (F * i);
    return w;
  }();
  static Word get(Word x, int s) { return (x >> (F * s)) & kFull; }
  static Word put(Word x, int s, Word label) { return (x & ~(kFull << (F * s))) | (label << (F * s)); }
  // The fields of x equal to label, as a mask of whole fields.
  static Word equalTo(Word x, Word label, Word ones) {
    const Word high = ones << (F - 1);
    const Word low = ones * ((Word(1) << (F - 1)) - 1);
    const Word y = x ^ (label * ones);
    const Word zero = ~(((y & low) + low) | y) & high;
    return (zero >> (F - 1)) * kFull;
  }
  static int lowestField(Word mask) {
    const auto lo = static_cast<std::uint64_t>(mask);
    if (lo != 0) return __builtin_ctzll(lo) / F;
    return (64 + __builtin_ctzll(static_cast<std::uint64_t>(static_cast<unsigned __int128>(mask) >> 64))) / F;
  }
};

struct Child {
  std::uint64_t lo;
  std::uint64_t hi;
  std::uint32_t source;
  std::uint8_t factor;  // kind * 3 + closures
};

// Retires the step's leaving vertices from a child's key and counts the
// closures that cost a factor (x - 1).
template <typename Word, int F>
Child finish(const Step& st, Word x, Kind kind, std::uint32_t source) {
  using Fs = Fields<Word, F>;
  constexpr Word ones = Fs::kOnes;
  const Word staying = static_cast<Word>(st.afterFields);
  int closures = 0;
  Word closed = ~Word(0);
  for (int r = 0; r < st.retiringCount; ++r) {
    const int slot = st.retiring[r];
    const Word label = Fs::get(x, slot);
    x = Fs::put(x, slot, 0);
    if (label == closed) continue;
    const Word same = Fs::equalTo(x, label, ones) & staying;
    if (same == 0) {
      ++closures;
      closed = label;
    } else if (label == static_cast<Word>(slot)) {
      // The representative leaves: the block moves to its next staying
      // slot, on every holder of the label, the vertex retiring after this
      // one included (its field is still to be read).
      Word holders = same;
      if (r + 1 < st.retiringCount) holders |= Fs::equalTo(x, label, ones) & (Fs::kFull << (F * st.retiring[r + 1]));
      const Word next = static_cast<Word>(Fs::lowestField(same));
      x = (x & ~holders) | ((next * ones) & holders);
    }
  }
  if (st.lastOfComponent) --closures;
  const auto v = static_cast<unsigned __int128>(x);
  return Child{static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64), source,
               static_cast<std::uint8_t>(kind * 3 + closures)};
}

// The children of one state (one or two).
template <typename Word, int F>
int childrenOf(const Step& st, const Key& key, std::uint32_t source, Child out[2]) {
  using Fs = Fields<Word, F>;
  Word x = static_cast<Word>((static_cast<unsigned __int128>(key.hi) << 64) | key.lo);
  if (st.entersA) x = Fs::put(x, st.slotA, static_cast<Word>(st.slotA));
  if (st.entersB) x = Fs::put(x, st.slotB, static_cast<Word>(st.slotB));
  const Word la = Fs::get(x, st.slotA);
  const Word lb = Fs::get(x, st.slotB);
  if (la == lb) {
    out[0] = finish<Word, F>(st, x, kInside, source);
    return 1;
  }
  out[0] = finish<Word, F>(st, x, kDeleted, source);
  const Word keep = std::min(la, lb);
  const Word gone = std::max(la, lb);
  constexpr Word ones = Fs::kOnes;
  const Word moved = Fs::equalTo(x, gone, ones) & static_cast<Word>(st.duringFields);
  x = (x & ~moved) | ((keep * ones) & moved);
  out[1] = finish<Word, F>(st, x, kMerged, source);
  return 2;
}

int childrenOf(const Step& st, const Key& key, std::uint32_t source, Child out[2]) {
  if (st.labelBits == 4) return childrenOf<std::uint64_t, 4>(st, key, source, out);
  return childrenOf<unsigned __int128, 5>(st, key, source, out);
}

// ---- numbers ------------------------------------------------------------

// Multiplier of a child's number: sign and magnitude (limbs, no high zero
// limb), reduced modulo 2^(64 L).
struct Factor {
  int sign = 0;
  std::vector<Limb> magnitude;
};

Factor factorOf(const mpz_class& value, std::size_t limbs) {
  Factor f;
  f.sign = sgn(value);
  if (f.sign == 0) return f;
  const mpz_class m = abs(value);
  const std::size_t n = std::min(mpz_size(m.get_mpz_t()), limbs);
  f.magnitude.assign(mpz_limbs_read(m.get_mpz_t()), mpz_limbs_read(m.get_mpz_t()) + n);
  while (!f.magnitude.empty() && f.magnitude.back() == 0) f.magnitude.pop_back();
  if (f.magnitude.empty()) f.sign = 0;  // a multiple of 2^(64 L): worth 0 in the ring
  return f;
}

// dst += src over L limbs, carry out dropped (the ring Z / 2^(64 L)).
// Inline: the numbers of a sweep are a few limbs long, where a library
// call costs as much as the additions.
inline void addInto(Limb* dst, const Limb* src, std::size_t L) {
  unsigned __int128 carry = 0;
  for (std::size_t i = 0; i < L; ++i) {
    carry += static_cast<unsigned __int128>(dst[i]) + src[i];
    dst[i] = static_cast<Limb>(carry);
    carry >>= 64;
  }
}

// dst += src * f in Z / 2^(64 L).
void addTimes(Limb* dst, const Limb* src, std::size_t L, const Factor& f, std::vector<Limb>& scratch) {
  const std::size_t m = f.magnitude.size();
  if (m == 1 && f.magnitude[0] == 1) {
    if (f.sign > 0) addInto(dst, src, L);
    else mpn_sub_n(dst, dst, src, static_cast<mp_size_t>(L));
  } else if (m == 1) {
    if (f.sign > 0) mpn_addmul_1(dst, src, static_cast<mp_size_t>(L), f.magnitude[0]);
    else mpn_submul_1(dst, src, static_cast<mp_size_t>(L), f.magnitude[0]);
  } else {
    scratch.resize(L + m);
    mpn_mul(scratch.data(), src, static_cast<mp_size_t>(L), f.magnitude.data(), static_cast<mp_size_t>(m));
    if (f.sign > 0) addInto(dst, scratch.data(), L);
    else mpn_sub_n(dst, dst, scratch.data(), static_cast<mp_size_t>(L));
  }
}

// dst = src * f in Z / 2^(64 L).
void multiplyInto(Limb* dst, const Limb* src, std::size_t L, const Factor& f, std::vector<Limb>& scratch) {
  const std::size_t m = f.magnitude.size();
  if (m == 1 && f.magnitude[0] == 1) {
    std::copy(src, src + L, dst);
  } else if (m == 1) {
    mpn_mul_1(dst, src, static_cast<mp_size_t>(L), f.magnitude[0]);
  } else {
    scratch.resize(L + m);
    mpn_mul(scratch.data(), src, static_cast<mp_size_t>(L), f.magnitude.data(), static_cast<mp_size_t>(m));
    std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(L), dst);
  }
  if (f.sign < 0) mpn_neg(dst, dst, static_cast<mp_size_t>(L));
}

mpz_class fromTwosComplement(const Limb* limbs, std::size_t L) {
  mpz_class z;
  mpz_import(z.get_mpz_t(), L, -1, sizeof(Limb), 0, 0, limbs);
  if (L > 0 && (limbs[L - 1] >> 63) != 0) {
    mpz_class wrap;
    mpz_ui_pow_ui(wrap.get_mpz_t(), 2, 64 * L);
    z -= wrap;
  }
  return z;
}

double log2Abs(const mpz_class& v) {
  if (v == 0) return -1e300;
  long e = 0;
  const double d = mpz_get_d_2exp(&e, v.get_mpz_t());
  return static_cast<double>(e) + std::log2(std::fabs(d));
}

// How a state's numbers are laid out at one step, and how a child's are
// added to its target's.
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
class Engine {
 public:
  enum class Mode { kProbe, kPoint, kPolynomial };

  Engine(const Sweep& sweep, Mode mode, bool allCores) : sweep_(sweep), mode_(mode), allCores_(allCores) {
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

  const Sweep& sweep_;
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

// ---- planning -----------------------------------------------------------

struct Estimate {
  double states = 1;   // largest step
  double bytes = 0;
  double seconds = 0;   // the sweep's
  double probed = 0;    // states the probe followed
  bool counted = true;
};

// What the time model reads of one step.
struct StepWork {
  double previous = 1;  // states before the step
  Layout next;          // the numbers of a state after it
  double bytes = 0;     // the step's memory: old and new states, the children listed
};

// Wall seconds of a sweep on 2 cores from the call to its result, less the
// plan it makes again (kSecondsPerProbedState). Fitted by least squares on
// log(planned / taken) over the cases of bench/exact_time_model.py.
double sweepSeconds(const std::vector<StepWork>& steps, bool point) {
  constexpr double kPerSweep = 9e-4;         // worker threads woken, the result converted
  constexpr double kPerStep = 1.4e-5;        // a step's passes over the shards (thread-pool hand-offs), however few its states
  constexpr double kPerState = 1.15e-7;      // a state's children listed, hashed and placed
  constexpr double kPerLimb = 4.7e-9;        // point: a child's number multiplied and added, per limb
  constexpr double kPerTableLimb = 4.0e-9;   // polynomial: a child's box added in (once or twice), per limb
  constexpr double kPerTableState = 6.8e-7;  // polynomial: tables read and written in scattered places, once past the caches
  constexpr double kCacheBytes = 16e6;
  constexpr double kPerShiftLimb = 4.1e-10;  // polynomial, at the end: the Taylor shifts' rows^2 columns + columns^2 rows subtractions
  double seconds = kPerSweep;
  for (const StepWork& s : steps) {
    const double size = static_cast<double>(s.next.size());
    const double scattered = !point && s.bytes > kCacheBytes ? kPerTableState : 0.0;
    seconds += kPerStep + s.previous * (kPerState + scattered + (point ? kPerLimb : kPerTableLimb) * size);
  }
  if (!point && !steps.empty()) {
    const Layout& last = steps.back().next;
    const double rows = static_cast<double>(last.rows), columns = static_cast<double>(last.columns);
    seconds += kPerShiftLimb * (rows * rows * columns + columns * columns * rows) * static_cast<double>(last.limbs);
  }
  return seconds;
}

Estimate estimate(const Sweep& sweep, const std::optional<ExactPoint>& point, PartitionCounts& partitions) {
  Estimate e;
  if (sweep.steps.empty()) return e;
  std::vector<double> counts;
  if (sweep.width <= kMaxWidth) {
    Engine probe(sweep, Engine::Mode::kProbe, false);
    counts = probe.run(nullptr, nullptr, kProbeStates, kProbeWork);
  }
  // The steps the probe did not reach: partitions of the active vertices
  // that stay non-crossing (Catalan numbers) when every counted step kept
  // within them, else the Bell-number bound.
  const std::size_t done = counts.size();
  if (done < sweep.steps.size()) {
    e.counted = false;
    bool planar = sweep.width <= kMaxWidth;
    for (std::size_t k = 0; k < done; ++k) {
      const auto n = static_cast<std::size_t>(popcount(sweep.steps[k].occupiedAfter));
      if (std::log10(counts[k]) > partitions.log10Catalan(n) + 1e-9) planar = false;
    }
    for (std::size_t k = done; k < sweep.steps.size(); ++k) {
      double log10States = sweep.steps[k].log10BellBound;
      if (planar) {
        const auto n = static_cast<std::size_t>(popcount(sweep.steps[k].occupiedAfter));
        log10States = std::min(log10States, partitions.log10Catalan(n));
      }
      counts.push_back(std::pow(10.0, log10States));
    }
  }
  Engine shape(sweep, point ? Engine::Mode::kPoint : Engine::Mode::kPolynomial, false);
  if (point) shape.setPoint(point->x, point->y);
  double previous = 1;
  std::size_t previousSize = shape.layoutAfter(-1).size();
  std::vector<StepWork> work;
  work.reserve(sweep.steps.size());
  for (std::size_t k = 0; k < sweep.steps.size(); ++k) {
    const Layout next = shape.layoutAfter(static_cast<std::int64_t>(k));
    const double bytes = previous * (static_cast<double>(previousSize) * sizeof(Limb) + kKeyBytes) +
                         counts[k] * (static_cast<double>(next.size()) * sizeof(Limb) + kKeyBytes) +
                         2 * (previous + counts[k]) * (kChildBytes + (point && next.limbs <= kCarriedLimbs ? static_cast<double>(next.limbs) * sizeof(Limb) : 0.0));
    e.bytes = std::max(e.bytes, bytes);
    e.states = std::max(e.states, counts[k]);
    work.push_back(StepWork{previous, next, bytes});
    if (k < done) e.probed += previous;
    previous = counts[k];
    previousSize = next.size();
  }
  e.seconds = sweepSeconds(work, point.has_value());
  return e;
}

// "about 4.4e+15", or "more than 1e308" past a double.
std::string formatCount(double value) {
  if (!std::isfinite(value)) return "more than 1e308";
  char text[64];
  std::snprintf(text, sizeof text, "about %.2g", value);
  return text;
}

// T = Z / (b^r(E) d^|E|), with Z the sweep's scaled sum.
mpq_class pointValue(const Sweep& sweep, const ExactPoint& point, const ExactLimits& limits,
                     const std::atomic<bool>* cancel, bool allCores, ExactRunInfo* info) {
  Engine engine(sweep, Engine::Mode::kPoint, allCores);
  engine.setPoint(point.x, point.y);
  engine.run(&limits, cancel);
  const Limb* z = engine.finalNumbers();
  mpz_class sum = z == nullptr ? mpz_class(0) : fromTwosComplement(z, engine.layout().limbs);
  mpz_class scale, dPower;
  mpz_pow_ui(scale.get_mpz_t(), point.x.get_den_mpz_t(), static_cast<unsigned long>(sweep.rank));
  mpz_pow_ui(dPower.get_mpz_t(), point.y.get_den_mpz_t(), static_cast<unsigned long>(sweep.edgeCount));
  scale *= dPower;
  mpq_class value(sum, scale);
  value.canonicalize();
  if (info != nullptr) {
    info->width = sweep.width;
    info->largestStepStates = engine.largestStep();
  }
  return value;
}

// p(t) -> p(t - 1) on numbers[first + i * stride], i = 0..n-1 (Taylor
// shift by repeated synthetic division: additions only).
void shiftByMinusOne(std::vector<mpz_class>& numbers, std::size_t first, std::size_t stride, std::size_t n) {
  for (std::size_t i = 0; i + 1 < n; ++i)
    for (std::size_t j = n - 1; j-- > i;)
      numbers[first + j * stride] -= numbers[first + (j + 1) * stride];
}

ExactPolynomial polynomialOf(const Sweep& sweep, const ExactLimits& limits, const std::atomic<bool>* cancel,
                             bool allCores, ExactRunInfo* info) {
  Engine engine(sweep, Engine::Mode::kPolynomial, allCores);
  engine.run(&limits, cancel);
  const Layout& layout = engine.layout();
  const Limb* z = engine.finalNumbers();
  // table[i * columns + j]: coefficient of (x - 1)^i (y - 1)^j.
  std::vector<mpz_class> table(layout.rows * layout.columns);
  if (z != nullptr) {
    for (std::size_t c = 0; c < table.size(); ++c)
      mpz_import(table[c].get_mpz_t(), layout.limbs, -1, sizeof(Limb), 0, 0, z + c * layout.limbs);
  }
  const std::size_t rows = layout.rows, columns = layout.columns;
  auto shiftColumns = [&](std::size_t j) { shiftByMinusOne(table, j, columns, rows); };
  auto shiftRows = [&](std::size_t i) { shiftByMinusOne(table, i * columns, 1, columns); };
  if (allCores) {
    onAllCores(columns, shiftColumns);
    onAllCores(rows, shiftRows);
  } else {
    serially(columns, shiftColumns);
    serially(rows, shiftRows);
  }
  ExactPolynomial p;
  p.edgeCount = static_cast<std::int32_t>(sweep.edgeCount);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < columns; ++j)
      if (table[i * columns + j] != 0)
        p.cells.push_back(ExactCell{static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), table[i * columns + j]});
  if (info != nullptr) {
    info->width = sweep.width;
    info->largestStepStates = engine.largestStep();
  }
  return p;
}

}  // namespace

ExactPlan planExact(const EdgeList& edges, const std::optional<ExactPoint>& point) {
  PartitionCounts partitions;
  ExactPlan best;
  bool first = true;
  double probed = 0;
  std::vector<EdgeList> candidates{edges};
  EdgeList reordered = frontierOrder(edges);
  if (reordered != edges) candidates.push_back(std::move(reordered));
  for (const EdgeList& candidate : candidates) {
    EdgeList order = placeLoops(candidate);
    const Sweep sweep = describe(order, partitions);
    const Estimate e = estimate(sweep, point, partitions);
    probed += e.probed;
    const bool better = first || e.states < best.estimatedStates ||
                        (e.states == best.estimatedStates && e.seconds < best.estimatedSeconds);
    if (better) {
      best.order = std::move(order);
      best.width = sweep.width;
      best.estimatedStates = e.states;
      best.estimatedBytes = e.bytes;
      best.estimatedSeconds = e.seconds;
      best.statesCounted = e.counted;
    }
    first = false;
  }
  best.estimatedSeconds += kSecondsPerProbedState * probed;
  best.point = point;
  return best;
}

bool withinExactLimits(const ExactPlan& plan, const ExactLimits& limits) {
  return plan.width <= kMaxWidth && plan.estimatedStates <= limits.maxStates && plan.estimatedBytes <= limits.maxBytes;
}

void checkExactLimits(const ExactPlan& plan, const ExactLimits& limits) {
  if (withinExactLimits(plan, limits)) return;
  const bool tooManyStates = plan.width > kMaxWidth || plan.estimatedStates > limits.maxStates;
  const bool tooManyBytes = plan.estimatedBytes > limits.maxBytes;
  std::string text = "frontier width " + std::to_string(plan.width) + ": exact evaluation would need " +
                     formatCount(plan.estimatedStates) + " states";
  if (tooManyBytes && !tooManyStates) text += " and " + formatCount(plan.estimatedBytes / 1e9) + " GB of memory";
  text += "; use --method guided";
  throw ExactTooLarge(text);
}

ExactPolynomial exactPolynomial(const ExactPlan& plan, const ExactLimits& limits, const std::atomic<bool>* cancel,
                                bool allCores, ExactRunInfo* info) {
  if (plan.point) throw std::invalid_argument("exactPolynomial: the plan was made for a point value");
  checkExactLimits(plan, limits);
  PartitionCounts partitions;
  return polynomialOf(describe(plan.order, partitions), limits, cancel, allCores, info);
}

ExactPolynomial exactPolynomial(const EdgeList& edges, const ExactLimits& limits, const std::atomic<bool>* cancel,
                                bool allCores, ExactRunInfo* info) {
  return exactPolynomial(planExact(edges, std::nullopt), limits, cancel, allCores, info);
}

mpq_class exactValue(const ExactPlan& plan, const ExactLimits& limits, const std::atomic<bool>* cancel, bool allCores,
                     ExactRunInfo* info) {
  if (!plan.point) throw std::invalid_argument("exactValue: the plan has no point");
  checkExactLimits(plan, limits);
  PartitionCounts partitions;
  return pointValue(describe(plan.order, partitions), *plan.point, limits, cancel, allCores, info);
}

mpq_class exactValue(const EdgeList& edges, const mpq_class& x, const mpq_class& y, const ExactLimits& limits,
                     const std::atomic<bool>* cancel, bool allCores, ExactRunInfo* info) {
  return exactValue(planExact(edges, ExactPoint{x, y}), limits, cancel, allCores, info);
}

mpq_class evaluate(const ExactPolynomial& polynomial, const mpq_class& x, const mpq_class& y) {
  std::int32_t xDegree = 0, yDegree = 0;
  for (const ExactCell& c : polynomial.cells) {
    xDegree = std::max(xDegree, c.xPower);
    yDegree = std::max(yDegree, c.yPower);
  }
  std::vector<mpq_class> xPowers(static_cast<std::size_t>(xDegree) + 1, 1), yPowers(static_cast<std::size_t>(yDegree) + 1, 1);
  for (std::size_t i = 1; i < xPowers.size(); ++i) xPowers[i] = xPowers[i - 1] * x;
  for (std::size_t j = 1; j < yPowers.size(); ++j) yPowers[j] = yPowers[j - 1] * y;
  mpq_class sum = 0;
  for (const ExactCell& c : polynomial.cells)
    sum += c.coefficient * xPowers[static_cast<std::size_t>(c.xPower)] * yPowers[static_cast<std::size_t>(c.yPower)];
  return sum;
}

mpq_class parseExactDecimal(const std::string& text) {
  auto fail = [&]() -> mpq_class { throw std::invalid_argument("not a decimal number: \"" + text + "\""); };
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  std::int64_t scale = 0;  // value = digits * 10^scale
  bool anyDigit = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    digits += text[i++];
    anyDigit = true;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      digits += text[i++];
      --scale;
      anyDigit = true;
    }
  }
  if (!anyDigit) return fail();
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    std::int64_t exponent = 0;
    bool anyExponentDigit = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Exponents this large would make numbers of a million digits.
      if (exponent > 1000000) return fail();
      exponent = exponent * 10 + (text[i++] - '0');
      anyExponentDigit = true;
    }
    if (!anyExponentDigit) return fail();
    scale += negativeExponent ? -exponent : exponent;
  }
  if (i != text.size()) return fail();
  if (scale > 1000000 || scale < -1000000) return fail();
  mpz_class numerator(digits, 10);
  mpz_class power;
  mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(scale < 0 ? -scale : scale));
  mpq_class value = scale < 0 ? mpq_class(numerator, power) : mpq_class(numerator * power);
  value.canonicalize();
  return negative ? mpq_class(-value) : value;
}

WideFloat toWideFloat(const mpz_class& value) {
  if (value == 0) return WideFloat(0.0);
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, value.get_mpz_t());
  return WideFloat::fromParts(mantissa, exponent);
}

WideFloat toWideFloat(const mpq_class& value) {
  if (value == 0) return WideFloat(0.0);
  // Scale the numerator so that the integer quotient has at least 64 bits:
  // its truncation to 53 bits is then the only rounding.
  const mpz_class& num = value.get_num();
  const mpz_class& den = value.get_den();
  const long shift = static_cast<long>(mpz_sizeinbase(den.get_mpz_t(), 2)) -
                     static_cast<long>(mpz_sizeinbase(num.get_mpz_t(), 2)) + 66;
  mpz_class scaled = num;
  if (shift > 0) scaled <<= static_cast<mp_bitcnt_t>(shift);
  else scaled >>= static_cast<mp_bitcnt_t>(-shift);  // num is then far larger than den: exact enough
  mpz_class quotient;
  mpz_tdiv_q(quotient.get_mpz_t(), scaled.get_mpz_t(), den.get_mpz_t());
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, quotient.get_mpz_t());
  return WideFloat::fromParts(mantissa, static_cast<std::int64_t>(exponent) - shift);
}

std::string toExactString(const mpz_class& value) { return value.get_str(10); }

std::string toExactString(const mpq_class& value) {
  mpq_class v = value;
  v.canonicalize();
  if (v.get_den() == 1) return v.get_num().get_str(10);
  return v.get_num().get_str(10) + "/" + v.get_den().get_str(10);
}

}  // namespace brelox
