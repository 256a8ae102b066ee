#include "descent/guided_descent.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "descent/cancellation.hpp"
#include "descent/descent_rules.hpp"
#include "descent/level.hpp"
#include "graph/rank_nullity.hpp"
#include "numeric/parallel_for.hpp"

namespace brelox {

namespace {

constexpr double kLn10 = 2.302585092994045684;

double logOf(const WideFloat& w) { return w.log10Abs() * kLn10; }

// A state of the guided descent with what its look-ahead needs.
struct Node {
  GraphState state;
  WideFloat weight = 1.0;
  double logTau = 0.0;  // log(tau(state) / tau(input))
  std::int32_t contractions = 0;
  std::int32_t deletions = 0;
  std::int32_t parallel = 0;  // the core's parallel edges, under the model's parallelTerm
  double degreeSum = 0.0;
  // Per vertex slot, the simple core degree the degree term reads (0 for a
  // vertex without ordinary edges), kept where the term is: a branch changes
  // a few of them, and a scan of every child cost as much as building it.
  std::vector<std::int32_t> simpleDegree;
  std::vector<double> inverse;  // (L + P)^-1, where the plan keeps one per state
  // The ordinary edges parallel to the branching edge, when known (-1 when
  // not): handed down a run of deletions through one parallel class, so
  // that the class is walked once rather than once per edge.
  std::int32_t branchTwins = -1;
};

// What becomes of a child: it has children of its own (kept for the next
// depth), it is a leaf (its value is added at once), or it is worth nothing
// at the point (dropped).
enum class ChildKind : std::uint8_t { live, leaf, dropped };

// A child and what the descent reads of it. A contraction that is a leaf or
// worth nothing is known by its counts alone and never built: its state
// would be a copy of the whole parent, and on a class of k parallel edges
// a descent meets k such children, one per depth.
struct Child {
  Node node;
  ChildKind kind = ChildKind::dropped;
  bool built = true;
  std::int32_t bridges = 0;
  std::int32_t loops = 0;
};

// Resistances never reach 0 or 1 for an ordinary edge; the clamp only keeps
// rounding from making a child's guide vanish.
constexpr double kResistanceFloor = 1e-12;
// A per-state inverse whose resistance reads this close to 0 or 1 has lost
// its digits to the updates (dense_resistance.hpp).
constexpr double kDenseLostDigits = 1e-9;

constexpr std::size_t kChunksPerCore = 4;

struct ExpansionScratch {
  ResistanceScratch resistance;
  std::vector<bool> mark;  // for commonNeighbours
  std::vector<double> potentials;  // M (e_u - e_v) of the branching edge, per-state inverses
};

class Descent {
 public:
  Descent(const GuidedPlan& plan, int B, int mcore, double x, double y, bool truncated)
      : plan_(plan), B_(B), mcore_(mcore), pruning_(Pruning::at(x, y, truncated)) {}

  bool dropped(const GraphState& s) const { return pruning_.worthNothing(s); }

