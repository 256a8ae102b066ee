// Time, memory and correctness of the exact frontier sweep. Peak memory is
// a property of the whole process, so every case is its own invocation:
//
//   exact_bench point GRAPH X Y [cores=1]   one point value (X, Y decimals)
//   exact_bench poly GRAPH [cores=1]        the whole polynomial
//   exact_bench grids [FILE]                the 10x10 and 11x11 grids against
//                                           stored exact values (bench/data/
//                                           grids_exact.txt, or a .json file
//                                           of the same values)
//   exact_bench plan GRAPH [X Y]            the plan's estimates against a run
//   exact_bench arith [limbs=12]            the sweep's inner addition in GMP's
//                                           mpn and mpz layers and in
//                                           Boost.Multiprecision cpp_int
//   exact_bench dump GRAPH_FILE             the polynomial as "i j coefficient"
//                                           lines (for exact_networkx_check.py)
//
// GRAPH is grid:RxC, random:V:E (connected, fixed seed) or file:PATH. Every
// timed result is checked right after it is made: T(1, 1) against the
// matrix-tree count, T(2, 2) against 2^E, the polynomial at both; a wrong
// result ends the program with status 1.

#include <sys/resource.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "exact/frontier_exact.hpp"
#include "graph/edge_list.hpp"
#include "support/exact_tutte.hpp"
#include "support/test_graphs.hpp"

