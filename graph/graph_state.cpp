#include "graph/graph_state.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "graph/dense_vertices.hpp"

namespace brelox {

namespace {

constexpr std::uint8_t asByte(EdgeClass c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t kAbsent = asByte(EdgeClass::absent);
constexpr std::uint8_t kLoop = asByte(EdgeClass::loop);
constexpr std::uint8_t kBridge = asByte(EdgeClass::bridge);
constexpr std::uint8_t kOrdinary = asByte(EdgeClass::ordinary);
// An absorbed vertex keeps, in place of its degree, -2 - (the vertex that
// absorbed it), so the current end of an edge that no list holds any more can
// still be found.
constexpr std::int32_t absorbedInto(VertexIndex survivor) { return -2 - survivor; }

}  // namespace

void GraphState::allocate() {
  const std::size_t n = totalInts();
  block_.reset(n == 0 ? nullptr : new std::int32_t[n]);
  if (block_) {
    std::fill_n(discovery(), vertexSlots_, -1);
    std::fill_n(lowLink(), vertexSlots_, -1);
  }
}

GraphState::GraphState(const GraphState& other)
    : classified(other.classified),
      edgeCount(other.edgeCount),
      vertexCount(other.vertexCount),
      edgeSlots_(other.edgeSlots_),
      vertexSlots_(other.vertexSlots_),
      loopCount_(other.loopCount_),
      bridgeCount_(other.bridgeCount_),
      firstOrdinary_(other.firstOrdinary_) {
  allocate();
  if (block_) std::memcpy(block_.get(), other.block_.get(), copiedInts() * sizeof(std::int32_t));
}

GraphState& GraphState::operator=(const GraphState& other) {
  if (this == &other) return *this;
  // A state of the same graph reuses its block: no allocation.
  const bool sameShape = block_ && edgeSlots_ == other.edgeSlots_ && vertexSlots_ == other.vertexSlots_;
  classified = other.classified;
  edgeCount = other.edgeCount;
  vertexCount = other.vertexCount;
  edgeSlots_ = other.edgeSlots_;
  vertexSlots_ = other.vertexSlots_;
  loopCount_ = other.loopCount_;
  bridgeCount_ = other.bridgeCount_;
  firstOrdinary_ = other.firstOrdinary_;
  if (!sameShape) allocate();
  if (block_) std::memcpy(block_.get(), other.block_.get(), copiedInts() * sizeof(std::int32_t));
  return *this;
}

GraphState::GraphState(GraphState&& other) noexcept { *this = std::move(other); }

GraphState& GraphState::operator=(GraphState&& other) noexcept {
  if (this == &other) return *this;
  // The sizes must leave with the block: a source that kept them would
  // describe storage it no longer owns.
  classified = std::exchange(other.classified, false);
  edgeCount = std::exchange(other.edgeCount, 0);
  vertexCount = std::exchange(other.vertexCount, 0);
  edgeSlots_ = std::exchange(other.edgeSlots_, 0);
  vertexSlots_ = std::exchange(other.vertexSlots_, 0);
  loopCount_ = std::exchange(other.loopCount_, 0);
  bridgeCount_ = std::exchange(other.bridgeCount_, 0);
  firstOrdinary_ = std::exchange(other.firstOrdinary_, kNoEdge);
  block_ = std::move(other.block_);
  return *this;
}

GraphState buildGraphState(std::int32_t vertexCount, const EdgeList& edgeList) {
  GraphState state;
  const auto edgeTotal = static_cast<std::int32_t>(edgeList.size());

  const DenseVertices dense = denseVertices(edgeList, VertexOrder::kFirstAppearance);
  const std::vector<VertexNumber>& labels = dense.numbers;
  const std::vector<VertexIndex>& ends = dense.ends;

  state.edgeCount = edgeTotal;
  state.vertexCount = vertexCount;
  state.edgeSlots_ = edgeTotal;
  state.vertexSlots_ = static_cast<std::int32_t>(labels.size());
  state.allocate();
  if (!state.block_) return state;

  std::copy(ends.begin(), ends.end(), state.end());
  std::fill_n(state.edgeClass(), state.classInts() * 4, kAbsent);
  std::fill_n(state.edgeClass(), edgeTotal, kOrdinary);  // present; not yet classified
  std::fill_n(state.head(), state.vertexSlots_, kNoHalfEdge);
  std::fill_n(state.degree(), state.vertexSlots_, 0);
  std::copy(labels.begin(), labels.end(), state.label());

  // Pushing to the front in descending id order leaves every list ascending.
  std::int32_t* next = state.next();
  std::int32_t* head = state.head();
  for (std::int32_t h = 2 * edgeTotal - 1; h >= 0; --h) {
    const VertexIndex x = state.end()[h];
    next[h] = head[x];
    head[x] = h;
  }
  for (EdgeId id = 0; id < edgeTotal; ++id) {
    const VertexIndex a = ends[2 * id];
    const VertexIndex b = ends[2 * id + 1];
    ++state.degree()[a];
    if (a != b) ++state.degree()[b];
  }
  return state;
}

VertexIndex GraphState::currentVertex(VertexIndex x) const {
  while (degree()[x] < 0) x = -2 - degree()[x];
  return x;
}

void GraphState::deleteEdge(EdgeId id) {
  const VertexIndex a = currentVertex(end()[2 * id]);
  const VertexIndex b = currentVertex(end()[2 * id + 1]);
  --degree()[a];
  if (a != b) --degree()[b];
  edgeClass()[id] = kAbsent;
  --edgeCount;
  classified = false;
}

void GraphState::contractEdge(EdgeId id) {
  const VertexIndex u = currentVertex(end()[2 * id]);
  const VertexIndex v = currentVertex(end()[2 * id + 1]);
  deleteEdge(id);
  if (degree()[u] < degree()[v]) {
    mergeVertex(u, v);
  } else {
    mergeVertex(v, u);
  }
  classified = false;
}

void GraphState::mergeVertex(VertexIndex absorbed, VertexIndex survivor) {
  std::int32_t* ends = end();
  std::int32_t* nx = next();
  std::int32_t* hd = head();
  const std::uint8_t* cls = edgeClass();
  // Edges between the two become loops at the survivor, which already
  // counts them; count them before any end is rewritten, since a loop at
  // `absorbed` would otherwise look like such an edge halfway through.
  // Entries no search needs (deleted edges and loops) are dropped on the
  // way; the ends of those left behind are found through currentVertex.
  std::int32_t joined = 0;
  std::int32_t last = kNoHalfEdge;
  std::int32_t* link = &hd[absorbed];
  for (std::int32_t h = *link; h != kNoHalfEdge; h = *link) {
    if (ends[h ^ 1] == survivor && cls[h >> 1] != kAbsent) ++joined;
    if (cls[h >> 1] == kAbsent || cls[h >> 1] == kLoop) {
      *link = nx[h];
      continue;
    }
    last = h;
    link = &nx[h];
  }
  for (std::int32_t h = hd[absorbed]; h != kNoHalfEdge; h = nx[h]) ends[h] = survivor;
  if (last != kNoHalfEdge) {
    nx[last] = hd[survivor];
    hd[survivor] = hd[absorbed];
    hd[absorbed] = kNoHalfEdge;
  }
  degree()[survivor] += degree()[absorbed] - joined;
  degree()[absorbed] = absorbedInto(survivor);
  --vertexCount;
  classified = false;
}

void GraphState::classifyEdges() {
  std::uint8_t* cls = edgeClass();
  const std::int32_t* ends = end();
  std::int32_t loops = 0;
  // A loop stays a loop whatever else happens (its ends may be stale once
  // its list has dropped it); every other edge is looked at again.
  for (EdgeId id = 0; id < edgeSlots_; ++id) {
    const std::uint8_t c = cls[id];
    if (c == kAbsent) continue;
    if (c == kLoop || ends[2 * id] == ends[2 * id + 1]) {
      cls[id] = kLoop;
      ++loops;
    } else {
      cls[id] = kOrdinary;
    }
  }
  loopCount_ = loops;
  bridgeCount_ = 0;
  findBridges();
  firstOrdinary_ = kNoEdge;
  for (EdgeId id = 0; id < edgeSlots_; ++id) {
    if (cls[id] == kOrdinary) {
      firstOrdinary_ = id;
      break;
    }
  }
  classified = true;
}

void GraphState::findBridges() {
  if (vertexSlots_ == 0) return;
  std::int32_t* disc = discovery();
  const std::int32_t* deg = degree();
  const std::int32_t vertices = vertexSlots_;
  std::int32_t counter = 0;
  for (VertexIndex root = 0; root < vertices; ++root) {
    if (deg[root] > 0 && disc[root] == -1) searchBridgesFrom(root, counter);
  }
  std::fill_n(disc, vertices, -1);
  std::fill_n(lowLink(), vertices, -1);
}

void GraphState::searchBridgesFrom(VertexIndex root, std::int32_t& counter) {
  // Indices are valid (non-negative) wherever they are used, so they are
  // taken as unsigned: that spares a sign extension per access.
  using U = std::uint32_t;
  std::int32_t* disc = discovery();
  std::int32_t* low = lowLink();
  std::int32_t* cur = cursor();
  std::int32_t* in = entry();  // half-edge at the vertex through which it was entered
  std::uint8_t* cls = edgeClass();
  const std::int32_t* ends = end();
  const std::int32_t* nx = next();
  const std::int32_t* hd = head();
  // The vertex on top of the stack lives in locals (cursor, entering edge,
  // low-link) and is spilled only on descent. The counters are locals too:
  // a member could alias the arrays and be reloaded after every store.
  std::int32_t number = counter;
  std::int32_t bridges = 0;
  U x = static_cast<U>(root);
  std::int32_t h = hd[x];
  EdgeId entered = kNoEdge;
  std::int32_t lowX = number;
  disc[x] = number++;
  in[x] = kNoHalfEdge;
  for (;;) {
    while (h != kNoHalfEdge) {
      const U half = static_cast<U>(h);
      const std::int32_t following = nx[half];
      // Skip only the edge we came in by (a parallel twin is a back edge),
      // and loops and deleted edges, which no cycle needs.
      if (static_cast<EdgeId>(half >> 1) != entered && cls[half >> 1] == kOrdinary) {
        const U w = static_cast<U>(ends[half ^ 1]);
        const std::int32_t seen = disc[w];
        if (seen == -1) {
          cur[x] = following;
          low[x] = lowX;
          in[w] = static_cast<std::int32_t>(half ^ 1);
          disc[w] = lowX = number++;
          x = w;
          entered = static_cast<EdgeId>(half >> 1);
          h = hd[w];
          continue;
        }
        lowX = std::min(lowX, seen);
      }
      h = following;
    }
    if (x == static_cast<U>(root)) break;
    const U up = static_cast<U>(in[x]);
    const U parent = static_cast<U>(ends[up ^ 1]);
    if (lowX > disc[parent]) {
      cls[up >> 1] = kBridge;
      ++bridges;
    }
    lowX = std::min(lowX, low[parent]);
    x = parent;
    h = cur[parent];
    const std::int32_t parentEntry = in[parent];
    entered = parentEntry == kNoHalfEdge ? kNoEdge : parentEntry >> 1;
  }
  counter = number;
  bridgeCount_ += bridges;
}

void GraphState::advanceFirstOrdinary() {
  if (firstOrdinary_ == kNoEdge || edgeClass()[firstOrdinary_] == kOrdinary) return;
  // Edges only ever leave the ordinary class, so the first one moves forward.
  const std::uint8_t* cls = edgeClass();
  EdgeId id = firstOrdinary_ + 1;
  while (id < edgeSlots_ && cls[id] != kOrdinary) ++id;
  firstOrdinary_ = id < edgeSlots_ ? id : kNoEdge;
}

bool GraphState::reaches(VertexIndex b, std::int32_t& front, std::int32_t& back, bool blocked) {
  std::int32_t* seen = discovery();
  std::int32_t* reachedBy = entry();
  std::int32_t* queue = cursor();
  const std::int32_t* pathIn = lowLink();
  const std::uint8_t* cls = edgeClass();
  const std::int32_t* ends = end();
  std::int32_t* nx = next();
  std::int32_t* hd = head();
  while (front < back) {
    const VertexIndex x = queue[front++];
    std::int32_t* link = &hd[x];
    for (std::int32_t h = *link; h != kNoHalfEdge; h = *link) {
      const std::uint8_t c = cls[h >> 1];
      if (c == kAbsent || c == kLoop) {  // no search needs it again: drop it while passing
        *link = nx[h];
        continue;
      }
      link = &nx[h];
      if (c != kOrdinary) continue;
      const VertexIndex w = ends[h ^ 1];
      if (seen[w] != -1) continue;
      if (blocked && pathIn[w] == (h ^ 1)) continue;  // the first path runs x -> w here
      seen[w] = 1;
      reachedBy[w] = h ^ 1;
      if (w == b) return true;
      queue[back++] = w;
    }
  }
  return false;
}

// A first a-b path carries one unit of flow. The vertices that the residual
// graph then reaches from a form a prefix of that path, and the path edge
// that leaves them is the only edge leaving them: a bridge. Going on from
// its far end finds the next one, until b is reached. When a second
// edge-disjoint path exists (the usual case) the sweep meets b at once.
void GraphState::markSeparatingBridges(VertexIndex a, VertexIndex b) {
  std::int32_t* seen = discovery();
  std::int32_t* queue = cursor();
  std::int32_t* pathIn = lowLink();
  std::int32_t* following = pathNext();
  const std::int32_t* ends = end();
  // Only the vertices a search queued (and b) were marked.
  auto forgetSeen = [&](std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) seen[queue[i]] = -1;
    seen[b] = -1;
  };