  // Runs the descent from `input`, calling credit(bridges, loops, weight) for
  // every leaf met, in a fixed order.
  template <typename Credit>
  void run(GraphState input, RunGenerator& random, Credit credit, GuidedRunInfo* info,
           const std::atomic<bool>* cancel) {
    input.ensureClassified();
    if (dropped(input)) return;
    if (input.ordinaryCount() == 0) {
      credit(input.bridgeCount(), input.loopCount(), WideFloat(1.0));
      return;
    }
    level_.resize(1);
    level_[0].state = std::move(input);
    level_[0].weight = 1.0;
    level_[0].logTau = 0.0;
    level_[0].contractions = 0;
    level_[0].deletions = 0;
    level_[0].parallel = plan_.rootParallel;
    if (scratch_.empty()) scratch_.resize(1);
    level_[0].degreeSum = 0.0;
    if (!plan_.degreeTable.empty()) {
      countSimpleDegrees(level_[0], scratch_.front());
      level_[0].degreeSum = degreeSumOf(level_[0].simpleDegree);
    }
    level_[0].branchTwins = -1;
    if (plan_.denseInverse) level_[0].inverse = *plan_.denseInverse;
    std::int32_t depth = 0;
    while (!level_.empty()) {
      throwIfCancelled(cancel);
      if (info) info->statesExpanded += static_cast<std::int64_t>(level_.size());
      const bool recording = info && info->expansions;
      degrees_ = !plan_.degreeTable.empty() && (recording || plan_.model.degreePower != 0.0);
      if (recording) {
        parentFeatures_.clear();
        for (const Node& n : level_) parentFeatures_.push_back(featuresOf(n, n.state.bridgeCount(), n.state.loopCount()));
      }
      expand();
      if (recording) {
        for (std::size_t p = 0; p < parentFeatures_.size(); ++p) {
          ExpansionRecord record;
          record.depth = depth;
          record.parent = parentFeatures_[p];
          for (int side = 0; side < 2; ++side) {
            const Child& c = children_[2 * p + static_cast<std::size_t>(side)];
            record.children[side] = featuresOf(c);
            record.counted[side] = c.kind != ChildKind::dropped;
          }
          info->expansions->push_back(record);
        }
      }
      ++depth;
      live_.clear();
      for (std::size_t i = 0; i < children_.size(); ++i) {
        Child& c = children_[i];
        if (c.kind == ChildKind::leaf) {
          credit(c.bridges, c.loops, c.node.weight);
        } else if (c.kind == ChildKind::live) {
          live_.push_back(i);
        }
      }
      kept_.clear();
      // The keys matter only where there is a choice to make: a depth
      // within the budget keeps every child, as selectProportional would,
      // and draws nothing.
      if (B_ >= 0 && live_.size() > static_cast<std::size_t>(B_)) {
        keys_.clear();
        for (const std::size_t i : live_)
          keys_.push_back(logOf(children_[i].node.weight) + logGuide(plan_.model, featuresOf(children_[i])));
        selectProportional(keys_, B_, random, kept_);
      } else {
        for (std::size_t j = 0; j < live_.size(); ++j) kept_.emplace_back(j, 1.0);
      }
      level_.resize(kept_.size());
      for (std::size_t j = 0; j < kept_.size(); ++j) {
        Node& chosen = children_[live_[kept_[j].first]].node;
        swap(level_[j].state, chosen.state);
        level_[j].weight = chosen.weight / WideFloat(kept_[j].second);
        level_[j].logTau = chosen.logTau;
        level_[j].contractions = chosen.contractions;
        level_[j].deletions = chosen.deletions;
        level_[j].parallel = chosen.parallel;
        level_[j].degreeSum = chosen.degreeSum;
        swap(level_[j].simpleDegree, chosen.simpleDegree);
        swap(level_[j].inverse, chosen.inverse);
        level_[j].branchTwins = chosen.branchTwins;
      }
    }
  }

 private:
  StateFeatures featuresOf(const Node& n, std::int32_t bridges, std::int32_t loops) const {
    StateFeatures f;
    f.logTau = n.logTau;
    f.bridges = bridges;
    f.loops = loops;
    f.coreRank = plan_.rootRank - n.contractions - f.bridges;
    f.coreNullity = plan_.rootNullity - n.deletions - f.loops;
    f.coreParallel = n.parallel;
    f.degreeSum = n.degreeSum;
    return f;
  }
  StateFeatures featuresOf(const Child& c) const { return featuresOf(c.node, c.bridges, c.loops); }

  ChildKind kindOf(std::int32_t bridges, std::int32_t loops, std::int32_t ordinary) const {
    const bool nothing = (pruning_.bridges && bridges > 0) || (pruning_.loops && loops > 0);
    return nothing ? ChildKind::dropped : ordinary == 0 ? ChildKind::leaf : ChildKind::live;
  }

