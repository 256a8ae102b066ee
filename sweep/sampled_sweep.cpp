#include "sweep/sampled_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "descent/cancellation.hpp"
#include "graph/disjoint_sets.hpp"
#include "graph/edge_list.hpp"
#include "graph/frontier_order.hpp"

namespace brelox {

namespace {

// Cancellation and progress are looked at once per this many steps: a step
// is microseconds, so a request is still honoured within milliseconds.
constexpr std::size_t kStepsBetweenChecks = 64;

// The input's edges in the frontier order, each with its own weights:
// parallel edges keep their given order among themselves, so a pair's
// occurrences are matched to its weights first come, first served.
std::vector<WeightedEdge> inFrontierOrder(const WeightedGraph& graph) {
  EdgeList pairs;
  pairs.reserve(graph.edges.size());
  for (const WeightedEdge& e : graph.edges) pairs.emplace_back(e.u, e.v);
  const EdgeList order = frontierOrder(pairs);
  auto key = [](VertexNumber u, VertexNumber v) {
    return (std::uint64_t{static_cast<std::uint32_t>(u)} << 32) | static_cast<std::uint32_t>(v);
  };
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> occurrences;
  for (std::size_t k = graph.edges.size(); k-- > 0;) occurrences[key(pairs[k].first, pairs[k].second)].push_back(k);
  std::vector<WeightedEdge> ordered;
  ordered.reserve(order.size());
  for (const auto& [u, v] : order) {
    auto& left = occurrences.at(key(u, v));
    ordered.push_back(graph.edges[left.back()]);
    left.pop_back();
  }
  return ordered;
}

}  // namespace

SampledSweep::SampledSweep(const WeightedGraph& graph) {
  const auto V = static_cast<std::size_t>(std::max(0, graph.vertexCount));
  for (const WeightedEdge& e : graph.edges)
    if (e.u < 0 || e.v < 0 || static_cast<std::size_t>(e.u) >= V || static_cast<std::size_t>(e.v) >= V)
      throw std::invalid_argument("edge end outside the graph's " + std::to_string(V) + " vertices");
  const std::vector<WeightedEdge> edges = inFrontierOrder(graph);
  std::vector<std::int64_t> last(V, -1);
  DisjointSets whole(V);
  for (std::size_t k = 0; k < edges.size(); ++k) {
    last[static_cast<std::size_t>(edges[k].u)] = last[static_cast<std::size_t>(edges[k].v)] = static_cast<std::int64_t>(k);
    whole.join(edges[k].u, edges[k].v);
  }
  std::vector<std::int64_t> componentEnd(V, -1);
  for (std::size_t k = 0; k < edges.size(); ++k) componentEnd[static_cast<std::size_t>(whole.find(edges[k].u))] = static_cast<std::int64_t>(k);

  constexpr std::int32_t kOutside = -1, kRetired = -2;
  std::vector<std::int32_t> slotOf(V, kOutside);
  std::priority_queue<std::int32_t, std::vector<std::int32_t>, std::greater<>> freeSlots;
  plan_.resize(edges.size());
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const WeightedEdge& e = edges[k];
    SweepStep& step = plan_[k];
    step.absent = e.absent;
    step.present = e.present;
    for (const VertexNumber end : {e.u, e.v}) {
      std::int32_t& slot = slotOf[static_cast<std::size_t>(end)];
      if (slot != kOutside) continue;
      if (freeSlots.empty()) {
        slot = width_++;
      } else {
        slot = freeSlots.top();
        freeSlots.pop();
      }
      (end == e.u ? step.entersA : step.entersB) = true;
    }
    step.slotA = slotOf[static_cast<std::size_t>(e.u)];
    step.slotB = slotOf[static_cast<std::size_t>(e.v)];
    step.lastOfComponent = componentEnd[static_cast<std::size_t>(whole.find(e.u))] == static_cast<std::int64_t>(k);
    for (const VertexNumber end : {e.u, e.v}) {
      std::int32_t& slot = slotOf[static_cast<std::size_t>(end)];
      if (last[static_cast<std::size_t>(end)] != static_cast<std::int64_t>(k) || slot < 0) continue;
      step.retiring[step.retiringCount++] = slot;
      freeSlots.push(slot);
      slot = kRetired;  // a loop's second end finds it gone
    }
  }
}

std::size_t SampledSweep::labelBytes() const {
  // The largest label value marks a free slot.
  if (width_ < 255) return 1;
  if (width_ < 65535) return 2;
  return 4;
}

