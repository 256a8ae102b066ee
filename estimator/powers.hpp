#pragma once
// base^k for the k a run meets, each computed once.

#include <cstdint>
#include <vector>

#include "numeric/wide_float.hpp"

namespace brelox {

class IntegerPowers {
 public:
  explicit IntegerPowers(double base) : base_(base) {}
  const WideFloat& operator[](std::int32_t power) {
    while (static_cast<std::int32_t>(powers_.size()) <= power)
      powers_.push_back(integerPower(base_, static_cast<int>(powers_.size())));
    return powers_[static_cast<std::size_t>(power)];
  }

 private:
  double base_;
  std::vector<WideFloat> powers_;
};

}  // namespace brelox
