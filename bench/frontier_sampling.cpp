// A sampled frontier sweep: at most B frontier states per edge step instead
// of B whole graph copies per depth, measured against the descent.
//
//   frontier_sampling run --graph FILE --x X --y Y --B B --variant V
//                         (--seconds S | --runs N) [--seed S]
//                         [--exact DECIMAL | --exact-log10 L] [--gamma G (0: chosen by a pilot)]
//                         [--score blocks | blocks-fine | pairs | singles | dormant | spread
//                                  | trees | fit-blocks | fit-sizes] [--gammas G1,G2,... (per segment)]
//                         [--delta D (second factor; 0: by pilot)] [--pilot-B B] [--stratify 1]
//                         [--merge-factors F0,...,F8] [--pair-distance D --pairs-per-slot K]
//                         [--segments S --pilot-rounds R --pilot-runs N --ridge L --horizon H]
//   frontier_sampling check [--runs N] [--B B] [--gamma G] [--score ...]
//
// The score is what a child is worth ahead beside its weight (threshold
// variants): blocks = gamma^blocks, gamma by a coarse pilot; blocks-fine =
// the same gamma refined (the recommended one); pairs, singles, dormant,
// spread, trees = gamma^blocks times a second factor per feature (see FeatureSet);
// fit-* = per-segment coefficients fitted to pilot genealogies.
//
// The sum is the rank expansion T = sum_A u^(r(E) - r(A)) w^(|A| - r(A)),
// u = x - 1, w = y - 1, taken edge by edge in a frontier order exactly as
// the exact sweep takes it: a state is the partition of the active vertices
// by the chosen edges with a weight; "exclude e" keeps it (x 1), "include e"
// merges two blocks (x 1) or closes a cycle (x w), and a block whose last
// active vertex retires is a closed component (x u, except the last one of
// each component of the graph). Of the children at most B are kept, each
// divided by its keeping probability, so a run's expectation is T for every
// B. Children worth 0 (u = 0 closing, w = 0 cycle) are never listed.
//
// Variants:
//   uniform    B children uniformly at random, without replacement (the
//              descent's own selection, linked), weight x n / B;
//   merge      children with equal partitions summed first, then uniform;
//   threshold  children with equal partitions summed, then kept with
//              probability min(1, |w| / c), c chosen so that B are kept in
//              expectation (those above c surely, the rest systematically);
//              a kept child below c weighs sign(w) c;
//   threshold-nomerge  the same without summing equal partitions.
//
// A state is its labels (one 16-bit field per frontier slot: the smallest
// slot of its block, so equal partitions have equal arrays) and a WideFloat.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "exact/frontier_exact.hpp"
#include "descent/level.hpp"
#include "numeric/random.hpp"
#include "graph/edge_list.hpp"
#include "graph/frontier_order.hpp"
#include "numeric/wide_float.hpp"

namespace {

using brelox::EdgeList;
using brelox::RunGenerator;
using brelox::WideFloat;
using Label = std::uint16_t;
constexpr Label kFree = 0xFFFF;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct StepPlan {
  std::int32_t slotA = 0;
  std::int32_t slotB = 0;
  bool entersA = false;
  bool entersB = false;
  std::int32_t retiring[2] = {-1, -1};
  std::int32_t retiringCount = 0;
  bool lastOfComponent = false;
  std::int64_t nextA = INT64_MAX;  // the next step touching slot A's vertex (INT64_MAX: none)
  std::int64_t nextB = INT64_MAX;
};

struct SweepPlan {
  std::vector<StepPlan> steps;
  std::int32_t width = 0;
  std::size_t vertices = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> ends;  // per step, dense vertex numbers
};

struct UnionFind {
  std::vector<std::int32_t> parent;
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::int32_t find(std::int32_t a) {
    while (parent[static_cast<std::size_t>(a)] != a) a = parent[static_cast<std::size_t>(a)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(a)])];
    return a;
  }
};

SweepPlan planSweep(const EdgeList& order) {
  std::unordered_map<brelox::VertexNumber, std::int32_t> index;
  std::vector<std::pair<std::int32_t, std::int32_t>> dense;
  auto id = [&](brelox::VertexNumber v) { return index.emplace(v, static_cast<std::int32_t>(index.size())).first->second; };
  for (const auto& [u, v] : order) {
    const std::int32_t a = id(u);
    dense.emplace_back(a, id(v));
  }
  const std::size_t V = index.size();
  std::vector<std::int64_t> first(V, -1), last(V, -1);
  for (std::size_t k = 0; k < dense.size(); ++k)
    for (const std::int32_t w : {dense[k].first, dense[k].second}) {
      if (first[static_cast<std::size_t>(w)] < 0) first[static_cast<std::size_t>(w)] = static_cast<std::int64_t>(k);
      last[static_cast<std::size_t>(w)] = static_cast<std::int64_t>(k);
    }
  UnionFind whole(V);
  for (const auto& [a, b] : dense) whole.parent[static_cast<std::size_t>(whole.find(a))] = whole.find(b);
  std::vector<std::int64_t> componentEnd(V, -1);
  for (std::size_t k = 0; k < dense.size(); ++k)
    componentEnd[static_cast<std::size_t>(whole.find(dense[k].first))] = static_cast<std::int64_t>(k);
  SweepPlan plan;
  plan.steps.resize(dense.size());
  std::vector<std::int32_t> slotOf(V, -1);
  std::set<std::int32_t> freeSlots;
  std::int32_t slotsMade = 0;
  for (std::size_t k = 0; k < dense.size(); ++k) {
    const auto [a, b] = dense[k];
    StepPlan& st = plan.steps[k];
    for (const std::int32_t w : {a, b}) {
      const auto wi = static_cast<std::size_t>(w);
      if (slotOf[wi] >= 0) continue;
      std::int32_t slot = 0;
      if (freeSlots.empty()) {
        slot = slotsMade++;
      } else {
        slot = *freeSlots.begin();
        freeSlots.erase(freeSlots.begin());
      }
      slotOf[wi] = slot;
      (w == a ? st.entersA : st.entersB) = true;
    }
    st.slotA = slotOf[static_cast<std::size_t>(a)];
    st.slotB = slotOf[static_cast<std::size_t>(b)];
    st.lastOfComponent = componentEnd[static_cast<std::size_t>(whole.find(a))] == static_cast<std::int64_t>(k);
    for (const std::int32_t w : {a, b}) {
      const auto wi = static_cast<std::size_t>(w);
      if (last[wi] != static_cast<std::int64_t>(k) || slotOf[wi] < 0) continue;
      st.retiring[st.retiringCount++] = slotOf[wi];
      freeSlots.insert(slotOf[wi]);
      slotOf[wi] = -2;  // retired; a loop's second end finds it so
    }
  }
  std::vector<std::int64_t> seen(V, INT64_MAX);
  for (std::size_t k = dense.size(); k-- > 0;) {
    StepPlan& st = plan.steps[k];
    st.nextA = seen[static_cast<std::size_t>(dense[k].first)];
    st.nextB = seen[static_cast<std::size_t>(dense[k].second)];
    seen[static_cast<std::size_t>(dense[k].first)] = seen[static_cast<std::size_t>(dense[k].second)] = static_cast<std::int64_t>(k);
  }
  plan.vertices = V;
  plan.ends = dense;
  plan.width = slotsMade;
  if (plan.width >= kFree) throw std::runtime_error("frontier too wide for 16-bit labels");
  return plan;
}

enum class Variant { uniform, merge, threshold, thresholdNoMerge };

Variant variantNamed(const std::string& name) {
  if (name == "uniform") return Variant::uniform;
  if (name == "merge") return Variant::merge;
  if (name == "threshold") return Variant::threshold;
  if (name == "threshold-nomerge") return Variant::thresholdNoMerge;
  throw std::runtime_error("unknown variant " + name);
}

struct Population {
  std::size_t width = 0;
  std::vector<Label> labels;  // row i: labels[i * width, (i + 1) * width)
  std::vector<WideFloat> weights;
  std::size_t size() const { return weights.size(); }
  Label* row(std::size_t i) { return labels.data() + i * width; }
  const Label* row(std::size_t i) const { return labels.data() + i * width; }
  void clear() {
    labels.clear();
    weights.clear();
  }
  Label* push(const Label* from, WideFloat weight) {
    labels.insert(labels.end(), from, from + width);
    weights.push_back(weight);
    return labels.data() + (weights.size() - 1) * width;
  }
};

