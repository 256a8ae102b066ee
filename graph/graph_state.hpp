#pragma once
// GraphState: the multigraph held by every node of the deletion–contraction
// tree.
//
// Edges keep the id they were read with for life; vertex numbers are mapped
// once, at construction, to dense indices 0..V-1 (in order of first
// appearance). Every per-edge and per-vertex array lives in one flat block
// of 32-bit integers, so a copy is one allocation and one memcpy, and a
// state costs O(V + E). Deletion is O(1); contraction splices the smaller
// incidence list onto the larger. Edge classes (absent, loop, bridge,
// ordinary) are computed lazily, and the branch operations keep them in place.
//
// The branching edge, firstOrdinaryEdge(), is the ordinary edge of smallest
// id: a choice that depends on the state alone keeps the estimator unbiased,
// and this one is reproducible and makes serial and parallel expansions
// build identical children.
//
// Design: docs/design/graph-state.md.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "graph/edge_list.hpp"

namespace brelox {

using EdgeId = std::int32_t;
using VertexIndex = std::int32_t;
constexpr EdgeId kNoEdge = -1;
constexpr std::int32_t kNoHalfEdge = -1;

// One current edge, with its end vertices as vertex numbers of the file.
struct Edge {
  EdgeId id;
  VertexNumber u;
  VertexNumber v;
};

enum class EdgeClass : std::int32_t { absent = 0, loop = 1, bridge = 2, ordinary = 3 };

class GraphState {
 public:
  // An empty state with no edges and no vertices.
  GraphState() = default;
  GraphState(const GraphState& other);
  GraphState& operator=(const GraphState& other);
  // A moved-from state is the empty state, so it can still be read and copied.
  GraphState(GraphState&& other) noexcept;
  GraphState& operator=(GraphState&& other) noexcept;
  ~GraphState() = default;
  // Exchanges two states' contents field by field: the descents hand states
  // between their depths this way at every step, where std::swap's three
  // moves each reset the source.
  friend void swap(GraphState& a, GraphState& b) noexcept {
    std::swap(a.classified, b.classified);
    std::swap(a.edgeCount, b.edgeCount);
    std::swap(a.vertexCount, b.vertexCount);
    std::swap(a.edgeSlots_, b.edgeSlots_);
    std::swap(a.vertexSlots_, b.vertexSlots_);
    std::swap(a.loopCount_, b.loopCount_);
    std::swap(a.bridgeCount_, b.bridgeCount_);
    std::swap(a.firstOrdinary_, b.firstOrdinary_);
    a.block_.swap(b.block_);
  }

  // --- what the estimator reads ---
  bool classified = false;
  std::int32_t edgeCount = 0;
  // The count given at construction, less one per contraction.
  std::int32_t vertexCount = 0;

  // Sizes of the three classes; valid when `classified`.
  std::int32_t loopCount() const { return loopCount_; }
  std::int32_t bridgeCount() const { return bridgeCount_; }
  std::int32_t ordinaryCount() const { return edgeCount - loopCount_ - bridgeCount_; }
  // The branching edge (kNoEdge for a leaf); valid when `classified`.
  EdgeId firstOrdinaryEdge() const { return firstOrdinary_; }