namespace {

using brelox::EdgeList;
using Clock = std::chrono::steady_clock;

// Linux reports ru_maxrss in kilobytes, hence the division by 1024. The figure is a high-water
// mark that never falls, so callers read it right after the work they measure and before anything
// else that allocates.
double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Splits only at the first colon, so a path after "file:" may contain colons of its own. Numbers
// go through std::stoi, which throws on text that does not start with a number; main turns that
// into status 1.
EdgeList makeGraph(const std::string& description) {
  const auto colon = description.find(':');
  const std::string kind = description.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : description.substr(colon + 1);
  if (kind == "grid") {
    // For "grid:10x11" x is 2, giving 10 rows and 11 columns. With no 'x' the position is npos,
    // npos + 1 wraps to 0 and both substrings are the whole text, so "grid:4" means 4x4.
    const auto x = rest.find('x');
    return brelox::testing::gridGraph(std::stoi(rest.substr(0, x)), std::stoi(rest.substr(x + 1)));
  }
  if (kind == "random") {
    const auto colon2 = rest.find(':');
    const int v = std::stoi(rest.substr(0, colon2));
    // The seed depends on V, so a given V:E always names the same graph. random:250:500 passes the
    // same arguments as the 500-edge random case of the estimator benchmark, which keeps their
    // timings comparable.
    return brelox::testing::randomConnectedGraph(v, std::stoi(rest.substr(colon2 + 1)), 7919u + static_cast<unsigned>(v));
  }
  if (kind == "file") {
    EdgeList edges;
    std::int32_t e = 0, v = 0;
    brelox::readGraphFile(rest, e, v, edges);
    return edges;
  }
  throw std::invalid_argument("unknown graph " + description);
}

// The helper's count goes through decimal text to become a GMP integer, so it can be compared
// exactly with the sweep's result at any size.
mpz_class spanningTrees(const EdgeList& edges) { return mpz_class(brelox::testing::spanningTrees(edges).str()); }

// At (2, 2) both x - 1 and y - 1 are 1, so each of the 2^E edge subsets contributes exactly 1 to
// the rank expansion. That makes a check that needs no second algorithm.
mpz_class twoToThe(std::size_t e) {
  mpz_class v = 1;
  v <<= static_cast<mp_bitcnt_t>(e);
  return v;
}

// Returns the exit status, so that a caller can report and leave with a single return statement.
int fail(const std::string& what) {
  std::cerr << "WRONG: " << what << "\n";
  return 1;
}

// Times the plan and the sweep separately and prints the plan's predicted states beside the
// largest step really met, so the estimator can be judged from the same line. Points other than
// (1, 1) and (2, 2) have no independent value here and are printed as unchecked.
int point(const std::string& graph, const std::string& xs, const std::string& ys, bool cores) {
  const EdgeList edges = makeGraph(graph);
  const mpq_class x = brelox::parseExactDecimal(xs), y = brelox::parseExactDecimal(ys);
  auto start = Clock::now();
  brelox::ExactPlan plan = brelox::planExact(edges, brelox::ExactPoint{x, y});
  const double planSeconds = secondsSince(start);
  brelox::ExactRunInfo info;
  start = Clock::now();
  const mpq_class value = brelox::exactValue(plan, {}, nullptr, cores, &info);
  const double seconds = secondsSince(start);
  const double peak = peakMegabytes();  // before the checks, which take memory of their own
  std::string check = "unchecked";
  // x and y are exact rationals, so these equalities need no tolerance.
  if (x == 1 && y == 1) {
    if (value != spanningTrees(edges)) return fail("T(1,1) of " + graph);
    check = "= matrix-tree count";
  } else if (x == 2 && y == 2) {
    if (value != twoToThe(edges.size())) return fail("T(2,2) of " + graph);
    check = "= 2^E";
  }
  const std::string digits = brelox::toExactString(value);
  std::printf("point %s E=%zu (%s, %s): %.3f s (plan %.3f s), width %d, largest step %.0f states (plan %.3g%s), "
              "peak %.1f MB, %zu digits, %s, cores=%d\n",
              graph.c_str(), edges.size(), xs.c_str(), ys.c_str(), seconds, planSeconds, info.width,
              info.largestStepStates, plan.estimatedStates, plan.statesCounted ? " counted" : " extrapolated",
              peak, digits.size(), check.c_str(), cores ? 1 : 0);
  std::printf("  plan: %.3g s, %.3g GB estimated\n", plan.estimatedSeconds, plan.estimatedBytes / 1e9);
  return 0;
}

// Same course as point, but with no evaluation point given to the planner, which asks for the
// whole polynomial.
int poly(const std::string& graph, bool cores) {
  const EdgeList edges = makeGraph(graph);
  auto start = Clock::now();
  const brelox::ExactPlan plan = brelox::planExact(edges, std::nullopt);
  const double planSeconds = secondsSince(start);
  brelox::ExactRunInfo info;
  start = Clock::now();
  const brelox::ExactPolynomial p = brelox::exactPolynomial(plan, {}, nullptr, cores, &info);
  const double seconds = secondsSince(start);
  const double peak = peakMegabytes();
  // The two checks complement each other: (1, 1) is the plain sum of the coefficients, while (2,
  // 2) weighs each by 2^(i + j) and so also notices a coefficient moved to a cell of another total
  // degree.
  if (brelox::evaluate(p, 2, 2) != twoToThe(edges.size())) return fail("polynomial at (2,2) of " + graph);
  if (brelox::evaluate(p, 1, 1) != spanningTrees(edges)) return fail("polynomial at (1,1) of " + graph);
  std::printf("poly %s E=%zu: %.3f s (plan %.3f s), width %d, largest step %.0f states (plan %.3g%s), %zu cells, "
              "peak %.1f MB, checked at (1,1) and (2,2), cores=%d\n",
              graph.c_str(), edges.size(), seconds, planSeconds, info.width, info.largestStepStates,
              plan.estimatedStates, plan.statesCounted ? " counted" : " extrapolated", p.cells.size(),
              peak, cores ? 1 : 0);
  std::printf("  plan: %.3g s, %.3g GB estimated\n", plan.estimatedSeconds, plan.estimatedBytes / 1e9);
  return 0;
}

// Both file formats are reduced to the same list of cases, which one loop then recomputes. Values
// are compared as text, so the stored ones must be written just as toExactString writes them.
int grids(const std::string& path) {
  // (graph name, x, y) -> decimal value
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases;
  if (path.size() > 5 && path.substr(path.size() - 5) == ".json") {
    std::ifstream in(path);
    const nlohmann::json doc = nlohmann::json::parse(in);
    for (const std::string name : {"grid_10x10", "grid_11x11"}) {
      for (const auto& [key, value] : doc.at(name).at("points").items()) {
        // For the key "T(2,3)" comma is 3: x is the one character from position 2, and y the 6 - 3
        // - 2 = 1 character from position 4, which leaves out the closing bracket.
        const auto comma = key.find(',');
        cases.emplace_back(name.substr(5), key.substr(2, comma - 2), key.substr(comma + 1, key.size() - comma - 2),
                           value.get<std::string>());
      }
    }
  } else {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string g, x, y, v;
      fields >> g >> x >> y >> v;
      // Drops a four-character prefix, so "grid10x10" becomes "10x10", the form makeGraph expects
      // after "grid:".
      cases.emplace_back(g.substr(4), x, y, v);
    }
  }
  // A text file that cannot be opened yields no lines and ends here, so it cannot pass as zero
  // wrong values.
  if (cases.empty()) return fail("no values in " + path);
  int wrong = 0;
  for (const auto& [g, x, y, v] : cases) {
    const EdgeList edges = makeGraph("grid:" + g);
    const auto start = Clock::now();
    // This overload takes the edges instead of a plan, so any planning it does is inside the
    // measured time.
    const mpq_class value = brelox::exactValue(edges, brelox::parseExactDecimal(x), brelox::parseExactDecimal(y));
    const double seconds = secondsSince(start);
    const bool ok = brelox::toExactString(value) == v;
    // A mismatch is counted and the loop goes on, so one run reports every differing value; the
    // status is decided at the end.
    wrong += ok ? 0 : 1;
    std::printf("%s T(%s,%s): %.3f s %s\n", g.c_str(), x.c_str(), y.c_str(), seconds, ok ? "matches" : "WRONG");
  }
  std::printf("%zu values, %d wrong, peak %.1f MB\n", cases.size(), wrong, peakMegabytes());
  return wrong == 0 ? 0 : 1;
}