std::size_t SampledSweep::stateBytes() const {
  return static_cast<std::size_t>(std::max(width_, 1)) * labelBytes() + sizeof(WideFloat);
}

namespace {

// States as rows of labels beside their weights. Buffers only grow, so
// a run allocates while its population grows and then reuses them.
template <class Label>
struct Population {
  std::size_t stride = 1;
  std::size_t size = 0;
  std::vector<Label> labels;
  std::vector<WideFloat> weights;

  Label* row(std::size_t i) { return labels.data() + i * stride; }
  const Label* row(std::size_t i) const { return labels.data() + i * stride; }
  void reserve(std::size_t rows) {
    if (weights.size() >= rows) return;
    weights.resize(rows);
    labels.resize(rows * stride);
  }
};

// Four independent lanes: one chain of multiplies over a row of a hundred
// bytes would wait on itself.
std::uint64_t hashBytes(const unsigned char* p, std::size_t n) {
  constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15ULL;
  std::uint64_t lane[4] = {kOdd ^ n, 0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL};
  const auto mix = [](std::uint64_t h, std::uint64_t word) { return (((h << 5) | (h >> 59)) ^ word) * kOdd; };
  for (; n >= 32; n -= 32, p += 32) {
    std::uint64_t words[4];
    std::memcpy(words, p, 32);
    for (int k = 0; k < 4; ++k) lane[k] = mix(lane[k], words[k]);
  }
  for (int k = 0; n > 0; ++k) {
    std::uint64_t word = 0;
    const std::size_t take = std::min<std::size_t>(n, 8);
    std::memcpy(&word, p, take);
    lane[k] = mix(lane[k], word);
    n -= take;
    p += take;
  }
  std::uint64_t h = lane[0] ^ ((lane[1] << 17) | (lane[1] >> 47)) ^ ((lane[2] << 31) | (lane[2] >> 33)) ^
                    ((lane[3] << 47) | (lane[3] >> 17));
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 29);
}

// The children of one step, summed by partition as they are made: an open
// addressing table of child indices, emptied by a new stamp each step.
template <class Label>
struct Children {
  Population<Label> states;
  std::vector<std::uint64_t> hashes;
  std::vector<std::uint32_t> blocks;
  std::vector<std::uint32_t> table;
  std::vector<std::uint32_t> stamps;
  std::uint32_t stamp = 0;
  std::size_t mask = 0;
  bool cancelled = false;  // some sum came to exactly 0

  void begin(std::size_t most) {
    states.reserve(most + 1);  // the row being made
    if (hashes.size() < most + 1) {
      hashes.resize(most + 1);
      blocks.resize(most + 1);
    }
    if (table.size() < 2 * most) {
      std::size_t size = 16;
      while (size < 2 * most) size *= 2;
      table.assign(size, 0);
      stamps.assign(size, 0);
      mask = size - 1;
      stamp = 0;
    }
    if (++stamp == 0) {
      std::fill(stamps.begin(), stamps.end(), 0);
      stamp = 1;
    }
    states.size = 0;
    cancelled = false;
  }
  Label* fresh() { return states.row(states.size); }
  // The row fresh() gave, worth `weight`: a new child or summed into its twin.
  void add(WideFloat weight, std::uint32_t blockCount) {
    const std::size_t n = states.size;
    const std::size_t bytes = states.stride * sizeof(Label);
    const Label* lab = states.row(n);
    const std::uint64_t h = hashBytes(reinterpret_cast<const unsigned char*>(lab), bytes);
    for (std::size_t at = static_cast<std::size_t>(h) & mask;; at = (at + 1) & mask) {
      if (stamps[at] != stamp) {
        stamps[at] = stamp;
        table[at] = static_cast<std::uint32_t>(n);
        hashes[n] = h;
        blocks[n] = blockCount;
        states.weights[n] = weight;
        states.size = n + 1;
        return;
      }
      const std::uint32_t twin = table[at];
      if (hashes[twin] == h && std::memcmp(states.row(twin), lab, bytes) == 0) {
        WideFloat& sum = states.weights[twin];
        sum += weight;
        if (sum.isZero()) cancelled = true;
        return;
      }
    }
  }
};