void mergeBlocks(Label* lab, std::size_t width, Label a, Label b) {
  const Label keep = std::min(a, b), drop = std::max(a, b);
  for (std::size_t i = 0; i < width; ++i)
    if (lab[i] == drop) lab[i] = keep;
}

// Retires the step's leaving slots; returns the blocks closed.
int retire(Label* lab, std::size_t width, const StepPlan& st) {
  int closures = 0;
  for (int r = 0; r < st.retiringCount; ++r) {
    const auto s = static_cast<std::size_t>(st.retiring[r]);
    const Label L = lab[s];
    lab[s] = kFree;
    std::size_t next = width;
    for (std::size_t i = 0; i < width; ++i)
      if (lab[i] == L) {
        next = i;
        break;
      }
    if (next == width) {
      ++closures;
    } else if (L == s) {
      for (std::size_t i = next; i < width; ++i)
        if (lab[i] == L) lab[i] = static_cast<Label>(next);
    }
  }
  return closures;
}

WideFloat absOf(WideFloat v) { return v.mantissa() < 0 ? -v : v; }

// Four labels per multiply: the hash is on the path of every child.
std::uint64_t hashRow(const Label* lab, std::size_t width) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ width;
  std::size_t i = 0;
  for (; i + 4 <= width; i += 4) {
    std::uint64_t word = 0;
    std::memcpy(&word, lab + i, sizeof word);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 29;
  }
  for (; i < width; ++i) h = (h ^ lab[i]) * 0x94D049BB133111EBULL;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 29);
}

// Sums children with equal partitions into one; drops sums of 0.
void mergeEqual(Population& pop, Population& scratch) {
  const std::size_t n = pop.size();
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = {hashRow(pop.row(i), pop.width), static_cast<std::uint32_t>(i)};
  std::sort(keys.begin(), keys.end());
  scratch.width = pop.width;
  scratch.clear();
  const std::size_t bytes = pop.width * sizeof(Label);
  std::vector<std::size_t> groupStart;  // indices into scratch of this hash group
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    const std::size_t groupBegin = scratch.size();
    while (j < n && keys[j].first == keys[i].first) {
      const std::uint32_t idx = keys[j].second;
      bool merged = false;
      for (std::size_t t = groupBegin; t < scratch.size(); ++t)
        if (std::memcmp(scratch.row(t), pop.row(idx), bytes) == 0) {
          scratch.weights[t] += pop.weights[idx];
          merged = true;
          break;
        }
      if (!merged) scratch.push(pop.row(idx), pop.weights[idx]);
      ++j;
    }
    i = j;
  }
  pop.clear();
  for (std::size_t t = 0; t < scratch.size(); ++t)
    if (!scratch.weights[t].isZero()) pop.push(scratch.row(t), scratch.weights[t]);
}

void keepRows(Population& pop, const std::vector<std::size_t>& kept, const std::vector<WideFloat>& weights, Population& scratch) {
  scratch.width = pop.width;
  scratch.clear();
  for (std::size_t k = 0; k < kept.size(); ++k) scratch.push(pop.row(kept[k]), weights[k]);
  std::swap(pop.labels, scratch.labels);
  std::swap(pop.weights, scratch.weights);
}

void selectUniform(Population& pop, int B, RunGenerator& random, Population& scratch) {
  const std::size_t n = pop.size();
  if (n <= static_cast<std::size_t>(B)) return;
  brelox::ChildList codes(n);
  std::iota(codes.begin(), codes.end(), 0);
  brelox::selectChildren(codes, B, random);
  std::sort(codes.begin(), codes.end());
  const WideFloat scale(static_cast<double>(n) / B);
  std::vector<std::size_t> kept(codes.begin(), codes.end());
  std::vector<WideFloat> weights;
  weights.reserve(kept.size());
  for (const std::size_t i : kept) weights.push_back(pop.weights[i] * scale);
  keepRows(pop, kept, weights, scratch);
}

std::size_t blocksOf(const Label* lab, std::size_t width) {
  // 16-bit indices so that the loop vectorises (width < kFree).
  std::uint32_t blocks = 0;
  for (Label i = 0; i < static_cast<Label>(width); ++i) blocks += lab[i] == i;
  return blocks;
}

// log2 |v| from the parts: a double log2 is enough to rank children and
// several times cheaper than the long double log10 of log10Abs.
double log2Abs(WideFloat v) { return std::log2(std::fabs(v.mantissa())) + static_cast<double>(v.exponent()); }

// What a state is worth ahead, beside its weight: log score = theta . f(state)
// with theta fitted per stretch of the sweep (segment = step * segments /
// steps). Feature sets:
//   blocks  f = (blocks of the partition): gamma^blocks with gamma = e^theta;
//   sizes   f = counts of blocks by size, 1 | 2 | 3-4 | 5-16 | 17+, among
//           blocks one of whose vertices has an edge within the next W steps,
//           and 1 | 2+ among the dormant rest (on a torus: the first ring).
//   pairs   f = (blocks, near pairs of frontier slots in different blocks),
//           near: within `pairDistance` edges of each other in the graph
//           still to come (the nearest `pairsPerSlot` of each slot).
//   singles f = (blocks, blocks of one slot);
//   dormant f = (blocks, dormant blocks);
//   spread  f = (blocks, (blocks - the step's mean over the children)^2);
//   trees   f = (blocks, log of the spanning trees of the graph still to
//           come with each block identified, up to a factor of the step).
enum class FeatureSet { blocks, sizes, pairs, singles, dormant, spread, trees };
constexpr std::size_t kSizeFeatures = 7;

FeatureSet featureSetNamed(const std::string& name) {
  if (name == "fit-blocks") return FeatureSet::blocks;
  if (name == "fit-sizes") return FeatureSet::sizes;
  if (name == "pairs") return FeatureSet::pairs;
  if (name == "singles") return FeatureSet::singles;
  if (name == "dormant") return FeatureSet::dormant;
  if (name == "spread") return FeatureSet::spread;
  if (name == "trees") return FeatureSet::trees;
  throw std::runtime_error("unknown score " + name);
}

std::size_t featureCount(FeatureSet set) {
  return set == FeatureSet::blocks ? 1 : set == FeatureSet::sizes ? kSizeFeatures : 2;
}

struct SchurTables;

struct Score {
  FeatureSet set = FeatureSet::blocks;
  std::shared_ptr<const SchurTables> schur;  // trees only
  std::size_t segments = 1;
  std::size_t steps = 1;
  std::vector<double> theta = {0.0};  // segments x featureCount, natural log per unit of feature
  bool stratify = false;              // systematic draws ordered by the first feature, not by score
  // Natural log of a factor on the children a merge made at this step, by
  // the step's class (stepClass); empty: none. Not a function of the
  // partition: it tilts the choice within a family only.
  std::vector<double> mergeFactor;
  int pairDistance = 3, pairsPerSlot = 6;  // pairs: what counts as near

  std::size_t segmentOf(std::size_t step) const { return std::min(segments - 1, step * segments / std::max<std::size_t>(1, steps)); }
  const double* at(std::size_t step) const { return theta.data() + segmentOf(step) * featureCount(set); }
  bool weightOnly() const {
    return std::all_of(theta.begin(), theta.end(), [](double t) { return t == 0; });
  }
};

// 3 x (vertices entering) + (vertices retiring), in 0..8.
std::size_t stepClass(const StepPlan& st) {
  return static_cast<std::size_t>(3 * ((st.entersA ? 1 : 0) + (st.entersB ? 1 : 0)) + st.retiringCount);
}

Score gammaScore(double gamma) {
  Score s;
  s.theta = {std::log(gamma)};
  return s;
}

struct FeatureScratch {
  std::vector<std::int32_t> size;
  std::vector<std::int64_t> soonest;
  std::vector<std::pair<std::int32_t, std::int32_t>> nearPairs;  // slot pairs, this step
  const float* schur = nullptr;                                  // trees: this step's table
  std::vector<std::int32_t> blockOf;
  std::vector<double> quotient;
};

// Per step k, the Schur complement onto the frontier slots after step k of
// the Laplacian of the edges after k (W x W, free slots zero): one backward
// sweep adds edge k and eliminates the vertices entering at k. Dense, so for
// small graphs only.
struct SchurTables {
  std::size_t width = 0;
  std::vector<float> table;  // steps x W x W
  const float* at(std::size_t k) const { return table.data() + k * width * width; }
};

