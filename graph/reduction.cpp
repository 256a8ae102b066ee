#include "graph/reduction.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "graph/dense_vertices.hpp"

namespace brelox {
namespace {

using EdgeIndex = std::int32_t;
using HalfEdge = std::int32_t;  // 2e and 2e + 1: edge e seen from either end
constexpr std::int32_t kNone = -1;

struct Point {
  double u;  // x - 1
  double w;  // y - 1
};

// The larger |weight| of an edge goes into the factor, so that weights stay
// at 1 in magnitude however long the chain folded into the edge. An edge
// worth (0, 0) makes every term 0: the factor says so, and the edge keeps
// (1, 1) to keep the promise on weights.
void rescale(double& absent, double& present, WideFloat& factor) {
  const double scale = std::max(std::fabs(absent), std::fabs(present));
  if (scale == 1.0) return;
  factor *= scale;
  if (scale == 0.0) {
    absent = present = 1.0;
    return;
  }
  absent /= scale;
  present /= scale;
}

std::uint64_t pairKey(VertexNumber p, VertexNumber q) {
  if (p > q) std::swap(p, q);
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p)) << 32) | static_cast<std::uint32_t>(q);
}

// The edge between each pair of vertices (there is at most one once the
// parallel ones are folded): open addressing with linear probing, and
// erasure by moving later entries back, so no tombstones pile up while
// series folds retire pairs by the thousand.
class PairTable {
 public:
  explicit PairTable(std::size_t entries) {
    int bits = 4;
    while ((std::size_t{1} << bits) < 2 * entries + 1) ++bits;
    shift_ = 64 - bits;
    mask_ = (std::size_t{1} << bits) - 1;
    keys_.assign(mask_ + 1, kEmpty);
    edges_.assign(mask_ + 1, kNone);
  }

  EdgeIndex find(std::uint64_t key) const {
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      if (keys_[i] == key) return edges_[i];
      if (keys_[i] == kEmpty) return kNone;
    }
  }

  // key must not be in the table.
  void insert(std::uint64_t key, EdgeIndex edge) {
    std::size_t i = home(key);
    while (keys_[i] != kEmpty) i = (i + 1) & mask_;
    keys_[i] = key;
    edges_[i] = edge;
  }

  // key must be in the table.
  void erase(std::uint64_t key) {
    std::size_t hole = home(key);
    while (keys_[hole] != key) hole = (hole + 1) & mask_;
    keys_[hole] = kEmpty;
    for (std::size_t j = (hole + 1) & mask_; keys_[j] != kEmpty; j = (j + 1) & mask_) {
      // An entry may fill the hole when the hole lies on its probe path,
      // that is no further from j than its home is.
      if (((j - home(keys_[j])) & mask_) >= ((j - hole) & mask_)) {
        keys_[hole] = keys_[j];
        edges_[hole] = edges_[j];
        keys_[j] = kEmpty;
        hole = j;
      }
    }
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // no pair of int32 >= 0 has it
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  int shift_ = 60;
  std::size_t mask_ = 15;
  std::vector<std::uint64_t> keys_;
  std::vector<EdgeIndex> edges_;
};

// A multigraph whose loops, pendant edges, parallel pairs and vertices of
// degree 2 are folded away as they appear. Each vertex keeps its edges in a
// doubly linked list of half-edges, so taking an edge out or moving one end
// of it is constant work, and the alive edges always have distinct pairs of
// distinct ends (parallel ones are merged the moment they meet).
class Folder {
 public:
  Folder(std::int32_t vertexCount, std::size_t edgeCapacity, Point point, WideFloat& factor)
      : point_(point),
        factor_(factor),
        head_(static_cast<std::size_t>(vertexCount), kNone),
        degree_(static_cast<std::size_t>(vertexCount), 0),
        pairs_(edgeCapacity) {
    end_.reserve(2 * edgeCapacity);
    next_.reserve(2 * edgeCapacity);
    prev_.reserve(2 * edgeCapacity);
    absent_.reserve(edgeCapacity);
    present_.reserve(edgeCapacity);
    alive_.reserve(edgeCapacity);
  }

  void addEdge(VertexNumber p, VertexNumber q, double absent, double present) {
    if (p == q) {
      factor_ *= absent + point_.w * present;
      ++folds_;
      return;
    }
    const auto e = static_cast<EdgeIndex>(alive_.size());
    absent_.push_back(absent);
    present_.push_back(present);
    alive_.push_back(1);
    for (int side = 0; side < 2; ++side) {
      end_.push_back(kNone);
      next_.push_back(kNone);
      prev_.push_back(kNone);
    }
    link(2 * e, p);
    link(2 * e + 1, q);
    ++aliveCount_;
    settle(e);
  }

