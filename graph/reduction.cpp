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
    slots_.assign(mask_ + 1, Slot{});
  }

  // The edge under key if there is one; otherwise edge is put there.
  EdgeIndex findOrInsert(std::uint64_t key, EdgeIndex edge) {
    std::size_t i = home(key);
    for (; slots_[i].key != kEmpty; i = (i + 1) & mask_)
      if (slots_[i].key == key) return slots_[i].edge;
    slots_[i] = {key, edge};
    return kNone;
  }

  void prefetch(std::uint64_t key) const { __builtin_prefetch(&slots_[home(key)]); }

  // key must not be in the table.
  void insert(std::uint64_t key, EdgeIndex edge) {
    std::size_t i = home(key);
    while (slots_[i].key != kEmpty) i = (i + 1) & mask_;
    slots_[i] = {key, edge};
  }

  // key must be in the table.
  void erase(std::uint64_t key) {
    std::size_t hole = home(key);
    while (slots_[hole].key != key) hole = (hole + 1) & mask_;
    slots_[hole].key = kEmpty;
    for (std::size_t j = (hole + 1) & mask_; slots_[j].key != kEmpty; j = (j + 1) & mask_) {
      // An entry may fill the hole when the hole lies on its probe path,
      // that is no further from j than its home is.
      if (((j - home(slots_[j].key)) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = slots_[j];
        slots_[j].key = kEmpty;
        hole = j;
      }
    }
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // no pair of int32 >= 0 has it
  // Key and edge side by side: one wait for memory per probe.
  struct Slot {
    std::uint64_t key = kEmpty;
    EdgeIndex edge = kNone;
  };
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  int shift_ = 60;
  std::size_t mask_ = 15;
  std::vector<Slot> slots_;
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
        vertex_(static_cast<std::size_t>(vertexCount)),
        pairs_(edgeCapacity) {
    half_.reserve(2 * edgeCapacity);
    weight_.reserve(edgeCapacity);
    alive_.reserve(edgeCapacity);
  }

  // Readies what adding p-q will touch: the loads of a million edges are
  // otherwise one wait for memory after another.
  void prefetchEdge(VertexNumber p, VertexNumber q) const {
    pairs_.prefetch(pairKey(p, q));
    __builtin_prefetch(&vertex_[static_cast<std::size_t>(p)].head);
    __builtin_prefetch(&vertex_[static_cast<std::size_t>(q)].head);
  }

  // An input edge, at (1, 1).
  void addEdge(VertexNumber p, VertexNumber q) {
    if (p == q) {
      factor_ *= 1.0 + point_.w;
      return;
    }
    const auto e = static_cast<EdgeIndex>(alive_.size());
    weight_.push_back({1.0, 1.0});
    alive_.push_back(1);
    half_.resize(half_.size() + 2);
    link(2 * e, p);
    link(2 * e + 1, q);
    ++aliveCount_;
    settle(e);
  }

  // Folds until every vertex left has degree 0 or at least 3.
  void fold() {
    if (!started_) {
      started_ = true;
      for (std::size_t v = 0; v < vertex_.size(); ++v)
        if (vertex_[v].degree == 1 || vertex_[v].degree == 2) pending_.push_back(static_cast<VertexNumber>(v));
    }
    while (!pending_.empty()) {
      const VertexNumber v = pending_.back();
      pending_.pop_back();
      const std::int32_t degree = vertex_[static_cast<std::size_t>(v)].degree;
      if (degree == 1) {
        removePendant(v);
      } else if (degree == 2) {
        foldSeries(v);
      }
    }
  }

  // Labels every edge with its 2-connected block and gives every block at a
  // cut vertex but the first a copy of that vertex of its own: the value of
  // graphs glued at a vertex is the product of theirs, as if they lay apart.
  // A cut vertex of degree 2 in a block can then fold, and a bridge is left
  // as an edge on its own, whose ends are pendant.
  void separateBlocks() {
    labelBlocks();
    const std::size_t vertices = vertex_.size();
    std::vector<VertexNumber> copyFor(static_cast<std::size_t>(blockCount_), kNone);
    std::vector<VertexNumber> copyOf(static_cast<std::size_t>(blockCount_), kNone);  // for which vertex
    for (std::size_t v = 0; v < vertices; ++v) {
      if (!cut_[v]) continue;
      const HalfEdge first = vertex_[v].head;
      const std::int32_t kept = block_[static_cast<std::size_t>(first / 2)];
      HalfEdge next = kNone;
      for (HalfEdge h = half_[at(first)].next; h != kNone; h = next) {
        next = half_[at(h)].next;
        const EdgeIndex e = h / 2;
        const auto b = static_cast<std::size_t>(block_[static_cast<std::size_t>(e)]);
        if (static_cast<std::int32_t>(b) == kept) continue;
        if (copyOf[b] != static_cast<VertexNumber>(v)) {
          copyOf[b] = static_cast<VertexNumber>(v);
          copyFor[b] = static_cast<VertexNumber>(vertex_.size());
          vertex_.emplace_back();
        }
        pairs_.erase(keyOf(e));
        unlink(h);
        link(h, copyFor[b]);
        pairs_.insert(keyOf(e), e);
      }
    }
    for (std::size_t v = vertices; v < vertex_.size(); ++v)
      if (vertex_[v].degree == 1 || vertex_[v].degree == 2) pending_.push_back(static_cast<VertexNumber>(v));
  }

  // The edges left by block (after separateBlocks and fold), each block's
  // edges in the order they were added and its vertices renumbered by first
  // appearance. Folding keeps a 2-connected graph 2-connected (a path
  // through a folded vertex becomes the new edge), so what is left of a
  // block is one block, or nothing.
  std::vector<WeightedGraph> blocks() const {
    std::vector<std::int32_t> size(static_cast<std::size_t>(blockCount_), 0);
    for (std::size_t e = 0; e < alive_.size(); ++e)
      if (alive_[e]) ++size[static_cast<std::size_t>(block_[e])];
    std::vector<std::int32_t> slot(size.size(), kNone);
    std::vector<WeightedGraph> blocks;
    for (std::size_t b = 0; b < size.size(); ++b) {
      if (size[b] == 0) continue;
      slot[b] = static_cast<std::int32_t>(blocks.size());
      blocks.emplace_back();
      blocks.back().edges.reserve(static_cast<std::size_t>(size[b]));
    }
    // A vertex's number is good for the block that gave it; copies made
    // every vertex belong to one block only.
    std::vector<VertexNumber> renumbered(vertex_.size(), kNone);
    for (std::size_t e = 0; e < alive_.size(); ++e) {
      if (!alive_[e]) continue;
      WeightedGraph& block = blocks[static_cast<std::size_t>(slot[static_cast<std::size_t>(block_[e])])];
      VertexNumber ends[2];
      for (int side = 0; side < 2; ++side) {
        VertexNumber& n = renumbered[static_cast<std::size_t>(half_[2 * e + static_cast<std::size_t>(side)].end)];
        if (n == kNone) n = block.vertexCount++;
        ends[side] = n;
      }
      block.edges.push_back({ends[0], ends[1], weight_[e].absent, weight_[e].present});
    }
    return blocks;
  }

 private:
  std::size_t at(HalfEdge h) const { return static_cast<std::size_t>(h); }

  void link(HalfEdge h, VertexNumber v) {
    const auto vi = static_cast<std::size_t>(v);
    Half& half = half_[at(h)];
    half.end = v;
    half.prev = kNone;
    half.next = vertex_[vi].head;
    if (vertex_[vi].head != kNone) half_[at(vertex_[vi].head)].prev = h;
    vertex_[vi].head = h;
    ++vertex_[vi].degree;
  }

  void unlink(HalfEdge h) {
    const Half half = half_[at(h)];
    const auto vi = static_cast<std::size_t>(half.end);
    if (half.prev != kNone) {
      half_[at(half.prev)].next = half.next;
    } else {
      vertex_[vi].head = half.next;
    }
    if (half.next != kNone) half_[at(half.next)].prev = half.prev;
    const std::int32_t degree = --vertex_[vi].degree;
    if (started_ && (degree == 1 || degree == 2)) pending_.push_back(half.end);
  }

  void removeEdge(EdgeIndex e) {
    unlink(2 * e);
    unlink(2 * e + 1);
    alive_[static_cast<std::size_t>(e)] = 0;
    --aliveCount_;
  }

  std::uint64_t keyOf(EdgeIndex e) const { return pairKey(half_[at(2 * e)].end, half_[at(2 * e + 1)].end); }

  // e has just got its present ends: merged into the edge already there,
  // or recorded as the edge of its pair.
  void settle(EdgeIndex e) {
    const std::size_t ei = static_cast<std::size_t>(e);
    const EdgeIndex twin = pairs_.findOrInsert(keyOf(e), e);
    if (twin == kNone) {
      rescale(weight_[ei].absent, weight_[ei].present, factor_);
      return;
    }
    const std::size_t ti = static_cast<std::size_t>(twin);
    const double a = weight_[ti].absent, b = weight_[ti].present;
    weight_[ti].absent = a * weight_[ei].absent;
    weight_[ti].present = a * weight_[ei].present + b * weight_[ei].absent + point_.w * b * weight_[ei].present;
    rescale(weight_[ti].absent, weight_[ti].present, factor_);
    removeEdge(e);
  }

  void removePendant(VertexNumber v) {
    const EdgeIndex e = vertex_[static_cast<std::size_t>(v)].head / 2;
    const std::size_t ei = static_cast<std::size_t>(e);
    factor_ *= point_.u * weight_[ei].absent + weight_[ei].present;
    pairs_.erase(keyOf(e));
    removeEdge(e);
  }

  // v's edges e = (v, p) and f = (v, q) become one edge e = (p, q); p != q,
  // since parallel edges never stay apart.
  void foldSeries(VertexNumber v) {
    const HalfEdge toP = vertex_[static_cast<std::size_t>(v)].head;
    const HalfEdge toQ = half_[at(toP)].next;
    const EdgeIndex e = toP / 2, f = toQ / 2;
    const VertexNumber q = half_[at(toQ ^ 1)].end;
    const std::size_t ei = static_cast<std::size_t>(e), fi = static_cast<std::size_t>(f);
    const double ae = weight_[ei].absent, be = weight_[ei].present, af = weight_[fi].absent, bf = weight_[fi].present;
    pairs_.erase(keyOf(e));
    pairs_.erase(keyOf(f));
    removeEdge(f);
    unlink(toP);
    link(toP, q);
    weight_[ei].absent = ae * bf + be * af + point_.u * ae * af;
    weight_[ei].present = be * bf;
    settle(e);
  }

  // Depth-first search on an explicit stack (paths of 10^5 vertices are
  // ordinary inputs). The edge a vertex was reached by is skipped by its
  // index, not by the vertex it came from, so a parallel twin would still
  // count as a way back.
  void labelBlocks() {
    // The alive edges by vertex, read in edge order: the search then steps
    // through a vertex's neighbours in one run of memory rather than along
    // its list.
    const std::size_t n = vertex_.size();
    std::vector<std::int32_t> offset(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) offset[v + 1] = offset[v] + vertex_[v].degree;
    struct Step {
      VertexNumber to;
      EdgeIndex edge;
    };
    std::vector<Step> adjacent(static_cast<std::size_t>(offset[n]));
    {
      std::vector<std::int32_t> fill(offset.begin(), offset.end() - 1);
      for (std::size_t e = 0; e < alive_.size(); ++e) {
        if (!alive_[e]) continue;
        const auto p = static_cast<std::size_t>(half_[2 * e].end);
        const auto q = static_cast<std::size_t>(half_[2 * e + 1].end);
        adjacent[static_cast<std::size_t>(fill[p]++)] = {static_cast<VertexNumber>(q), static_cast<EdgeIndex>(e)};
        adjacent[static_cast<std::size_t>(fill[q]++)] = {static_cast<VertexNumber>(p), static_cast<EdgeIndex>(e)};
      }
    }
    // One vertex's state together, one wait for memory per vertex reached.
    struct Visit {
      std::int32_t discovered = kNone;
      std::int32_t low = 0;
      std::int32_t cursor = 0;
      EdgeIndex cameBy = kNone;
    };
    std::vector<Visit> visit(n);
    std::vector<VertexNumber> path;
    std::vector<EdgeIndex> open;  // edges seen, not yet in a block
    block_.assign(alive_.size(), kNone);
    cut_.assign(n, 0);
    blockCount_ = 0;
    std::int32_t time = 0;
    for (std::size_t root = 0; root < n; ++root) {
      if (visit[root].discovered != kNone || offset[root] == offset[root + 1]) continue;
      visit[root] = {time, time, offset[root], kNone};
      ++time;
      path.push_back(static_cast<VertexNumber>(root));
      std::int32_t rootBlocks = 0;
      while (!path.empty()) {
        const auto vi = static_cast<std::size_t>(path.back());
        Visit& v = visit[vi];
        if (v.cursor < offset[vi + 1]) {
          const Step step = adjacent[static_cast<std::size_t>(v.cursor++)];
          if (step.edge == v.cameBy) continue;
          Visit& t = visit[static_cast<std::size_t>(step.to)];
          if (t.discovered == kNone) {
            open.push_back(step.edge);
            t = {time, time, offset[static_cast<std::size_t>(step.to)], step.edge};
            ++time;
            path.push_back(step.to);
          } else if (t.discovered < v.discovered) {
            open.push_back(step.edge);
            v.low = std::min(v.low, t.discovered);
          }
          continue;
        }
        const std::int32_t low = v.low;
        const EdgeIndex cameBy = v.cameBy;
        path.pop_back();
        if (path.empty()) break;
        const auto parentIndex = static_cast<std::size_t>(path.back());
        Visit& parent = visit[parentIndex];
        parent.low = std::min(parent.low, low);
        if (low >= parent.discovered) {
          // The parent closes a block: it is a cut vertex unless it is the
          // root and this is the root's only block.
          if (parentIndex != root || ++rootBlocks > 1) cut_[parentIndex] = 1;
          EdgeIndex f = kNone;
          do {
            f = open.back();
            open.pop_back();
            block_[static_cast<std::size_t>(f)] = blockCount_;
          } while (f != cameBy);
          ++blockCount_;
        }
      }
    }
  }

  Point point_;
  WideFloat& factor_;
  // A vertex's first half-edge and its degree, read and written together.
  struct Vertex {
    HalfEdge head = kNone;
    std::int32_t degree = 0;
  };
  std::vector<Vertex> vertex_;
  // What a step along a vertex's list reads lies together: one wait for
  // memory per half-edge, and the twin h ^ 1 is next to it.
  struct Half {
    VertexNumber end = kNone;
    HalfEdge next = kNone;
    HalfEdge prev = kNone;
  };
  struct Weights {
    double absent;
    double present;
  };
  std::vector<Half> half_;
  std::vector<Weights> weight_;
  std::vector<char> alive_;
  std::vector<std::int32_t> block_;
  std::vector<char> cut_;  // by labelBlocks: the cut vertices
  std::int32_t blockCount_ = 0;
  std::int64_t aliveCount_ = 0;
  bool started_ = false;  // vertices of low degree are queued from then on
  PairTable pairs_;
  std::vector<VertexNumber> pending_;
};

ReducedGraph reduce(Folder& folder, std::int64_t inputEdges) {
  folder.fold();
  folder.separateBlocks();
  folder.fold();
  ReducedGraph reduced;
  reduced.inputEdges = inputEdges;
  reduced.blocks = folder.blocks();
  std::stable_sort(reduced.blocks.begin(), reduced.blocks.end(), [](const WeightedGraph& a, const WeightedGraph& b) {
    return a.edges.size() > b.edges.size();
  });
  for (const WeightedGraph& block : reduced.blocks) reduced.blockEdges += static_cast<std::int64_t>(block.edges.size());
  return reduced;
}

}  // namespace