SchurTables buildSchur(const SweepPlan& plan) {
  SchurTables t;
  const std::size_t W = static_cast<std::size_t>(std::max(1, plan.width)), E = plan.steps.size();
  if (static_cast<double>(E) * static_cast<double>(W * W) > 2e8) throw std::runtime_error("graph too large for the tree score");
  t.width = W;
  t.table.assign(E * W * W, 0.0f);
  std::vector<double> m(W * W, 0.0);
  for (std::size_t k = E; k-- > 0;) {
    std::copy(m.begin(), m.end(), t.table.begin() + static_cast<std::ptrdiff_t>(k * W * W));
    if (k == 0) break;
    const StepPlan& st = plan.steps[k];
    const auto a = static_cast<std::size_t>(st.slotA), b = static_cast<std::size_t>(st.slotB);
    if (a != b) {
      m[a * W + a] += 1, m[b * W + b] += 1, m[a * W + b] -= 1, m[b * W + a] -= 1;
    }
    for (const auto& [enters, v] : {std::pair<bool, std::size_t>{st.entersA, a}, {st.entersB, b}}) {
      if (!enters) continue;
      const double pivot = m[v * W + v];
      if (pivot > 1e-12)
        for (std::size_t i = 0; i < W; ++i) {
          const double f = m[i * W + v] / pivot;
          if (i == v || f == 0) continue;
          for (std::size_t j = 0; j < W; ++j) m[i * W + j] -= f * m[v * W + j];
        }
      for (std::size_t i = 0; i < W; ++i) m[i * W + v] = m[v * W + i] = 0;
    }
  }
  return t;
}

// Near pairs of the frontier at step k: for each active slot, a breadth-first
// search over the edges after k (to `distance`), keeping the nearest
// `perSlot` active vertices it meets. Rebuilt every few steps; pairs whose
// slot changed vertex since are dropped by the caller.
struct NearPairs {
  int distance = 3;
  int perSlot = 6;
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> adjacency;  // vertex -> (other, step)
  std::vector<std::array<std::int32_t, 4>> pairs;                              // slot i, vertex i, slot j, vertex j
  std::vector<std::int32_t> mark, queue, depth;

  explicit NearPairs(const SweepPlan& plan) : adjacency(plan.vertices), mark(plan.vertices, -1), depth(plan.vertices, 0) {
    for (std::size_t k = 0; k < plan.ends.size(); ++k) {
      const auto [a, b] = plan.ends[k];
      if (a == b) continue;
      adjacency[static_cast<std::size_t>(a)].emplace_back(b, static_cast<std::int32_t>(k));
      adjacency[static_cast<std::size_t>(b)].emplace_back(a, static_cast<std::int32_t>(k));
    }
  }

  void rebuild(std::size_t k, const std::vector<std::int32_t>& slotVertex, const std::vector<std::int32_t>& vertexSlot) {
    pairs.clear();
    for (std::size_t i = 0; i < slotVertex.size(); ++i) {
      const std::int32_t start = slotVertex[i];
      if (start < 0) continue;
      queue.assign(1, start);
      mark[static_cast<std::size_t>(start)] = static_cast<std::int32_t>(i);
      depth[static_cast<std::size_t>(start)] = 0;
      int found = 0;
      for (std::size_t q = 0; q < queue.size() && found < perSlot; ++q) {
        const std::int32_t v = queue[q];
        if (depth[static_cast<std::size_t>(v)] >= distance) continue;
        for (const auto& [other, step] : adjacency[static_cast<std::size_t>(v)]) {
          if (static_cast<std::size_t>(step) <= k || mark[static_cast<std::size_t>(other)] == static_cast<std::int32_t>(i)) continue;
          mark[static_cast<std::size_t>(other)] = static_cast<std::int32_t>(i);
          depth[static_cast<std::size_t>(other)] = depth[static_cast<std::size_t>(v)] + 1;
          queue.push_back(other);
          const std::int32_t j = vertexSlot[static_cast<std::size_t>(other)];
          if (j >= 0 && found < perSlot) {
            ++found;
            if (static_cast<std::size_t>(j) > i) pairs.push_back({static_cast<std::int32_t>(i), start, j, other});
          }
        }
      }
      for (const std::int32_t v : queue) mark[static_cast<std::size_t>(v)] = -1;
    }
  }
};

// f(state) after step `step`; nextTouch[slot] is the next step at which the
// slot's vertex has an edge.
void featuresOf(const Label* lab, std::size_t width, FeatureSet set, const std::vector<std::int64_t>& nextTouch,
                std::int64_t step, FeatureScratch& fs, float* out) {
  if (set == FeatureSet::blocks || set == FeatureSet::spread) {
    out[0] = static_cast<float>(blocksOf(lab, width));
    if (set == FeatureSet::spread) out[1] = out[0] * out[0];  // centred by the caller
    return;
  }
  if (set == FeatureSet::trees) {
    fs.blockOf.assign(width, -1);
    std::int32_t blocks = 0;
    for (std::size_t i = 0; i < width; ++i)
      if (lab[i] == i) fs.blockOf[i] = blocks++;
    out[0] = static_cast<float>(blocks);
    const std::size_t n = blocks > 1 ? static_cast<std::size_t>(blocks - 1) : 0;
    fs.quotient.assign(n * n, 0.0);
    for (std::size_t i = 0; i < width; ++i) {
      if (lab[i] == kFree) continue;
      const auto bi = static_cast<std::size_t>(fs.blockOf[lab[i]]);
      if (bi >= n) continue;
      for (std::size_t j = 0; j < width; ++j) {
        if (lab[j] == kFree) continue;
        const auto bj = static_cast<std::size_t>(fs.blockOf[lab[j]]);
        if (bj < n) fs.quotient[bi * n + bj] += fs.schur[i * width + j];
      }
    }
    double logDet = 0;
    for (std::size_t c = 0; c < n; ++c) {
      double d = fs.quotient[c * n + c] + 1e-9;
      for (std::size_t k = 0; k < c; ++k) d -= fs.quotient[c * n + k] * fs.quotient[c * n + k];
      d = std::max(d, 1e-12);
      const double root = std::sqrt(d);
      fs.quotient[c * n + c] = root;
      logDet += 2 * std::log(root);
      for (std::size_t r = c + 1; r < n; ++r) {
        double v = fs.quotient[r * n + c];
        for (std::size_t k = 0; k < c; ++k) v -= fs.quotient[r * n + k] * fs.quotient[c * n + k];
        fs.quotient[r * n + c] = v / root;
      }
    }
    out[1] = static_cast<float>(logDet);
    return;
  }
  if (set == FeatureSet::singles) {
    fs.size.assign(width, 0);
    for (std::size_t i = 0; i < width; ++i)
      if (lab[i] != kFree) ++fs.size[lab[i]];
    std::int32_t blocks = 0, singles = 0;
    for (std::size_t i = 0; i < width; ++i)
      if (lab[i] == i) ++blocks, singles += fs.size[i] == 1;
    out[0] = static_cast<float>(blocks);
    out[1] = static_cast<float>(singles);
    return;
  }
  if (set == FeatureSet::pairs) {
    out[0] = static_cast<float>(blocksOf(lab, width));
    std::int32_t apart = 0;
    for (const auto& [i, j] : fs.nearPairs) apart += lab[i] != lab[j];
    out[1] = static_cast<float>(apart);
    return;
  }
  fs.size.assign(width, 0);
  fs.soonest.assign(width, INT64_MAX);
  for (std::size_t i = 0; i < width; ++i) {
    if (lab[i] == kFree) continue;
    ++fs.size[lab[i]];
    fs.soonest[lab[i]] = std::min(fs.soonest[lab[i]], nextTouch[i]);
  }
  if (set == FeatureSet::dormant) {
    out[0] = out[1] = 0;
    for (std::size_t i = 0; i < width; ++i) {
      if (lab[i] != i) continue;
      out[0] += 1;
      out[1] += fs.soonest[i] - step > static_cast<std::int64_t>(width) ? 1.0f : 0.0f;
    }
    return;
  }
  std::fill(out, out + kSizeFeatures, 0.0f);
  const std::int64_t horizon = static_cast<std::int64_t>(width);
  for (std::size_t i = 0; i < width; ++i) {
    if (lab[i] != i) continue;
    const std::int32_t n = fs.size[i];
    if (fs.soonest[i] - step > horizon) {
      out[n == 1 ? 5 : 6] += 1;
    } else {
      out[n == 1 ? 0 : n == 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 3 : 4] += 1;
    }
  }
}

