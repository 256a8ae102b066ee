#include "descent/frontier_resistance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <queue>

#include "numeric/cholesky.hpp"

namespace brelox {

namespace {

std::int64_t packedSize(std::int64_t n) { return n * (n + 1) / 2; }

// The backward sweep's working matrix: a dense symmetric matrix over the
// current terminals, grown as vertices join and shrunk by elimination.
class SchurSweep {
 public:
  explicit SchurSweep(std::int32_t vertexSlots) : position_(static_cast<std::size_t>(vertexSlots), -1) {}

  void join(VertexIndex v) {
    if (position_[static_cast<std::size_t>(v)] >= 0) return;
    const std::size_t n = vertices_.size();
    if (n + 1 > capacity_) grow(std::max<std::size_t>(8, 2 * capacity_));
    position_[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(n);
    vertices_.push_back(v);
    for (std::size_t i = 0; i <= n; ++i) {
      at(n, i) = 0.0;
      at(i, n) = 0.0;
    }
  }

  void addEdge(VertexIndex u, VertexIndex v) {
    const auto a = static_cast<std::size_t>(position_[static_cast<std::size_t>(u)]);
    const auto b = static_cast<std::size_t>(position_[static_cast<std::size_t>(v)]);
    at(a, a) += 1.0;
    at(b, b) += 1.0;
    at(a, b) -= 1.0;
    at(b, a) -= 1.0;
  }

  bool holds(VertexIndex v) const { return position_[static_cast<std::size_t>(v)] >= 0; }

  // Gaussian elimination of v; a vertex with no conductance left to the
  // others (its part of the graph has no other terminal) is just dropped.
  void eliminate(VertexIndex v) {
    const auto w = static_cast<std::size_t>(position_[static_cast<std::size_t>(v)]);
    const std::size_t n = vertices_.size();
    const double pivot = at(w, w);
    if (pivot > 0.0) {
      for (std::size_t i = 0; i < n; ++i) {
        if (i == w) continue;
        const double f = at(i, w) / pivot;
        if (f == 0.0) continue;
        for (std::size_t j = 0; j < n; ++j) {
          if (j != w) at(i, j) -= f * at(w, j);
        }
      }
    }
    const std::size_t last = n - 1;
    if (w != last) {
      for (std::size_t i = 0; i < n; ++i) at(w, i) = at(last, i);
      for (std::size_t i = 0; i < n; ++i) at(i, w) = at(i, last);
      at(w, w) = at(last, last);
      vertices_[w] = vertices_[last];
      position_[static_cast<std::size_t>(vertices_[w])] = static_cast<std::int32_t>(w);
    }
    vertices_.pop_back();
    position_[static_cast<std::size_t>(v)] = -1;
  }

  const std::vector<VertexIndex>& vertices() const { return vertices_; }
  double entry(std::size_t i, std::size_t j) const { return matrix_[i * capacity_ + j]; }

 private:
  double& at(std::size_t i, std::size_t j) { return matrix_[i * capacity_ + j]; }
  void grow(std::size_t capacity) {
    std::vector<double> bigger(capacity * capacity, 0.0);
    for (std::size_t i = 0; i < vertices_.size(); ++i)
      for (std::size_t j = 0; j < vertices_.size(); ++j) bigger[i * capacity + j] = matrix_[i * capacity_ + j];
    matrix_.swap(bigger);
    capacity_ = capacity;
  }

  std::vector<std::int32_t> position_;
  std::vector<VertexIndex> vertices_;
  std::vector<double> matrix_;
  std::size_t capacity_ = 0;
};

// First edge id touching each vertex (loops included), by dense index.
std::vector<EdgeId> firstEdges(const GraphState& root) {
  std::vector<EdgeId> first(static_cast<std::size_t>(root.vertexSlots()), std::numeric_limits<EdgeId>::max());
  for (EdgeId k = root.edgeCount - 1; k >= 0; --k) {
    first[static_cast<std::size_t>(root.endOf(k, 0))] = k;
    first[static_cast<std::size_t>(root.endOf(k, 1))] = k;
  }
  return first;
}

}  // namespace

double FrontierResistances::tableBytes(const GraphState& root) {
  // The sweep holds vertex w from the step of the last edge that joins it
  // to another vertex down to the step of the first edge touching it: count
  // those spans instead of sweeping.
  const EdgeId edgeCount = root.edgeCount;
  const std::vector<EdgeId> firstEdge = firstEdges(root);
  const std::vector<std::int64_t> first(firstEdge.begin(), firstEdge.end());
  std::vector<std::int64_t> last(first.size(), -1);
  for (EdgeId k = 0; k < edgeCount; ++k) {
    const VertexIndex u = root.endOf(k, 0);
    const VertexIndex v = root.endOf(k, 1);
    if (u == v) continue;
    last[static_cast<std::size_t>(u)] = k;
    last[static_cast<std::size_t>(v)] = k;
  }
  double total = 0.0;
  for (const std::int64_t n : frontierSizes(first, last, static_cast<std::size_t>(edgeCount)))
    total += static_cast<double>(n) * sizeof(VertexIndex) + static_cast<double>(packedSize(n)) * sizeof(double);
  return total;
}

std::optional<FrontierResistances> FrontierResistances::build(
    const GraphState& root, std::size_t maxBytes, std::optional<std::chrono::steady_clock::time_point> until) {
  // Sized before anything is built: tables too large for the room would
  // otherwise fill it first, then be thrown away.
  if (tableBytes(root) > static_cast<double>(maxBytes)) return std::nullopt;
  const EdgeId edgeCount = root.edgeCount;
  const std::vector<EdgeId> first = firstEdges(root);
  FrontierResistances tables;
  // The sweep meets the edges from the last to the first. Each step's block
  // is appended to the flat tables as it comes, and the blocks are put in
  // edge order at the end (the whole arrays reversed, then each block back):
  // a vector per edge cost an allocation per edge and more memory than the
  // tables themselves on graphs of a million edges with tiny frontiers.
  std::vector<std::int32_t> frontierOf(static_cast<std::size_t>(edgeCount));
  std::size_t total = 0;
  SchurSweep sweep(root.vertexSlots());
  for (EdgeId k = edgeCount - 1; k >= 0; --k) {
    const VertexIndex u = root.endOf(k, 0);
    const VertexIndex v = root.endOf(k, 1);
    if (u != v) {
      sweep.join(u);
      sweep.join(v);
      sweep.addEdge(u, v);
    }
    // The ends of edge k + 1 that no edge before k touches leave the frontier.
    if (k + 1 < edgeCount) {
      for (int side = 0; side < 2; ++side) {
        const VertexIndex w = root.endOf(k + 1, side);
        if (w != u && w != v && first[static_cast<std::size_t>(w)] > k && sweep.holds(w)) sweep.eliminate(w);
      }
    }
    const auto& vs = sweep.vertices();
    const std::size_t n = vs.size();
    total += n * sizeof(VertexIndex) + static_cast<std::size_t>(packedSize(static_cast<std::int64_t>(n))) * sizeof(double);
    if (total > maxBytes) return std::nullopt;
    if (until && std::chrono::steady_clock::now() >= *until) return std::nullopt;
    frontierOf[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(n);
    tables.terminals_.insert(tables.terminals_.end(), vs.begin(), vs.end());
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j <= i; ++j) tables.schur_.push_back(sweep.entry(i, j));
    tables.largestFrontier_ = std::max(tables.largestFrontier_, static_cast<std::int32_t>(n));
  }
  std::reverse(tables.terminals_.begin(), tables.terminals_.end());
  std::reverse(tables.schur_.begin(), tables.schur_.end());
  tables.terminalStart_.reserve(static_cast<std::size_t>(edgeCount) + 1);
  tables.schurStart_.reserve(static_cast<std::size_t>(edgeCount) + 1);
  std::int64_t terminalAt = 0;
  std::int64_t schurAt = 0;
  for (EdgeId k = 0; k < edgeCount; ++k) {
    const std::int64_t n = frontierOf[static_cast<std::size_t>(k)];
    tables.terminalStart_.push_back(terminalAt);
    tables.schurStart_.push_back(schurAt);
    std::reverse(tables.terminals_.begin() + terminalAt, tables.terminals_.begin() + terminalAt + n);
    std::reverse(tables.schur_.begin() + schurAt, tables.schur_.begin() + schurAt + packedSize(n));
    terminalAt += n;
    schurAt += packedSize(n);
  }
  tables.terminalStart_.push_back(terminalAt);
  tables.schurStart_.push_back(schurAt);
  return tables;
}

std::size_t FrontierResistances::bytes() const {
  return terminals_.size() * sizeof(VertexIndex) + schur_.size() * sizeof(double) +
         (terminalStart_.size() + schurStart_.size()) * sizeof(std::int64_t);
}

double FrontierResistances::resistance(const GraphState& state, EdgeId k, ResistanceScratch& s) const {
  const auto begin = static_cast<std::size_t>(terminalStart_[static_cast<std::size_t>(k)]);
  const auto count = static_cast<std::size_t>(terminalStart_[static_cast<std::size_t>(k) + 1]) - begin;
  const double* packed = schur_.data() + schurStart_[static_cast<std::size_t>(k)];

  // Classes of the terminals: the vertices that now stand for them.
  if (s.classOf.size() < static_cast<std::size_t>(state.vertexSlots()))
    s.classOf.assign(static_cast<std::size_t>(state.vertexSlots()), -1);
  s.touched.clear();
  s.classOfTerminal.resize(count);
  std::int32_t classes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const VertexIndex rep = state.currentVertex(terminals_[begin + i]);
    std::int32_t& c = s.classOf[static_cast<std::size_t>(rep)];
    if (c < 0) {
      c = classes++;
      s.touched.push_back(rep);
    }
    s.classOfTerminal[i] = c;
  }
  const std::int32_t from = s.classOf[static_cast<std::size_t>(state.endOf(k, 0))];
  const std::int32_t to = s.classOf[static_cast<std::size_t>(state.endOf(k, 1))];
  for (const VertexIndex rep : s.touched) s.classOf[static_cast<std::size_t>(rep)] = -1;

