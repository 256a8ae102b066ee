#pragma once
// Exact Tutte polynomials and values of narrow graphs: a frontier
// (transfer-matrix) sweep over an order of the edges.
//
// Why. Deletion and contraction walk a tree of up to 2^E leaves, whatever
// the graph's shape. But once the edges are taken in an order, a vertex
// matters only between its first and its last edge: after that nothing
// can join it to anything. So the subsets of the edges seen so far fall
// into classes by how they connect the "active" vertices (those touched by
// an edge seen and an edge still to come): the frontier. A class is a
// *state*; it carries the sum over its subsets of what they are worth.
// Strips, ladders, cylinders and grids 8-12 wide and of any length keep a
// small frontier and so a manageable number of states.
//
// The form summed. T(G; x, y) = sum_A u^(r(E) - r(A)) w^(|A| - r(A)) with
// u = x - 1 and w = y - 1 (the rank-nullity form). Both exponents are
// counted locally, never by division, which is what keeps x = 1 and y = 1
// exact:
//  - an edge whose ends are in one block of the state closes a cycle when
//    taken: nullity + 1, weight w; its deletion weighs 1, so the state
//    keeps its partition and its weight is multiplied by 1 + w = y;
//  - an edge between two blocks either is deleted (partition kept) or
//    merges them (rank + 1, weight 1);
//  - a block whose last active vertex retires is a finished component of
//    (V, A): r(E) - r(A) = k(A) - k(G), so every closed block weighs u
//    except the one last component of each connected component of G (at
//    its last edge, all of its active vertices retire at once: exactly one
//    of the blocks closing there goes free).
// At x = 1 a closing block weighs 0 and its state is dropped; at y = 1 a
// cycle weighs 0; nothing is ever divided by x - 1 or y - 1. Loops are
// cycles on their own, parallel edges meet their twin's block, and
// several components, isolated vertices (worth 1) and no edges (T = 1)
// need no special case. (The random-cluster form Z = sum q^k(A) v^|A| would
// need a division by q^k(G) v^|V|, zero on these lines.)
//
// Point values. At x = a/b, y = c/d (exact rationals, lowest terms) every
// factor is scaled to an integer: deletion d, merge b d, cycle c - d, a
// closing block a - b; the sweep then sums integers and
// T = Z / (b^r(E) d^|E|) is divided once at the end. Integers are kept in
// fixed-width two's complement limbs (GMP's mpn layer), the width chosen
// per edge step from a bound on the partial sums, so the sweep allocates
// nothing per state and adds with single mpn calls; the result is exact
// because the arithmetic is exact in the ring Z / 2^(64 L) and the bound
// keeps every value in its signed range. GMP's mpz/mpq types are used only
// at the ends (results, factors). Real points are taken as the exact
// rationals of their decimal text (parseExactDecimal), never as doubles.
//
// The whole polynomial. A state carries the table of its coefficients in
// u and w (closed blocks that are not last x cycles), all non-negative and
// at most 2^k after k edges. The table is a dense box whose sides are the
// closures possible so far and the nullity of the edges seen, the same for
// all states of a step; rows are added with one addition each (no carry
// can cross a coefficient, since none overflows its width). The table is
// dense, so the whole polynomial suits narrow graphs (a few thousand states
// at most); wider ones get point values. At the end the
// table in (x - 1, y - 1) becomes the table in (x, y) by two Taylor shifts.
//
// The state. The partition of the active vertices into blocks of the
// chosen subgraph. Each active vertex has a fixed slot (slots are handed
// out as vertices arrive, the same for every state), and a slot holds the
// smallest slot of its block, so the key needs no renumbering: an arriving
// vertex is its own block, a merge keeps the smaller label, and only a
// leaving smallest member moves its block's label on. Fields of 4 bits in
// one 64-bit word up to 16 slots, else 5 bits in 128 bits, compared all at
// once by word-wide bit tricks: at most kMaxWidth active vertices.
//
// The edge order. frontierOrder (the guided estimator's: the file order or
// a breadth-first order from a peripheral vertex) and the file order are
// both planned and the one needing fewer states is kept; loops are moved
// next to their vertex's first ordinary edge (they are worth y wherever
// they go, but a late loop keeps its vertex active for nothing). The width
// is the largest number of active vertices at one edge.
//
// Estimated states and refusal. planExact runs the sweep on the keys alone
// (no numbers) while a step has at most kProbeStates states: where it
// finishes, the state counts are exact. Past that, a step's count is taken
// as the number of non-crossing partitions of its active vertices (the
// Catalan number) when every counted step stayed within those (graphs
// walked along a face, such as grids, strips and cylinders, where it is
// what the sweep meets once the frontier has filled), else as the
// Bell-number bound (the product over the connected pieces of the edges
// seen so far of Bell(their active vertices)), which is safe but can be
// far too high. The bytes of the largest step (old and new states with
// their keys and numbers, hash slots, the children listed) and the time
// (per step, per state, per limb of the numbers or tables, the tables'
// final shifts, the plan the sweep makes again; fitted on 2 cores with
// bench/exact_time_model.py) follow.
// Above ExactLimits the run is refused before anything large is allocated,
// with ExactTooLarge and its one-line message; and since an estimate can
// miss, every step checks its real count against the same limits before it
// allocates the numbers of its new states.
//
// Parallelism. The states of a step live in a fixed number of shards by
// key hash. One pass lists the children of every source shard into
// buckets by target shard (short numbers travel with their child, already
// multiplied by its factor, so that the second pass reads one stream);
// a second pass builds each target shard (its own hash table and numbers)
// from its buckets, taken in shard order. Shards and their order do not
// depend on the number of cores, and the sums are exact, so the results
// are the same on any number of cores. Memory per step is the old states,
// the new states and the list of children: the bound the plan checks.
// Storage is kept from step to step (a fresh allocation per step cost
// more than the sweep's arithmetic).