// Keeps each child with probability min(1, s / c), s = |w| e^(extra), c
// chosen so that B are kept in expectation, and exactly B in fact
// (systematic draws over the children below c); a kept child below c is
// divided by its probability. `extra` (natural log, empty: 0) is the future
// score; `keptOut`, if given, receives the indices of the kept children.
void selectThreshold(Population& pop, int B, const std::vector<double>& extra, RunGenerator& random, Population& scratch,
                     std::vector<std::int32_t>* keptOut, const std::vector<float>* strata = nullptr) {
  const std::size_t n = pop.size();
  if (n <= static_cast<std::size_t>(B)) {
    if (keptOut) {
      keptOut->resize(n);
      std::iota(keptOut->begin(), keptOut->end(), 0);
    }
    return;
  }
  std::vector<double> logScore(n);
  double top = -INFINITY;
  const double log2e = 1.0 / std::log(2.0);
  for (std::size_t i = 0; i < n; ++i) {
    logScore[i] = log2Abs(pop.weights[i]);
    if (!extra.empty()) logScore[i] += extra[i] * log2e;
    top = std::max(top, logScore[i]);
  }
  std::vector<double> r(n);
  for (std::size_t i = 0; i < n; ++i) r[i] = std::exp2(logScore[i] - top);
  std::vector<std::size_t> byR(n);
  std::iota(byR.begin(), byR.end(), 0);
  std::sort(byR.begin(), byR.end(), [&](std::size_t a, std::size_t b) { return r[a] > r[b]; });
  double tail = 0;
  for (const double v : r) tail += v;
  std::size_t sure = 0;
  double c = 0;
  for (; sure < static_cast<std::size_t>(B); ++sure) {
    c = tail / static_cast<double>(static_cast<std::size_t>(B) - sure);
    if (r[byR[sure]] < c) break;
    tail -= r[byR[sure]];
  }
  std::vector<std::size_t> kept;
  std::vector<WideFloat> weights;
  for (std::size_t k = 0; k < sure; ++k) {
    kept.push_back(byR[k]);
    weights.push_back(pop.weights[byR[k]]);
  }
  if (strata && !strata->empty())  // systematic draws along the strata: each keeps its share to within one
    std::stable_sort(byR.begin() + static_cast<std::ptrdiff_t>(sure), byR.end(),
                     [&](std::size_t a, std::size_t b) { return (*strata)[a] < (*strata)[b]; });
  if (sure < static_cast<std::size_t>(B) && c > 0) {
    double point = random.unit();
    double cumulative = 0;
    for (std::size_t k = sure; k < n; ++k) {
      const std::size_t i = byR[k];
      cumulative += r[i] / c;
      if (point < cumulative) {
        kept.push_back(i);
        weights.push_back(pop.weights[i] * WideFloat(c / r[i]));
        point += 1.0;
      }
    }
  }
  if (keptOut) keptOut->assign(kept.begin(), kept.end());
  keepRows(pop, kept, weights, scratch);
}

struct RunStats {
  std::size_t peakStates = 0;
};

// A pilot run's genealogy: who begat whom and who was kept at every step,
// and the features and weights of the children at every stride-th step.
struct Trace {
  std::size_t stride = 1;
  std::vector<std::vector<std::int32_t>> parent;  // per step, per child
  std::vector<std::vector<std::int32_t>> kept;    // per step, per kept state: its child index
  struct Recorded {
    std::size_t step = 0, first = 0, count = 0;
  };
  std::vector<Recorded> recorded;
  std::vector<float> features;  // recorded children x featureCount
  std::vector<double> log10w;
  std::vector<std::vector<double>> keptLog10w;  // per recorded step, the kept states' weights after selection
};

WideFloat sampledRun(const SweepPlan& plan, double u, double w, int B, Variant variant, const Score& score, RunGenerator& random,
                     Population& pop, Population& next, Population& scratch, RunStats& stats, Trace* trace = nullptr) {
  const std::size_t width = static_cast<std::size_t>(std::max(1, plan.width));
  pop.width = next.width = scratch.width = width;
  pop.clear();
  std::vector<Label> empty(width, kFree);
  pop.push(empty.data(), WideFloat(1.0));
  const WideFloat uWide(u), wWide(w);
  const std::size_t nf = featureCount(score.set);
  const bool scored = !score.weightOnly() || trace;
  std::vector<std::int64_t> nextTouch(width, INT64_MAX);
  std::vector<double> extra;
  std::vector<float> strata;
  std::vector<std::uint8_t> merged;  // per child: made by a merge at this step (no merging of equal partitions)
  std::vector<float> f(nf);
  std::vector<std::int32_t> parentOf;
  FeatureScratch fs;
  std::vector<std::int32_t> slotVertex, vertexSlot;
  std::unique_ptr<NearPairs> near;
  std::size_t rebuildEvery = std::max<std::size_t>(1, width / 8);
  const SchurTables* schur = score.schur.get();
  if (score.set == FeatureSet::trees && !schur) throw std::runtime_error("the tree score needs its tables");
  if (score.set == FeatureSet::pairs) {
    slotVertex.assign(width, -1);
    vertexSlot.assign(plan.vertices, -1);
    near = std::make_unique<NearPairs>(plan);
    near->distance = score.pairDistance;
    near->perSlot = score.pairsPerSlot;
  }
  if (trace) {
    trace->parent.assign(plan.steps.size(), {});
    trace->kept.assign(plan.steps.size(), {});
    trace->recorded.clear();
    trace->features.clear();
    trace->log10w.clear();
    trace->keptLog10w.clear();
  }
  for (std::size_t k = 0; k < plan.steps.size(); ++k) {
    const StepPlan& st = plan.steps[k];
    next.clear();
    parentOf.clear();
    merged.clear();
    const auto sa = static_cast<std::size_t>(st.slotA), sb = static_cast<std::size_t>(st.slotB);
    const int free = st.lastOfComponent ? 1 : 0;
    for (std::size_t p = 0; p < pop.size(); ++p) {
      Label* parent = pop.row(p);
      if (st.entersA) parent[sa] = static_cast<Label>(sa);
      if (st.entersB) parent[sb] = static_cast<Label>(sb);
      const WideFloat weight = pop.weights[p];
      const bool inside = parent[sa] == parent[sb];
      for (int include = 0; include < 2; ++include) {
        WideFloat childWeight = weight;
        if (include && inside) {
          if (w == 0) continue;
          childWeight *= wWide;
        }
        Label* child = next.push(parent, childWeight);
        if (include && !inside) mergeBlocks(child, width, parent[sa], parent[sb]);
        const int closures = retire(child, width, st) - free;
        if (closures > 0) {
          if (u == 0) {
            next.labels.resize(next.labels.size() - width);
            next.weights.pop_back();
            continue;
          }
          for (int c = 0; c < closures; ++c) next.weights.back() *= uWide;
        }
        if (trace) parentOf.push_back(static_cast<std::int32_t>(p));
        if (!score.mergeFactor.empty()) merged.push_back(include && !inside ? 1 : 0);
      }
    }
    std::swap(pop.labels, next.labels);
    std::swap(pop.weights, next.weights);
    nextTouch[sa] = st.nextA;
    nextTouch[sb] = st.nextB;
    if (schur) fs.schur = schur->at(k);
    if (near) {
      const auto [va, vb] = plan.ends[k];
      if (st.entersA) slotVertex[sa] = va, vertexSlot[static_cast<std::size_t>(va)] = static_cast<std::int32_t>(sa);
      if (st.entersB) slotVertex[sb] = vb, vertexSlot[static_cast<std::size_t>(vb)] = static_cast<std::int32_t>(sb);
      for (int r = 0; r < st.retiringCount; ++r) {
        const auto slot = static_cast<std::size_t>(st.retiring[r]);
        if (slotVertex[slot] >= 0) vertexSlot[static_cast<std::size_t>(slotVertex[slot])] = -1;
        slotVertex[slot] = -1;
      }
      if (k % rebuildEvery == 0) near->rebuild(k, slotVertex, vertexSlot);
      fs.nearPairs.clear();
      for (const auto& p : near->pairs)
        if (slotVertex[static_cast<std::size_t>(p[0])] == p[1] && slotVertex[static_cast<std::size_t>(p[2])] == p[3])
          fs.nearPairs.emplace_back(p[0], p[2]);
    }
    if (variant != Variant::uniform && variant != Variant::thresholdNoMerge) mergeEqual(pop, scratch);
    stats.peakStates = std::max(stats.peakStates, pop.size());
    if (variant == Variant::uniform || variant == Variant::merge) {
      selectUniform(pop, B, random, scratch);
    } else {
      const bool record = trace && k % trace->stride == 0;
      extra.clear();
      strata.clear();
      if ((scored || score.stratify) && (pop.size() > static_cast<std::size_t>(B) || record)) {
        const double* theta = score.at(k);
        extra.resize(pop.size());
        if (record) trace->recorded.push_back({k, trace->log10w.size(), pop.size()});
        for (std::size_t i = 0; i < pop.size(); ++i) {
          featuresOf(pop.row(i), width, score.set, nextTouch, static_cast<std::int64_t>(k), fs, f.data());
          double e = 0;
          for (std::size_t j = 0; j < nf; ++j) e += theta[j] * f[j];
          extra[i] = e;
          if (score.stratify) strata.push_back(f[0]);
          if (score.set == FeatureSet::spread) extra[i] = theta[0] * f[0], f[1] = f[0];
          if (record) {
            trace->features.insert(trace->features.end(), f.begin(), f.end());
            trace->log10w.push_back(pop.weights[i].log10Abs());
          }
        }
      }
      if (!score.mergeFactor.empty() && !extra.empty() && merged.size() == extra.size()) {
        const double m = score.mergeFactor[stepClass(st)];
        for (std::size_t i = 0; i < extra.size(); ++i)
          if (merged[i]) extra[i] += m;
      }
      if (score.set == FeatureSet::spread && !extra.empty()) {
        // f[0] of each child is recoverable from the linear part.
        double mean = 0;
        for (const double e : extra) mean += e;
        mean /= static_cast<double>(extra.size());
        const double* theta = score.at(k);
        if (theta[0] != 0)
          for (double& e : extra) {
            const double d = (e - mean) / theta[0];
            e += theta[1] * d * d;
          }
      }
      if (trace) trace->parent[k] = parentOf;
      selectThreshold(pop, B, extra, random, scratch, trace ? &trace->kept[k] : nullptr, &strata);
      if (record) {
        std::vector<double> after(pop.size());
        for (std::size_t i = 0; i < pop.size(); ++i) after[i] = pop.weights[i].log10Abs();
        trace->keptLog10w.push_back(std::move(after));
      }
    }
    if (pop.size() == 0) return WideFloat(0.0);
  }
  WideFloat total(0.0);
  for (const WideFloat& v : pop.weights) total += v;
  return total;
}

