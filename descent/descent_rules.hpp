#pragma once
// The rules that the uniform and the guided descents share, stated once:
// which states are worth nothing at the point, what a leaf is worth, and
// when a depth is large enough to be built on all cores.

#include <cstddef>
#include <cstdint>

#include "graph/graph_state.hpp"
#include "numeric/powers.hpp"
#include "numeric/wide_float.hpp"

namespace brelox {

// In the truncated mode, at x = 0 a state with a bridge, and at y = 0 a
// state with a loop, is worth 0 with its whole subtree: loops and bridges
// stay what they are under the deletion and contraction of other edges, and
// every leaf below carries them as factors x^b y^l. Such states are dropped
// instead of expanded.
struct Pruning {
  bool bridges = false;
  bool loops = false;

  static Pruning at(double x, double y, bool truncated) { return {truncated && x == 0, truncated && y == 0}; }
  bool worthNothing(const GraphState& s) const {
    return (bridges && s.bridgeCount() > 0) || (loops && s.loopCount() > 0);
  }
};

// What a leaf adds to the point value: its weight times x^b y^l for its b
// bridges and l loops (its weight alone goes to the coefficient of x^b y^l).
// The powers are computed once per run.
class LeafValues {
 public:
  LeafValues(double x, double y) : x_(x), y_(y) {}
  WideFloat operator()(const WideFloat& weight, std::int32_t bridges, std::int32_t loops) {
    WideFloat value = weight;
    value *= x_[bridges];
    return y_[loops] * value;
  }

 private:
  IntegerPowers x_;
  IntegerPowers y_;
};

// Whether building `states` states like `like` is work enough to spread
// over the cores: below it, the parallel loop's start costs more than it
// saves, and the depth is built on the calling thread.
bool worthSpreading(std::size_t states, const GraphState& like);

}  // namespace brelox
