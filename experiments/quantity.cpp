/*
 * Turns a typed quantity into a Tutte point and a prefactor, and a Tutte value back into the
 * quantity. quantityNamed parses and checks the arguments, pointOf gives the point to evaluate at,
 * and quantityValueOf or exactQuantityText then scales the value found there. The later functions
 * rely on the ranges that quantityNamed enforces, such as v != 0 and 0 < p < 1, and do not check
 * them again. Refusals come back as a one-line string rather than an exception.
 */
#include "experiments/quantity.hpp"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#ifdef BRELOX_HAVE_EXACT
#include <gmpxx.h>
#endif

namespace brelox {

namespace {

// One table row, read in both directions: quantityNamed looks up the name, quantityText looks up
// the kind.
struct Named {
  const char* name;
  QuantityKind kind;
};

// The counts that take no argument, and their points.
constexpr Named kCounts[] = {
    {"spanning-trees", QuantityKind::spanningTrees},
    {"spanning-forests", QuantityKind::spanningForests},
    {"connected-spanning-subgraphs", QuantityKind::connectedSpanningSubgraphs},
    {"acyclic-orientations", QuantityKind::acyclicOrientations},
    {"totally-cyclic-orientations", QuantityKind::totallyCyclicOrientations},
    {"spanning-subgraphs", QuantityKind::spanningSubgraphs},
};

const char* kChoices =
    "spanning-trees, spanning-forests, connected-spanning-subgraphs, acyclic-orientations, "
    "totally-cyclic-orientations, spanning-subgraphs, chromatic=k, flow=k, reliability=p, potts=q,v, "
    "potts=q,beta=B[,J=J] or ising=beta=B[,J=J]";

// Accepts the text only if strtod consumes all of it, so "3x" and an empty argument give nothing.
// The finiteness test also turns away "inf", "nan" and overflowing input such as "1e999".
std::optional<double> numberNamed(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end != begin + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline yields no field after a final separator, so "3," would otherwise pass as the single
  // part "3"; the empty part added here lets the callers reject it.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// Tries 1 to 17 significant digits and returns the first text that parses back to the same double:
// 0.44 fails as "0.4" and is returned as "0.44". Seventeen digits are enough for any finite
// double.
std::string numberText(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  // The shortest form that reads back as the same double.
  for (int digits = 1; digits <= 17; ++digits) {
    std::ostringstream shorter;
    shorter.precision(digits);
    shorter << value;
    if (std::strtod(shorter.str().c_str(), nullptr) == value) return shorter.str();
  }
  return out.str();
}

// beta=B and an optional J=J, as the temperature arguments of potts and
// ising; the error line otherwise.
std::variant<double, std::string> betaJOf(const std::vector<std::string>& parts, std::size_t from,
                                          const std::string& name) {
  std::optional<double> beta;
  double J = 1.0;
  bool haveJ = false;
  for (std::size_t i = from; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const auto equals = part.find('=');
    const std::string key = part.substr(0, equals);
    // A part without '=' gets no value, so a bare "beta" ends in the error branch below. So does a
    // repeated key, through the !beta and !haveJ tests; the order of beta and J is free.
    const auto value = equals == std::string::npos ? std::nullopt : numberNamed(part.substr(equals + 1));
    if (key == "beta" && !beta && value) {
      beta = value;
    } else if (key == "J" && !haveJ && value) {
      J = *value;
      haveJ = true;
    } else {
      return name + ": '" + part + "' is not beta=B or J=J with a finite number";
    }
  }
  if (!beta) return name + " needs beta=B";
  // J defaults to 1, so beta alone gives the product unchanged.
  return *beta * J;
}

WideFloat exponentialOf(double exponent) {
  // e^t = 2^(t / ln 2), split into a mantissa and a binary exponent so that
  // temperatures times large edge counts stay in range.
  const double t = exponent / std::log(2.0);
  // floor, not truncation, keeps the mantissa in [1, 2) for negative exponents too: for -1, t is
  // about -1.443, whole is -2 and the mantissa about 1.47, and 1.47 / 4 is about 0.368.
  const double whole = std::floor(t);
  return WideFloat::fromParts(std::exp2(t - whole), static_cast<std::int64_t>(whole));
}

// Works on the absolute value; the sign of a negative base comes separately from signOfPower, so a
// caller with such a base needs both.
WideFloat powerOf(double base, std::int64_t power) {
  return integerPower(std::fabs(base), static_cast<int>(power));
}

int signOfPower(double base, std::int64_t power) { return base < 0 && power % 2 != 0 ? -1 : 1; }

bool isWhole(double value) { return std::floor(value) == value; }

}  // namespace

std::variant<Quantity, std::string> quantityNamed(const std::string& text) {
  // Splits at the first '=' only, so "potts=3,beta=0.4,J=-1" leaves "3,beta=0.4,J=-1" as the
  // arguments, with their own '=' signs intact.
  const auto equals = text.find('=');
  const std::string name = text.substr(0, equals);
  const bool hasArgs = equals != std::string::npos;
  const std::string args = hasArgs ? text.substr(equals + 1) : std::string();
  Quantity quantity;
  for (const Named& count : kCounts) {
    if (name == count.name) {
      if (hasArgs) return name + " takes no argument";
      quantity.kind = count.kind;
      return quantity;
    }
  }
  if (name == "chromatic" || name == "flow") {
    const auto k = numberNamed(args);
    if (!k) return name + "=k needs a number of colours k";
    if (*k <= 0) return name + "=k needs k > 0 (given " + args + ")";
    quantity.kind = name == "chromatic" ? QuantityKind::chromatic : QuantityKind::flow;
    quantity.k = *k;
    return quantity;
  }
  if (name == "reliability") {
    const auto p = numberNamed(args);
    if (!p) return "reliability=p needs an edge probability p";
    // The bounds are strict because pointOf divides by 1 - p, and p = 0 would make the prefactor
    // vanish on a graph with edges in its spanning forest.
    if (!(*p > 0 && *p < 1)) return "reliability=p needs 0 < p < 1 (given " + args + ")";
    quantity.kind = QuantityKind::reliability;
    quantity.p = *p;
    return quantity;
  }
  if (name == "potts") {
    const std::vector<std::string> parts = splitAt(args, ',');
    const auto q = parts.empty() ? std::nullopt : numberNamed(parts[0]);
    if (!q || parts.size() < 2) return "potts needs q and v (potts=q,v) or q and a temperature (potts=q,beta=B[,J=J])";
    if (*q <= 0) return "potts needs q > 0 (given " + parts[0] + ")";
    quantity.kind = QuantityKind::potts;
    quantity.q = *q;
    // An '=' in the second part selects the temperature form. For "3,beta=0.4,J=-1" betaJ is -0.4
    // and v = e^-0.4 - 1, about -0.33.
    if (parts[1].find('=') == std::string::npos) {
      const auto v = numberNamed(parts[1]);
      if (!v || parts.size() != 2) return "potts=q,v needs one number v after q";
      quantity.v = *v;
    } else {
      const auto betaJ = betaJOf(parts, 1, "potts");
      if (const auto* error = std::get_if<std::string>(&betaJ)) return *error;
      quantity.betaJ = std::get<double>(betaJ);
      quantity.fromBeta = true;
      // expm1 keeps the digits of v when beta J is close to 0, where e^x - 1 computed directly
      // would cancel.
      quantity.v = std::expm1(quantity.betaJ);
    }
    // pointOf divides by v, so zero has to be stopped here, whether typed or reached through beta
    // J.
    if (quantity.v == 0) return "potts needs v != 0 (beta J = 0 gives Z = q^|V| without the graph)";
    // Reached by the temperature form when beta J is above about 709.8; a typed v is already
    // finite.
    if (!std::isfinite(quantity.v)) return "potts: v = e^(beta J) - 1 is beyond a double";
    return quantity;
  }
  if (name == "ising") {
    const auto betaJ = betaJOf(splitAt(args, ','), 0, "ising");
    if (const auto* error = std::get_if<std::string>(&betaJ)) return *error;
    quantity.kind = QuantityKind::ising;
    quantity.q = 2;
    quantity.betaJ = std::get<double>(betaJ);
    quantity.fromBeta = true;
    // sigma_i sigma_j = 2 delta(sigma_i, sigma_j) - 1: the spin form is the
    // two-state Potts form at 2 beta J, times e^(-beta J |E|).
    quantity.v = std::expm1(2 * quantity.betaJ);
    if (quantity.v == 0) return "ising needs beta J != 0 (beta J = 0 gives Z = 2^|V| without the graph)";
    // The exponent is doubled here, so the limit on beta J is half that of potts, about 354.9.
    if (!std::isfinite(quantity.v)) return "ising: e^(2 beta J) - 1 is beyond a double";
    return quantity;
  }
  return "Unknown quantity '" + text + "': one of " + kChoices;
}

std::string quantityText(const Quantity& quantity) {
  switch (quantity.kind) {
    case QuantityKind::chromatic:
      return "chromatic=" + numberText(quantity.k);
    case QuantityKind::flow:
      return "flow=" + numberText(quantity.k);
    case QuantityKind::reliability:
      return "reliability=" + numberText(quantity.p);
    case QuantityKind::potts:
      // The temperature form prints the product beta J, because beta and J are not kept apart.
      return "potts=" + numberText(quantity.q) + "," +
             (quantity.fromBeta ? "betaJ=" + numberText(quantity.betaJ) : numberText(quantity.v));
    case QuantityKind::ising:
      return "ising=betaJ=" + numberText(quantity.betaJ);
    default:
      break;
  }
  for (const Named& count : kCounts)
    if (count.kind == quantity.kind) return count.name;
  return {};
}

// For reliability=0.9 the point is (1, 10); for chromatic=3 it is (-2, 0). The divisions rely on
// the checks in quantityNamed.
QuantityPoint pointOf(const Quantity& quantity) {
  QuantityPoint point;
  switch (quantity.kind) {
    case QuantityKind::spanningTrees: point = {1, 1}; break;
    case QuantityKind::spanningForests: point = {2, 1}; break;
    case QuantityKind::connectedSpanningSubgraphs: point = {1, 2}; break;
    case QuantityKind::acyclicOrientations: point = {2, 0}; break;
    case QuantityKind::totallyCyclicOrientations: point = {0, 2}; break;
    case QuantityKind::spanningSubgraphs: point = {2, 2}; break;
    case QuantityKind::chromatic: point = {1 - quantity.k, 0}; break;
    case QuantityKind::flow: point = {0, 1 - quantity.k}; break;
    case QuantityKind::reliability: point = {1, 1 / (1 - quantity.p)}; break;
    case QuantityKind::potts:
    case QuantityKind::ising: point = {1 + quantity.q / quantity.v, 1 + quantity.v}; break;
  }
  // Tested on the computed coordinates, not on the kind, so potts with v = -1 (y = 0) or with q =
  // -v (x = 0) counts as truncated, as chromatic and flow do.
  point.truncated = point.x == 0 || point.y == 0;
  return point;
}

std::optional<std::string> quantityRefusal(const Quantity& quantity, const GraphCounts& counts) {
  if (quantity.kind == QuantityKind::reliability && counts.components > 1)
    return "reliability: the graph is not connected (" + std::to_string(counts.components) +
           " components), so its all-terminal reliability is 0";
  // An empty graph has no components either, so the connectivity test above lets it through.
  if (quantity.kind == QuantityKind::reliability && counts.vertices == 0)
    return "reliability: the graph has no vertex";
  return std::nullopt;
}

Prefactor prefactorOf(const Quantity& quantity, const GraphCounts& counts) {
  // The rank is the number of edges in a spanning forest, and the nullity the number of edges
  // beyond it. A triangle has rank 3 - 1 = 2 and nullity 3 - 2 = 1.
  const std::int64_t rank = counts.vertices - counts.components;
  const std::int64_t nullity = counts.edges - rank;
  Prefactor f;
  switch (quantity.kind) {
    case QuantityKind::chromatic:
      // On a triangle with k = 3 the sign is + and the magnitude 3^1; T(-2, 0) = 4 - 2 = 2, which
      // gives 6 colourings.
      f.sign = rank % 2 == 0 ? 1 : -1;
      f.magnitude = powerOf(quantity.k, counts.components);
      break;
    case QuantityKind::flow:
      f.sign = nullity % 2 == 0 ? 1 : -1;
      break;
    case QuantityKind::reliability:
      // On a triangle with p = 0.9 this is 0.81 * 0.1 = 0.081; times T(1, 10) = 12 it gives 0.972.
      f.magnitude = powerOf(quantity.p, rank) * powerOf(1 - quantity.p, nullity);
      break;
    case QuantityKind::potts:
    case QuantityKind::ising:
      // q is positive, so the sign depends on v alone: negative v with odd rank gives -1.
      f.sign = signOfPower(quantity.v, rank);
      f.magnitude = powerOf(quantity.q, counts.components) * powerOf(quantity.v, rank);
      if (quantity.kind == QuantityKind::ising)
        f.magnitude *= exponentialOf(-quantity.betaJ * static_cast<double>(counts.edges));
      break;
    default:
      break;
  }
  return f;
}

QuantityValue quantityValueOf(const Quantity& quantity, const GraphCounts& counts, WideFloat tutte, double re,
                              std::optional<std::pair<WideFloat, WideFloat>> tutteInterval) {
  const Prefactor f = prefactorOf(quantity, counts);
  const WideFloat factor = f.sign < 0 ? -f.magnitude : f.magnitude;
  QuantityValue out;
  out.value = factor * tutte;
  out.log10 = out.value.log10Abs();
  out.re = re;
  if (tutteInterval) {
    WideFloat lower = factor * tutteInterval->first;
    WideFloat upper = factor * tutteInterval->second;
    // A negative factor reverses the order of the ends: [1, 2] times -3 gives -3 and -6, stored as
    // [-6, -3].
    if (f.sign < 0) std::swap(lower, upper);
    out.interval = std::make_pair(lower, upper);
  }
  // Taken from log10 rather than from the value, which may lie outside a double's range.
  out.lnValue = out.log10 * std::log(10.0);
  // To first order the error of a logarithm is the relative error of its argument, and the
  // constant factor leaves that relative error unchanged.
  out.lnError = re;
  // A graph without vertices divides by 1 instead of 0.
  const double sites = counts.vertices > 0 ? static_cast<double>(counts.vertices) : 1.0;
  out.lnPerVertex = out.lnValue / sites;
  out.lnPerVertexError = re / sites;
  return out;
}

bool isCount(const Quantity& quantity) {
  switch (quantity.kind) {
    case QuantityKind::chromatic:
    case QuantityKind::flow:
      // A fractional k still has a point and a value but counts nothing. The bound 2^32 lets
      // exactQuantityText convert k to unsigned long, which has at least 32 bits.
      return isWhole(quantity.k) && quantity.k < 4294967296.0;
    case QuantityKind::reliability:
    case QuantityKind::potts:
    case QuantityKind::ising:
      return false;
    default:
      return true;
  }
}

#ifdef BRELOX_HAVE_EXACT
std::optional<std::string> exactQuantityText(const Quantity& quantity, const GraphCounts& counts,
                                             const std::string& tutte) {
  // Only a count's point is exact in a double; elsewhere the sweep's value is
  // exact for the rounded point, not for the quantity asked.
  if (!isCount(quantity)) return std::nullopt;
  mpq_class value;
  // Text that GMP cannot read as a decimal rational gives no result.
  if (value.set_str(tutte, 10) != 0) return std::nullopt;
  // set_str does not reduce the fraction, and GMP's rational arithmetic expects its operands in
  // canonical form.
  value.canonicalize();
  const std::int64_t rank = counts.vertices - counts.components;
  const std::int64_t nullity = counts.edges - rank;
  // Repeats prefactorOf in exact integers: k^components and the rank's sign for chromatic, the
  // nullity's sign for flow. The other counts have prefactor 1 and pass through unchanged.
  if (quantity.kind == QuantityKind::chromatic) {
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), static_cast<unsigned long>(quantity.k),
                  static_cast<unsigned long>(counts.components));
    value *= power;
    if (rank % 2 != 0) value = -value;
  } else if (quantity.kind == QuantityKind::flow && nullity % 2 != 0) {
    value = -value;
  }
  return value.get_str(10);
}
#endif

}  // namespace brelox
