#pragma once
// base^k for the k a run meets, each computed once.

#include <cstdint>
#include <vector>

#include "numeric/wide_float.hpp"

namespace brelox {

class IntegerPowers {
 public:
  explicit IntegerPowers(double base) : base_(base) {}
  // Each power is computed when it is first asked for, and only then: the
  // one leaf of a star or a long path asks for a single huge power, and
  // filling in every power below it cost each run far more than the run.
  const WideFloat& operator[](std::int32_t power) {
    const auto p = static_cast<std::size_t>(power);
    if (p >= known_.size()) {
      powers_.resize(p + 1);
      known_.resize(p + 1, false);
    }
    if (!known_[p]) {
      powers_[p] = integerPower(base_, power, squares_);
      known_[p] = true;
    }
    return powers_[p];
  }

 private:
  double base_;
  std::vector<WideFloat> powers_;
  std::vector<bool> known_;
  std::vector<WideFloat> squares_;  // base^(2^i), for integerPower
};

}  // namespace brelox