  // Folds until every vertex left has degree 0 or at least 3.
  void run() {
    for (std::size_t v = 0; v < degree_.size(); ++v)
      if (degree_[v] == 1 || degree_[v] == 2) pending_.push_back(static_cast<VertexNumber>(v));
    while (!pending_.empty()) {
      const VertexNumber v = pending_.back();
      pending_.pop_back();
      const std::int32_t degree = degree_[static_cast<std::size_t>(v)];
      if (degree == 1) {
        removePendant(v);
      } else if (degree == 2) {
        foldSeries(v);
      }
    }
  }

  // Whether any edge was folded, removed or taken into the factor.
  bool folded() const { return folds_ > 0; }

  // The edges left, in the order they were added, with their vertices
  // renumbered by first appearance.
  WeightedGraph remaining() const {
    WeightedGraph graph;
    graph.edges.reserve(static_cast<std::size_t>(aliveCount_));
    std::vector<VertexNumber> renumbered(head_.size(), kNone);
    auto number = [&](VertexNumber v) {
      VertexNumber& n = renumbered[static_cast<std::size_t>(v)];
      if (n == kNone) n = graph.vertexCount++;
      return n;
    };
    for (std::size_t e = 0; e < alive_.size(); ++e) {
      if (!alive_[e]) continue;
      const VertexNumber p = number(end_[2 * e]);
      const VertexNumber q = number(end_[2 * e + 1]);
      graph.edges.push_back({p, q, absent_[e], present_[e]});
    }
    return graph;
  }

 private:
  std::size_t at(HalfEdge h) const { return static_cast<std::size_t>(h); }

  void link(HalfEdge h, VertexNumber v) {
    const auto vi = static_cast<std::size_t>(v);
    end_[at(h)] = v;
    prev_[at(h)] = kNone;
    next_[at(h)] = head_[vi];
    if (head_[vi] != kNone) prev_[at(head_[vi])] = h;
    head_[vi] = h;
    ++degree_[vi];
  }

  void unlink(HalfEdge h) {
    const VertexNumber v = end_[at(h)];
    const auto vi = static_cast<std::size_t>(v);
    if (prev_[at(h)] != kNone) {
      next_[at(prev_[at(h)])] = next_[at(h)];
    } else {
      head_[vi] = next_[at(h)];
    }
    if (next_[at(h)] != kNone) prev_[at(next_[at(h)])] = prev_[at(h)];
    const std::int32_t degree = --degree_[vi];
    if (degree == 1 || degree == 2) pending_.push_back(v);
  }

  void removeEdge(EdgeIndex e) {
    unlink(2 * e);
    unlink(2 * e + 1);
    alive_[static_cast<std::size_t>(e)] = 0;
    --aliveCount_;
  }

  std::uint64_t keyOf(EdgeIndex e) const { return pairKey(end_[at(2 * e)], end_[at(2 * e + 1)]); }

  // e has just got its present ends: merged into the edge already there,
  // or recorded as the edge of its pair.
  void settle(EdgeIndex e) {
    const std::size_t ei = static_cast<std::size_t>(e);
    rescale(absent_[ei], present_[ei], factor_);
    const std::uint64_t key = keyOf(e);
    const EdgeIndex twin = pairs_.find(key);
    if (twin == kNone) {
      pairs_.insert(key, e);
      return;
    }
    const std::size_t ti = static_cast<std::size_t>(twin);
    const double a = absent_[ti], b = present_[ti];
    absent_[ti] = a * absent_[ei];
    present_[ti] = a * present_[ei] + b * absent_[ei] + point_.w * b * present_[ei];
    rescale(absent_[ti], present_[ti], factor_);
    removeEdge(e);
    ++folds_;
  }

  void removePendant(VertexNumber v) {
    const EdgeIndex e = head_[static_cast<std::size_t>(v)] / 2;
    const std::size_t ei = static_cast<std::size_t>(e);
    factor_ *= point_.u * absent_[ei] + present_[ei];
    pairs_.erase(keyOf(e));
    removeEdge(e);
    ++folds_;
  }

  // v's edges e = (v, p) and f = (v, q) become one edge e = (p, q); p != q,
  // since parallel edges never stay apart.
  void foldSeries(VertexNumber v) {
    const HalfEdge toP = head_[static_cast<std::size_t>(v)];
    const HalfEdge toQ = next_[at(toP)];
    const EdgeIndex e = toP / 2, f = toQ / 2;
    const VertexNumber q = end_[at(toQ ^ 1)];
    const std::size_t ei = static_cast<std::size_t>(e), fi = static_cast<std::size_t>(f);
    const double ae = absent_[ei], be = present_[ei], af = absent_[fi], bf = present_[fi];
    pairs_.erase(keyOf(e));
    pairs_.erase(keyOf(f));
    removeEdge(f);
    unlink(toP);
    link(toP, q);
    absent_[ei] = ae * bf + be * af + point_.u * ae * af;
    present_[ei] = be * bf;
    ++folds_;
    settle(e);
  }

