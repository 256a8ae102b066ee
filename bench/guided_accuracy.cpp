// The error the guided and the uniform estimator actually make, measured
// against exact values, and their work-normalised variance.
//
//   guided_accuracy [--graphs=NAME,...] [--points=X:Y,...] [--runs=N] [--cap=SECONDS]
//                   [--B-uniform=B] [--B-guided=B] [--seed=S] [--uniform-frontier-order]
//                   [--details] [--data=DIR]
//       the sweep: one table row per graph and point (see bench/README.md)
//   guided_accuracy --experiment [--graphs=grid11x11] [--points=...] [--B=100] [--runs=N]
//                   [--threads=2] [--seed=S]
//       one guided experiment per point, its runs spread over the threads,
//       judged by the bars (within 2%, within 3 reported standard
//       errors, within 60 s of wall time). "2-core s" is the pilot's time
//       plus the runs' CPU time shared by the threads: the wall time the
//       experiment would take with the cores to itself.
//   guided_accuracy --check-exact [--graphs=...]
//       every exact source against every other one where both reach
//   guided_accuracy --list
//
// Why exact values. A run of the uniform estimator is a product of about E
// random factors: most runs sit far below T and a rare one far above, so a
// few thousand of them have a sample mean below T and a sample variance that
// says little. Measured against the exact T, the mean of (Z_i / T - 1)^2
// shows that; it is still only a lower bound of the true relative variance
// when the runs that carry the mean are too rare to have been drawn.
//
// Timing. The sweep makes every run on this thread (mcore 0) and times it
// by the thread's CPU clock, so other programs on the machine slow the
// figures less than they would elapsed time; the guided method's pilot
// counts once per cell, both on its own and spread over the cell's runs.
// Every row carries the one-minute load average at its end.
//
// Exact values: bench/data (the 10 x 10 and 11 x 11 grids; K5..K12, written
// by bench/complete_graph_tutte.py), else the frontier sweep of the test
// support (tutteAt). --check-exact compares them with each other, with the
// subset expansion (up to 22 edges), with the matrix-tree theorem at (1, 1)
// and with 2^E at (2, 2).

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "descent/frontier_resistance.hpp"
#include "pilot/pilot.hpp"
#include "descent/guided_descent.hpp"
#include "numeric/random.hpp"
#include "descent/uniform_descent.hpp"
#include "numeric/wide_float.hpp"
#include "experiments/sampling.hpp"
#include "numeric/running_stats.hpp"
#include "graph/graph_state.hpp"
#include "support/exact_tutte.hpp"
#include "support/run_request.hpp"
#include "support/test_graphs.hpp"

#ifndef BRELOX_BENCH_DATA_DIR
#define BRELOX_BENCH_DATA_DIR "bench/data"
#endif