  // The quotient Laplacian.
  const auto m = static_cast<std::size_t>(classes);
  s.quotient.assign(m * m, 0.0);
  for (std::size_t i = 0; i < count; ++i) {
    const auto ci = static_cast<std::size_t>(s.classOfTerminal[i]);
    const double* row = packed + i * (i + 1) / 2;
    for (std::size_t j = 0; j <= i; ++j) {
      const double value = row[j];
      if (value == 0.0) continue;
      const auto cj = static_cast<std::size_t>(s.classOfTerminal[j]);
      s.quotient[ci * m + cj] += value;
      if (i != j) s.quotient[cj * m + ci] += value;
    }
  }

  // The classes joined to `to` (others would make the grounded system
  // singular and cannot carry current between the ends), `to` grounded.
  s.component.assign(m, -1);
  s.queue.clear();
  s.queue.push_back(to);
  s.component[static_cast<std::size_t>(to)] = -2;
  std::int32_t size = 0;
  for (std::size_t q = 0; q < s.queue.size(); ++q) {
    const auto a = static_cast<std::size_t>(s.queue[q]);
    for (std::size_t b = 0; b < m; ++b) {
      if (b == a || s.component[b] != -1 || s.quotient[a * m + b] >= 0.0) continue;
      s.component[b] = size++;
      s.queue.push_back(static_cast<std::int32_t>(b));
    }
  }
  const auto n = static_cast<std::size_t>(size);
  // Cholesky factor of the grounded component, lower triangle.
  s.factor.assign(n * n, 0.0);
  for (std::size_t a = 0; a < m; ++a) {
    const std::int32_t ia = s.component[a];
    if (ia < 0) continue;
    for (std::size_t b = 0; b < m; ++b) {
      const std::int32_t ib = s.component[b];
      if (ib < 0 || ib > ia) continue;
      s.factor[static_cast<std::size_t>(ia) * n + static_cast<std::size_t>(ib)] = s.quotient[a * m + b];
    }
  }
  // A pivot lost to rounding is kept tiny rather than refused: the
  // resistance only guides, and a huge one still ranks the state.
  double* L = s.factor.data();
  choleskyInPlace(L, n);
  // R = e_from' Q^-1 e_from = |L^-1 e_from|^2; the forward solve starts at from.
  const auto f = static_cast<std::size_t>(s.component[static_cast<std::size_t>(from)]);
  s.solution.assign(n, 0.0);
  double resistance = 0.0;
  for (std::size_t i = f; i < n; ++i) {
    double v = i == f ? 1.0 : 0.0;
    for (std::size_t p = f; p < i; ++p) v -= L[i * n + p] * s.solution[p];
    v /= L[i * n + i];
    s.solution[i] = v;
    resistance += v * v;
  }
  return resistance;
}

}  // namespace brelox
