#include "descent/descent_rules.hpp"

namespace brelox {

namespace {

// Below this much work (states built times the ints of a state) a depth is
// built serially.
constexpr std::size_t kParallelWorkThreshold = 16384;

}  // namespace

bool worthSpreading(std::size_t states, const GraphState& like) {
  const std::size_t stateSize = like.memoryBytes() / sizeof(std::int32_t);
  return states >= 2 && states * stateSize >= kParallelWorkThreshold;
}

}  // namespace brelox