  std::int32_t front = 0;
  std::int32_t back = 0;
  seen[a] = 1;
  queue[back++] = a;
  reaches(b, front, back, false);  // a and b stay connected: the edge was not a bridge
  forgetSeen(back);
  for (VertexIndex x = b; x != a;) {
    const VertexIndex before = ends[entry()[x] ^ 1];
    pathIn[x] = entry()[x];
    following[before] = x;
    x = before;
  }

  front = back = 0;
  seen[a] = 1;
  queue[back++] = a;
  VertexIndex outside = following[a];
  while (!reaches(b, front, back, true)) {
    while (seen[outside] != -1) outside = following[outside];
    edgeClass()[pathIn[outside] >> 1] = kBridge;
    ++bridgeCount_;
    if (outside == b) break;
    seen[outside] = 1;
    queue[back++] = outside;
  }
  forgetSeen(back);
  for (VertexIndex x = b; x != a;) {
    const VertexIndex before = ends[pathIn[x] ^ 1];
    pathIn[x] = -1;
    x = before;
  }
}

void GraphState::deleteOrdinaryEdge(EdgeId id) {
  const VertexIndex a = end()[2 * id];
  const VertexIndex b = end()[2 * id + 1];
  deleteEdge(id);
  markSeparatingBridges(a, b);
  advanceFirstOrdinary();
  classified = true;
}

void GraphState::contractOrdinaryEdge(EdgeId id) {
  const VertexIndex u = end()[2 * id];
  const VertexIndex v = end()[2 * id + 1];
  deleteEdge(id);
  const bool uAbsorbed = degree()[u] < degree()[v];
  const VertexIndex absorbed = uAbsorbed ? u : v;
  const VertexIndex survivor = uAbsorbed ? v : u;
  std::uint8_t* cls = edgeClass();
  for (std::int32_t h = head()[absorbed]; h != kNoHalfEdge; h = next()[h]) {
    if (cls[h >> 1] != kAbsent && end()[h ^ 1] == survivor) {
      cls[h >> 1] = kLoop;
      ++loopCount_;
    }
  }
  mergeVertex(absorbed, survivor);
  advanceFirstOrdinary();
  classified = true;
}

std::int32_t GraphState::parallelTwins(EdgeId id) {
  const VertexIndex u = end()[2 * id];
  const VertexIndex v = end()[2 * id + 1];
  const bool fromU = degree()[u] <= degree()[v];
  const VertexIndex near = fromU ? u : v;
  const VertexIndex far = fromU ? v : u;
  const std::uint8_t* cls = edgeClass();
  const std::int32_t* ends = end();
  std::int32_t* nx = next();
  std::int32_t twins = 0;
  std::int32_t* link = &head()[near];
  for (std::int32_t h = *link; h != kNoHalfEdge; h = *link) {
    const std::uint8_t c = cls[h >> 1];
    if (c == kAbsent || c == kLoop) {
      *link = nx[h];
      continue;
    }
    link = &nx[h];
    if (c == kOrdinary && ends[h ^ 1] == far && (h >> 1) != id) ++twins;
  }
  return twins;
}

std::int32_t GraphState::commonNeighbours(EdgeId id, std::vector<bool>& mark) const {
  std::int32_t common = 0;
  forEachCommonNeighbour(id, mark, [&](VertexIndex) { ++common; });
  return common;
}

std::int32_t GraphState::simpleCoreDegree(VertexIndex v, std::vector<bool>& mark) const {
  if (degree()[v] <= 0) return 0;  // merged into another, or without edges
  const std::uint8_t* cls = edgeClass();
  const std::int32_t* ends = end();
  const std::int32_t* nx = next();
  std::int32_t d = 0;
  for (std::int32_t h = head()[v]; h != kNoHalfEdge; h = nx[h]) {
    if (cls[h >> 1] != kOrdinary) continue;
    const auto w = static_cast<std::size_t>(ends[h ^ 1]);
    if (!mark[w]) {
      mark[w] = true;
      ++d;
    }
  }
  for (std::int32_t h = head()[v]; h != kNoHalfEdge; h = nx[h])
    if (cls[h >> 1] == kOrdinary) mark[static_cast<std::size_t>(ends[h ^ 1])] = false;
  return d;
}

bool GraphState::hasEdge(EdgeId id) const {
  return id >= 0 && id < edgeSlots_ && edgeClass()[id] != kAbsent;
}

Edge GraphState::edge(EdgeId id) const {
  return Edge{id, label()[currentVertex(end()[2 * id])], label()[currentVertex(end()[2 * id + 1])]};
}

std::vector<Edge> GraphState::edges() const {
  std::vector<Edge> result;
  result.reserve(static_cast<std::size_t>(edgeCount));
  for (EdgeId id = 0; id < edgeSlots_; ++id) {
    if (edgeClass()[id] != kAbsent) result.push_back(edge(id));
  }
  return result;
}

std::vector<EdgeId> GraphState::idsOfClass(EdgeClass wanted) const {
  std::vector<EdgeId> result;
  for (EdgeId id = 0; id < edgeSlots_; ++id) {
    if (edgeClass()[id] == asByte(wanted)) result.push_back(id);
  }
  return result;
}

VertexIndex GraphState::vertexIndex(VertexNumber number) const {
  for (VertexIndex i = 0; i < vertexSlots_; ++i) {
    if (label()[i] == number) return i;
  }
  return -1;
}

VertexNumber GraphState::vertexNumber(VertexIndex index) const { return label()[index]; }

bool GraphState::hasVertex(VertexNumber number) const {
  const VertexIndex i = vertexIndex(number);
  return i >= 0 && degree()[i] >= 0;
}

std::vector<EdgeId> GraphState::incidence(VertexNumber number) const {
  std::vector<EdgeId> ids;
  const VertexIndex x = vertexIndex(number);
  if (x < 0) return ids;
  if (degree()[x] < 0) return ids;
  // Lists drop entries lazily, so the current ends decide.
  for (EdgeId id = 0; id < edgeSlots_; ++id) {
    if (edgeClass()[id] == kAbsent) continue;
    if (currentVertex(end()[2 * id]) == x || currentVertex(end()[2 * id + 1]) == x) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<VertexNumber> GraphState::vertices() const {
  std::vector<VertexNumber> result;
  for (VertexIndex i = 0; i < vertexSlots_; ++i) {
    if (degree()[i] >= 0) result.push_back(label()[i]);
  }
  std::sort(result.begin(), result.end());
  return result;
}

std::size_t GraphState::memoryBytes() const { return sizeof(*this) + totalInts() * sizeof(std::int32_t); }

std::size_t GraphState::memoryBytesFor(std::int32_t edges, std::int32_t vertices) {
  GraphState shape;
  shape.edgeSlots_ = edges;
  shape.vertexSlots_ = vertices;
  return shape.memoryBytes();
}

bool tutteVanishesAt(GraphState state, double x, double y) {
  if (!state.classified) state.classifyEdges();
  return (x == 0.0 && y == 0.0 && state.edgeCount > 0) || (x == 0.0 && state.bridgeCount() > 0) ||
         (y == 0.0 && state.loopCount() > 0);
}

}  // namespace brelox
