// A sampled frontier sweep: at most B frontier states per edge step instead
// of B whole graph copies per depth, measured against the descent.
//
//   frontier_sampling run --graph FILE --x X --y Y --B B --variant V
//                         (--seconds S | --runs N) [--seed S]
//                         [--exact DECIMAL | --exact-log10 L] [--gamma G (0: chosen by a pilot)]
//   frontier_sampling check [--runs N] [--B B]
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
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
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
};

struct SweepPlan {
  std::vector<StepPlan> steps;
  std::int32_t width = 0;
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

std::uint64_t hashRow(const Label* lab, std::size_t width) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL;
  for (std::size_t i = 0; i < width; ++i) {
    h ^= lab[i] + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  }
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
  std::size_t blocks = 0;
  for (std::size_t i = 0; i < width; ++i) blocks += lab[i] == i;
  return blocks;
}

// Keeps each child with probability min(1, s / c), s = |w| gamma^blocks, c
// chosen so that B are kept in expectation, and exactly B in fact
// (systematic draws over the children below c); a kept child below c is
// divided by its probability. gamma = 1 keeps by weight alone; gamma
// stands in for how a state's open blocks change what its future is worth.
void selectThreshold(Population& pop, int B, double gamma, RunGenerator& random, Population& scratch) {
  const std::size_t n = pop.size();
  if (n <= static_cast<std::size_t>(B)) return;
  const double log10Gamma = std::log10(gamma);
  std::vector<double> logScore(n);
  double top = -INFINITY;
  for (std::size_t i = 0; i < n; ++i) {
    logScore[i] = pop.weights[i].log10Abs();
    if (log10Gamma != 0) logScore[i] += log10Gamma * static_cast<double>(blocksOf(pop.row(i), pop.width));
    top = std::max(top, logScore[i]);
  }
  std::vector<double> r(n);
  for (std::size_t i = 0; i < n; ++i) r[i] = std::pow(10.0, logScore[i] - top);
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
  keepRows(pop, kept, weights, scratch);
}

struct RunStats {
  std::size_t peakStates = 0;
};

WideFloat sampledRun(const SweepPlan& plan, double u, double w, int B, Variant variant, double gamma, RunGenerator& random,
                     Population& pop, Population& next, Population& scratch, RunStats& stats) {
  const std::size_t width = static_cast<std::size_t>(std::max(1, plan.width));
  pop.width = next.width = scratch.width = width;
  pop.clear();
  std::vector<Label> empty(width, kFree);
  pop.push(empty.data(), WideFloat(1.0));
  const WideFloat uWide(u), wWide(w);
  for (const StepPlan& st : plan.steps) {
    next.clear();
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
      }
    }
    std::swap(pop.labels, next.labels);
    std::swap(pop.weights, next.weights);
    if (variant != Variant::uniform && variant != Variant::thresholdNoMerge) mergeEqual(pop, scratch);
    stats.peakStates = std::max(stats.peakStates, pop.size());
    if (variant == Variant::uniform || variant == Variant::merge) selectUniform(pop, B, random, scratch);
    else selectThreshold(pop, B, gamma, random, scratch);
    if (pop.size() == 0) return WideFloat(0.0);
  }
  WideFloat total(0.0);
  for (const WideFloat& v : pop.weights) total += v;
  return total;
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
double pilotGamma(const SweepPlan& plan, double u, double w, int B, Variant variant, std::uint64_t seed,
                  Population& pop, Population& next, Population& scratch) {
  constexpr double kGammas[] = {0.35, 0.5, 0.7, 1.0, 1.4, 2.0, 2.8};
  constexpr int kRuns = 2;
  auto score = [&](double gamma) {
    double sum = 0;
    for (int r = 0; r < kRuns; ++r) {
      RunGenerator random(seed, 2, static_cast<std::uint64_t>(r));
      RunStats stats;
      const WideFloat v = sampledRun(plan, u, w, B, variant, gamma, random, pop, next, scratch, stats);
      sum += v.isZero() ? -1e300 : v.log10Abs();
    }
    return sum;
  };
  double best = 1, bestScore = -INFINITY;
  auto consider = [&](double gamma) {
    const double s = score(gamma);
    if (s > bestScore) {
      bestScore = s;
      best = gamma;
    }
  };
  for (const double gamma : kGammas) consider(gamma);
  // Then halfway (geometrically) to each neighbour of the best.
  const double centre = best;
  consider(centre / std::sqrt(std::sqrt(2.0)));
  consider(centre * std::sqrt(std::sqrt(2.0)));
  return best;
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
  if (gamma <= 0) {
    gamma = pilotGamma(plan, u, w, std::max(10, o.B / 4), variant, o.seed, pop, next, scratch);
    pilotSeconds = cpuSeconds() - start;
  }
  for (long run = 0;; ++run) {
    if (o.runs > 0 && run >= o.runs) break;
    if (o.runs <= 0 && cpuSeconds() - start >= o.seconds && run > 0) break;
    RunGenerator random(o.seed, 0, static_cast<std::uint64_t>(run));
    values.push_back(sampledRun(plan, u, w, o.B, variant, gamma, random, pop, next, scratch, stats));
  }
  const double spent = cpuSeconds() - start;
  const Summary s = summarise(values);
  double exactLog10 = o.exactLog10;
  if (!o.exact.empty()) exactLog10 = brelox::toWideFloat(brelox::parseExactDecimal(o.exact)).log10Abs();
  double error = NAN;
  if (!std::isnan(exactLog10) && !s.mean.isZero())
    error = (s.mean.mantissa() < 0 ? -1.0 : 1.0) * std::pow(10.0, s.mean.log10Abs() - exactLog10) - 1.0;
  const std::size_t bytesPerState = plan.width * sizeof(Label) + sizeof(WideFloat);
  std::printf(
      "{\"graph\": \"%s\", \"edges\": %zu, \"x\": \"%s\", \"y\": \"%s\", \"variant\": \"%s\", \"B\": %d, "
      "\"gamma\": %g, \"pilot_seconds\": %.3f, \"width\": %d, \"bytes_per_state\": %zu, \"runs\": %zu, \"cpu_seconds\": %.3f, \"seconds_per_run\": %.6g, "
      "\"plan_seconds\": %.3f, \"estimate\": \"%s\", \"log10_estimate\": %s, \"re\": %s, \"largest_run_share\": %.3g, "
      "\"error\": %s, \"peak_states\": %zu, \"peak_kb\": %ld}\n",
      o.graph.c_str(), order.size(), o.x.c_str(), o.y.c_str(), o.variant.c_str(), o.B, gamma, pilotSeconds, plan.width, bytesPerState,
      values.size(), spent, spent / static_cast<double>(values.size()), planSeconds,
      brelox::toString(s.mean, 8).c_str(), jsonNumber(s.mean.isZero() ? NAN : s.mean.log10Abs()).c_str(),
      jsonNumber(s.re).c_str(), s.largestShare, jsonNumber(error).c_str(),
      stats.peakStates, peakKilobytes());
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
      for (const char* vname : {"uniform", "merge", "threshold", "threshold-nomerge"}) {
        Population pop, next, scratch;
        RunStats stats;
        double sum = 0, sumSq = 0;
        for (long r = 0; r < runs; ++r) {
          RunGenerator random(o.seed, 1, static_cast<std::uint64_t>(r));
          const double v = sampledRun(plan, std::stod(xs) - 1, std::stod(ys) - 1, B, variantNamed(vname), o.gamma, random,
                                      pop, next, scratch, stats)
                               .toDouble();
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
