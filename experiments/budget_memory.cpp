#include "experiments/budget_memory.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#endif

#include "descent/depth_memory.hpp"
#include "pilot/pilot.hpp"
#include "experiments/process_group.hpp"
#include "experiments/run_loop.hpp"

namespace brelox {

namespace {

#ifndef _WIN32
// What the process maps already, where the system says (Linux); 0 elsewhere,
// which only makes the room look larger.
double bytesMapped() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0.0;
  if (!(statm >> pages)) return 0.0;
  return pages * static_cast<double>(sysconf(_SC_PAGE_SIZE));
}
#endif

// Two significant digits, rounded down.
double twoDigitsDown(double value) {
  if (value < 100.0) return std::floor(value);
  const double unit = std::pow(10.0, std::floor(std::log10(value)) - 1.0);
  return std::floor(value / unit) * unit;
}

// "8.3 GB": two significant digits, rounded down, in the largest unit that
// keeps the number at least 1 (MB at the least).
std::string bytesText(double bytes) {
  const char* units[] = {"MB", "GB", "TB", "PB", "EB"};
  double value = bytes / 1e6;
  std::size_t unit = 0;
  while (value >= 1000.0 && unit + 1 < std::size(units)) {
    value /= 1000.0;
    ++unit;
  }
  std::ostringstream text;
  if (value >= 10.0) {
    text << static_cast<long long>(twoDigitsDown(value));
  } else {
    text << std::floor(value * 10.0) / 10.0;
  }
  text << ' ' << units[unit];
  return text.str();
}

// States per unit of budget that runs usually hold: the uniform descent's
// Level and the spare Level it reuses; the guided descent's Level and the
// two children of each of its states.
// Probing paths no longer than this keeps the probe within a moment on
// large graphs; a tree that has not grown wide by then is let run.
constexpr std::int32_t kMostProbeSteps = 4096;
constexpr double kMostProbeCopyBytes = 3e9;

double usualStatesPerBudget(Method method) { return method == Method::uniform ? 2.0 : 3.0; }

// A state of this many edges at its largest: two vertices per edge.
double largestStateBytes(std::size_t edges) {
  const std::size_t vertices = std::min<std::size_t>(2 * edges, std::numeric_limits<std::int32_t>::max());
  return static_cast<double>(
      GraphState::memoryBytesFor(static_cast<std::int32_t>(edges), static_cast<std::int32_t>(vertices)));
}

PackedNumbers packed(const BudgetMemory& b) {
  PackedNumbers n;
  n.add(std::int64_t{b.B});
  n.add(std::int64_t{b.fittingB});
  n.add(b.sureBytes);
  n.add(b.likelyBytes);
  n.add(b.availableBytes);
  return n;
}

BudgetMemory unpacked(const PackedNumbers& numbers) {
  PackedReader in(numbers);
  BudgetMemory b;
  b.B = static_cast<int>(in.integer());
  b.fittingB = static_cast<int>(in.integer());
  b.sureBytes = in.real();
  b.likelyBytes = in.real();
  b.availableBytes = in.real();
  return b;
}

}  // namespace

double memoryAvailable() {
#ifdef _WIN32
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::numeric_limits<double>::infinity();
  return std::min(static_cast<double>(status.ullTotalPhys), static_cast<double>(status.ullAvailVirtual));
#else
  double room = static_cast<double>(std::numeric_limits<std::size_t>::max());
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageBytes = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageBytes > 0) room = std::min(room, static_cast<double>(pages) * static_cast<double>(pageBytes));
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    room = std::min(room, std::max(0.0, static_cast<double>(limit.rlim_cur) - bytesMapped()));
  return room;
#endif
}