namespace {

using namespace brelox;
using testing::BigInt;

// ---------------------------------------------------------------- settings

struct Point {
  int x = 1;
  int y = 1;
  // A point with a zero coordinate runs in the truncated mode, every other
  // one in the polynomial mode with the point given.
  bool truncated() const { return x == 0 || y == 0; }
};

std::string show(Point p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

struct Settings {
  std::vector<std::string> graphs;  // empty: all
  std::vector<Point> points;        // empty: the default set of the mode
  int runs = 2000;
  double cap = 1.5;  // CPU seconds per method and cell
  int budgetUniform = 10;
  int budgetGuided = 10;
  int budget = 100;  // --experiment
  int threads = 2;   // --experiment
  std::uint64_t seed = 1;
  bool uniformFrontierOrder = false;
  bool details = false;
  std::string data = BRELOX_BENCH_DATA_DIR;
  enum class Mode { sweep, experiment, checkExact, list } mode = Mode::sweep;
};

const std::vector<Point> kSweepPoints = {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {3, 1},
                                         {2, 2}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
const std::vector<Point> kExperimentPoints = {{2, 1}, {1, 2}, {3, 3}, {3, 1}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};

std::vector<std::string> split(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::stringstream in(text);
  for (std::string piece; std::getline(in, piece, delimiter);)
    if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    const std::string key = arg.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    if (key == "--graphs") {
      s.graphs = split(value, ',');
    } else if (key == "--points") {
      for (const std::string& p : split(value, ',')) {
        const auto colon = p.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("a point is X:Y, got " + p);
        s.points.push_back({std::stoi(p.substr(0, colon)), std::stoi(p.substr(colon + 1))});
      }
    } else if (key == "--runs") {
      s.runs = std::stoi(value);
    } else if (key == "--cap") {
      s.cap = std::stod(value);
    } else if (key == "--B-uniform") {
      s.budgetUniform = std::stoi(value);
    } else if (key == "--B-guided") {
      s.budgetGuided = std::stoi(value);
    } else if (key == "--B") {
      s.budget = std::stoi(value);
    } else if (key == "--threads") {
      s.threads = std::stoi(value);
    } else if (key == "--seed") {
      s.seed = std::stoull(value);
    } else if (key == "--uniform-frontier-order") {
      s.uniformFrontierOrder = true;
    } else if (key == "--details") {
      s.details = true;
    } else if (key == "--data") {
      s.data = value;
    } else if (key == "--experiment") {
      s.mode = Settings::Mode::experiment;
    } else if (key == "--check-exact") {
      s.mode = Settings::Mode::checkExact;
    } else if (key == "--list") {
      s.mode = Settings::Mode::list;
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  return s;
}

// ------------------------------------------------------------------ graphs

struct BenchGraph {
  std::string name;
  EdgeList edges;
};

EdgeList doubled(const EdgeList& edges) {
  EdgeList g;
  for (const auto& e : edges) g.insert(g.end(), {e, e});
  return g;
}

std::vector<BenchGraph> benchmarkGraphs() {
  std::vector<BenchGraph> graphs;
  for (int side : {4, 6, 10, 11})
    graphs.push_back({"grid" + std::to_string(side) + "x" + std::to_string(side), testing::gridGraph(side, side)});
  for (int n = 5; n <= 12; ++n) graphs.push_back({"K" + std::to_string(n), testing::completeGraph(n)});
  // Seeds whose graphs have no bridge, so that the points with x = 0 are not 0.
  graphs.push_back({"random12v20e", testing::randomConnectedGraph(12, 20, 7)});
  graphs.push_back({"random30v60e", testing::randomConnectedGraph(30, 60, 4)});
  for (int n = 6; n <= 12; ++n) graphs.push_back({"W" + std::to_string(n), testing::wheelGraph(n)});
  graphs.push_back({"mixed", testing::mixedMultigraph()});
  graphs.push_back({"grid4x4x2", doubled(testing::gridGraph(4, 4))});
  graphs.push_back({"grid6x6x2", doubled(testing::gridGraph(6, 6))});
  return graphs;
}

// A path 0..n-1 and `extra` chords of length 2..width: long and thin, so
// the exact sweep stays cheap where a random graph of its size is far out
// of its reach.
EdgeList bandedGraph(int vertices, int width, int extra, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::set<std::pair<int, int>> used;
  EdgeList g;
  for (int v = 1; v < vertices; ++v) g.emplace_back(v - 1, v);
  while (static_cast<int>(g.size()) < vertices - 1 + extra) {
    const int a = std::uniform_int_distribution<int>(0, vertices - 1)(engine);
    const int b = a + std::uniform_int_distribution<int>(2, width)(engine);
    if (b < vertices && used.emplace(a, b).second) g.emplace_back(a, b);
  }
  std::shuffle(g.begin(), g.end(), engine);
  return g;
}

EdgeList torusGraph(int rows, int columns) {
  EdgeList g;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      g.emplace_back(i * columns + j, i * columns + (j + 1) % columns);
      g.emplace_back(i * columns + j, ((i + 1) % rows) * columns + j);
    }
  return g;
}

EdgeList petersenGraph() {
  EdgeList g;
  for (int i = 0; i < 5; ++i) {
    g.emplace_back(i, (i + 1) % 5);
    g.emplace_back(i, i + 5);
    g.emplace_back(5 + i, 5 + (i + 2) % 5);
  }
  return g;
}

// Every k-th edge doubled.
EdgeList someDoubled(const EdgeList& edges, std::size_t k) {
  EdgeList g = edges;
  for (std::size_t i = 0; i < edges.size(); i += k) g.push_back(edges[i]);
  return g;
}

// Graphs the sweep leaves out, for --experiment: larger complete graphs and
// shapes the pilot was not tuned on, each with exact values at the eight
// points (none has a bridge or a loop, so none of them is 0).
std::vector<BenchGraph> widerGraphs() {
  return {{"K14", testing::completeGraph(14)},
          {"K16", testing::completeGraph(16)},
          {"K18", testing::completeGraph(18)},
          {"grid4x30", testing::gridGraph(4, 30)},
          {"grid6x14", testing::gridGraph(6, 14)},
          {"torus4x12", torusGraph(4, 12)},
          {"W40", testing::wheelGraph(40)},
          {"banded60", bandedGraph(60, 5, 90, 5)},
          {"petersen", petersenGraph()},
          {"theta6x8", testing::thetaGraph(6, 8)},
          {"grid5x10p", someDoubled(testing::gridGraph(5, 10), 7)},
          {"banded40p", someDoubled(bandedGraph(40, 4, 57, 1), 5)}};
}

// Names from either set; "wider" stands for the whole of widerGraphs().
std::vector<BenchGraph> selectedGraphs(const std::vector<std::string>& names) {
  std::vector<BenchGraph> all = benchmarkGraphs();
  if (names.empty()) return all;
  const std::vector<BenchGraph> wider = widerGraphs();
  std::vector<BenchGraph> chosen;
  for (const std::string& name : names) {
    if (name == "wider") {
      chosen.insert(chosen.end(), wider.begin(), wider.end());
      continue;
    }
    auto named = [&](const BenchGraph& g) { return g.name == name; };
    if (auto it = std::find_if(all.begin(), all.end(), named); it != all.end()) {
      chosen.push_back(*it);
    } else if (auto other = std::find_if(wider.begin(), wider.end(), named); other != wider.end()) {
      chosen.push_back(*other);
    } else {
      throw std::invalid_argument("unknown graph " + name + " (see --list)");
    }
  }
  return chosen;
}

// ------------------------------------------------------------ exact values

using ExactTable = std::map<std::pair<std::string, std::pair<int, int>>, BigInt>;

ExactTable readExactValues(const std::string& directory) {
  ExactTable table;
  for (const char* file : {"grids_exact.txt", "complete_exact.txt"}) {
    const std::string path = directory + "/" + file;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string graph, value;
      int x = 0, y = 0;
      fields >> graph >> x >> y >> value;
      table[{graph, {x, y}}] = BigInt(value);
    }
  }
  return table;
}

BigInt exactValue(const ExactTable& table, const BenchGraph& g, Point p) {
  const auto it = table.find({g.name, {p.x, p.y}});
  if (it != table.end()) return it->second;
  return testing::tutteAt(g.edges, p.x, p.y);
}

WideFloat toWide(const BigInt& value) {
  if (value == 0) return WideFloat(0.0);
  // Leading 18 digits and the count of the rest: exact to a double's precision.
  std::string digits = value.str();
  bool negative = digits[0] == '-';
  if (negative) digits.erase(0, 1);
  const int rest = static_cast<int>(digits.size()) - std::min<int>(18, static_cast<int>(digits.size()));
  const long double lead = std::stold(digits.substr(0, digits.size() - static_cast<std::size_t>(rest)));
  const WideFloat w = WideFloat(static_cast<double>(lead)) * integerPower(10, rest);
  return negative ? -w : w;
}

// -------------------------------------------------------------- estimators

// The one place that calls the uniform estimator.
WideFloat uniformRun(const GraphState& state, int B, Point p, RunGenerator& random) {
  if (p.truncated()) return estimateTruncated(state, B, 0, p.x, p.y, random);
  return *estimatePolynomial(state, B, 0, p.x, p.y, true, random).pointValue;
}

WideFloat guidedRun(const GraphState& state, const GuidedPlan& plan, int B, Point p, RunGenerator& random) {
  if (p.truncated()) return estimateGuidedTruncated(state, plan, B, 0, p.x, p.y, random);
  return *estimateGuidedPolynomial(state, plan, B, 0, p.x, p.y, true, random).pointValue;
}

// The guided method as the program would run it: the look-ahead chosen by
// the program's own pilot, which may also hand the runs back to uniform
// selection.
GuidanceChoice chooseFor(const GraphState& state, const GraphState& given, Point p, int B, int runs,
                         std::uint64_t seed) {
  Request request = testing::request(1, B, runs, 0, 0, p.x, p.y, p.truncated() ? Mode::truncated : Mode::polynomial);
  request.hasPoint = true;
  request.seed = seed;
  request.method = Method::guided;
  return chooseGuidanceFor(state, given, request);
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double loadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = -1.0;
  in >> load;
  return load;
}

// ------------------------------------------------------------------ figures

// What one method did in one cell. Ratios are run / exact.
struct Figures {
  int runs = 0;
  double seconds = 0.0;  // CPU seconds of the runs
  double pilotSeconds = 0.0;
  WideFloat mean = 0.0;
  double meanRatio = 0.0;
  double reportedError = 0.0;  // the sample RE the report would print
  double relativeMse = 0.0;    // mean of (run / exact - 1)^2
  double ess = 0.0;            // (sum v)^2 / sum v^2
  bool allZero = true;

  double secondsPerRun() const { return seconds / runs; }
  double withPilot() const { return (seconds + pilotSeconds) / runs; }
};

// Below this a relative MSE is rounding, and the runs are exact.
constexpr double kRoundingMse = 1e-20;

template <typename Run>
Figures sample(Run run, const WideFloat& exact, int maxRuns, double cap) {
  Figures f;
  RunningStats stats;
  double sumRatio = 0.0, sumSquares = 0.0, sumError = 0.0;
  constexpr int kMinRuns = 10;
  for (int r = 0; r < maxRuns; ++r) {
    const double t0 = threadSeconds();
    const WideFloat v = run(static_cast<std::uint64_t>(r));
    f.seconds += threadSeconds() - t0;
    stats.add(v);
    if (!v.isZero()) f.allZero = false;
    ++f.runs;
    if (!exact.isZero()) {
      const double ratio = (v / exact).toDouble();
      sumRatio += ratio;
      sumSquares += ratio * ratio;
      sumError += (ratio - 1.0) * (ratio - 1.0);
    }
    if (f.seconds > cap && f.runs >= kMinRuns) break;
  }
  f.mean = stats.mean();
  f.reportedError = stats.relativeError();
  if (!exact.isZero()) {
    f.meanRatio = (f.mean / exact).toDouble();
    f.relativeMse = sumError / f.runs;
    f.ess = sumSquares > 0.0 ? sumRatio * sumRatio / sumSquares : 0.0;
  }
  return f;
}

std::string number(double v, int precision = 3) {
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (std::isnan(v)) return "nan";
  std::ostringstream out;
  out << std::setprecision(precision) << v;
  return out.str();
}

// ------------------------------------------------------------------- sweep

struct CellResult {
  std::string graph;
  Point point;
  bool zero = false;  // T = 0 here
  bool zeroRunsOnly = true;
  double gain = 0.0;  // with the pilot counted; NaN for a tie of exact runs
};

int sweep(const Settings& s) {
  const ExactTable table = readExactValues(s.data);
  const std::vector<Point> points = s.points.empty() ? kSweepPoints : s.points;
  std::cout << "# guided_accuracy: runs <= " << s.runs << " per method and cell, CPU cap " << s.cap
            << " s, B uniform " << s.budgetUniform << ", B guided " << s.budgetGuided << ", seed " << s.seed
            << (s.uniformFrontierOrder ? ", uniform on the frontier order" : "") << "\n";
  std::cout << "# start load average " << number(loadAverage(), 2) << "\n\n";
  std::cout << "| graph | E | point | log10 T | U mean/T | U RE | U relMSE | U ESS/n | U ms/run "
               "| G mean/T | G RE | G relMSE | G ESS/n | G ms/run | G pilot s | G uses | U WNV | G WNV "
               "| gain | gain w/o pilot | load |\n";
  std::cout << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  std::vector<CellResult> cells;
  const double start = wallSeconds();
  std::uint64_t cellIndex = 0;
  for (const BenchGraph& g : selectedGraphs(s.graphs)) {
    const std::int32_t V = testing::distinctVertices(g.edges);
    const GraphState given = buildGraphState(V, g.edges);
    const GraphState ordered = buildGraphState(V, frontierOrder(g.edges));
    const GraphState& uniformState = s.uniformFrontierOrder ? ordered : given;
    for (const Point p : points) {
      ++cellIndex;
      const BigInt exactBig = exactValue(table, g, p);
      const WideFloat exact = toWide(exactBig);
      const std::uint64_t cellSeed = mixBits(s.seed ^ mixBits(cellIndex));

      const Figures u = sample(
          [&](std::uint64_t r) {
            RunGenerator random(cellSeed, 2, r);
            return uniformRun(uniformState, s.budgetUniform, p, random);
          },
          exact, s.runs, s.cap);

      const double pilotStart = threadSeconds();
      // The pilot is told the cell's runs, as the program is told N.
      const GuidanceChoice choice = chooseFor(ordered, given, p, s.budgetGuided, u.runs, cellSeed);
      const double pilotSeconds = threadSeconds() - pilotStart;
      // Handed back, the program makes uniform selection's runs on the given
      // order from the streams `--method uniform` would use: the baseline's
      // own runs when the budgets agree (timed once, so that only the pilot
      // tells the two apart).
      const bool sameAsBaseline = choice.useUniform && s.budgetGuided == s.budgetUniform && !s.uniformFrontierOrder;
      Figures gf = sameAsBaseline ? u
                                  : sample(
                                        [&](std::uint64_t r) {
                                          if (choice.useUniform) {
                                            RunGenerator random(cellSeed, 2, r);
                                            return uniformRun(given, s.budgetGuided, p, random);
                                          }
                                          RunGenerator random(cellSeed, 1, r);
                                          return guidedRun(ordered, choice.plan, s.budgetGuided, p, random);
                                        },
                                        exact, s.runs, s.cap);
      gf.pilotSeconds = pilotSeconds;

      CellResult cell{g.name, p};
      std::cout << "| " << g.name << " | " << g.edges.size() << " | " << show(p) << " | ";
      if (exact.isZero()) {
        cell.zero = true;
        cell.zeroRunsOnly = u.allZero && gf.allZero;
        std::cout << "T = 0 | every run 0: " << (cell.zeroRunsOnly ? "yes" : "**no**")
                  << " | | | | | | | | | | | | | | | | |";
      } else {
        const double uMse = u.relativeMse < kRoundingMse ? 0.0 : u.relativeMse;
        const double gMse = gf.relativeMse < kRoundingMse ? 0.0 : gf.relativeMse;
        const double uWork = uMse * u.secondsPerRun();
        const double gWork = gMse * gf.withPilot();
        const double gWorkNoPilot = gMse * gf.secondsPerRun();
        auto ratio = [](double a, double b) {
          if (a == 0.0 && b == 0.0) return std::nan("");
          return b == 0.0 ? std::numeric_limits<double>::infinity() : a / b;
        };
        cell.gain = ratio(uWork, gWork);
        auto ess = [](const Figures& f) { return number(f.ess, 3) + "/" + std::to_string(f.runs); };
        std::cout << number(exact.log10Abs(), 6) << " | " << number(u.meanRatio, 4) << " | "
                  << number(u.reportedError, 3) << " | " << number(uMse, 3) << " | " << ess(u) << " | "
                  << number(1e3 * u.secondsPerRun(), 3) << " | " << number(gf.meanRatio, 4) << " | "
                  << number(gf.reportedError, 3) << " | " << number(gMse, 3) << " | " << ess(gf) << " | "
                  << number(1e3 * gf.secondsPerRun(), 3) << " | " << number(pilotSeconds, 3) << " | "
                  << (choice.useUniform ? "uniform" : "guided") << " | " << number(uWork, 3) << " | "
                  << number(gWork, 3) << " | " << (std::isnan(cell.gain) ? "tie (exact)" : number(cell.gain, 3))
                  << " | " << number(ratio(uWork, gWorkNoPilot), 3) << " |";
      }
      std::cout << " " << number(loadAverage(), 2) << " |\n" << std::flush;
      if (s.details && !exact.isZero()) {
        const GuidanceModel& m = choice.plan.model;
        std::cerr << g.name << " " << show(p) << ": model a " << m.tauPower << " log alpha " << m.logAlpha
                  << " log beta " << m.logBeta << ", candidates " << choice.candidatesScored << ", pilot scores guided "
                  << choice.guidedScore << " uniform " << choice.uniformScore << "\n";
      }
      cells.push_back(cell);
    }
  }

  std::vector<double> gains;
  const CellResult* worst = nullptr;
  int ties = 0, zeros = 0, losses = 0, badZeros = 0;
  for (const CellResult& c : cells) {
    if (c.zero) {
      ++zeros;
      badZeros += !c.zeroRunsOnly;
      continue;
    }
    if (std::isnan(c.gain)) {
      ++ties;
      continue;
    }
    gains.push_back(c.gain);
    losses += c.gain < 1.0;
    if (!worst || c.gain < worst->gain) worst = &c;
  }
  std::sort(gains.begin(), gains.end());
  std::cout << "\n";
  if (!gains.empty()) {
    const std::size_t n = gains.size();
    const double median = n % 2 ? gains[n / 2] : 0.5 * (gains[n / 2 - 1] + gains[n / 2]);
    std::cout << "median gain " << number(median, 3) << " over " << n << " cells; worst " << number(worst->gain, 3)
              << " (" << worst->graph << " at " << show(worst->point) << "); " << losses
              << " cells with gain < 1\n";
  }
  std::cout << ties << " cells where both methods' runs are exact; " << zeros << " cells with T = 0"
            << (badZeros ? " (" + std::to_string(badZeros) + " with a non-zero run!)" : "") << "\n";
  std::cout << "wall " << number(wallSeconds() - start, 4) << " s, end load average " << number(loadAverage(), 2)
            << "\n";
  return badZeros == 0 ? 0 : 1;
}

// -------------------------------------------------------------- experiment

int experiment(const Settings& s) {
  const ExactTable table = readExactValues(s.data);
  const std::vector<Point> points = s.points.empty() ? kExperimentPoints : s.points;
  const std::vector<std::string> names = s.graphs.empty() ? std::vector<std::string>{"grid11x11"} : s.graphs;
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(s.threads));
  std::cout << "# guided_accuracy --experiment: B " << s.budget << ", N " << s.runs << ", " << s.threads
            << " threads, seed " << s.seed << "; start load average " << number(loadAverage(), 2) << "\n\n";
  std::cout << "| graph | point | B | N | pilot s | runs s | wall s | 2-core s | CPU ms/run | estimate | exact | est/exact - 1 "
               "| RE | abs err / (RE est) | relMSE | ESS | within 2% | within 3 SE | within 60 s | load |\n";
  std::cout << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  int failures = 0;
  std::uint64_t experimentIndex = 0;
  for (const BenchGraph& g : selectedGraphs(names)) {
    const std::int32_t V = testing::distinctVertices(g.edges);
    const GraphState given = buildGraphState(V, g.edges);
    const GraphState ordered = buildGraphState(V, frontierOrder(g.edges));
    for (const Point p : points) {
      ++experimentIndex;
      const WideFloat exact = toWide(exactValue(table, g, p));
      const double t0 = wallSeconds();
      const GuidanceChoice choice = chooseFor(ordered, given, p, s.budget, s.runs, s.seed + experimentIndex);
      const double t1 = wallSeconds();
      std::vector<WideFloat> values(static_cast<std::size_t>(s.runs));
      std::vector<double> cpu(static_cast<std::size_t>(s.runs));
      tbb::parallel_for(0, s.runs, [&](int r) {
        RunGenerator random(s.seed, experimentIndex, static_cast<std::uint64_t>(r));
        const double c0 = threadSeconds();
        values[static_cast<std::size_t>(r)] = choice.useUniform ? uniformRun(given, s.budget, p, random)
                                                                : guidedRun(ordered, choice.plan, s.budget, p, random);
        cpu[static_cast<std::size_t>(r)] = threadSeconds() - c0;
      });
      const double t2 = wallSeconds();
      RunningStats stats;
      double sum = 0.0, squares = 0.0, errors = 0.0, cpuSeconds = 0.0;
      for (std::size_t r = 0; r < values.size(); ++r) {
        stats.add(values[r]);
        const double ratio = (values[r] / exact).toDouble();
        sum += ratio;
        squares += ratio * ratio;
        errors += (ratio - 1.0) * (ratio - 1.0);
        cpuSeconds += cpu[r];
      }
      if (exact.isZero()) {
        const bool allZero = std::all_of(values.begin(), values.end(), [](const WideFloat& v) { return v.isZero(); });
        failures += !allZero;
        std::cout << "| " << g.name << " | " << show(p) << " | T = 0 | every run 0: " << (allZero ? "yes" : "**no**")
                  << " |\n";
        continue;
      }
      const WideFloat estimate = stats.mean();
      const double re = stats.relativeError();
      const double deviation = (estimate / exact).toDouble() - 1.0;
      const double standardErrors = std::fabs((estimate - exact).toDouble() / (re * estimate).toDouble());
      const double ess = squares > 0.0 ? sum * sum / squares : 0.0;
      const bool close = std::fabs(deviation) <= 0.02;
      // Runs that are all exact report no error, and owe none.
      const bool honest = standardErrors <= 3.0 || std::fabs(deviation) < 1e-12;
      const bool quick = t2 - t0 <= 60.0;
      failures += !close + !honest + !quick;
      std::cout << "| " << g.name << " | " << show(p) << (choice.useUniform ? " (uniform)" : "") << " | " << s.budget
                << " | " << s.runs << " | " << number(t1 - t0, 3) << " | " << number(t2 - t1, 3) << " | "
                << number(t2 - t0, 3) << " | " << number(t1 - t0 + cpuSeconds / s.threads, 3) << " | "
                << number(1e3 * cpuSeconds / s.runs, 3) << " | "
                << toString(estimate, 6) << " | " << toString(exact, 6) << " | " << number(deviation, 3) << " | "
                << number(re, 3) << " | " << number(standardErrors, 3) << " | " << number(errors / s.runs, 3) << " | "
                << number(ess, 4) << (ess < s.runs / 10.0 ? " (< N/10)" : "") << " | " << (close ? "yes" : "**no**")
                << " | " << (honest ? "yes" : "**no**") << " | " << (quick ? "yes" : "**no**") << " | "
                << number(loadAverage(), 2) << " |\n"
                << std::flush;
    }
  }
  std::cout << "\n" << failures << " bars missed\n";
  return failures == 0 ? 0 : 1;
}

// ------------------------------------------------------------- check exact

int checkExact(const Settings& s) {
  const ExactTable table = readExactValues(s.data);
  int compared = 0, disagreements = 0;
  auto compare = [&](const std::string& what, const BigInt& a, const BigInt& b) {
    ++compared;
    if (a != b) {
      ++disagreements;
      std::cout << "DISAGREE " << what << ": " << a << " vs " << b << "\n";
    }
  };
  for (const BenchGraph& g : selectedGraphs(s.graphs)) {
    const double t0 = wallSeconds();
    std::optional<testing::Polynomial> oracle;
    if (g.edges.size() <= 22) oracle = testing::exactTutte(g.edges);
    int sources = 0;
    for (const Point p : kSweepPoints) {
      const std::string where = g.name + " at " + show(p);
      const BigInt swept = testing::tutteAt(g.edges, p.x, p.y);
      const auto data = table.find({g.name, {p.x, p.y}});
      if (data != table.end()) compare(where + ", data file against sweep", data->second, swept);
      if (oracle) compare(where + ", subset expansion against sweep", testing::evaluateExactly(*oracle, p.x, p.y), swept);
      if (p.x == 1 && p.y == 1) compare(where + ", matrix-tree against sweep", testing::spanningTrees(g.edges), swept);
      if (p.x == 2 && p.y == 2) compare(where + ", 2^E against sweep", BigInt(1) << g.edges.size(), swept);
      sources = 1 + (data != table.end()) + (oracle ? 1 : 0);
    }
    std::cout << g.name << ": E " << g.edges.size() << ", sweep width " << testing::sweepWidth(g.edges) << ", "
              << sources << " sources at every point plus matrix-tree at (1, 1) and 2^E at (2, 2), "
              << number(wallSeconds() - t0, 3) << " s\n"
              << std::flush;
  }
  std::cout << compared << " comparisons, " << disagreements << " disagreements\n";
  return disagreements == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Settings s = parse(argc, argv);
    switch (s.mode) {
      case Settings::Mode::list:
        for (const BenchGraph& g : benchmarkGraphs())
          std::cout << g.name << " E=" << g.edges.size() << " V=" << testing::distinctVertices(g.edges) << "\n";
        std::cout << "# wider (--experiment --graphs=wider):\n";
        for (const BenchGraph& g : widerGraphs()) {
          GraphState state = buildGraphState(testing::distinctVertices(g.edges), g.edges);
          state.ensureClassified();
          std::cout << g.name << " E=" << g.edges.size() << " V=" << testing::distinctVertices(g.edges)
                    << " bridges=" << state.bridgeCount() << " loops=" << state.loopCount() << " sweep width "
                    << testing::sweepWidth(g.edges) << "\n";
        }
        return 0;
      case Settings::Mode::checkExact:
        return checkExact(s);
      case Settings::Mode::experiment:
        return experiment(s);
      case Settings::Mode::sweep:
        return sweep(s);
    }
  } catch (const std::exception& e) {
    std::cerr << "guided_accuracy: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