  Point point_;
  WideFloat& factor_;
  std::vector<HalfEdge> head_;
  std::vector<std::int32_t> degree_;
  std::vector<VertexNumber> end_;
  std::vector<HalfEdge> next_;
  std::vector<HalfEdge> prev_;
  std::vector<double> absent_;
  std::vector<double> present_;
  std::vector<char> alive_;
  std::int64_t aliveCount_ = 0;
  std::int64_t folds_ = 0;
  PairTable pairs_;
  std::vector<VertexNumber> pending_;
};

// The 2-connected blocks of a graph without loops (a bridge is a block of
// one edge), each with its edges in the graph's order and its vertices
// renumbered by first appearance. Depth-first search on an explicit stack:
// paths of 10^5 vertices are ordinary inputs. The edge a vertex was reached
// by is skipped by its index, not by the vertex it came from, so a parallel
// twin would still count as a way back.
std::vector<WeightedGraph> blocksOf(const WeightedGraph& graph) {
  const auto n = static_cast<std::size_t>(graph.vertexCount);
  const std::size_t m = graph.edges.size();
  std::vector<std::int32_t> offset(n + 1, 0);
  for (const WeightedEdge& e : graph.edges) {
    ++offset[static_cast<std::size_t>(e.u) + 1];
    ++offset[static_cast<std::size_t>(e.v) + 1];
  }
  for (std::size_t v = 0; v < n; ++v) offset[v + 1] += offset[v];
  std::vector<std::pair<VertexNumber, EdgeIndex>> adjacent(2 * m);
  {
    std::vector<std::int32_t> fill(offset.begin(), offset.end() - 1);
    for (std::size_t i = 0; i < m; ++i) {
      const WeightedEdge& e = graph.edges[i];
      adjacent[static_cast<std::size_t>(fill[static_cast<std::size_t>(e.u)]++)] = {e.v, static_cast<EdgeIndex>(i)};
      adjacent[static_cast<std::size_t>(fill[static_cast<std::size_t>(e.v)]++)] = {e.u, static_cast<EdgeIndex>(i)};
    }
  }

  std::vector<std::int32_t> discovered(n, kNone), low(n, 0), cursor(n, 0);
  std::vector<EdgeIndex> cameBy(n, kNone);
  std::vector<std::int32_t> blockOf(m, kNone);
  std::vector<VertexNumber> path;
  std::vector<EdgeIndex> open;  // edges seen, not yet in a block
  std::int32_t time = 0, blockCount = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (discovered[root] != kNone || offset[root] == offset[root + 1]) continue;
    discovered[root] = low[root] = time++;
    cursor[root] = offset[root];
    path.push_back(static_cast<VertexNumber>(root));
    while (!path.empty()) {
      const auto v = static_cast<std::size_t>(path.back());
      if (cursor[v] < offset[v + 1]) {
        const auto [to, e] = adjacent[static_cast<std::size_t>(cursor[v]++)];
        const auto t = static_cast<std::size_t>(to);
        if (e == cameBy[v]) continue;
        if (discovered[t] == kNone) {
          open.push_back(e);
          discovered[t] = low[t] = time++;
          cameBy[t] = e;
          cursor[t] = offset[t];
          path.push_back(to);
        } else if (discovered[t] < discovered[v]) {
          open.push_back(e);
          low[v] = std::min(low[v], discovered[t]);
        }
        continue;
      }
      path.pop_back();
      if (path.empty()) break;
      const auto parent = static_cast<std::size_t>(path.back());
      low[parent] = std::min(low[parent], low[v]);
      if (low[v] >= discovered[parent]) {
        EdgeIndex f = kNone;
        do {
          f = open.back();
          open.pop_back();
          blockOf[static_cast<std::size_t>(f)] = blockCount;
        } while (f != cameBy[v]);
        ++blockCount;
      }
    }
  }

  // Edges by block, in the graph's order, then each block renumbered.
  std::vector<std::int32_t> start(static_cast<std::size_t>(blockCount) + 1, 0);
  for (std::int32_t b : blockOf) ++start[static_cast<std::size_t>(b) + 1];
  for (std::size_t b = 0; b < static_cast<std::size_t>(blockCount); ++b) start[b + 1] += start[b];
  std::vector<EdgeIndex> byBlock(m);
  {
    std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < m; ++i)
      byBlock[static_cast<std::size_t>(fill[static_cast<std::size_t>(blockOf[i])]++)] = static_cast<EdgeIndex>(i);
  }
  std::vector<WeightedGraph> blocks(static_cast<std::size_t>(blockCount));
  std::vector<VertexNumber> local(n, kNone);
  std::vector<std::int32_t> stamp(n, kNone);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    WeightedGraph& block = blocks[b];
    block.edges.reserve(static_cast<std::size_t>(start[b + 1] - start[b]));
    auto number = [&](VertexNumber v) {
      const auto vi = static_cast<std::size_t>(v);
      if (stamp[vi] != static_cast<std::int32_t>(b)) {
        stamp[vi] = static_cast<std::int32_t>(b);
        local[vi] = block.vertexCount++;
      }
      return local[vi];
    };
    for (std::int32_t k = start[b]; k < start[b + 1]; ++k) {
      const WeightedEdge& e = graph.edges[static_cast<std::size_t>(byBlock[static_cast<std::size_t>(k)])];
      const VertexNumber p = number(e.u);
      const VertexNumber q = number(e.v);
      block.edges.push_back({p, q, e.absent, e.present});
    }
  }
  return blocks;
}

