#pragma once
// The states of the exact sweep: a key per partition of the frontier's
// slots, and the children one edge step makes of a key.
//
// A key holds a field per slot, the smallest slot of the vertex's block (so
// a block's label is its own representative: an arriving vertex is labelled
// at once, a merge keeps the smaller label, and only a retiring
// representative makes its block move to its next slot); free slots hold 0,
// so no key has all ones in its low word. Fields of 4 bits in one word up
// to 16 slots, else 5 bits in two, compared all at once word-wide (SWAR).

#include <algorithm>
#include <cstdint>

#include "exact/sweep_plan.hpp"

namespace brelox {

// Children kinds: an edge inside a block (deleted or a cycle), and the two
// children of an edge between blocks.
enum Kind : std::uint8_t { kInside = 0, kDeleted = 1, kMerged = 2 };
constexpr int kFactorCount = 9;  // kind x closures (0, 1, 2)

struct Key {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  friend bool operator==(const Key& a, const Key& b) { return a.lo == b.lo && a.hi == b.hi; }
};

inline std::uint64_t hashOf(const Key& k) {
  std::uint64_t h = k.lo * 0x9E3779B97F4A7C15ULL ^ (k.hi + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return h;
}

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
inline int childrenOf(const Step& st, const Key& key, std::uint32_t source, Child out[2]) {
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

inline int childrenOf(const Step& st, const Key& key, std::uint32_t source, Child out[2]) {
  if (st.labelBits == 4) return childrenOf<std::uint64_t, 4>(st, key, source, out);
  return childrenOf<unsigned __int128, 5>(st, key, source, out);
}

}  // namespace brelox