  // --- general mutations; each leaves the state unclassified ---
  // Precondition: id is a current edge.
  void deleteEdge(EdgeId id);
  // Precondition: id is a current edge and not a loop. The end vertex with
  // fewer remaining edges is absorbed, ties absorbing `v`.
  void contractEdge(EdgeId id);
  // Moves every edge of `absorbed` onto `survivor` and removes `absorbed`.
  // Preconditions: distinct vertices that both still exist.
  void mergeVertex(VertexIndex absorbed, VertexIndex survivor);
  // The branch operations of the estimator: for a classified state and an
  // ordinary edge, the same state and classes as deleteEdge or contractEdge
  // followed by classifyEdges, found by searching only what can change.
  // Contracting a non-loop keeps every other edge's bridge status, except
  // that its parallel twins become loops. Deleting one can make bridges only
  // of edges that then separate its two ends; a flow search from one end to
  // the other finds them, and usually meets the other end within a few steps.
  void deleteOrdinaryEdge(EdgeId id);
  void contractOrdinaryEdge(EdgeId id);
  // What contractOrdinaryEdge(id) would turn into loops, without doing it:
  // the other edges joining the two ends of ordinary edge `id` (parallel
  // edges are never bridges, so all of them are ordinary). Walks the list of
  // the end with fewer edges, dropping deleted edges and loops from it on
  // the way as the searches do, so a descent that asks again after each
  // deletion of one of them pays for each entry once.
  std::int32_t parallelTwins(EdgeId id);
  // The vertices other than its ends that edge `id` joins both ends to (by
  // edges that are not loops): contracting it merges their two edges into
  // one parallel class each. `mark` is scratch of at least vertexSlots()
  // entries, all false, and left so.
  std::int32_t commonNeighbours(EdgeId id, std::vector<bool>& mark) const;
  // Calls f(w) once for each of those vertices; `mark` as above.
  template <typename F>
  void forEachCommonNeighbour(EdgeId id, std::vector<bool>& mark, F f) const {
    const VertexIndex u = end()[2 * id];
    const VertexIndex v = end()[2 * id + 1];
    const std::uint8_t* cls = edgeClass();
    const std::int32_t* ends = end();
    const std::int32_t* nx = next();
    auto isNeighbour = [&](std::int32_t h, VertexIndex self) {
      const auto c = static_cast<EdgeClass>(cls[h >> 1]);
      return c != EdgeClass::absent && c != EdgeClass::loop && ends[h ^ 1] != self;
    };
    for (std::int32_t h = head()[u]; h != kNoHalfEdge; h = nx[h])
      if (isNeighbour(h, u) && ends[h ^ 1] != v) mark[static_cast<std::size_t>(ends[h ^ 1])] = true;
    for (std::int32_t h = head()[v]; h != kNoHalfEdge; h = nx[h]) {
      if (!isNeighbour(h, v)) continue;
      const VertexIndex w = ends[h ^ 1];
      if (mark[static_cast<std::size_t>(w)]) {
        mark[static_cast<std::size_t>(w)] = false;  // once however many edges join it to v
        f(w);
      }
    }
    for (std::int32_t h = head()[u]; h != kNoHalfEdge; h = nx[h])
      if (isNeighbour(h, u)) mark[static_cast<std::size_t>(ends[h ^ 1])] = false;
  }
  // Distinct neighbours of v along ordinary edges (0 for a vertex merged
  // into another). `mark` as for commonNeighbours.
  std::int32_t simpleCoreDegree(VertexIndex v, std::vector<bool>& mark) const;
  // The fewer edges of the two ends of edge `id` (a loop counted once):
  // one more than parallelTwins(id) at most.
  std::int32_t smallerEndDegree(EdgeId id) const {
    return std::min(degree()[end()[2 * id]], degree()[end()[2 * id + 1]]);
  }
  // Rebuilds the three classes from the current edges; sets `classified`.
  void classifyEdges();
  // classifyEdges() unless already classified.
  void ensureClassified() {
    if (!classified) classifyEdges();
  }

  // --- inspection (tests, reports); not on the hot path ---
  bool hasEdge(EdgeId id) const;
  Edge edge(EdgeId id) const;  // precondition: hasEdge(id)
  // Current edges in id order.
  std::vector<Edge> edges() const;
  // Ids of the class, ascending; valid when `classified`.
  std::vector<EdgeId> loopEdges() const { return idsOfClass(EdgeClass::loop); }
  std::vector<EdgeId> bridgeEdges() const { return idsOfClass(EdgeClass::bridge); }
  std::vector<EdgeId> ordinaryEdges() const { return idsOfClass(EdgeClass::ordinary); }
  // Dense index of a vertex number, -1 when the number never occurred.
  VertexIndex vertexIndex(VertexNumber number) const;
  VertexNumber vertexNumber(VertexIndex index) const;
  // Whether the vertex still exists (it was not absorbed by a contraction).
  bool hasVertex(VertexNumber number) const;
  // Ids of the edges that touch the vertex, ascending, a loop once.
  std::vector<EdgeId> incidence(VertexNumber number) const;
  // Numbers of the vertices that still exist, ascending.
  std::vector<VertexNumber> vertices() const;
  // Bytes owned by the state.
  std::size_t memoryBytes() const;
  // Bytes owned by a state built with this many edges and vertices.
  static std::size_t memoryBytesFor(std::int32_t edges, std::int32_t vertices);