  // Both children of every state of the Level, into children_[2p], [2p+1].
  // Large depths are built on all cores in contiguous chunks of parents,
  // each chunk with its own scratch; every slot is written by one task only.
  void expand() {
    children_.resize(2 * level_.size());
    const std::size_t parents = level_.size();
    const bool parallel = mcore_ != 0 && worthSpreading(2 * parents, level_.front().state);
    const std::size_t chunks = parallel ? std::min<std::size_t>(parents, 4 * kChunksPerCore) : 1;
    if (scratch_.size() < chunks) scratch_.resize(chunks);
    auto chunk = [&](std::size_t c) {
      const std::size_t begin = parents * c / chunks;
      const std::size_t end = parents * (c + 1) / chunks;
      for (std::size_t p = begin; p < end; ++p) expandOne(p, scratch_[c]);
    };
    if (parallel) {
      onAllCores(chunks, chunk);
    } else {
      // Called directly: wrapping the chunk for serially() allocated at
      // every depth, and a long chain of depths pays that at each.
      for (std::size_t c = 0; c < chunks; ++c) chunk(c);
    }
  }

  void expandOne(std::size_t p, ExpansionScratch& scratch) {
    Node& parent = level_[p];
    const EdgeId branching = parent.state.firstOrdinaryEdge();
    GraphState& state = parent.state;
    const VertexIndex ends[2] = {state.endOf(branching, 0), state.endOf(branching, 1)};
    double resistance = 0.5;
    if (plan_.denseInverse) {
      resistance = denseResistance(parent.inverse, ends[0], ends[1], scratch.potentials);
      if (!(resistance > kDenseLostDigits && resistance < 1.0 - kDenseLostDigits)) {
        parent.inverse = denseInverseOf(state);
        resistance = denseResistance(parent.inverse, ends[0], ends[1], scratch.potentials);
      }
      resistance = std::clamp(resistance, kResistanceFloor, 1.0 - kResistanceFloor);
    } else if (plan_.resistances) {
      resistance = plan_.resistances->resistance(parent.state, branching, scratch.resistance);
      resistance = std::clamp(resistance, kResistanceFloor, 1.0 - kResistanceFloor);
    }
    Child& del = children_[2 * p];
    Child& con = children_[2 * p + 1];
    // Contracting turns the branching edge's parallel twins into loops and
    // changes nothing else's class, so the twins decide the contraction's
    // counts. They are counted only where the contraction may be a leaf
    // (every ordinary edge left is a twin: there are fewer ordinary edges
    // than the smaller end has edges) or worth nothing (loops are pruned);
    // everywhere else the contraction is built as it always was.
    const bool countParallel = plan_.model.parallelTerm;
    std::int32_t twins = parent.branchTwins;
    if (twins < 0 && (countParallel || pruning_.loops || state.ordinaryCount() <= state.smallerEndDegree(branching)))
      twins = state.parallelTwins(branching);
    con.built = true;
    if (twins >= 0) {
      con.bridges = state.bridgeCount();
      con.loops = state.loopCount() + twins;
      con.kind = kindOf(con.bridges, con.loops, state.ordinaryCount() - 1 - twins);
      con.built = con.kind == ChildKind::live;
    }
    con.node.parallel = 0;
    // Both children may read neighbours through the marks, each chunk its own.
    if ((countParallel || degrees_) && scratch.mark.size() < static_cast<std::size_t>(state.vertexSlots()))
      scratch.mark.assign(static_cast<std::size_t>(state.vertexSlots()), false);
    if (con.built) {
      if (countParallel || degrees_) {
        if (degrees_) con.node.simpleDegree = parent.simpleDegree;
        // Each common neighbour's two edges become one class: one neighbour
        // fewer for it, one more parallel edge in the state.
        std::int32_t common = 0;
        state.forEachCommonNeighbour(branching, scratch.mark, [&](VertexIndex w) {
          ++common;
          if (degrees_) --con.node.simpleDegree[static_cast<std::size_t>(w)];
        });
        // The twins become loops.
        if (countParallel) con.node.parallel = parent.parallel - twins + common;
      }
      con.node.state = state;
      con.node.state.contractOrdinaryEdge(branching);
      con.bridges = con.node.state.bridgeCount();
      con.loops = con.node.state.loopCount();
      con.kind = kindOf(con.bridges, con.loops, con.node.state.ordinaryCount());
      // A contraction makes no bridges: only the merged vertex is left to count.
      if (degrees_) recountSimpleDegrees(con.node, ends, scratch);
      if (plan_.denseInverse && con.kind == ChildKind::live) {
        con.node.inverse = parent.inverse;
        contractInInverse(con.node.inverse, scratch.potentials, resistance);
      }
    }
    const std::int32_t bridgesBefore = state.bridgeCount();
    swap(del.node.state, state);
    GraphState& deleted = del.node.state;
    deleted.deleteOrdinaryEdge(branching);
    del.bridges = deleted.bridgeCount();
    del.loops = deleted.loopCount();
    del.kind = kindOf(del.bridges, del.loops, deleted.ordinaryCount());
    if (plan_.denseInverse && del.kind == ChildKind::live) {
      swap(del.node.inverse, parent.inverse);
      deleteFromInverse(del.node.inverse, scratch.potentials, resistance);
    }
    if (degrees_ && del.kind == ChildKind::live) {
      swap(del.node.simpleDegree, parent.simpleDegree);
      // The deleted edge's ends may lose a neighbour; a bridge the deletion
      // made leaves the core, and both its ends lose one, so then all are counted.
      if (del.bridges == bridgesBefore) {
        recountSimpleDegrees(del.node, ends, scratch);
      } else {
        countSimpleDegrees(del.node, scratch);
      }
    }
    if (degrees_) {
      for (Child* c : {&del, &con})
        c->node.degreeSum = c->kind == ChildKind::live && c->built ? degreeSumOf(c->node.simpleDegree) : 0.0;
    }
    // With two twins or more left, the class stays ordinary (no single edge
    // separates its ends), and when the next branching edge belongs to it
    // the class is one smaller.
    del.node.branchTwins = -1;
    if (twins >= 2 && del.kind == ChildKind::live) {
      // A deletion merges nothing: the deleted edge's ends are still its ends.
      const VertexIndex u = deleted.endOf(branching, 0);
      const VertexIndex v = deleted.endOf(branching, 1);
      const EdgeId next = deleted.firstOrdinaryEdge();
      const VertexIndex a = deleted.endOf(next, 0);
      const VertexIndex b = deleted.endOf(next, 1);
      if ((a == u && b == v) || (a == v && b == u)) del.node.branchTwins = twins - 1;
    }
    con.node.branchTwins = -1;
    for (Child* c : {&del, &con}) {
      c->node.weight = parent.weight;
      c->node.contractions = parent.contractions;
      c->node.deletions = parent.deletions;
    }
    del.node.parallel = countParallel && twins > 0 ? parent.parallel - 1 : parent.parallel;
    del.node.deletions += 1;
    con.node.contractions += 1;
    del.node.logTau = parent.logTau + std::log1p(-resistance);
    con.node.logTau = parent.logTau + std::log(resistance);
  }

