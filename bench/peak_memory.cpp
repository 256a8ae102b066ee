// Peak resident memory and elapsed time of one experiment of either mode.
// Peak memory is a property of the whole process, so every case is its own
// invocation:
//
//   peak_memory mode=poly|trunc graph=GRAPH B=10 N=100 [x=.. y=..] [mcore=0]
//               [expnum=1] [seed=1]
//
// GRAPH is grid:RxC, random:V:E (connected, fixed seed), sparse:RxC (the grid
// written to a file with its vertex numbers scattered over 0..2^31-1, the
// largest among them, then read back) or file:PATH.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include "experiments/experiments.hpp"
#include "support/run_request.hpp"
#include "graph/edge_list.hpp"
#include "support/test_graphs.hpp"

namespace {

using brelox::EdgeList;

// The kernel reports a high-water mark that never falls, so a later call returns at least what an
// earlier one did, even after memory is freed.
double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

struct Graph {
  EdgeList edges;
  std::int32_t vertexCount = 0;
};

// Splits at the first x, so 30x40 gives {30, 40}. A missing x throws here and a side without
// digits throws in std::stoi; main catches both.
std::pair<int, int> dimensions(const std::string& text) {
  const auto x = text.find('x');
  if (x == std::string::npos) throw std::invalid_argument("expected RxC, got " + text);
  return {std::stoi(text.substr(0, x)), std::stoi(text.substr(x + 1))};
}

// v -> (a v + 2^31 - 1) mod 2^31 is a bijection for odd a, sends 0 to the
// largest 32-bit number and spreads neighbours far apart.
brelox::VertexNumber scatter(brelox::VertexNumber v) {
  // The product is taken in 64 bits: a factor below 2^32 times a vertex below 2^31 stays under
  // 2^63, so adding m - 1 cannot overflow. For v = 1 the result is 4801919408 mod 2^31 =
  // 506952112.
  const std::uint64_t m = std::uint64_t{1} << 31;
  return static_cast<brelox::VertexNumber>((2654435761ull * static_cast<std::uint64_t>(v) + (m - 1)) % m);
}

// The reader's edge count is dropped, since edges.size() serves wherever a count is printed.
Graph readBack(const std::string& path) {
  Graph g;
  std::int32_t edgeCount = 0;
  brelox::readGraphFile(path, edgeCount, g.vertexCount, g.edges);
  return g;
}

// The text before the first colon picks the kind, and the rest is parsed by that kind's branch.
// Without a colon the rest is empty, which the grid and sparse branches reject through
// dimensions().
Graph makeGraph(const std::string& description) {
  const auto colon = description.find(':');
  const std::string kind = description.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : description.substr(colon + 1);
  Graph g;
  if (kind == "grid") {
    const auto [r, c] = dimensions(rest);
    g.edges = brelox::testing::gridGraph(r, c);
    g.vertexCount = r * c;
  } else if (kind == "random") {
    const auto colon2 = rest.find(':');
    const int v = std::stoi(rest.substr(0, colon2));
    const int e = std::stoi(rest.substr(colon2 + 1));
    // The seed depends on V alone (V = 100 gives 8019), so repeating a description in another
    // process asks for the same graph.
    g.edges = brelox::testing::randomConnectedGraph(v, e, 7919u + static_cast<unsigned>(v));
    g.vertexCount = v;
  } else if (kind == "sparse") {
    const auto [r, c] = dimensions(rest);
    EdgeList scattered = brelox::testing::gridGraph(r, c);
    // The endpoints are rewritten in place through references. Because scatter is one-to-one,
    // distinct vertices stay distinct and the r * c check below can hold.
    for (auto& [u, v] : scattered) {
      u = scatter(u);
      v = scatter(v);
    }
    const std::string path = brelox::testing::writeGraphFile(scattered, "sparse_grid");
    g = readBack(path);
    // Deleted before the check, so a failed check leaves no temporary file behind.
    std::remove(path.c_str());
    brelox::VertexNumber largest = 0;
    for (auto [u, v] : g.edges) largest = std::max({largest, u, v});
    std::cout << "sparse file: " << g.edges.size() << " edges, " << g.vertexCount
              << " vertices, largest vertex number " << largest << '\n';
    // 2147483647 is scatter(0), the image of the grid's vertex 0. The count must still be r * c,
    // however large the vertex numbers are.
    if (g.vertexCount != r * c || largest != 2147483647)
      throw std::runtime_error("the sparse file did not read back as written");
  } else if (kind == "file") {
    g = readBack(rest);
  } else {
    throw std::invalid_argument("unknown graph kind " + kind);
  }
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  // These defaults are also the list of accepted keys: the loop below refuses a key that is not
  // here, so a new option needs an entry. For x and y, -1 means that no point was asked for.
  std::map<std::string, std::string> args{{"mode", "poly"}, {"graph", "grid:10x10"}, {"B", "10"},
                                          {"N", "100"},     {"x", "-1"},             {"y", "-1"},
                                          {"mcore", "0"},   {"expnum", "1"},          {"seed", "1"}};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto eq = a.find('=');
    if (eq == std::string::npos || !args.count(a.substr(0, eq))) {
      std::cerr << "usage: peak_memory mode=poly|trunc graph=grid:RxC|random:V:E|sparse:RxC|file:PATH"
                   " B=.. N=.. [x=.. y=..] [mcore=0] [expnum=1] [seed=1]\n";
      return 2;
    }
    // The split is at the first equals sign, so a path may contain more of them. When a key is
    // repeated, the last value wins.
    args[a.substr(0, eq)] = a.substr(eq + 1);
  }
  try {
    const Graph g = makeGraph(args["graph"]);
    brelox::Request s;
    s.expnum = std::stoi(args["expnum"]);
    s.B = std::stoi(args["B"]);
    s.N = std::stoi(args["N"]);
    s.verb = 0;
    s.mcore = std::stoi(args["mcore"]);
    s.x = std::stoi(args["x"]);
    s.y = std::stoi(args["y"]);
    s.seed = std::stoull(args["seed"]);
    // Every mode other than trunc, misspellings included, runs the polynomial experiment.
    const bool truncated = args["mode"] == "trunc";
    // Read after the graph is built, so it includes the cost of generating or reading it. If the
    // experiment stays under that earlier peak, the two printed figures are equal.
    const double before = peakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    brelox::WideFloat estimate;
    double error = 0.0;
    if (truncated) {
      const auto summary = brelox::testing::runTruncated(g.edges, g.vertexCount, s, nullptr);
      estimate = summary.averageEstimate();
      error = summary.averageError();
    } else {
      const auto summary = brelox::testing::runPolynomial(g.edges, g.vertexCount, s, nullptr);
      estimate = summary.averagePointEstimate();
      error = summary.averagePointError();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // N counts runs per experiment, so the time is divided by N * expnum: 6 s for N = 100 and
    // expnum = 3 is 0.02 s per run. The guard below avoids dividing by zero.
    const double runs = static_cast<double>(s.N) * s.expnum;
    std::cout << (truncated ? "truncated" : "polynomial") << ' ' << args["graph"] << " V=" << g.vertexCount
              << " E=" << g.edges.size() << " B=" << s.B << " N=" << s.N << " expnum=" << s.expnum
              << " mcore=" << s.mcore << " x=" << s.x << " y=" << s.y << '\n'
              << "  peak RSS " << peakMegabytes() << " MB (" << before << " MB before the experiment)\n"
              << "  elapsed " << seconds << " s, " << (runs > 0 ? seconds / runs : 0.0) << " s per run\n";
    // A polynomial experiment has a point estimate to show only when both coordinates were given.
    if (truncated || (s.x != -1 && s.y != -1))
      std::cout << "  estimate " << estimate << " RE " << error << '\n';
  } catch (const std::exception& e) {
    // Failures while parsing numbers, building the graph or running end with status 1; a malformed
    // argument list ended with 2 above.
    std::cerr << "peak_memory: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
