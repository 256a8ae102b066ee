#pragma once
// Named quantities: what users ask for in their own words (a reliability, a
// Potts partition function, a count of colourings), each the Tutte value
// at one point times a prefactor that depends only on the point and on the
// graph's vertex, edge and component counts. The prefactor is applied in
// the wide range, so a quantity far beyond a double keeps its digits, and
// relative errors carry over unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "numeric/wide_float.hpp"

namespace brelox {

enum class QuantityKind {
  spanningTrees,
  spanningForests,
  connectedSpanningSubgraphs,
  acyclicOrientations,
  totallyCyclicOrientations,
  spanningSubgraphs,
  chromatic,     // k colours
  flow,          // nowhere-zero flows over an abelian group of order k
  reliability,   // all-terminal, each edge working with probability p
  potts,         // Fortuin-Kasteleyn form, q states and v = e^(beta J) - 1
  ising,         // spin form: q = 2, sum over spins +-1 of e^(beta J sum s_i s_j)
};

struct Quantity {
  QuantityKind kind = QuantityKind::spanningTrees;
  double k = 0;  // chromatic, flow
  double p = 0;  // reliability
  double q = 0;  // potts (2 for ising)
  double v = 0;  // potts and ising: the Fortuin-Kasteleyn edge weight
  double betaJ = 0;  // ising (and potts given beta): beta times J
  bool fromBeta = false;
};

// The quantity NAME[=ARGS] as typed (spanning-trees, chromatic=3,
// reliability=0.9, potts=3,0.5, potts=3,beta=0.4,J=-1, ising=beta=0.44),
// or the one line that says why it is refused.
std::variant<Quantity, std::string> quantityNamed(const std::string& text);

// The name as reports print it, with its arguments (chromatic=3).
std::string quantityText(const Quantity& quantity);

// What the prefactor reads of the graph. Components count isolated
// vertices, each a component of its own.
struct GraphCounts {
  std::int64_t vertices = 0;
  std::int64_t edges = 0;
  std::int64_t components = 0;
};

// The Tutte point the quantity is read at, and whether that is a truncated
// point (a coordinate 0, where the pruned descent applies).
struct QuantityPoint {
  double x = 1;
  double y = 1;
  bool truncated = false;
};
QuantityPoint pointOf(const Quantity& quantity);

// A quantity that makes no sense for this graph (the reliability of a
// disconnected graph), as the one line that says why.
std::optional<std::string> quantityRefusal(const Quantity& quantity, const GraphCounts& counts);

// The quantity is sign * magnitude * T(G; pointOf(quantity)).
struct Prefactor {
  int sign = 1;
  WideFloat magnitude = 1.0;
};
Prefactor prefactorOf(const Quantity& quantity, const GraphCounts& counts);

// The quantity from the Tutte value it came from, with its RE and 95%
// interval (absent without one). ln|Z| and ln|Z| / |V| are the Potts and
// Ising free energies (their error is the RE, and the RE over |V|).
struct QuantityValue {
  WideFloat value;
  double log10 = 0;
  double re = 0;
  std::optional<std::pair<WideFloat, WideFloat>> interval;
  double lnValue = 0;
  double lnPerVertex = 0;
  double lnError = 0;
  double lnPerVertexError = 0;
};
QuantityValue quantityValueOf(const Quantity& quantity, const GraphCounts& counts, WideFloat tutte, double re,
                              std::optional<std::pair<WideFloat, WideFloat>> tutteInterval);

// Whether the quantity is a count (an integer whenever T is exact).
bool isCount(const Quantity& quantity);

#ifdef BRELOX_HAVE_EXACT
// A count exactly, from T's exact value at its point as decimal text: the
// integer's digits; nothing for a quantity that is not a count.
std::optional<std::string> exactQuantityText(const Quantity& quantity, const GraphCounts& counts,
                                             const std::string& tutte);
#endif

}  // namespace brelox