// The fitting data of all pilot runs: per recorded step, its children's
// features, log10 weights, and the share d of the run's final |value| that
// descends from each (E[d] is proportional to weight x worth ahead).
struct FitData {
  std::size_t nf = 1;
  struct Step {
    std::size_t segment = 0, first = 0, count = 0;
  };
  std::vector<Step> steps;
  std::vector<float> features;
  std::vector<double> log10w, share;
};

// The share of the worth at a later step (horizon steps on, or the run's
// end) that descends from each child of a recorded step. The worth at the
// later step is weight x score there (the run's value at its end): a short
// horizon keeps many lineages alive, so each step tells more than the one
// lineage the whole run's value usually comes down to.
void addTrace(const Trace& t, const Population& finalPop, const Score& score, std::size_t horizon, FitData& data) {
  WideFloat total(0.0);
  for (const WideFloat& v : finalPop.weights) total += absOf(v);
  if (total.isZero()) return;
  const std::size_t steps = t.parent.size();
  const std::size_t nf = data.nf;
  std::vector<double> finalShare(finalPop.size());
  for (std::size_t j = 0; j < finalShare.size(); ++j) finalShare[j] = (absOf(finalPop.weights[j]) / total).toDouble();
  std::vector<std::size_t> recordedAt(steps, SIZE_MAX);
  for (std::size_t r = 0; r < t.recorded.size(); ++r) recordedAt[t.recorded[r].step] = r;
  std::vector<double> post, childShare;
  auto keep = [&](std::size_t k, const Trace::Recorded& r) {
    data.steps.push_back({score.segmentOf(k), data.share.size(), r.count});
    data.share.insert(data.share.end(), childShare.begin(), childShare.end());
    data.log10w.insert(data.log10w.end(), t.log10w.begin() + static_cast<std::ptrdiff_t>(r.first),
                       t.log10w.begin() + static_cast<std::ptrdiff_t>(r.first + r.count));
    data.features.insert(data.features.end(), t.features.begin() + static_cast<std::ptrdiff_t>(r.first * nf),
                         t.features.begin() + static_cast<std::ptrdiff_t>((r.first + r.count) * nf));
  };
  if (horizon >= steps) {  // the run's end: one pass back
    post = finalShare;
    for (std::size_t k = steps; k-- > 0;) {
      childShare.assign(t.parent[k].size(), 0.0);
      for (std::size_t j = 0; j < t.kept[k].size(); ++j) childShare[static_cast<std::size_t>(t.kept[k][j])] = post[j];
      if (recordedAt[k] != SIZE_MAX && t.recorded[recordedAt[k]].count == childShare.size()) keep(k, t.recorded[recordedAt[k]]);
      post.assign(k > 0 ? t.kept[k - 1].size() : 1, 0.0);
      for (std::size_t c = 0; c < childShare.size(); ++c) post[static_cast<std::size_t>(t.parent[k][c])] += childShare[c];
    }
    return;
  }
  for (const Trace::Recorded& r : t.recorded) {
    const std::size_t k = r.step;
    if (r.count != t.parent[k].size()) continue;
    std::size_t h = k + std::max<std::size_t>(1, horizon);
    while (h < steps && recordedAt[h] == SIZE_MAX) ++h;
    if (h >= steps) {
      h = steps - 1;
      post = finalShare;
    } else {
      const Trace::Recorded& at = t.recorded[recordedAt[h]];
      const std::vector<double>& after = t.keptLog10w[recordedAt[h]];
      const double* theta = score.at(h);
      post.resize(after.size());
      double top = -INFINITY;
      for (std::size_t j = 0; j < after.size(); ++j) {
        const float* fj = t.features.data() + (at.first + static_cast<std::size_t>(t.kept[h][j])) * nf;
        double e = after[j] * std::log(10.0);
        for (std::size_t a = 0; a < nf; ++a) e += theta[a] * fj[a];
        post[j] = e;
        top = std::max(top, e);
      }
      double sum = 0;
      for (double& v : post) sum += (v = std::exp(v - top));
      for (double& v : post) v /= sum;
    }
    for (std::size_t m = h;; --m) {
      childShare.assign(t.parent[m].size(), 0.0);
      for (std::size_t j = 0; j < t.kept[m].size(); ++j) childShare[static_cast<std::size_t>(t.kept[m][j])] = post[j];
      if (m == k) break;
      post.assign(t.kept[m - 1].size(), 0.0);
      for (std::size_t c = 0; c < childShare.size(); ++c) post[static_cast<std::size_t>(t.parent[m][c])] += childShare[c];
    }
    keep(k, r);
  }
}