// One step's factors at the run's point; a factor of 1 (every edge of an
// unweighted graph) is not multiplied by.
struct StepFactors {
  WideFloat leftOut, merged, cycle;
  bool leftOutZero, mergedZero, cycleZero;
  bool leftOutOne, mergedOne;
};

template <class Label>
class SweepEngine {
 public:
  static constexpr Label kFree = std::numeric_limits<Label>::max();

  SweepEngine(const SampledSweep& sweep, double x, double y, bool absolute, double gamma)
      : sweep_(sweep), stride_(static_cast<std::size_t>(std::max(sweep.width(), 1))), gamma_(gamma) {
    u_ = x - 1.0;
    w_ = y - 1.0;
    absolute_ = absolute;
    if (absolute) {
      u_ = std::fabs(u_);
      w_ = std::fabs(w_);
    }
    uPowers_[0] = 1.0;
    uPowers_[1] = u_;
    uPowers_[2] = WideFloat(u_) * WideFloat(u_);
    current_.stride = children_.states.stride = stride_;
    if (gamma_ != 1.0) {
      gammaPowers_.resize(stride_ + 1);
      gammaPowers_[0] = 1.0;
      for (std::size_t k = 1; k <= stride_; ++k) gammaPowers_[k] = gammaPowers_[k - 1] * WideFloat(gamma_);
    }
  }

  void start() {
    current_.reserve(1);
    std::fill(current_.row(0), current_.row(0) + stride_, kFree);
    current_.weights[0] = 1.0;
    current_.size = 1;
  }

  // Makes step k's children, summed by partition, into children_.
  void makeChildren(std::size_t k) {
    const SweepStep& step = sweep_.plan()[k];
    const StepFactors f = factorsOf(step);
    const auto sa = static_cast<std::size_t>(step.slotA);
    const auto sb = static_cast<std::size_t>(step.slotB);
    const int free = step.lastOfComponent ? 1 : 0;
    children_.begin(2 * current_.size);
    for (std::size_t p = 0; p < current_.size; ++p) {
      Label* parent = current_.row(p);
      if (step.entersA) parent[sa] = static_cast<Label>(sa);
      if (step.entersB) parent[sb] = static_cast<Label>(sb);
      const WideFloat weight = current_.weights[p];
      const Label a = parent[sa], b = parent[sb];
      if (!f.leftOutZero) emit(parent, 0, 0, f.leftOutOne ? weight : weight * f.leftOut, step, free);
      if (a == b) {
        if (!f.cycleZero) emit(parent, 0, 0, weight * f.cycle, step, free);
      } else if (!f.mergedZero) {
        emit(parent, std::max(a, b), std::min(a, b), f.mergedOne ? weight : weight * f.merged, step, free);
      }
    }
  }

  Population<Label>& current() { return current_; }
  Children<Label>& children() { return children_; }

  // The children become the population, zero sums left out.
  void keepAllChildren() {
    std::swap(current_.labels, children_.states.labels);
    std::swap(current_.weights, children_.states.weights);
    std::swap(current_.size, children_.states.size);
    if (children_.cancelled) dropZeros();
  }

