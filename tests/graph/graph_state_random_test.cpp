// Random multigraphs and random operation sequences, checked against a
// plain edge list that follows the same rules and a brute-force definition
// of bridges.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph_state.hpp"

namespace brelox {
namespace {

using Ids = std::vector<EdgeId>;

// Deliberately naive: every question is answered by scanning all edges.
struct Model {
  // Keyed by edge id, so every walk over the map yields ids in ascending order, the order in which
  // the state's own lists are expected. An edge keeps its id when its ends are renamed.
  std::map<EdgeId, std::pair<VertexNumber, VertexNumber>> edges;
  // Holds vertices that have lost all their edges as well: deleting an edge leaves its ends here,
  // and only a merge removes a vertex.
  std::set<VertexNumber> vertices;
  std::int32_t vertexCount = 0;

  // Counts edges, not edge ends, so a loop at x adds one and not two. This decides which end
  // survives a contraction.
  int edgesAt(VertexNumber x) const {
    int count = 0;
    for (const auto& [id, e] : edges) count += (e.first == x || e.second == x) ? 1 : 0;
    return count;
  }
  // Renames one vertex to the other in every edge. Merging 2 into 1 turns (2, 3) into (1, 3) and
  // (1, 2) into the loop (1, 1). The two must be different and present, since the count drops by
  // one in any case.
  void merge(VertexNumber absorbed, VertexNumber survivor) {
    for (auto& [id, e] : edges) {
      if (e.first == absorbed) e.first = survivor;
      if (e.second == absorbed) e.second = survivor;
    }
    vertices.erase(absorbed);
    --vertexCount;
  }
  // Must not be given a loop: both ends would be the same vertex, and the merge would erase it.
  // The callers pick from non-loop or ordinary edges.
  void contract(EdgeId id) {
    // The ends are copied out, not bound by reference, because the next line erases the entry. It
    // has to go before the merge, which would otherwise leave it behind as a loop.
    const auto [u, v] = edges.at(id);
    edges.erase(id);
    // The end with fewer remaining edges is absorbed, and on a tie v goes into u. With edges (1,
    // 2) and (2, 3), contracting the first leaves 1 with no edge and 2 with one, so 2 survives.
    // The state has to choose the same way, as surviving vertex numbers are compared.
    if (edgesAt(u) < edgesAt(v)) {
      merge(u, v);
    } else {
      merge(v, u);
    }
  }
  // Counts connected components with one edge left out, by union-find without path compression.
  // Vertices without edges count as components of their own; passing kNoEdge leaves no edge out.
  int components(EdgeId without) const {
    std::map<VertexNumber, VertexNumber> parent;
    for (VertexNumber x : vertices) parent[x] = x;
    auto find = [&](VertexNumber x) {
      while (parent[x] != x) x = parent[x];
      return x;
    };
    for (const auto& [id, e] : edges) {
      // Links root to root. When both ends already share a root, this assigns the root to itself
      // and changes nothing.
      if (id != without) parent[find(e.first)] = find(e.second);
    }
    int count = 0;
    for (VertexNumber x : vertices) count += find(x) == x ? 1 : 0;
    return count;
  }
};

// Collects every difference instead of stopping at the first, so a failure shows how the parts of
// the state disagree with each other. An empty result means agreement.
std::string compareWithModel(const GraphState& state, const Model& model) {
  std::ostringstream out;
  if (state.edgeCount != static_cast<std::int32_t>(model.edges.size()))
    out << "edgeCount " << state.edgeCount << ", model " << model.edges.size() << '\n';
  if (state.vertexCount != model.vertexCount)
    out << "vertexCount " << state.vertexCount << ", model " << model.vertexCount << '\n';
  const std::vector<VertexNumber> vertices = state.vertices();
  if (vertices != std::vector<VertexNumber>(model.vertices.begin(), model.vertices.end())) {
    out << "vertices:";
    for (VertexNumber x : vertices) out << ' ' << x;
    out << "\nmodel:";
    for (VertexNumber x : model.vertices) out << ' ' << x;
    out << '\n';
  }

  std::vector<Edge> expected;
  for (const auto& [id, e] : model.edges) expected.push_back({id, e.first, e.second});
  const std::vector<Edge> actual = state.edges();
  // The form with both end iterators also reports lists of different lengths as unequal without
  // reading past the shorter one. Ends are compared in order, so (1, 2) does not match (2, 1).
  const bool sameEdges = std::equal(actual.begin(), actual.end(), expected.begin(), expected.end(),
                                    [](const Edge& a, const Edge& b) {
                                      return a.id == b.id && a.u == b.u && a.v == b.v;
                                    });
  if (!sameEdges) {
    out << "edges:";
    for (const Edge& e : actual) out << ' ' << e.id << ":(" << e.u << ',' << e.v << ')';
    out << "\nmodel:";
    for (const Edge& e : expected) out << ' ' << e.id << ":(" << e.u << ',' << e.v << ')';
    out << '\n';
  }
  // An edge is listed once at each of its ends in ascending id order, and a loop appears once in
  // the list of its only vertex.
  for (VertexNumber x : model.vertices) {
    Ids ids;
    for (const auto& [id, e] : model.edges) {
      if (e.first == x || e.second == x) ids.push_back(id);
    }
    if (state.incidence(x) != ids) out << "incidence of " << x << " differs\n";
  }

  // Carried classes are checked as they are; otherwise a scratch copy is
  // classified, so that later operations still meet an unclassified state.
  GraphState scratch;
  const GraphState* classifiedState = &state;
  if (!state.classified) {
    scratch = state;
    scratch.classifyEdges();
    classifiedState = &scratch;
  }
  Ids loops, bridges, ordinary;
  // A bridge is an edge whose removal raises the number of components. In the path 1-2-3 leaving
  // out either edge raises it from 1 to 2, while in a triangle it stays 1 and the edges are
  // ordinary. Loops are sorted out first.
  const int base = model.components(kNoEdge);
  for (const auto& [id, e] : model.edges) {
    if (e.first == e.second) {
      loops.push_back(id);
    } else if (model.components(id) > base) {
      bridges.push_back(id);
    } else {
      ordinary.push_back(id);
    }
  }
  const GraphState& c = *classifiedState;
  if (c.loopEdges() != loops) out << "loops differ\n";
  if (c.bridgeEdges() != bridges) out << "bridges differ\n";
  if (c.ordinaryEdges() != ordinary) out << "ordinary edges differ\n";
  if (c.loopCount() != static_cast<std::int32_t>(loops.size()) ||
      c.bridgeCount() != static_cast<std::int32_t>(bridges.size()) ||
      c.ordinaryCount() != static_cast<std::int32_t>(ordinary.size()))
    out << "class counts differ\n";
  // The lists are in ascending id order, so the first ordinary edge is the one with the smallest
  // id.
  if (c.firstOrdinaryEdge() != (ordinary.empty() ? kNoEdge : ordinary.front()))
    out << "firstOrdinaryEdge " << c.firstOrdinaryEdge() << '\n';
  return out.str();
}

// Needs a non-empty list: the range includes both bounds, and size() - 1 wraps around for an empty
// one. Callers check for that first.
template <typename T>
T pick(std::mt19937& rng, const std::vector<T>& items) {
  return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng)];
}

