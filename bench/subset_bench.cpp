// Time, memory and correctness of the exact sums over vertex subsets. Peak
// memory is a property of the whole process, so every case is its own
// invocation:
//
//   subset_bench point GRAPH X Y [cores=1]   one point value (X, Y decimals)
//   subset_bench poly GRAPH [cores=1]        the whole polynomial
//   subset_bench dump GRAPH_FILE             the polynomial as "i j coefficient"
//                                            lines (for exact_networkx_check.py)
//
// GRAPH is complete:N or file:PATH. Each prints one line with the time, the
// plan's estimate and the peak memory, and the value's digits on a line of
// its own (bench/subset_targets.py checks them against closed forms). Every
// result is checked right after it is made where a check is cheap: T(1, 1)
// against the matrix-tree count, T(2, 2) against 2^E, the polynomial at
// both; a wrong result ends the program with status 1.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "exact/subset_exact.hpp"
#include "graph/edge_list.hpp"
#include "numeric/rationals.hpp"
#include "support/exact_tutte.hpp"
#include "support/test_graphs.hpp"

namespace {

using brelox::EdgeList;
using Clock = std::chrono::steady_clock;

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

EdgeList makeGraph(const std::string& description) {
  const auto colon = description.find(':');
  const std::string kind = description.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : description.substr(colon + 1);
  if (kind == "complete") return brelox::testing::completeGraph(std::stoi(rest));
  if (kind == "file") {
    EdgeList edges;
    std::int32_t e = 0, v = 0;
    brelox::readGraphFile(rest, e, v, edges);
    return edges;
  }
  throw std::invalid_argument("unknown graph " + description);
}

mpz_class spanningTrees(const EdgeList& edges) { return mpz_class(brelox::testing::spanningTrees(edges).str()); }

mpz_class twoToThe(std::size_t e) {
  mpz_class v = 1;
  v <<= static_cast<mp_bitcnt_t>(e);
  return v;
}

int fail(const std::string& what) {
  std::cerr << "WRONG: " << what << "\n";
  return 1;
}

int point(const std::string& graph, const std::string& xs, const std::string& ys, bool cores) {
  const EdgeList edges = makeGraph(graph);
  const mpq_class x = brelox::parseExactDecimal(xs), y = brelox::parseExactDecimal(ys);
  const brelox::SubsetPlan plan = brelox::planSubsetExact(edges, brelox::ExactPoint{x, y});
  const auto start = Clock::now();
  const mpq_class value = brelox::subsetExactValue(edges, x, y, {}, nullptr, cores);
  const double seconds = secondsSince(start);
  const double peak = peakMegabytes();
  std::string check = "unchecked";
  if (x == 1 && y == 1) {
    if (value != spanningTrees(edges)) return fail("T(1,1) of " + graph);
    check = "= matrix-tree count";
  } else if (x == 2 && y == 2) {
    if (value != twoToThe(edges.size())) return fail("T(2,2) of " + graph);
    check = "= 2^E";
  }
  const std::string digits = brelox::toExactString(value);
  std::printf("point %s E=%zu (%s, %s): %.3f s (plan %.3g s, %d primes), %d vertices, peak %.1f MB (plan %.1f), "
              "%zu digits, %s, cores=%d\n",
              graph.c_str(), edges.size(), xs.c_str(), ys.c_str(), seconds, plan.estimatedSeconds, plan.primes,
              plan.vertices, peak, plan.estimatedBytes / 1e6, digits.size(), check.c_str(), cores ? 1 : 0);
  std::printf("value %s\n", digits.c_str());
  return 0;
}

int poly(const std::string& graph, bool cores) {
  const EdgeList edges = makeGraph(graph);
  const brelox::SubsetPlan plan = brelox::planSubsetExact(edges, std::nullopt);
  const auto start = Clock::now();
  const brelox::ExactPolynomial p = brelox::subsetExactPolynomial(edges, {}, nullptr, cores);
  const double seconds = secondsSince(start);
  const double peak = peakMegabytes();
  if (brelox::evaluate(p, 2, 2) != twoToThe(edges.size())) return fail("polynomial at (2,2) of " + graph);
  if (brelox::evaluate(p, 1, 1) != spanningTrees(edges)) return fail("polynomial at (1,1) of " + graph);
  std::printf("poly %s E=%zu: %.3f s (plan %.3g s, %d primes), %d vertices, %zu cells, peak %.1f MB, checked at "
              "(1,1) and (2,2), cores=%d\n",
              graph.c_str(), edges.size(), seconds, plan.estimatedSeconds, plan.primes, plan.vertices,
              p.cells.size(), peak, cores ? 1 : 0);
  std::printf("value(3,2) %s\n", brelox::toExactString(brelox::evaluate(p, 3, 2)).c_str());
  return 0;
}

int dump(const std::string& path) {
  const brelox::ExactPolynomial p = brelox::subsetExactPolynomial(makeGraph("file:" + path));
  for (const auto& c : p.cells) std::printf("%d %d %s\n", c.xPower, c.yPower, brelox::toExactString(c.coefficient).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "point" && argc >= 5) return point(argv[2], argv[3], argv[4], argc <= 5 || std::stoi(argv[5]) != 0);
    if (mode == "poly" && argc >= 3) return poly(argv[2], argc <= 3 || std::stoi(argv[3]) != 0);
    if (mode == "dump" && argc >= 3) return dump(argv[2]);
  } catch (const std::exception& e) {
    std::printf("refused: %s\n", e.what());
    return 2;
  }
  std::cerr << "usage: subset_bench point GRAPH X Y [cores] | poly GRAPH [cores] | dump FILE\n";
  return 1;
}