  // --- dense indices, for estimators that keep per-vertex data of their own ---
  // Vertices at construction; dense indices run over 0..vertexSlots()-1.
  std::int32_t vertexSlots() const { return vertexSlots_; }
  // The vertex that now stands for x (x itself unless it was absorbed).
  VertexIndex currentVertex(VertexIndex x) const;
  // The current end vertices of a current edge.
  VertexIndex endOf(EdgeId id, int side) const { return currentVertex(end()[2 * id + side]); }

  friend GraphState buildGraphState(std::int32_t vertexCount, const EdgeList& edgeList);

// Whether T(G; x, y) is 0 whatever the rest of the graph: T carries a factor
// x per bridge and y per loop, and has no constant term once G has an edge.
// An estimate of exactly 0 there is the value, not a sign of missed leaves.
bool tutteVanishesAt(GraphState state, double x, double y);

 private:
  std::int32_t* end() { return block_.get(); }
  const std::int32_t* end() const { return block_.get(); }
  std::int32_t* next() { return end() + 2 * edgeSlots_; }
  const std::int32_t* next() const { return end() + 2 * edgeSlots_; }
  std::int32_t* head() { return next() + 2 * edgeSlots_; }
  const std::int32_t* head() const { return next() + 2 * edgeSlots_; }
  // Distinct edges per vertex, a loop once; -1 once the vertex is absorbed.
  std::int32_t* degree() { return head() + vertexSlots_; }
  const std::int32_t* degree() const { return head() + vertexSlots_; }
  std::int32_t* label() { return degree() + vertexSlots_; }
  const std::int32_t* label() const { return degree() + vertexSlots_; }
  // An EdgeClass value per id, one byte each.
  std::uint8_t* edgeClass() { return reinterpret_cast<std::uint8_t*>(label() + vertexSlots_); }
  const std::uint8_t* edgeClass() const {
    return reinterpret_cast<const std::uint8_t*>(label() + vertexSlots_);
  }
  std::size_t classInts() const { return (std::size_t(edgeSlots_) + 3) / 4; }
  // Scratch of the searches, not copied.
  std::int32_t* discovery() { return label() + vertexSlots_ + classInts(); }
  std::int32_t* lowLink() { return discovery() + vertexSlots_; }
  std::int32_t* cursor() { return lowLink() + vertexSlots_; }
  std::int32_t* entry() { return cursor() + vertexSlots_; }
  std::int32_t* pathNext() { return entry() + vertexSlots_; }

  std::size_t copiedInts() const {
    return 4 * std::size_t(edgeSlots_) + 3 * std::size_t(vertexSlots_) + classInts();
  }
  std::size_t totalInts() const { return copiedInts() + 5 * std::size_t(vertexSlots_); }
  void allocate();
  void findBridges();
  // Low-link search over ordinary edges of the component of root; marks the
  // bridges it finds.
  void searchBridgesFrom(VertexIndex root, std::int32_t& counter);
  void advanceFirstOrdinary();
  // After deleting an ordinary edge between a and b: marks as bridges the
  // edges that now separate a from b, which are the only new bridges.
  void markSeparatingBridges(VertexIndex a, VertexIndex b);
  // Breadth-first search over ordinary edges from the vertices queued in
  // cursor()[front..back) until b is seen, recording in entry() the half-edge
  // each vertex was reached by. With blocked, an edge that the first path
  // (marked in lowLink()) walks forward is not used in that direction.
  bool reaches(VertexIndex b, std::int32_t& front, std::int32_t& back, bool blocked);
  std::vector<EdgeId> idsOfClass(EdgeClass wanted) const;

  std::int32_t edgeSlots_ = 0;    // edges at construction
  std::int32_t vertexSlots_ = 0;  // distinct vertices at construction
  std::int32_t loopCount_ = 0;
  std::int32_t bridgeCount_ = 0;
  EdgeId firstOrdinary_ = kNoEdge;
  std::unique_ptr<std::int32_t[]> block_;
};

// Builds the state of an EdgeList: edge i is the i-th pair; repeated pairs
// are parallel edges and (w, w) is a loop. vertexCount is recorded as given
// (the reader's count of distinct numbers); the arrays follow the numbers
// that actually occur, so any 32-bit numbering works.
GraphState buildGraphState(std::int32_t vertexCount, const EdgeList& edgeList);

// Whether T(G; x, y) is 0 whatever the rest of the graph: T carries a factor
// x per bridge and y per loop, and has no constant term once G has an edge.
// An estimate of exactly 0 there is the value, not a sign of missed leaves.
bool tutteVanishesAt(GraphState state, double x, double y);

}  // namespace brelox