// The sweep's inner step, dst += src * m for numbers of `limbs` limbs, over
// many states: GMP's mpn layer on fixed-width limbs (what the sweep uses),
// mpz numbers, and cpp_int.
int arith(int limbs) {
  const std::size_t n = 100000;
  const int rounds = 20;
  // Number i occupies the limbs from i * limbs on, least significant first, as the mpn functions
  // expect.
  std::vector<mp_limb_t> src(n * static_cast<std::size_t>(limbs)), dst(src.size(), 0);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = 0x9E3779B97F4A7C15ULL * (i + 1);
  // Clears the top 8 bits of each number. The total added is 20 * 3 = 60 times src, which is below
  // 2^8 = 256 times, so dst never overflows its fixed width and the carry returned by mpn_addmul_1
  // can be ignored.
  for (std::size_t i = 0; i < n; ++i) src[i * static_cast<std::size_t>(limbs) + static_cast<std::size_t>(limbs) - 1] >>= 8;
  std::vector<mpz_class> zs(n), zd(n);
  std::vector<boost::multiprecision::cpp_int> cs(n), cd(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Order -1 means least significant limb first, matching the layout of src, so all three
    // representations start from equal numbers.
    mpz_import(zs[i].get_mpz_t(), static_cast<std::size_t>(limbs), -1, sizeof(mp_limb_t), 0, 0,
               src.data() + i * static_cast<std::size_t>(limbs));
    cs[i] = boost::multiprecision::cpp_int(zs[i].get_str());
  }
  auto start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (std::size_t i = 0; i < n; ++i)
      mpn_addmul_1(dst.data() + i * static_cast<std::size_t>(limbs), src.data() + i * static_cast<std::size_t>(limbs), limbs, 3);
  // Nanoseconds per single addition: the elapsed time is divided by 20 * 100000 = 2000000
  // additions.
  const double mpn = secondsSince(start) / (rounds * static_cast<double>(n)) * 1e9;
  start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (std::size_t i = 0; i < n; ++i) mpz_addmul_ui(zd[i].get_mpz_t(), zs[i].get_mpz_t(), 3);
  const double mpz = secondsSince(start) / (rounds * static_cast<double>(n)) * 1e9;
  start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (std::size_t i = 0; i < n; ++i) cd[i] += cs[i] * 3;
  const double cpp = secondsSince(start) / (rounds * static_cast<double>(n)) * 1e9;
  // All three hold 20 * 3 * src.
  for (std::size_t i = 0; i < n; i += 997) {
    // One number in 997 is compared, 101 in all. The raw limbs become an mpz first, and cpp_int is
    // compared through its decimal text.
    mpz_class m;
    mpz_import(m.get_mpz_t(), static_cast<std::size_t>(limbs), -1, sizeof(mp_limb_t), 0, 0, dst.data() + i * static_cast<std::size_t>(limbs));
    if (m != zd[i] || zd[i].get_str() != cd[i].str()) return fail("arithmetic disagrees");
  }
  std::printf("dst += 3 src, %d limbs: mpn %.1f ns, mpz %.1f ns, cpp_int %.1f ns\n", limbs, mpn, mpz, cpp);
  return 0;
}

