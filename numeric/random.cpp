/*
 * Turns seed, experiment and run into the four state words through a bijective mixer.
 */
#include "numeric/random.hpp"

namespace brelox {

std::uint64_t mixBits(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

RunGenerator::RunGenerator(std::uint64_t seed, std::uint64_t experiment, std::uint64_t run) {
  std::uint64_t key = mixBits(mixBits(mixBits(seed) ^ experiment) ^ run);
  for (std::uint64_t& word : s_) {
    // The four keys differ and mixBits is bijective, so at most one word is zero; an all-zero
    // state would yield zeros for ever.
    key += 0x9e3779b97f4a7c15ULL;
    word = mixBits(key);
  }
}

}  // namespace brelox