// Per segment, theta maximising sum over steps of sum_i d_i ln pi_i, pi_i =
// w_i e^(theta . f_i) / sum_j w_j e^(theta . f_j): the share of the run's
// value each child's lineage carried, explained by weight times score (a
// choice model; concave, so Newton with a small ridge converges).
void fitScore(const FitData& data, double ridge, Score& score) {
  const std::size_t nf = data.nf;
  const double ln10 = std::log(10.0);
  for (std::size_t s = 0; s < score.segments; ++s) {
    std::vector<double> theta(score.theta.begin() + static_cast<std::ptrdiff_t>(s * nf),
                              score.theta.begin() + static_cast<std::ptrdiff_t>((s + 1) * nf));
    auto evaluate = [&](const std::vector<double>& th, std::vector<double>* grad, std::vector<double>* hess) {
      double ll = 0, used = 0;
      if (grad) grad->assign(nf, 0.0);
      if (hess) hess->assign(nf * nf, 0.0);
      std::vector<double> logit, mean(nf), second(nf * nf);
      for (const FitData::Step& st : data.steps) {
        if (st.segment != s) continue;
        used += 1;
        logit.resize(st.count);
        double top = -INFINITY;
        for (std::size_t i = 0; i < st.count; ++i) {
          const float* fi = data.features.data() + (st.first + i) * nf;
          double e = data.log10w[st.first + i] * ln10;
          for (std::size_t j = 0; j < nf; ++j) e += th[j] * fi[j];
          logit[i] = e;
          top = std::max(top, e);
        }
        double z = 0;
        std::fill(mean.begin(), mean.end(), 0.0);
        std::fill(second.begin(), second.end(), 0.0);
        for (std::size_t i = 0; i < st.count; ++i) {
          const double p = std::exp(logit[i] - top);
          z += p;
          const float* fi = data.features.data() + (st.first + i) * nf;
          for (std::size_t a = 0; a < nf; ++a) {
            mean[a] += p * fi[a];
            for (std::size_t b = 0; b < nf; ++b) second[a * nf + b] += p * fi[a] * fi[b];
          }
        }
        for (std::size_t a = 0; a < nf; ++a) mean[a] /= z;
        const double logZ = top + std::log(z);
        for (std::size_t i = 0; i < st.count; ++i) {
          const double d = data.share[st.first + i];
          if (d == 0) continue;
          ll += d * (logit[i] - logZ);
          if (grad) {
            const float* fi = data.features.data() + (st.first + i) * nf;
            for (std::size_t a = 0; a < nf; ++a) (*grad)[a] += d * fi[a];
          }
        }
        if (grad)
          for (std::size_t a = 0; a < nf; ++a) (*grad)[a] -= mean[a];
        if (hess)
          for (std::size_t a = 0; a < nf; ++a)
            for (std::size_t b = 0; b < nf; ++b) (*hess)[a * nf + b] += second[a * nf + b] / z - mean[a] * mean[b];
      }
      // Ridge towards 0 (weight alone), scaled by the steps used.
      const double lambda = ridge * std::max(1.0, used);
      for (std::size_t a = 0; a < nf; ++a) {
        ll -= 0.5 * lambda * th[a] * th[a];
        if (grad) (*grad)[a] -= lambda * th[a];
        if (hess) (*hess)[a * nf + a] += lambda;
      }
      return ll;
    };
    std::vector<double> grad, hess;
    double ll = evaluate(theta, &grad, &hess);
    for (int iter = 0; iter < 30; ++iter) {
      // Solve hess * delta = grad (hess is the negated Hessian, positive definite).
      std::vector<double> m = hess, delta = grad;
      for (std::size_t c = 0; c < nf; ++c) {
        std::size_t piv = c;
        for (std::size_t r = c + 1; r < nf; ++r)
          if (std::fabs(m[r * nf + c]) > std::fabs(m[piv * nf + c])) piv = r;
        if (std::fabs(m[piv * nf + c]) < 1e-300) break;
        for (std::size_t j = 0; j < nf; ++j) std::swap(m[c * nf + j], m[piv * nf + j]);
        std::swap(delta[c], delta[piv]);
        for (std::size_t r = 0; r < nf; ++r) {
          if (r == c) continue;
          const double q = m[r * nf + c] / m[c * nf + c];
          for (std::size_t j = 0; j < nf; ++j) m[r * nf + j] -= q * m[c * nf + j];
          delta[r] -= q * delta[c];
        }
      }
      for (std::size_t c = 0; c < nf; ++c) delta[c] = m[c * nf + c] != 0 ? delta[c] / m[c * nf + c] : 0;
      double step = 1;
      bool moved = false;
      for (int half = 0; half < 20; ++half, step /= 2) {
        std::vector<double> trial(nf);
        for (std::size_t a = 0; a < nf; ++a) trial[a] = theta[a] + step * delta[a];
        const double tll = evaluate(trial, nullptr, nullptr);
        if (tll >= ll) {
          moved = tll - ll > 1e-10 * std::max(1.0, std::fabs(ll));
          theta = trial;
          ll = tll;
          break;
        }
      }
      if (!moved) break;
      ll = evaluate(theta, &grad, &hess);
    }
    std::copy(theta.begin(), theta.end(), score.theta.begin() + static_cast<std::ptrdiff_t>(s * nf));
  }
}

// Pilot for a fitted score: rounds of short runs without merging (so every
// child has one parent), each round scored by the fit of all rounds before.
Score pilotFit(const SweepPlan& plan, double u, double w, int B, FeatureSet set, std::size_t segments, int rounds,
               int runsPerRound, double ridge, double horizonWidths, double startGamma, std::uint64_t seed, Population& pop,
               Population& next, Population& scratch) {
  Score score;
  score.set = set;
  score.segments = std::max<std::size_t>(1, segments);
  score.steps = plan.steps.size();
  // Every feature counts blocks, so gamma^blocks is where the fit starts.
  score.theta.assign(score.segments * featureCount(set), std::log(startGamma));
  FitData data;
  data.nf = featureCount(set);
  Trace trace;
  trace.stride = std::max<std::size_t>(1, plan.steps.size() / 1024);
  const std::size_t horizon = horizonWidths > 0 ? static_cast<std::size_t>(horizonWidths * plan.width) : plan.steps.size();
  for (int round = 0; round < rounds; ++round) {
    for (int r = 0; r < runsPerRound; ++r) {
      RunGenerator random(seed, 3, static_cast<std::uint64_t>(round * runsPerRound + r));
      RunStats stats;
      sampledRun(plan, u, w, B, Variant::thresholdNoMerge, score, random, pop, next, scratch, stats, &trace);
      addTrace(trace, pop, score, horizon, data);
    }
    fitScore(data, ridge, score);
  }
  return score;
}

struct Summary {
  WideFloat mean{0.0};
  double re = 0;          // standard error / |mean|
  double largestShare = 0;  // largest |run| / sum of |run|
};

Summary summarise(const std::vector<WideFloat>& values) {
  Summary s;
  if (values.empty()) return s;
  WideFloat scale(0.0);
  for (const WideFloat& v : values)
    if (scale < absOf(v)) scale = absOf(v);
  if (scale.isZero()) return s;
  double sum = 0, sumSq = 0, sumAbs = 0;
  for (const WideFloat& v : values) {
    const double d = (v / scale).toDouble();
    sum += d;
    sumSq += d * d;
    sumAbs += std::fabs(d);
  }
  const double n = static_cast<double>(values.size());
  const double mean = sum / n;
  const double var = n > 1 ? (sumSq - n * mean * mean) / (n - 1) : 0;
  s.mean = scale * WideFloat(mean);
  s.re = mean != 0 ? std::sqrt(std::max(0.0, var) / n) / std::fabs(mean) : INFINITY;
  s.largestShare = sumAbs > 0 ? 1.0 / sumAbs : 0;
  return s;
}

struct Options {
  std::string mode;
  std::string graph;
  std::string x = "2", y = "1";
  int B = 100;
  std::string variant = "uniform";
  double seconds = 0;
  long runs = 0;
  std::uint64_t seed = 7;
  std::string exact;
  double exactLog10 = NAN;
  double gamma = 1;
  std::string score = "blocks";  // blocks (gamma^blocks) | fit-blocks | fit-sizes
  std::size_t segments = 16;
  int pilotRounds = 3, pilotRuns = 2, pilotB = 0;
  double ridge = 1e-3;
  double horizon = 1;  // in frontier widths; 0: the run's end
  double delta = 0;    // pairs: factor per near pair apart (0: by pilot)
  std::vector<double> gammas;  // blocks: gamma per segment, given
  bool stratify = false;
  std::vector<double> mergeFactors;  // per step class, as factors
  int pairDistance = 3, pairsPerSlot = 6;
};

