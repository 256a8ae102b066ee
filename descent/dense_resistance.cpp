/*
 * Turns a state's graph into a matrix from which effective resistances are read, then carries that
 * matrix through deletions and contractions without factoring again. denseResistance reads R and
 * leaves a difference of two rows in w; the updates add a multiple of w w^T. Both w and R must
 * come from the matrix as it stands before the update, so read them anew for each edge.
 */
#include "descent/dense_resistance.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "graph/disjoint_sets.hpp"
#include "numeric/cholesky.hpp"

namespace brelox {
namespace {

// The largest vertex count kept as a matrix per state: 128 KiB a state.
constexpr std::int32_t kMostDenseVertices = 128;

}  // namespace

std::vector<double> denseInverseOf(const GraphState& state) {
  const auto n = static_cast<std::size_t>(state.vertexSlots());
  std::vector<double> a(n * n, 0.0);
  DisjointSets components(n);
  auto addEdge = [&](EdgeId id) {
    const auto u = static_cast<std::size_t>(state.endOf(id, 0));
    const auto v = static_cast<std::size_t>(state.endOf(id, 1));
    a[u * n + u] += 1.0;
    a[v * n + v] += 1.0;
    a[u * n + v] -= 1.0;
    a[v * n + u] -= 1.0;
    components.join(static_cast<std::int32_t>(u), static_cast<std::int32_t>(v));
  };
  for (const EdgeId id : state.ordinaryEdges()) addEdge(id);
  for (const EdgeId id : state.bridgeEdges()) addEdge(id);
  std::vector<std::int32_t> root(n);
  std::vector<double> size(n, 0.0);
  for (std::size_t v = 0; v < n; ++v) {
    root[v] = components.find(static_cast<std::int32_t>(v));
    size[static_cast<std::size_t>(root[v])] += 1.0;
  }
  // L alone is singular, with a null vector per component; this term gives those vectors
  // eigenvalue 1. For a single edge the diagonal becomes 1.5 and the rest -0.5, the inverse has
  // 0.75 and 0.25, and R = 0.75 + 0.75 - 2 * 0.25 = 1.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      if (root[i] == root[j]) a[i * n + j] += 1.0 / size[static_cast<std::size_t>(root[i])];
  // a = G G^T, G lower, in place.
  if (!choleskyInPlace(a.data(), n)) throw std::logic_error("denseInverseOf: L + P is not positive definite");
  // The inverse, column by column: G y = e_c, then G^T x = y.
  std::vector<double> inverse(n * n, 0.0);
  std::vector<double> x(n);
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t i = 0; i < n; ++i) {
      double s = i == c ? 1.0 : 0.0;
      for (std::size_t k = 0; k < i; ++k) s -= a[i * n + k] * x[k];
      x[i] = s / a[i * n + i];
    }
    // Downwards, because x[i] needs the final x[k] for k > i, while x[i] itself still holds y.
    for (std::size_t i = n; i-- > 0;) {
      double s = x[i];
      for (std::size_t k = i + 1; k < n; ++k) s -= a[k * n + i] * x[k];
      x[i] = s / a[i * n + i];
    }
    for (std::size_t i = 0; i < n; ++i) inverse[i * n + c] = x[i];
  }
  return inverse;
}

double denseResistance(const std::vector<double>& inverse, VertexIndex u, VertexIndex v, std::vector<double>& w) {
  const auto n = static_cast<std::size_t>(std::llround(std::sqrt(static_cast<double>(inverse.size()))));
  w.resize(n);
  // M is symmetric: rows u and v are its columns.
  const double* ru = inverse.data() + static_cast<std::size_t>(u) * n;
  const double* rv = inverse.data() + static_cast<std::size_t>(v) * n;
  for (std::size_t i = 0; i < n; ++i) w[i] = ru[i] - rv[i];
  return w[static_cast<std::size_t>(u)] - w[static_cast<std::size_t>(v)];
}

namespace {

void addOuter(std::vector<double>& inverse, const std::vector<double>& w, double factor) {
  const std::size_t n = w.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double f = factor * w[i];
    double* row = inverse.data() + i * n;
    for (std::size_t j = 0; j < n; ++j) row[j] += f * w[j];
  }
}

}  // namespace

// Sherman-Morrison for taking one edge out of L. A bridge has R = 1 and would divide by zero. In a
// triangle R = 2/3 gives the factor 3, and the ends then read 2/3 + 3 * 4/9 = 2, two edges in
// series.
void deleteFromInverse(std::vector<double>& inverse, const std::vector<double>& w, double resistance) {
  addOuter(inverse, w, 1.0 / (1.0 - resistance));
}

// The limit of an ever larger conductance between the ends: their resistance becomes R - R^2 / R =
// 0 and their rows equal, while the matrix keeps its size. R must not be 0.
void contractInInverse(std::vector<double>& inverse, const std::vector<double>& w, double resistance) {
  addOuter(inverse, w, -1.0 / resistance);
}

// With n = f = 18 both sides are 972 and the answer is no; at 19 it is 1083 against about 1143, so
// yes.
bool denseResistancesPay(std::int32_t vertexSlots, std::int32_t largestFrontier) {
  const double n = vertexSlots;
  const double f = largestFrontier;
  return vertexSlots <= kMostDenseVertices && 3.0 * n * n < f * f * f / 6.0;
}

}  // namespace brelox