// Splits what a folder has left into blocks: a single block is done
// (nothing in it folds any more); a bridge goes into the factor; every other
// block waits to be folded on its own, since a cut vertex may have degree 2
// inside its block.
void splitFolded(const Folder& folder, Point point, WideFloat& factor, std::vector<WeightedGraph>& waiting,
                 std::vector<WeightedGraph>& done) {
  WeightedGraph left = folder.remaining();
  if (left.edges.empty()) return;
  std::vector<WeightedGraph> blocks = blocksOf(left);
  if (blocks.size() == 1 && blocks.front().edges.size() > 1) {
    done.push_back(std::move(blocks.front()));
    return;
  }
  for (WeightedGraph& block : blocks) {
    if (block.edges.size() == 1) {
      const WeightedEdge& e = block.edges.front();
      factor *= point.u * e.absent + e.present;
    } else {
      waiting.push_back(std::move(block));
    }
  }
}

}  // namespace

ReducedGraph reduceAt(const EdgeList& edges, std::int32_t /*vertexCount*/, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) throw std::invalid_argument("reduceAt: the point is not finite");
  const Point point{x - 1.0, y - 1.0};
  ReducedGraph reduced;
  reduced.inputEdges = static_cast<std::int64_t>(edges.size());

  // Numbers from 0 up to a few times the edges (a reader's 0 .. V - 1 or
  // 1 .. V) index the arrays directly; any other numbering (negative,
  // sparse) is made dense first. Vertices on no edge add nothing, so
  // vertexCount is not needed.
  VertexNumber least = 0, greatest = -1;
  for (const auto& [p, q] : edges) {
    least = std::min({least, p, q});
    greatest = std::max({greatest, p, q});
  }
  std::vector<WeightedGraph> waiting, done;
  if (least >= 0 && greatest < 4 * static_cast<std::int64_t>(edges.size()) + 16) {
    Folder folder(greatest + 1, edges.size(), point, reduced.factor);
    for (const auto& [p, q] : edges) folder.addEdge(p, q, 1.0, 1.0);
    folder.run();
    splitFolded(folder, point, reduced.factor, waiting, done);
  } else {
    const DenseVertices dense = denseVertices(edges, VertexOrder::kFirstAppearance);
    Folder folder(static_cast<std::int32_t>(dense.numbers.size()), edges.size(), point, reduced.factor);
    for (std::size_t i = 0; i < edges.size(); ++i) folder.addEdge(dense.ends[2 * i], dense.ends[2 * i + 1], 1.0, 1.0);
    folder.run();
    splitFolded(folder, point, reduced.factor, waiting, done);
  }

  while (!waiting.empty()) {
    WeightedGraph block = std::move(waiting.back());
    waiting.pop_back();
    Folder folder(block.vertexCount, block.edges.size(), point, reduced.factor);
    for (const WeightedEdge& e : block.edges) folder.addEdge(e.u, e.v, e.absent, e.present);
    folder.run();
    if (folder.folded()) {
      splitFolded(folder, point, reduced.factor, waiting, done);
    } else {
      done.push_back(std::move(block));
    }
  }

  std::stable_sort(done.begin(), done.end(), [](const WeightedGraph& a, const WeightedGraph& b) {
    return a.edges.size() > b.edges.size();
  });
  for (const WeightedGraph& block : done) reduced.blockEdges += static_cast<std::int64_t>(block.edges.size());
  reduced.blocks = std::move(done);
  return reduced;
}

}  // namespace brelox