Options parse(int argc, char** argv) {
  Options o;
  if (argc < 2) throw std::runtime_error("usage: frontier_sampling run|check ...");
  o.mode = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--graph") o.graph = v;
    else if (k == "--x") o.x = v;
    else if (k == "--y") o.y = v;
    else if (k == "--B") o.B = std::stoi(v);
    else if (k == "--variant") o.variant = v;
    else if (k == "--seconds") o.seconds = std::stod(v);
    else if (k == "--runs") o.runs = std::stol(v);
    else if (k == "--seed") o.seed = std::stoull(v);
    else if (k == "--exact") o.exact = v;
    else if (k == "--exact-log10") o.exactLog10 = std::stod(v);
    else if (k == "--gamma") o.gamma = std::stod(v);
    else if (k == "--score") o.score = v;
    else if (k == "--segments") o.segments = std::stoul(v);
    else if (k == "--pilot-rounds") o.pilotRounds = std::stoi(v);
    else if (k == "--pilot-runs") o.pilotRuns = std::stoi(v);
    else if (k == "--pilot-B") o.pilotB = std::stoi(v);
    else if (k == "--ridge") o.ridge = std::stod(v);
    else if (k == "--horizon") o.horizon = std::stod(v);
    else if (k == "--delta") o.delta = std::stod(v);
    else if (k == "--stratify") o.stratify = v == "1";
    else if (k == "--pair-distance") o.pairDistance = std::stoi(v);
    else if (k == "--pairs-per-slot") o.pairsPerSlot = std::stoi(v);
    else if (k == "--merge-factors") {
      std::size_t at = 0;
      while (at < v.size()) {
        const std::size_t comma = v.find(',', at);
        o.mergeFactors.push_back(std::log(std::stod(v.substr(at, comma - at))));
        at = comma == std::string::npos ? v.size() : comma + 1;
      }
      o.mergeFactors.resize(9, 0.0);
    }
    else if (k == "--gammas") {
      std::size_t at = 0;
      while (at < v.size()) {
        const std::size_t comma = v.find(',', at);
        o.gammas.push_back(std::stod(v.substr(at, comma - at)));
        at = comma == std::string::npos ? v.size() : comma + 1;
      }
    }
    else throw std::runtime_error("unknown option " + k);
  }
  return o;
}

// JSON has no NaN or infinity: those are null.
std::string jsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

long peakKilobytes() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(f);
  return kb;
}

// The gamma of a few on a geometric grid whose short runs (at a smaller B)
// have the largest mean log10 |value|: an unbiased estimate's typical run
// falls short of its mean by more the heavier its tail, so the mean of the
// logs is what a better importance raises.
// The value of one coefficient of `start` (as a factor e^theta, on a
// geometric grid and then halfway to the best's neighbours, every segment
// alike) whose short runs at a smaller B have the largest mean log10
// |value|: an unbiased estimate's typical run falls short of its mean by
// more the heavier its tail, so the mean of the logs is what a better
// importance raises. The runs share their seeds across the grid.
double pilotFactor(const SweepPlan& plan, double u, double w, int B, Variant variant, std::uint64_t seed, const Score& start,
                   std::size_t index, const std::vector<double>& grid, int runs, Population& pop, Population& next,
                   Population& scratch) {
  auto criterion = [&](double factor) {
    Score score = start;
    for (std::size_t s = 0; s < score.segments; ++s) score.theta[s * featureCount(score.set) + index] = std::log(factor);
    double sum = 0;
    for (int r = 0; r < runs; ++r) {
      RunGenerator random(seed, 2, static_cast<std::uint64_t>(r));
      RunStats stats;
      const WideFloat v = sampledRun(plan, u, w, B, variant, score, random, pop, next, scratch, stats);
      sum += v.isZero() ? -1e300 : v.log10Abs();
    }
    return sum;
  };
  double best = 1, bestScore = -INFINITY;
  auto consider = [&](double factor) {
    const double s = criterion(factor);
    if (s > bestScore) {
      bestScore = s;
      best = factor;
    }
  };
  for (const double factor : grid) consider(factor);
  const double centre = best;
  consider(centre / std::sqrt(std::sqrt(2.0)));
  consider(centre * std::sqrt(std::sqrt(2.0)));
  return best;
}

// gamma^blocks by a finer pilot: the coarse grid of pilotGamma, then seven
// gammas 2^(1/8) apart around its best with six runs each (fresh seeds,
// shared across the seven), and the vertex of the least-squares parabola of
// the mean log10 |value| against log gamma where it is concave and inside;
// the best of the seven otherwise. The mean-log criterion is sharp in gamma
// (on the 32 x 32 torus at (2, 3), gamma 0.5 or 0.7 for 0.575 costs a factor
// 2.5-5 in RE) and its optimum moves little with B, so a small B serves.
double pilotGammaFine(const SweepPlan& plan, double u, double w, int B, Variant variant, std::uint64_t seed, Population& pop,
                      Population& next, Population& scratch) {
  const double coarse = pilotFactor(plan, u, w, B, variant, seed, gammaScore(1), 0, {0.35, 0.5, 0.7, 1.0, 1.4, 2.0, 2.8}, 2,
                                    pop, next, scratch);
  constexpr int kRuns = 6;
  std::vector<double> xs, ys;
  for (int j = -3; j <= 3; ++j) {
    const double gamma = coarse * std::pow(2.0, j / 8.0);
    double sum = 0;
    bool zero = false;
    for (int r = 0; r < kRuns; ++r) {
      RunGenerator random(seed, 4, static_cast<std::uint64_t>(r));
      RunStats stats;
      const WideFloat v = sampledRun(plan, u, w, B, variant, gammaScore(gamma), random, pop, next, scratch, stats);
      zero = zero || v.isZero();
      sum += v.isZero() ? 0 : v.log10Abs();
    }
    xs.push_back(j);
    ys.push_back(zero ? -INFINITY : sum / kRuns);
  }
  const std::size_t bestAt = static_cast<std::size_t>(std::max_element(ys.begin(), ys.end()) - ys.begin());
  double bestJ = xs[bestAt];
  if (std::all_of(ys.begin(), ys.end(), [](double y) { return std::isfinite(y); })) {
    // Normal equations of y = a + b x + c x^2 over x = -3..3 (sums of odd powers vanish).
    double s0 = 0, s2 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const double x = xs[i], y = ys[i] - ys[bestAt];
      s0 += 1, s2 += x * x, s4 += x * x * x * x;
      t0 += y, t1 += x * y, t2 += x * x * y;
    }
    const double b = t1 / s2;
    const double c = (s0 * t2 - s2 * t0) / (s0 * s4 - s2 * s2);
    if (c < 0) {
      const double vertex = -b / (2 * c);
      if (vertex >= -3 && vertex <= 3) bestJ = vertex;
    }
  }
  return coarse * std::pow(2.0, bestJ / 8.0);
}

double pilotGamma(const SweepPlan& plan, double u, double w, int B, Variant variant, std::uint64_t seed,
                  Population& pop, Population& next, Population& scratch) {
  return pilotFactor(plan, u, w, B, variant, seed, gammaScore(1), 0, {0.35, 0.5, 0.7, 1.0, 1.4, 2.0, 2.8}, 2, pop, next,
                     scratch);
}

