#pragma once
// Large sparse graphs of the shapes real inputs have, for the reductions'
// tests and benchmark: road networks (long chains between crossings, dead
// ends) and networks grown by preferential attachment (hubs, trees hanging
// off them). Seeded, and drawn from a generator of their own, so they are
// the same on every platform and leave the C library generator alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/edge_list.hpp"

namespace brelox::testing {

// splitmix64: small, fast, and the same everywhere.
class SeededDraws {
 public:
  explicit SeededDraws(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform on 0 .. n - 1 (1 <= n < 2^31), by the high bits of a 32 x 32
  // product (no 128-bit type on 32-bit targets).
  std::int32_t below(std::int32_t n) {
    return static_cast<std::int32_t>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
  }
  bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }

 private:
  std::uint64_t state_;
};

// Vertices first .. first + vertices - 1: each vertex after the first joins
// one or two distinct earlier ones, drawn in proportion to their degree;
// then extraEdges pairs drawn uniformly, repeats and loops included.
inline EdgeList preferentialAttachmentGraph(int vertices, int extraEdges, std::uint64_t seed,
                                            VertexNumber first = 0) {
  SeededDraws draws(seed);
  EdgeList g;
  std::vector<VertexNumber> ends;  // every edge end: a draw from it follows the degrees
  for (VertexNumber v = 1; v < vertices; ++v) {
    const int links = (v == 1 || draws.chance(0.5)) ? 1 : 2;
    VertexNumber chosen[2] = {0, 0};
    int count = 0;
    for (int k = 0; k < links; ++k) {
      const VertexNumber to =
          ends.empty() ? 0 : ends[static_cast<std::size_t>(draws.below(static_cast<std::int32_t>(ends.size())))];
      if (count == 1 && to == chosen[0]) continue;
      chosen[count++] = to;
    }
    for (int k = 0; k < count; ++k) {
      g.emplace_back(first + v, first + chosen[k]);
      ends.push_back(v);
      ends.push_back(chosen[k]);
    }
  }
  for (int k = 0; k < extraEdges; ++k) g.emplace_back(first + draws.below(vertices), first + draws.below(vertices));
  return g;
}

// rows x columns crossings; each street between neighbouring crossings is
// kept with probability 0.8 and drawn as a chain of 1 to 3 edges, and one
// crossing in four has a dead end of 1 to 3 edges. Crossings are numbered
// first .. first + rows * columns - 1, the vertices inside chains after them.
inline EdgeList roadLikeGraph(int rows, int columns, std::uint64_t seed, VertexNumber first = 0) {
  SeededDraws draws(seed);
  EdgeList g;
  VertexNumber nextVertex = first + rows * columns;
  auto chain = [&](VertexNumber from, VertexNumber to, int edges) {
    for (int k = 1; k < edges; ++k) {
      g.emplace_back(from, nextVertex);
      from = nextVertex++;
    }
    if (to >= 0) {
      g.emplace_back(from, to);
    } else {
      g.emplace_back(from, nextVertex++);
    }
  };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const VertexNumber v = first + r * columns + c;
      if (c + 1 < columns && draws.chance(0.8)) chain(v, v + 1, 1 + draws.below(3));
      if (r + 1 < rows && draws.chance(0.8)) chain(v, v + columns, 1 + draws.below(3));
      if (draws.chance(0.25)) chain(v, -1, 1 + draws.below(3));
    }
  }
  return g;
}

// A road network and an attachment network of about edges / 2 edges each,
// joined by one edge in a hundred between random vertices of the two; one
// edge in twenty of the attachment network is repeated (interactions
// recorded twice) and one vertex in two hundred has a loop.
inline EdgeList roadAndAttachmentGraph(int edges, std::uint64_t seed) {
  SeededDraws draws(seed);
  // About 3.7 edges per crossing; about 1.5 per attached vertex.
  int side = 1;
  while (static_cast<double>(side + 1) * (side + 1) * 3.7 <= edges / 2.0) ++side;
  EdgeList g = roadLikeGraph(side, side, draws.next());
  VertexNumber roadVertices = 0;
  for (const auto& [u, v] : g) roadVertices = std::max({roadVertices, u + 1, v + 1});
  const int attached = static_cast<int>(edges / 2 / 1.75);
  const EdgeList social = preferentialAttachmentGraph(attached, attached / 4, draws.next(), roadVertices);
  g.insert(g.end(), social.begin(), social.end());
  for (const auto& pair : social) {
    if (draws.chance(0.05)) g.push_back(pair);
  }
  for (int k = 0; k < edges / 100; ++k) g.emplace_back(draws.below(roadVertices), roadVertices + draws.below(attached));
  const VertexNumber vertices = roadVertices + attached;
  for (int k = 0; k < vertices / 200; ++k) {
    const VertexNumber v = draws.below(vertices);
    g.emplace_back(v, v);
  }
  return g;
}

}  // namespace brelox::testing