  // At most B children kept: those whose score is at least c surely, the
  // rest with probability score / c by systematic draws in their order of
  // birth, c such that B are kept in expectation; a child kept with
  // probability p is divided by p.
  void keepByThreshold(std::size_t B, RunGenerator& random) {
    const std::size_t n = children_.states.size;
    computeScores(n);
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<std::uint32_t>(i);
    // The sure count s is the first s < B with r_(s+1) (B - s) < T_s (r_(i)
    // the i-th largest score, T_s the sum of all but the s largest), or B;
    // r_(s+1) (B - s) - T_s never grows with s, so it is found by bisection,
    // each probe an nth_element within what earlier probes left unsorted:
    // order_[0, lo) holds the lo largest, order_[lo, end) the next ones,
    // and `below` is the sum over order_[end, n).
    std::size_t lo = 0, hi = B, end = n;
    double below = 0.0;
    const auto larger = [this](std::uint32_t i, std::uint32_t j) { return scores_[i] > scores_[j]; };
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(lo), order_.begin() + static_cast<std::ptrdiff_t>(mid),
                       order_.begin() + static_cast<std::ptrdiff_t>(end), larger);
      double tailAfterMid = 0.0;
      for (std::size_t i = mid + 1; i < end; ++i) tailAfterMid += scores_[order_[i]];
      const double atMid = scores_[order_[mid]];
      const double tail = below + tailAfterMid + atMid;
      if (atMid * static_cast<double>(B - mid) < tail) {
        hi = mid;
        below += tailAfterMid;
        end = mid + 1;
      } else {
        lo = mid + 1;
      }
    }
    const std::size_t sure = lo;
    double tail = below;
    for (std::size_t i = sure; i < end; ++i) tail += scores_[order_[i]];
    sureMark_.assign(n, 0);
    for (std::size_t i = 0; i < sure; ++i) sureMark_[order_[i]] = 1;
    const double c = sure < B ? tail / static_cast<double>(B - sure) : 0.0;
    double point = c > 0.0 ? random.unit() : std::numeric_limits<double>::infinity();
    double cumulative = 0.0;
    current_.reserve(B + 2);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      WideFloat weight = children_.states.weights[i];
      if (weight.isZero()) continue;
      if (!sureMark_[i]) {
        const double r = scores_[i];
        if (!(r > 0.0) || !(c > 0.0)) continue;
        const double p = std::min(1.0, r / c);
        cumulative += p;
        if (!(point < cumulative)) continue;
        point += 1.0;
        weight *= WideFloat(1.0 / p);
      }
      if (kept == current_.weights.size()) current_.reserve(kept + 1);
      std::memcpy(current_.row(kept), children_.states.row(i), stride_ * sizeof(Label));
      current_.weights[kept] = weight;
      ++kept;
    }
    current_.size = kept;
  }

  WideFloat total() const {
    WideFloat sum = 0.0;
    for (std::size_t i = 0; i < current_.size; ++i) sum += current_.weights[i];
    return sum;
  }

 private:
  StepFactors factorsOf(const SweepStep& step) const {
    double absent = step.absent, present = step.present;
    if (absolute_) {
      absent = std::fabs(absent);
      present = std::fabs(present);
    }
    StepFactors f;
    f.leftOut = absent;
    f.merged = present;
    f.cycle = WideFloat(present) * WideFloat(w_);
    f.leftOutZero = absent == 0.0;
    f.mergedZero = present == 0.0;
    f.cycleZero = f.cycle.isZero();
    f.leftOutOne = absent == 1.0;
    f.mergedOne = present == 1.0;
    return f;
  }

  // A child of `parent`: block `drop` joined to `keep` (drop == keep: no
  // join), the step's leaving slots retired, the closed blocks paid for.
  void emit(const Label* parent, Label drop, Label keep, WideFloat weight, const SweepStep& step, int free) {
    // Locals and restrict: byte labels may alias anything, members included,
    // and the loops below are what a run spends its time in.
    const std::size_t width = stride_;
    Label* __restrict child = children_.fresh();
    const Label* __restrict from = parent;
    std::uint32_t blockCount = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const Label v = from[i] == drop ? keep : from[i];
      child[i] = v;
      blockCount += v == static_cast<Label>(i) ? 1u : 0u;
    }
    int closures = 0;
    for (int r = 0; r < step.retiringCount; ++r) {
      const auto s = static_cast<std::size_t>(step.retiring[r]);
      const Label block = child[s];
      child[s] = kFree;
      const std::size_t next = find(child, width, block);
      if (next == width) {
        ++closures;
        --blockCount;
      } else if (block == static_cast<Label>(s)) {
        // The block's smallest slot left: the next one names it now.
        for (std::size_t i = next; i < width; ++i)
          if (child[i] == block) child[i] = static_cast<Label>(next);
      }
    }
    closures -= free;
    if (closures > 0) {
      if (u_ == 0.0) return;
      weight *= uPowers_[closures];
    }
    children_.add(weight, blockCount);
  }

  // The first slot labelled `label`, or width.
  static std::size_t find(const Label* row, std::size_t width, Label label) {
    if constexpr (sizeof(Label) == 1) {
      const void* at = std::memchr(row, label, width);
      return at == nullptr ? width : static_cast<std::size_t>(static_cast<const Label*>(at) - row);
    } else {
      return static_cast<std::size_t>(std::find(row, row + width, label) - row);
    }
  }

  void dropZeros() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < current_.size; ++i) {
      if (current_.weights[i].isZero()) continue;
      if (kept != i) {
        std::memcpy(current_.row(kept), current_.row(i), stride_ * sizeof(Label));
        current_.weights[kept] = current_.weights[i];
      }
      ++kept;
    }
    current_.size = kept;
  }

  // |weight| * gamma^blocks relative to the largest, as doubles.
  void computeScores(std::size_t n) {
    scores_.resize(n);
    std::int64_t top = std::numeric_limits<std::int64_t>::min();
    exponents_.resize(n);
    // Mantissas multiplied without renormalising: the scores are only
    // compared and divided, and a factor below 2 between them is harmless.
    for (std::size_t i = 0; i < n; ++i) {
      const WideFloat weight = children_.states.weights[i];
      scores_[i] = std::fabs(weight.mantissa());
      exponents_[i] = weight.exponent();
      if (!gammaPowers_.empty()) {
        const WideFloat power = gammaPowers_[children_.blocks[i]];
        scores_[i] *= power.mantissa();
        exponents_[i] += power.exponent();
      }
      if (scores_[i] != 0.0) top = std::max(top, exponents_[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (scores_[i] == 0.0) continue;
      const std::int64_t shift = exponents_[i] - top;
      scores_[i] = shift < -2000 ? 0.0 : std::ldexp(scores_[i], static_cast<int>(shift));
    }
  }

  const SampledSweep& sweep_;
  std::size_t stride_;
  double gamma_;
  double u_ = 0.0, w_ = 0.0;
  bool absolute_ = false;
  WideFloat uPowers_[3];
  std::vector<WideFloat> gammaPowers_;
  Population<Label> current_;
  Children<Label> children_;
  std::vector<double> scores_;
  std::vector<std::int64_t> exponents_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint8_t> sureMark_;
};

void report(const SweepRun& run, std::size_t steps) {
  if (run.stepsDone != nullptr) run.stepsDone->store(static_cast<std::int64_t>(steps), std::memory_order_relaxed);
}

template <class Label>
SweepOutcome runWith(const SampledSweep& sweep, const SweepRun& run, RunGenerator& random) {
  if (run.B < 1) throw std::invalid_argument("a sweep keeps at least one state (B >= 1)");
  // A score of 0 would never keep what it scores: the run would lose it.
  if (!(run.score.gamma > 0.0) || !std::isfinite(run.score.gamma))
    throw std::invalid_argument("a sweep's score needs gamma > 0");
  const auto B = static_cast<std::size_t>(run.B);
  SweepEngine<Label> engine(sweep, run.x, run.y, run.absolute, run.score.gamma);
  engine.start();
  SweepOutcome outcome;
  outcome.exact = true;
  const std::size_t steps = sweep.steps();
  for (std::size_t k = 0; k < steps; ++k) {
    if (k % kStepsBetweenChecks == 0) {
      throwIfCancelled(run.cancel);
      report(run, k);
    }
    engine.makeChildren(k);
    const std::size_t n = engine.children().states.size;
    outcome.largestPopulation = std::max(outcome.largestPopulation, static_cast<std::int64_t>(n));
    if (n <= B) {
      engine.keepAllChildren();
    } else {
      outcome.exact = false;
      engine.keepByThreshold(B, random);
    }
    if (engine.current().size == 0) break;
  }
  report(run, steps);
  outcome.value = engine.total();
  return outcome;
}

template <class Label>
std::optional<WideFloat> exactWith(const SampledSweep& sweep, double x, double y, std::size_t maxStates) {
  SweepEngine<Label> engine(sweep, x, y, false, 1.0);
  engine.start();
  for (std::size_t k = 0; k < sweep.steps(); ++k) {
    engine.makeChildren(k);
    if (engine.children().states.size > maxStates) return std::nullopt;
    engine.keepAllChildren();
    if (engine.current().size == 0) break;
  }
  return engine.total();
}

}  // namespace

SweepOutcome sampledRun(const SampledSweep& sweep, const SweepRun& run, RunGenerator& random) {
  switch (sweep.labelBytes()) {
    case 1:
      return runWith<std::uint8_t>(sweep, run, random);
    case 2:
      return runWith<std::uint16_t>(sweep, run, random);
    default:
      return runWith<std::uint32_t>(sweep, run, random);
  }
}

std::optional<WideFloat> exactSweep(const SampledSweep& sweep, double x, double y, std::size_t maxStates) {
  switch (sweep.labelBytes()) {
    case 1:
      return exactWith<std::uint8_t>(sweep, x, y, maxStates);
    case 2:
      return exactWith<std::uint16_t>(sweep, x, y, maxStates);
    default:
      return exactWith<std::uint32_t>(sweep, x, y, maxStates);
  }
}

}  // namespace brelox