int runMode(const Options& o) {
  const brelox::GraphText text = brelox::readGraphFile(o.graph, brelox::inputFormatOfName(o.graph));
  const double planStart = cpuSeconds();
  const EdgeList order = brelox::frontierOrder(text.edges);
  const SweepPlan plan = planSweep(order);
  const double planSeconds = cpuSeconds() - planStart;
  const double u = std::stod(o.x) - 1, w = std::stod(o.y) - 1;
  const Variant variant = variantNamed(o.variant);
  Population pop, next, scratch;
  RunStats stats;
  std::vector<WideFloat> values;
  const double start = cpuSeconds();
  double gamma = o.gamma;
  double pilotSeconds = 0;
  const int pilotB = o.pilotB > 0 ? o.pilotB : std::max(10, o.B / 4);
  Score score;
  if (o.score == "pairs" || o.score == "singles" || o.score == "dormant" || o.score == "spread" || o.score == "trees") {
    // gamma first (the finer pilot), then the factor of the second feature.
    const int fineB = o.pilotB > 0 ? o.pilotB : std::max(10, o.B / 12);
    if (gamma <= 0) gamma = pilotGammaFine(plan, u, w, fineB, variant, o.seed, pop, next, scratch);
    score.set = featureSetNamed(o.score);
    if (score.set == FeatureSet::trees) score.schur = std::make_shared<const SchurTables>(buildSchur(plan));
    score.theta = {std::log(gamma), 0.0};
    const std::vector<double> grid = score.set == FeatureSet::spread ? std::vector<double>{0.9, 0.95, 0.98, 1.0, 1.02, 1.05, 1.1}
                                                                      : std::vector<double>{0.6, 0.75, 0.9, 1.0, 1.1, 1.25, 1.5};
    const double delta = o.delta > 0 ? o.delta : pilotFactor(plan, u, w, fineB, variant, o.seed, score, 1, grid, 4, pop, next, scratch);
    score.theta[1] = std::log(delta);
  } else if (o.score == "blocks" || o.score == "blocks-fine") {
    if (gamma <= 0)
      gamma = o.score == "blocks" ? pilotGamma(plan, u, w, pilotB, variant, o.seed, pop, next, scratch)
                                  : pilotGammaFine(plan, u, w, o.pilotB > 0 ? o.pilotB : std::max(10, o.B / 12), variant,
                                                   o.seed, pop, next, scratch);
    score = gammaScore(gamma);
    if (!o.gammas.empty()) {
      score.segments = o.gammas.size();
      score.steps = plan.steps.size();
      score.theta.clear();
      for (const double g : o.gammas) score.theta.push_back(std::log(g));
    }
  } else {
    if (gamma <= 0) gamma = pilotGamma(plan, u, w, pilotB, Variant::threshold, o.seed, pop, next, scratch);
    score = pilotFit(plan, u, w, pilotB, featureSetNamed(o.score), o.segments, o.pilotRounds, o.pilotRuns, o.ridge, o.horizon, gamma, o.seed,
                     pop, next, scratch);
  }
  score.stratify = o.stratify;
  score.mergeFactor = o.mergeFactors;
  score.pairDistance = o.pairDistance;
  score.pairsPerSlot = o.pairsPerSlot;
  pilotSeconds = cpuSeconds() - start;
  for (long run = 0;; ++run) {
    if (o.runs > 0 && run >= o.runs) break;
    if (o.runs <= 0 && cpuSeconds() - start >= o.seconds && run > 0) break;
    RunGenerator random(o.seed, 0, static_cast<std::uint64_t>(run));
    values.push_back(sampledRun(plan, u, w, o.B, variant, score, random, pop, next, scratch, stats));
  }
  const double spent = cpuSeconds() - start;
  const Summary s = summarise(values);
  double meanLog10 = 0;
  for (const WideFloat& v : values) meanLog10 += (v.isZero() ? -1e300 : v.log10Abs()) / static_cast<double>(values.size());
  double exactLog10 = o.exactLog10;
  if (!o.exact.empty()) exactLog10 = brelox::toWideFloat(brelox::parseExactDecimal(o.exact)).log10Abs();
  double error = NAN;
  if (!std::isnan(exactLog10) && !s.mean.isZero())
    error = (s.mean.mantissa() < 0 ? -1.0 : 1.0) * std::pow(10.0, s.mean.log10Abs() - exactLog10) - 1.0;
  std::vector<long> classes(9, 0);
  for (const StepPlan& st : plan.steps) ++classes[stepClass(st)];
  std::string classText;
  for (std::size_t i = 0; i < classes.size(); ++i) classText += (i ? ", " : "") + std::to_string(classes[i]);
  std::string thetaText;
  for (std::size_t i = 0; i < score.theta.size(); ++i) thetaText += (i ? ", " : "") + jsonNumber(score.theta[i]);
  const std::size_t bytesPerState = plan.width * sizeof(Label) + sizeof(WideFloat);
  std::printf(
      "{\"graph\": \"%s\", \"edges\": %zu, \"x\": \"%s\", \"y\": \"%s\", \"variant\": \"%s\", \"B\": %d, "
      "\"gamma\": %g, \"pilot_seconds\": %.3f, \"width\": %d, \"bytes_per_state\": %zu, \"runs\": %zu, \"cpu_seconds\": %.3f, \"seconds_per_run\": %.6g, "
      "\"plan_seconds\": %.3f, \"estimate\": \"%s\", \"log10_estimate\": %s, \"re\": %s, \"largest_run_share\": %.3g, "
      "\"error\": %s, \"peak_states\": %zu, \"peak_kb\": %ld, \"score\": \"%s\", \"theta\": [%s], \"mean_log10_run\": %.6f, \"step_classes\": [%s]}\n",
      o.graph.c_str(), order.size(), o.x.c_str(), o.y.c_str(), o.variant.c_str(), o.B, gamma, pilotSeconds, plan.width, bytesPerState,
      values.size(), spent, spent / static_cast<double>(values.size()), planSeconds,
      brelox::toString(s.mean, 8).c_str(), jsonNumber(s.mean.isZero() ? NAN : s.mean.log10Abs()).c_str(),
      jsonNumber(s.re).c_str(), s.largestShare, jsonNumber(error).c_str(),
      stats.peakStates, peakKilobytes(), o.score.c_str(), thetaText.c_str(), meanLog10, classText.c_str());
  return 0;
}

EdgeList gridEdges(int rows, int cols) {
  EdgeList e;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int v = r * cols + c;
      if (c + 1 < cols) e.emplace_back(v, v + 1);
      if (r + 1 < rows) e.emplace_back(v, v + cols);
    }
  return e;
}

// Seeded runs of every variant on small graphs against the exact sweep:
// the mean should sit within a few standard errors of T at every point.
int checkMode(const Options& o) {
  struct Case {
    const char* name;
    EdgeList edges;
  };
  EdgeList k5;
  for (int a = 0; a < 5; ++a)
    for (int b = a + 1; b < 5; ++b) k5.emplace_back(a, b);
  // Parallel edges, loops (one on a vertex of no other edge), a pendant
  // edge and a second component.
  const EdgeList multi = {{0, 1}, {0, 1}, {1, 2}, {2, 0}, {2, 2}, {2, 3}, {3, 3}, {3, 4}, {4, 1},
                          {4, 1}, {5, 6}, {6, 7}, {7, 5}, {8, 8}, {4, 9}};
  const std::vector<Case> cases = {{"K5", k5}, {"grid4x4", gridEdges(4, 4)}, {"multigraph", multi}};
  const std::vector<std::pair<const char*, const char*>> points = {
      {"1", "1"}, {"2", "1"}, {"1", "2"}, {"3", "2"}, {"2", "3"}, {"-1", "0.5"}, {"0.5", "-2"}, {"-0.5", "-1"}};
  const long runs = o.runs > 0 ? o.runs : 20000;
  const int B = o.B;
  int failures = 0;
  std::printf("| graph | x | y | exact | variant | B | runs | mean | z |\n|---|---|---|---|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    const SweepPlan plan = planSweep(brelox::frontierOrder(c.edges));
    for (const auto& [xs, ys] : points) {
      const mpq_class exact = brelox::exactValue(c.edges, brelox::parseExactDecimal(xs), brelox::parseExactDecimal(ys));
      const double exactD = exact.get_d();
      const double u = std::stod(xs) - 1, w = std::stod(ys) - 1;
      Score score = gammaScore(o.gamma);
      score.stratify = o.stratify;
      if (o.score != "blocks") {
        Population pop, next, scratch;
        score = pilotFit(plan, u, w, B, featureSetNamed(o.score), o.segments, o.pilotRounds, o.pilotRuns, o.ridge, o.horizon, o.gamma > 0 ? o.gamma : 1.0, o.seed, pop,
                         next, scratch);
      }
      for (const char* vname : {"uniform", "merge", "threshold", "threshold-nomerge"}) {
        Population pop, next, scratch;
        RunStats stats;
        double sum = 0, sumSq = 0;
        for (long r = 0; r < runs; ++r) {
          RunGenerator random(o.seed, 1, static_cast<std::uint64_t>(r));
          const double v = sampledRun(plan, u, w, B, variantNamed(vname), score, random, pop, next, scratch, stats).toDouble();
          sum += v;
          sumSq += v * v;
        }
        const double n = static_cast<double>(runs), mean = sum / n;
        const double se = std::sqrt(std::max(0.0, (sumSq - n * mean * mean) / (n - 1)) / n);
        const double z = se > 0 ? (mean - exactD) / se : (mean == exactD ? 0.0 : INFINITY);
        if (!(std::fabs(z) < 5)) ++failures;
        std::printf("| %s | %s | %s | %.10g | %s | %d | %ld | %.10g | %.2f |\n", c.name, xs, ys, exactD, vname, B, runs,
                    mean, z);
      }
    }
  }
  std::printf("\n%d of %zu cases outside 5 standard errors\n", failures, cases.size() * points.size() * 4);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = parse(argc, argv);
    if (o.mode == "run") return runMode(o);
    if (o.mode == "check") return checkMode(o);
    throw std::runtime_error("mode must be run or check");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "frontier_sampling: %s\n", e.what());
    return 2;
  }
}
