#pragma once
// Disjoint sets of the indices 0..n-1 (union-find with path halving).
//
// join(a, b) makes b's root the root of the joined set. Callers that keep
// per-root data (a count per set, say) rely on that: they move a's data onto
// b's root. Roots are otherwise arbitrary; only the partition is the answer.

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace brelox {

class DisjointSets {
 public:
  explicit DisjointSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }

  std::int32_t find(std::int32_t a) {
    while (parent_[static_cast<std::size_t>(a)] != a) {
      auto& p = parent_[static_cast<std::size_t>(a)];
      p = parent_[static_cast<std::size_t>(p)];
      a = p;
    }
    return a;
  }

  // False when a and b were in one set already.
  bool join(std::int32_t a, std::int32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return false;
    parent_[static_cast<std::size_t>(a)] = b;
    return true;
  }

  bool isRoot(std::int32_t a) const { return parent_[static_cast<std::size_t>(a)] == a; }

 private:
  std::vector<std::int32_t> parent_;
};

}  // namespace brelox