  static void countSimpleDegrees(Node& node, ExpansionScratch& scratch) {
    const GraphState& state = node.state;
    const auto slots = static_cast<std::size_t>(state.vertexSlots());
    if (scratch.mark.size() < slots) scratch.mark.assign(slots, false);  // the root's
    node.simpleDegree.resize(slots);
    for (std::size_t v = 0; v < slots; ++v)
      node.simpleDegree[v] = state.simpleCoreDegree(static_cast<VertexIndex>(v), scratch.mark);
  }
  static void recountSimpleDegrees(Node& node, const VertexIndex (&ends)[2], ExpansionScratch& scratch) {
    for (const VertexIndex v : ends)
      node.simpleDegree[static_cast<std::size_t>(v)] = node.state.simpleCoreDegree(v, scratch.mark);
  }

  // The degree term's sum, in vertex order.
  double degreeSumOf(const std::vector<std::int32_t>& simpleDegree) const {
    const auto& table = plan_.degreeTable;
    double sum = 0.0;
    for (const std::int32_t d : simpleDegree)
      if (d > 0) sum += table[std::min(static_cast<std::size_t>(d), table.size() - 1)];
    return sum;
  }

  const GuidedPlan& plan_;
  int B_;
  int mcore_;
  Pruning pruning_;
  std::vector<Node> level_;
  std::vector<Child> children_;
  std::vector<double> keys_;
  std::vector<std::size_t> live_;
  std::vector<std::pair<std::size_t, double>> kept_;
  std::vector<ExpansionScratch> scratch_;
  bool degrees_ = false;
  std::vector<StateFeatures> parentFeatures_;
};

}  // namespace

double parallelTerm(const GuidanceModel& m, const StateFeatures& f) {
  // Foster's theorem: the resistances of a connected graph's edges add up to
  // its rank, so rank / edges is the mean resistance of one.
  const double edges = std::max(1, f.coreRank + f.coreNullity);
  return -f.coreParallel * m.logBeta + m.logGamma * f.coreParallel * f.coreRank / edges;
}

double logGuide(const GuidanceModel& m, const StateFeatures& f) {
  double g = m.tauPower * f.logTau + f.coreRank * m.logAlpha + f.coreNullity * m.logBeta;
  // A point coordinate of 0 has no logarithm; its states are dropped anyway.
  if (f.bridges > 0) g += f.bridges * m.logX;
  if (f.loops > 0) g += f.loops * m.logY;
  if (m.parallelTerm) g += parallelTerm(m, f);
  if (m.degreePower != 0.0) g += m.degreePower * f.degreeSum;
  return g;
}

GuidedPlan makeGuidedPlan(const GraphState& input, GuidanceModel model, std::size_t maxTableBytes,
                          ResistanceSource source, std::optional<std::chrono::steady_clock::time_point> until) {
  GuidedPlan plan;
  const auto [rank, nullity] = rankAndNullity(input);
  plan.rootRank = rank;
  plan.rootNullity = nullity;
  if (model.parallelTerm) plan.rootParallel = parallelExcess(input);
  if (model.parallelTerm && model.logX != 0.0) {
    const double x = std::exp(model.logX);
    plan.degreeTable.push_back(0.0);
    for (std::int32_t d = 1; d <= input.vertexCount; ++d) plan.degreeTable.push_back(std::log1p((x - 1.0) / d));
  }
  if (model.tauPower != 0.0) {
    GraphState root = input;
    root.ensureClassified();
    if (auto tables = FrontierResistances::build(root, maxTableBytes, until)) {
      plan.resistances = std::make_shared<const FrontierResistances>(std::move(*tables));
      const bool dense = source == ResistanceSource::densePerState ||
                         (source == ResistanceSource::cheaper &&
                          denseResistancesPay(root.vertexSlots(), plan.resistances->largestFrontier()));
      if (dense) plan.denseInverse = std::make_shared<const std::vector<double>>(denseInverseOf(root));
    } else {
      model.tauPower = 0.0;
    }
  }
  plan.model = model;
  return plan;
}

void selectProportional(const std::vector<double>& logKeys, int B, RunGenerator& random,
                        std::vector<std::pair<std::size_t, double>>& kept) {
  const std::size_t n = logKeys.size();
  if (B < 0 || n <= static_cast<std::size_t>(B)) {
    for (std::size_t i = 0; i < n; ++i) kept.emplace_back(i, 1.0);
    return;
  }
  if (B == 0) return;
  const double top = *std::max_element(logKeys.begin(), logKeys.end());
  std::vector<double> size(n);
  // A floor keeps every candidate's probability positive (so nothing is
  // excluded for sure) without disturbing the others measurably.
  for (std::size_t i = 0; i < n; ++i) size[i] = std::max(std::exp(logKeys[i] - top), 1e-300);
  // Caps: the largest sizes whose share would pass 1 are kept for sure.
  std::vector<std::size_t> bySize(n);
  std::iota(bySize.begin(), bySize.end(), 0);
  std::sort(bySize.begin(), bySize.end(), [&](std::size_t a, std::size_t b) { return size[a] > size[b]; });
  double rest = 0.0;
  for (const double s : size) rest += s;
  std::size_t capped = 0;
  double scale = 0.0;
  for (;;) {
    scale = static_cast<double>(static_cast<std::size_t>(B) - capped) / rest;
    if (capped == static_cast<std::size_t>(B) || scale * size[bySize[capped]] <= 1.0) break;
    rest -= size[bySize[capped]];
    ++capped;
  }
  std::vector<double> inclusion(n);
  for (std::size_t i = 0; i < n; ++i) inclusion[i] = std::min(1.0, scale * size[i]);
  for (std::size_t c = 0; c < capped; ++c) inclusion[bySize[c]] = 1.0;
  // Systematic sampling: candidate i is kept when [start, start + pi_i)
  // holds a point u + j; with every pi_i <= 1 that happens with
  // probability pi_i exactly, and the sample size is fixed.
  const double u = random.unit();
  double start = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (inclusion[i] >= 1.0) {
      kept.emplace_back(i, 1.0);
      continue;
    }
    const double end = start + inclusion[i];
    if (std::ceil(end - u) > std::ceil(start - u)) kept.emplace_back(i, inclusion[i]);
    start = end;
  }
}

