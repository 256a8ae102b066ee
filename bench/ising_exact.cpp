// Exact Ising counts of a small graph, for checking estimates of dense graphs
// that no frontier sweep reaches (G(30, p) has width near 30).
//
//   ising_exact < edges        (first line n, then one "a b" per edge, 0-based)
//
// Prints, for every a, the number of the 2^n spin assignments under which
// exactly a edges join equal spins ("a count" per line, counts > 0). With
// (x - 1)(y - 1) = 2, the Fortuin-Kasteleyn form of the Tutte polynomial
// turns these into exact values of a connected graph:
//   T(2, 3) = 2^-n sum_a count_a 3^a,     T(3, 2) = 1/2 sum_a count_a 2^a.
// Spin 0 is held fixed (the counts are symmetric under flipping every spin)
// and the rest are walked in Gray-code order, one spin flipped per step, so
// each step costs a popcount: 2^29 steps for n = 30 take seconds.

#include <bit>
#include <cstdint>
#include <iostream>
#include <vector>

int main() {
  int n = 0;
  if (!(std::cin >> n) || n < 1 || n > 40) {
    std::cerr << "ising_exact: the first number must be the vertex count, 1..40\n";
    return 1;
  }
  std::vector<std::uint64_t> neighbours(static_cast<std::size_t>(n), 0);
  std::int64_t edges = 0;
  std::int64_t loops = 0;  // a loop always joins equal spins
  for (int a = 0, b = 0; std::cin >> a >> b;) {
    if (a < 0 || b < 0 || a >= n || b >= n) {
      std::cerr << "ising_exact: vertex out of range\n";
      return 1;
    }
    if (a == b) {
      ++loops;
      continue;
    }
    // Parallel edges would need a weight per pair: the graphs checked are simple.
    if (neighbours[a] >> b & 1U) {
      std::cerr << "ising_exact: parallel edges are not supported\n";
      return 1;
    }
    neighbours[a] |= std::uint64_t{1} << b;
    neighbours[b] |= std::uint64_t{1} << a;
    ++edges;
  }
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(edges + 1), 0);
  std::uint64_t spins = 0;  // bit v set: spin v is down; all up at the start
  std::int64_t agreeing = edges;
  ++counts[static_cast<std::size_t>(agreeing)];
  const std::uint64_t steps = (std::uint64_t{1} << (n - 1)) - 1;
  for (std::uint64_t step = 1; step <= steps; ++step) {
    const int v = 1 + std::countr_zero(step);  // the Gray code's flipped bit, past spin 0
    const std::uint64_t same = (spins >> v & 1U) ? spins : ~spins;
    const int equal = std::popcount(neighbours[v] & same);
    const int degree = std::popcount(neighbours[v]);
    agreeing += degree - 2 * equal;
    spins ^= std::uint64_t{1} << v;
    ++counts[static_cast<std::size_t>(agreeing)];
  }
  for (std::size_t a = 0; a < counts.size(); ++a)
    if (counts[a] > 0) std::cout << a + static_cast<std::size_t>(loops) << ' ' << 2 * counts[a] << '\n';
  return 0;
}