BudgetMemory budgetMemory(const Request& request, const GraphState& input, double availableBytes, int runsAtOnce) {
  BudgetMemory b;
  b.B = request.B;
  b.availableBytes = availableBytes;
  const Pruning pruning = Pruning::at(request.x, request.y, request.mode == Mode::truncated);
  const double stateBytes = static_cast<double>(input.memoryBytes());
  const std::int32_t depth = sureDepth(input, pruning);
  // The guided method selects uniformly when its pilot finds that better,
  // except where its look-ahead is exact: there it always guides.
  GuidanceModel model;
  const PointMeaning point = pointMeaningOf(request);
  const bool surelyGuided = request.method == Method::guided && exactModel(GuidancePoint{point.guideX, point.guideY}, model);
  b.sureBytes = (surelyGuided ? sureGuidedStates(request.B, depth) : sureStates(request.B, depth)) * stateBytes;
  // A tree several times wider than B at some depth makes a Level of B
  // states there: the depth above it was held whole, so all its children
  // were listed. Probed only where the sure part says little and B states
  // might not fit.
  const double usualBytes = usualStatesPerBudget(request.method) * static_cast<double>(request.B) * stateBytes;
  if ((pruning.bridges || pruning.loops) && b.sureBytes <= availableBytes && usualBytes > availableBytes) {
    constexpr double kWiderThanB = 4.0;
    constexpr int kProbes = 15;
    // At x = 0 each step copies a state to see whether its deletion lives.
    const double copyBytes = pruning.bridges ? kProbes * stateBytes : 0.0;
    const auto steps = static_cast<std::int32_t>(
        std::min<double>({static_cast<double>(input.edgeCount), static_cast<double>(kMostProbeSteps),
                          std::max(64.0, kMostProbeCopyBytes / std::max(copyBytes, 1.0))}));
    const double width = likelyWidth(input, pruning, kWiderThanB * request.B, kProbes, steps);
    // Past that depth the tree stays wide, and a run holds what runs usually
    // hold: the Level and its spare, or the guided children.
    if (width >= kWiderThanB * request.B) b.likelyBytes = usualBytes;
  }
  const double usual = usualStatesPerBudget(request.method) * stateBytes * std::max(1, runsAtOnce);
  b.fittingB = static_cast<int>(std::min<double>(twoDigitsDown(availableBytes / usual), request.B));
  return b;
}

std::string refusalOf(const BudgetMemory& b) {
  const bool likely = b.sureBytes <= b.availableBytes;
  std::string text = "The budget B=" + std::to_string(b.B) + (likely ? " needs about " : " needs at least ") +
                     bytesText(likely ? b.likelyBytes : b.sureBytes) + " for the states of one depth" +
                     (likely ? " (random paths show the tree wider than B)" : "") + "; about " +
                     bytesText(b.availableBytes) + " of memory is available; ";
  text += b.fittingB >= 1 ? "B=" + std::to_string(b.fittingB) + " would fit" : "not even B=1 would fit";
  return text;
}

void refuseFrontierBudgetThatCannotFit(const Request& request, const FrontierPlan& plan, double availableBytes) {
  constexpr double kStatesPerBudget = 3.0;
  const double perRun = kStatesPerBudget * static_cast<double>(plan.stateBytes());
  if (request.N <= 0 || request.expnum <= 0 || perRun <= 0.0) return;
  const int atOnce = request.mcore == 0 ? 1 : std::max(1, std::min(availableCores(), request.N));
  const double needs = perRun * static_cast<double>(request.B) * atOnce;
  if (needs <= availableBytes) return;
  const int fitting = static_cast<int>(std::min<double>(twoDigitsDown(availableBytes / (perRun * atOnce)), request.B));
  std::string text = "The budget B=" + std::to_string(request.B) + " needs at least " + bytesText(needs) +
                     " for the states of one step; about " + bytesText(availableBytes) + " of memory is available; ";
  text += fitting >= 1 ? "B=" + std::to_string(fitting) + " would fit" : "not even B=1 would fit";
  throw RequestRefused(text);
}

void refuseBudgetThatCannotFit(const Request& request, const Graph& graph, int blockRuns, double availableBytes) {
  if (request.N <= 0 || request.expnum <= 0) return;
  std::optional<BudgetMemory> refused;
  // What runs usually hold of B states as large as the edges allow (two
  // vertices per edge) fits whatever the tree: nothing to look at.
  if (blockRuns > 0 && usualStatesPerBudget(Method::guided) * static_cast<double>(request.B) *
                               largestStateBytes(graph.edges.size()) >
                           availableBytes) {
    const GraphState input = buildGraphState(graph.vertexCount, graph.edges);
    const int cores = availableCores();
    const bool spread = chooseRunSpread(blockRuns, request.mcore, request.B, input, cores) == RunSpread::runs;
    const BudgetMemory budget = budgetMemory(request, input, availableBytes, spread ? std::min(cores, blockRuns) : 1);
    if (!budget.fits()) refused = budget;
  }
  if (request.group) {
    // The first process passes on the first refusal it gathers, so that
    // every process stops, with the same words, or none does.
    const std::vector<PackedNumbers> all = request.group->gather(refused ? packed(*refused) : PackedNumbers{});
    PackedNumbers verdict;
    for (const PackedNumbers& one : all) {
      if (!one.integers.empty()) {
        verdict = one;
        break;
      }
    }
    request.group->broadcast(verdict);
    refused.reset();
    if (!verdict.integers.empty()) refused = unpacked(verdict);
  }
  if (refused) throw RequestRefused(refusalOf(*refused));
}

}  // namespace brelox