WideFloat estimateGuidedTruncated(GraphState state, const GuidedPlan& plan, int B, int mcore, double x,
                                  double y, RunGenerator& random, GuidedRunInfo* info,
                                  const std::atomic<bool>* cancel) {
  LeafValues leafValue(x, y);
  WideFloat sum = 0.0;
  Descent descent(plan, B, mcore, x, y, true);
  descent.run(std::move(state), random,
              [&](std::int32_t bridges, std::int32_t loops, const WideFloat& weight) {
                sum += leafValue(weight, bridges, loops);
              },
              info, cancel);
  return sum;
}

PolynomialRun estimateGuidedPolynomial(GraphState state, const GuidedPlan& plan, int B, int mcore,
                                       double x, double y, bool pointWanted, RunGenerator& random,
                                       GuidedRunInfo* info, const std::atomic<bool>* cancel) {
  PolynomialRun run;
  run.table.edgeCount = state.edgeCount;
  LeafValues leafValue(x, y);
  WideFloat sum = 0.0;
  std::vector<Cell> leaves;
  Descent descent(plan, B, mcore, x, y, false);
  descent.run(std::move(state), random,
              [&](std::int32_t bridges, std::int32_t loops, const WideFloat& weight) {
                leaves.push_back({bridges, loops, weight});
                if (pointWanted) sum += leafValue(weight, bridges, loops);
              },
              info, cancel);
  run.table.cells = mergeCells(std::move(leaves));
  if (pointWanted) run.pointValue = sum;
  return run;
}

GuidancePoint guidancePoint(double x, double y, bool truncated, bool pointWanted) {
  if (truncated) return {std::fabs(x), std::fabs(y)};
  if (pointWanted && x > 0 && y > 0) return {x, y};
  return {1.0, 1.0};
}

bool exactModel(GuidancePoint point, GuidanceModel& model) {
  if (point.x > 0.0) model.logX = std::log(point.x);
  if (point.y > 0.0) model.logY = std::log(point.y);
  if (point.x == 1.0 && point.y == 1.0) {
    model.tauPower = 1.0;
    model.logAlpha = 0.0;
    model.logBeta = 0.0;
    return true;
  }
  if (point.x > 0.0 && point.y > 0.0 && (point.x - 1.0) * (point.y - 1.0) == 1.0) {
    model.tauPower = 0.0;
    model.logAlpha = model.logX;
    model.logBeta = model.logY;
    return true;
  }
  return false;
}


}  // namespace brelox