ReducedGraph reduceAt(const EdgeList& edges, std::int32_t /*vertexCount*/, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) throw std::invalid_argument("reduceAt: the point is not finite");
  // Half-edges are numbered 2e and 2e + 1 in 32 bits.
  if (edges.size() > (std::size_t{1} << 30)) throw std::invalid_argument("reduceAt: more than 2^30 edges");
  const Point point{x - 1.0, y - 1.0};
  const auto inputEdges = static_cast<std::int64_t>(edges.size());
  WideFloat factor = 1.0;
  // Numbers from 0 up to a few times the edges (a reader's 0 .. V - 1 or
  // 1 .. V) index the arrays directly; any other numbering (negative,
  // sparse) is made dense first. Vertices on no edge add nothing, so
  // vertexCount is not needed.
  VertexNumber least = 0, greatest = -1;
  for (const auto& [p, q] : edges) {
    least = std::min({least, p, q});
    greatest = std::max({greatest, p, q});
  }
  ReducedGraph reduced;
  if (least >= 0 && greatest < 4 * inputEdges + 16) {
    Folder folder(greatest + 1, edges.size(), point, factor);
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (i + kAhead < edges.size()) folder.prefetchEdge(edges[i + kAhead].first, edges[i + kAhead].second);
      folder.addEdge(edges[i].first, edges[i].second);
    }
    reduced = reduce(folder, inputEdges);
  } else {
    const DenseVertices dense = denseVertices(edges, VertexOrder::kFirstAppearance);
    Folder folder(static_cast<std::int32_t>(dense.numbers.size()), edges.size(), point, factor);
    for (std::size_t i = 0; i < edges.size(); ++i) folder.addEdge(dense.ends[2 * i], dense.ends[2 * i + 1]);
    reduced = reduce(folder, inputEdges);
  }
  reduced.factor = factor;
  return reduced;
}

}  // namespace brelox