#include <gmpxx.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "numeric/wide_float.hpp"
#include "graph/edge_list.hpp"

namespace brelox {

// Most active vertices one state can describe (5-bit labels, 128-bit key).
constexpr std::int32_t kMaxWidth = 25;

// Thrown, before any large allocation, when the sweep would need more
// states or memory than allowed. what() is one line, e.g.
// "frontier width 23: exact evaluation would need about 4.4e+15 states; use --method guided".
class ExactTooLarge : public std::runtime_error {
 public:
  explicit ExactTooLarge(const std::string& message) : std::runtime_error(message) {}
};

// Thrown between two edge steps when the sweep passes ExactLimits::deadline.
// what() is one line: "the exact sweep did not finish within S s".
class ExactOutOfTime : public std::runtime_error {
 public:
  explicit ExactOutOfTime(const std::string& message) : std::runtime_error(message) {}
};

// Limits of one exact evaluation. Defaults: 20 million states in one step
// and 4 GiB for the states of one step (old and new) and its list of
// children: what a shared machine can give one run. They bound memory; a
// caller with a time budget compares ExactPlan::estimatedSeconds, and may
// set a deadline, which the sweep checks between its edge steps.
struct ExactLimits {
  double maxStates = 2e7;
  double maxBytes = 4.0 * 1024 * 1024 * 1024;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  double seconds = 0;  // the time the deadline allows, for the message
  // Checks each step, before its children are listed, with the most new
  // states it can have (two per old state): a sweep that may not fit is
  // given up before it allocates (for a caller that has another method).
  bool boundAhead = false;
};

// A point given exactly; x = a/b, y = c/d.
struct ExactPoint {
  mpq_class x;
  mpq_class y;
};

// What a sweep will cost, computed without running it.
struct ExactPlan {
  EdgeList order;                  // the edges in the order the sweep takes them
  std::int32_t width = 0;          // most active vertices at one edge
  double estimatedStates = 0;      // most states at one edge step
  double estimatedBytes = 0;       // memory of the largest step
  double estimatedSeconds = 0;     // wall time on 2 cores (see sweepSeconds in the source)
  bool statesCounted = false;      // true when every step's count is exact, not extrapolated
  std::optional<ExactPoint> point; // the point planned for; none: the whole polynomial
};

// Plans the sweep for the value at `point`, or for the whole polynomial
// when there is none. Cheap: a bounded key-only sweep (at most
// kProbeStates states a step) plus arithmetic.
ExactPlan planExact(const EdgeList& edges, const std::optional<ExactPoint>& point);

// Throws ExactTooLarge when the plan exceeds the limits (or its width
// exceeds kMaxWidth). The message: "frontier width W: exact evaluation
// would need about S states; use --method guided" ("would need more than
// 1e308 states" past a double), with "... states and N GB of memory; ..."
// when the bytes are what is over.
void checkExactLimits(const ExactPlan& plan, const ExactLimits& limits);
// The same test without the exception (for a caller choosing a method).
bool withinExactLimits(const ExactPlan& plan, const ExactLimits& limits);

// One coefficient of T(G; x, y): coefficient x^xPower y^yPower.
struct ExactCell {
  std::int32_t xPower = 0;
  std::int32_t yPower = 0;
  mpz_class coefficient;
};

// The whole coefficient table: non-zero cells ascending by (xPower, yPower).
struct ExactPolynomial {
  std::int32_t edgeCount = 0;
  std::vector<ExactCell> cells;
};

// What a sweep met.
struct ExactRunInfo {
  std::int32_t width = 0;
  double largestStepStates = 0;  // states of the largest step, counted
};

// The whole polynomial, exactly. Checks the limits first (planExact +
// checkExactLimits) and again at every step; throws Cancelled (see
// cancellation.hpp) when *cancel is found set between two edges. allCores:
// the states of a step on all cores (oneTBB); the result is the same. A
// plan given must be one for the whole polynomial (no point).
ExactPolynomial exactPolynomial(const EdgeList& edges, const ExactLimits& limits = {},
                                const std::atomic<bool>* cancel = nullptr, bool allCores = true,
                                ExactRunInfo* info = nullptr);
ExactPolynomial exactPolynomial(const ExactPlan& plan, const ExactLimits& limits = {},
                                const std::atomic<bool>* cancel = nullptr, bool allCores = true,
                                ExactRunInfo* info = nullptr);

// T(G; x, y) exactly, for any rational x and y (x = 1 and y = 1 included).
mpq_class exactValue(const EdgeList& edges, const mpq_class& x, const mpq_class& y,
                     const ExactLimits& limits = {}, const std::atomic<bool>* cancel = nullptr,
                     bool allCores = true, ExactRunInfo* info = nullptr);
// The same with a plan made for this point (plan.point must be set).
mpq_class exactValue(const ExactPlan& plan, const ExactLimits& limits = {},
                     const std::atomic<bool>* cancel = nullptr, bool allCores = true,
                     ExactRunInfo* info = nullptr);

// The table's value at (x, y), exactly.
mpq_class evaluate(const ExactPolynomial& polynomial, const mpq_class& x, const mpq_class& y);

// Reads a decimal number exactly: an optional sign, digits with an
// optional point, an optional exponent ("2", "-0.75", "2.5", "1e-3",
// ".5", "3.", "1E+4"); nothing else, no spaces. Throws
// std::invalid_argument naming the text otherwise.
mpq_class parseExactDecimal(const std::string& text);

// The nearest WideFloat (truncated to 53 bits, so within one unit in the
// last place), for values of any size; 0 stays 0.
WideFloat toWideFloat(const mpz_class& value);
WideFloat toWideFloat(const mpq_class& value);

// Exact text for JSON and Python: the full decimal integer ("-12"), a
// fraction in lowest terms as "p/q" ("-3/4"), an integer-valued fraction
// as an integer.
std::string toExactString(const mpz_class& value);
std::string toExactString(const mpq_class& value);

}  // namespace brelox