// Only plans and never starts a sweep, so it can be asked about graphs too large to run. Exactly
// two trailing words are taken as a point; with any other number of them the plan is for the whole
// polynomial.
int plan(const std::string& graph, const std::vector<std::string>& point) {
  const EdgeList edges = makeGraph(graph);
  std::optional<brelox::ExactPoint> p;
  if (point.size() == 2) p = brelox::ExactPoint{brelox::parseExactDecimal(point[0]), brelox::parseExactDecimal(point[1])};
  auto start = Clock::now();
  const brelox::ExactPlan plan = brelox::planExact(edges, p);
  std::printf("plan %s: %.3f s; width %d, states %.3g (%s), %.3g GB, %.3g s estimated\n", graph.c_str(),
              secondsSince(start), plan.width, plan.estimatedStates, plan.statesCounted ? "counted" : "extrapolated",
              plan.estimatedBytes / 1e9, plan.estimatedSeconds);
  return 0;
}

// Writes nothing but coefficient lines to standard output, since another program reads them.
int dump(const std::string& path) {
  const EdgeList edges = makeGraph("file:" + path);
  const brelox::ExactPolynomial p = brelox::exactPolynomial(edges);
  for (const auto& c : p.cells) std::printf("%d %d %s\n", c.xPower, c.yPower, brelox::toExactString(c.coefficient).c_str());
  return 0;
}

}  // namespace

// Status 0 is success, 1 a wrong result or an exception, and 2 a command line that matches no
// mode.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // Parallel running is the default: only the exact word "cores=0" at that position turns it
    // off.
    auto cores = [&](std::size_t i) { return args.size() <= i || args[i] != "cores=0"; };
    if (args.size() >= 4 && args[0] == "point") return point(args[1], args[2], args[3], cores(4));
    if (args.size() >= 2 && args[0] == "poly") return poly(args[1], cores(2));
    if (!args.empty() && args[0] == "grids")
      return grids(args.size() > 1 ? args[1] : std::string(BRELOX_BENCH_DATA_DIR) + "/grids_exact.txt");
    if (!args.empty() && args[0] == "arith") return arith(args.size() > 1 ? std::stoi(args[1]) : 12);
    if (args.size() >= 2 && args[0] == "plan") return plan(args[1], {args.begin() + 2, args.end()});
    if (args.size() == 2 && args[0] == "dump") return dump(args[1]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: exact_bench point GRAPH X Y [cores=0] | poly GRAPH [cores=0] | grids [FILE] | plan GRAPH [X Y]"
               " | arith [limbs] | dump FILE\n";
  return 2;
}