// Dense, from 1, negative, or scattered over the whole 32-bit range with
// both extremes.
std::vector<VertexNumber> drawNumbers(std::mt19937& rng, int count) {
  std::vector<VertexNumber> numbers;
  switch (rng() % 4) {
    case 0:
      for (int i = 0; i < count; ++i) numbers.push_back(i);
      break;
    case 1:
      for (int i = 0; i < count; ++i) numbers.push_back(i + 1);
      break;
    case 2:
      // Gives -1, -4, -7 and so on, so the numbers are negative, have gaps and run downwards.
      for (int i = 0; i < count; ++i) numbers.push_back(-1 - 3 * i);
      break;
    default: {
      // Starting from the two extremes puts both in the result for any count from 2 up.
      std::set<VertexNumber> chosen{INT32_MIN, INT32_MAX};
      std::uniform_int_distribution<VertexNumber> any(INT32_MIN, INT32_MAX);
      while (static_cast<int>(chosen.size()) < count) chosen.insert(any(rng));
      numbers.assign(chosen.begin(), chosen.end());
      // Matters only for a count of 1, where the set already holds two numbers and the larger is
      // cut off; otherwise the loop stops at exactly count.
      numbers.resize(count);
    }
  }
  std::shuffle(numbers.begin(), numbers.end(), rng);
  return numbers;
}

// A state and the model that must match it. Each operation is applied to both halves of the same
// side.
struct Side {
  GraphState state;
  Model model;
};

