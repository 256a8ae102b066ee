#pragma once
// RunGenerator: the random stream of one run.
//
// Every run draws from a generator of its own, seeded from (seed,
// experiment, run) alone, so a run's draws do not depend on which thread,
// process or machine makes it, nor on the runs made before it. That is what
// lets runs go side by side on many cores or many processes and still give
// the same report for the same seed.
//
// The generator is xoshiro256** (Blackman and Vigna); its 256-bit state is
// filled by SplitMix64 from one 64-bit key:
//   key = mix(mix(mix(seed) ^ experiment) ^ run)
//   state[i] = the i-th SplitMix64 output from key, i = 0..3
// where mix is SplitMix64's finaliser. This derivation is part of the
// program's contract: the same three numbers give the same stream on every
// platform.

#include <cstdint>

namespace brelox {

class RunGenerator {
 public:
  RunGenerator(std::uint64_t seed, std::uint64_t experiment, std::uint64_t run);

  // 64 uniformly random bits.
  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  // A draw from {0, ..., bound - 1}, exactly uniform (rejection); bound > 0.
  std::uint64_t below(std::uint64_t bound) {
    // Rejects the lowest 2^64 mod bound values so every residue is equally
    // likely. That limit is below bound, so a draw of at least bound needs
    // no division to be accepted: one division per draw instead of two,
    // which is most of the cost of a draw.
    for (;;) {
      const std::uint64_t r = next();
      if (r >= bound || r >= -bound % bound) return r % bound;
    }
  }
  // A double uniform on [0, 1), with 53 random bits.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4];
};

// SplitMix64's finaliser: a bijective 64-bit mix.
std::uint64_t mixBits(std::uint64_t z);

}  // namespace brelox