// Returns a description of the first disagreement, or an empty string.
std::string runTrial(std::mt19937& rng) {
  // Small sizes keep the brute-force checks cheap and make parallel edges, bridges and isolated
  // vertices frequent.
  const int vertexPool = std::uniform_int_distribution<int>(1, 9)(rng);
  const int edgeTotal = std::uniform_int_distribution<int>(0, 16)(rng);
  const std::vector<VertexNumber> numbers = drawNumbers(rng, vertexPool);

  EdgeList list;
  Model model;
  for (EdgeId id = 0; id < edgeTotal; ++id) {
    const VertexNumber u = pick(rng, numbers);
    // Forces a loop about one time in six; the other branch can still draw u again by chance.
    const VertexNumber v = rng() % 6 == 0 ? u : pick(rng, numbers);
    list.emplace_back(u, v);
    // The model numbers edges by their position in the list, so buildGraphState has to hand out
    // ids from 0 in the same order. Numbers from the pool that no edge uses are not vertices of
    // the graph.
    model.edges[id] = {u, v};
    model.vertices.insert({u, v});
  }
  model.vertexCount = static_cast<std::int32_t>(model.vertices.size());

  std::ostringstream trace;
  trace << "graph:";
  for (std::size_t i = 0; i < list.size(); ++i) trace << ' ' << i << ":(" << list[i].first << ',' << list[i].second << ')';
  trace << "\noperations:";

  // The second side stays empty and is neither picked nor compared until a copy operation fills
  // it.
  Side sides[2] = {{buildGraphState(model.vertexCount, list), model}, {}};
  const char* names[2] = {"source", "copy"};
  bool haveCopy = false;

  if (std::string m = compareWithModel(sides[0].state, sides[0].model); !m.empty()) return trace.str() + "\n" + m;
  const int steps = std::uniform_int_distribution<int>(1, edgeTotal + 3)(rng);
  for (int step = 0; step < steps; ++step) {
    const int t = haveCopy ? static_cast<int>(rng() % 2) : 0;
    Side& side = sides[t];
    // Of 15 values, 0-3 delete, 4-7 contract, 8 merges, 9 classifies, 10 and 11 copy, and 12-14
    // work on ordinary edges. An action that finds nothing to work on falls through all branches,
    // and the step only repeats the comparison.
    const int action = static_cast<int>(rng() % 15);
    std::vector<EdgeId> ids, nonLoops;
    for (const auto& [id, e] : side.model.edges) {
      ids.push_back(id);
      if (e.first != e.second) nonLoops.push_back(id);
    }
    const std::vector<VertexNumber> alive(side.model.vertices.begin(), side.model.vertices.end());

    if (action < 4 && !ids.empty()) {
      const EdgeId id = pick(rng, ids);
      trace << " delete " << id << " on " << names[t] << ';';
      side.state.deleteEdge(id);
      side.model.edges.erase(id);
    } else if (action < 8 && !nonLoops.empty()) {
      const EdgeId id = pick(rng, nonLoops);
      trace << " contract " << id << " on " << names[t] << ';';
      side.state.contractEdge(id);
      side.model.contract(id);
    } else if (action == 8 && alive.size() >= 2) {
      const VertexNumber a = pick(rng, alive);
      VertexNumber b = a;
      while (b == a) b = pick(rng, alive);
      trace << " merge " << a << " into " << b << " on " << names[t] << ';';
      // The state merges by vertex index while the model uses vertex numbers, so both numbers are
      // translated first. The first argument is absorbed by the second, as in the model.
      side.state.mergeVertex(side.state.vertexIndex(a), side.state.vertexIndex(b));
      side.model.merge(a, b);
    } else if (action == 9) {
      trace << " classify " << names[t] << ';';
      side.state.classifyEdges();
    } else if (action >= 12) {
      // The estimator's branch step: a classified state, an ordinary edge
      // (the branching one or any other), classes updated in place.
      side.state.ensureClassified();
      const std::vector<EdgeId> ordinary = side.state.ordinaryEdges();
      if (ordinary.empty()) continue;
      const EdgeId id = rng() % 2 == 0 ? side.state.firstOrdinaryEdge() : pick(rng, ordinary);
      if (action == 12) {
        trace << " deleteOrdinary " << id << " on " << names[t] << ';';
        side.state.deleteOrdinaryEdge(id);
        side.model.edges.erase(id);
      } else {
        trace << " contractOrdinary " << id << " on " << names[t] << ';';
        side.state.contractOrdinaryEdge(id);
        side.model.contract(id);
      }
      // Checked here because compareWithModel would classify a scratch copy of an unclassified
      // state and so hide that the classes were not carried through the operation.
      if (!side.state.classified) return trace.str() + "\nstate left unclassified";
    } else if (action >= 10) {
      // Copy in either direction, by construction or by assignment.
      const int from = haveCopy ? static_cast<int>(rng() % 2) : 0;
      // Before the first copy the source is side 0, so the target is side 1. Later either side may
      // overwrite the other.
      Side& to = sides[1 - from];
      if (rng() % 2 == 0) {
        trace << " assign " << names[from] << " to " << names[1 - from] << ';';
        to.state = sides[from].state;
      } else {
        trace << " construct " << names[1 - from] << " from " << names[from] << ';';
        GraphState fresh(sides[from].state);
        to.state = std::move(fresh);
      }
      to.model = sides[from].model;
      haveCopy = true;
    }
    // Both sides are compared after a step, including the one the step did not touch, so a change
    // that leaks through storage shared between a state and its copy shows up at once.
    for (int s = 0; s < (haveCopy ? 2 : 1); ++s) {
      if (std::string m = compareWithModel(sides[s].state, sides[s].model); !m.empty())
        return trace.str() + "\nmismatch on " + names[s] + ":\n" + m;
    }
  }
  return {};
}

TEST(GraphStateRandom, AgreesWithBruteForceAfterRandomOperations) {
  // The fixed seed makes runs repeatable. One generator serves all trials, so the graph of a given
  // trial depends on every draw made before it, and reproducing it means running the earlier
  // trials too.
  std::mt19937 rng(20250611);
  for (int trial = 0; trial < 800; ++trial) {
    const std::string failure = runTrial(rng);
    if (!failure.empty()) FAIL() << "trial " << trial << '\n' << failure;
  }
}

}  // namespace
}  // namespace brelox
