#include "exact/subset_exact.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "descent/cancellation.hpp"

namespace brelox {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Montgomery arithmetic modulo an odd prime below 2^58, values kept times
// 2^64: a sum of up to 64 products of residues is below p * 2^64, so a dot
// product needs one reduction, not one per term.
struct Modulus {
  u64 p = 0;
  u64 negInverse = 0;  // -1/p modulo 2^64
  u64 r2 = 0;          // 2^128 modulo p

  explicit Modulus(u64 prime) : p(prime) {
    u64 inverse = prime;  // correct to 3 bits; each step doubles them
    for (int i = 0; i < 5; ++i) inverse *= 2 - prime * inverse;
    negInverse = ~inverse + 1;
    const u64 r1 = static_cast<u64>((static_cast<u128>(1) << 64) % prime);
    r2 = static_cast<u64>(static_cast<u128>(r1) * r1 % prime);
  }
  u64 reduce(u128 t) const {
    const u64 m = static_cast<u64>(t) * negInverse;
    const u64 r = static_cast<u64>((t + static_cast<u128>(m) * p) >> 64);
    return r >= p ? r - p : r;
  }
  u64 mul(u64 a, u64 b) const { return reduce(static_cast<u128>(a) * b); }
  u64 add(u64 a, u64 b) const {
    const u64 s = a + b;
    return s >= p ? s - p : s;
  }
  u64 sub(u64 a, u64 b) const { return a >= b ? a - b : a + p - b; }
  u64 neg(u64 a) const { return a == 0 ? 0 : p - a; }
  u64 of(u64 plain) const { return mul(plain % p, r2); }
  u64 of(const mpz_class& z) const { return of(static_cast<u64>(mpz_fdiv_ui(z.get_mpz_t(), p))); }
  u64 of(const mpq_class& q) const { return mul(of(q.get_num()), inverse(of(q.get_den()))); }
  u64 plain(u64 a) const { return reduce(a); }
  u64 one() const { return of(u64{1}); }
  u64 power(u64 a, u64 e) const {
    u64 r = one();
    for (; e != 0; e >>= 1, a = mul(a, a))
      if (e & 1) r = mul(r, a);
    return r;
  }
  u64 inverse(u64 a) const { return power(a, p - 2); }
};

// Primes below 2^58, largest first, none dividing any of `avoid`.
class Primes {
 public:
  explicit Primes(std::vector<mpz_class> avoid) : avoid_(std::move(avoid)) {}
  u64 next() {
    for (;;) {
      candidate_ -= 2;
      const mpz_class c(static_cast<unsigned long>(candidate_));
      if (mpz_probab_prime_p(c.get_mpz_t(), 30) == 0) continue;
      bool divides = false;
      for (const mpz_class& a : avoid_)
        if (a != 0 && mpz_fdiv_ui(a.get_mpz_t(), candidate_) == 0) divides = true;
      if (!divides) return candidate_;
    }
  }

 private:
  std::vector<mpz_class> avoid_;
  u64 candidate_ = (u64{1} << 58) + 1;
};

constexpr double kLog2Prime = 57.99;  // every prime used is above 2^57.99

// One block of the graph, its vertices renumbered 0..n-1: a 2-connected
// piece, a bridge, or the loops of one vertex. T is the product over the
// blocks (they meet at cut vertices at most), so each is summed on its own.
struct Component {
  std::int32_t n = 0;
  std::int64_t edges = 0;                   // loops included
  std::vector<std::uint32_t> multiplicity;  // n x n, loops not counted
  std::vector<std::uint32_t> loops;         // per vertex
  std::uint32_t between(int a, int b) const { return multiplicity[static_cast<std::size_t>(a) * n + b]; }
};

// The blocks by a depth-first search over the edges (Tarjan's, without
// recursion): an edge stack popped at every vertex that no edge below it
// gets past; a parallel twin of the edge to the parent is a back edge.
std::vector<Component> componentsOf(const EdgeList& edges) {
  std::map<VertexNumber, std::int32_t> index;
  for (const auto& [u, v] : edges) {
    index.emplace(u, static_cast<std::int32_t>(index.size()));
    index.emplace(v, static_cast<std::int32_t>(index.size()));
  }
  const std::size_t vertices = index.size();
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> around(vertices);  // (neighbour, edge)
  std::vector<std::pair<std::int32_t, std::int32_t>> ends(edges.size());
  std::vector<std::vector<std::int32_t>> loopsAt(vertices);
  for (std::size_t id = 0; id < edges.size(); ++id) {
    const std::int32_t a = index[edges[id].first], b = index[edges[id].second];
    ends[id] = {a, b};
    if (a == b) {
      loopsAt[a].push_back(static_cast<std::int32_t>(id));
      continue;
    }
    around[a].push_back({b, static_cast<std::int32_t>(id)});
    around[b].push_back({a, static_cast<std::int32_t>(id)});
  }
  std::vector<std::vector<std::int32_t>> blocks;  // edge ids
  std::vector<std::int32_t> order(vertices, -1), low(vertices, 0);
  std::vector<std::int32_t> edgeStack;
  struct Frame {
    std::int32_t vertex, parentEdge;
    std::size_t next;
  };
  std::int32_t clock = 0;
  for (std::size_t root = 0; root < vertices; ++root) {
    if (order[root] != -1) continue;
    order[root] = low[root] = clock++;
    std::vector<Frame> frames{{static_cast<std::int32_t>(root), -1, 0}};
    while (!frames.empty()) {
      Frame& f = frames.back();
      if (f.next < around[f.vertex].size()) {
        const auto [w, id] = around[f.vertex][f.next++];
        if (id == f.parentEdge) continue;
        if (order[w] == -1) {
          edgeStack.push_back(id);
          order[w] = low[w] = clock++;
          frames.push_back({w, id, 0});
        } else if (order[w] < order[f.vertex]) {
          edgeStack.push_back(id);
          low[f.vertex] = std::min(low[f.vertex], order[w]);
        }
        continue;
      }
      const Frame done = f;
      frames.pop_back();
      if (frames.empty()) break;
      const std::int32_t parent = frames.back().vertex;
      low[parent] = std::min(low[parent], low[done.vertex]);
      if (low[done.vertex] >= order[parent]) {
        std::vector<std::int32_t> block;
        for (;;) {
          const std::int32_t id = edgeStack.back();
          edgeStack.pop_back();
          block.push_back(id);
          if (id == done.parentEdge) break;
        }
        blocks.push_back(std::move(block));
      }
    }
  }
  for (std::size_t v = 0; v < vertices; ++v)
    if (!loopsAt[v].empty()) blocks.push_back(loopsAt[v]);
  std::vector<Component> components;
  std::vector<std::int32_t> local(vertices, -1);
  for (const std::vector<std::int32_t>& block : blocks) {
    Component c;
    std::vector<std::int32_t> members;
    for (std::int32_t id : block)
      for (std::int32_t v : {ends[id].first, ends[id].second})
        if (local[v] == -1) {
          local[v] = c.n++;
          members.push_back(v);
        }
    // Past the limit the tables are never made: the plan refuses first.
    if (c.n <= kMaxSubsetVertices) c.multiplicity.assign(static_cast<std::size_t>(c.n) * c.n, 0);
    c.loops.assign(c.n, 0);
    for (std::int32_t id : block) {
      const std::int32_t a = local[ends[id].first], b = local[ends[id].second];
      ++c.edges;
      if (a == b) {
        ++c.loops[a];
      } else if (!c.multiplicity.empty()) {
        ++c.multiplicity[static_cast<std::size_t>(a) * c.n + b];
        ++c.multiplicity[static_cast<std::size_t>(b) * c.n + a];
      }
    }
    for (std::int32_t v : members) local[v] = -1;
    components.push_back(std::move(c));
  }
  return components;
}

// The spanning trees of a component, exactly: the fraction-free (Bareiss)
// determinant of its Laplacian less one row and column.
mpz_class spanningTrees(const Component& c) {
  const int k = c.n - 1;
  if (k <= 0) return 1;
  std::vector<mpz_class> a(static_cast<std::size_t>(k) * k);
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) a[i * k + j] = -static_cast<long>(c.between(i + 1, j + 1));
    long degree = 0;
    for (int j = 0; j < c.n; ++j) degree += c.between(i + 1, j);
    a[i * k + i] = degree;
  }
  mpz_class previous = 1;
  int sign = 1;
  for (int p = 0; p < k; ++p) {
    int row = p;
    while (row < k && a[row * k + p] == 0) ++row;
    if (row == k) return 0;
    if (row != p) {
      for (int j = 0; j < k; ++j) std::swap(a[row * k + j], a[p * k + j]);
      sign = -sign;
    }
    for (int i = p + 1; i < k; ++i) {
      for (int j = p + 1; j < k; ++j) {
        a[i * k + j] = a[i * k + j] * a[p * k + p] - a[i * k + p] * a[p * k + j];
        mpz_divexact(a[i * k + j].get_mpz_t(), a[i * k + j].get_mpz_t(), previous.get_mpz_t());
      }
      a[i * k + p] = 0;
    }
    previous = a[p * k + p];
  }
  return sign * a[static_cast<std::size_t>(k) * k - 1];
}

// body(begin, end, piece) over `threads` contiguous pieces of [0, count),
// the first on this thread. An exception in any piece (memory running out)
// reaches the caller once all pieces are done.
void inPieces(int threads, std::size_t count, const std::function<void(std::size_t, std::size_t, int)>& body) {
  if (threads <= 1 || count < 2) {
    body(0, count, 0);
    return;
  }
  std::vector<std::exception_ptr> failed(threads);
  const auto guarded = [&](std::size_t begin, std::size_t end, int t) {
    try {
      body(begin, end, t);
    } catch (...) {
      failed[t] = std::current_exception();
    }
  };
  std::vector<std::thread> others;
  const std::size_t piece = (count + threads - 1) / threads;
  for (int t = 1; t < threads; ++t) {
    const std::size_t begin = std::min(count, piece * t), end = std::min(count, piece * (t + 1));
    others.emplace_back([&guarded, begin, end, t] { guarded(begin, end, t); });
  }
  guarded(0, std::min(count, piece), 0);
  for (std::thread& t : others) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

// Edges of every induced subgraph: e(S) = e(S - v) + the edges from v, v
// the lowest vertex of S, counted by popcounts over the bit planes of the
// multiplicities.
std::vector<std::uint32_t> inducedEdges(const Component& c) {
  std::uint32_t most = 0;
  for (std::uint32_t m : c.multiplicity) most = std::max(most, m);
  int planes = 0;
  while ((most >> planes) != 0) ++planes;
  std::vector<std::uint32_t> plane(static_cast<std::size_t>(planes) * c.n, 0);
  for (int v = 0; v < c.n; ++v)
    for (int u = 0; u < c.n; ++u)
      for (int b = 0; b < planes; ++b)
        if ((c.between(v, u) >> b) & 1) plane[static_cast<std::size_t>(b) * c.n + v] |= std::uint32_t{1} << u;
  const std::size_t subsets = std::size_t{1} << c.n;
  std::vector<std::uint32_t> e(subsets, 0);
  for (std::size_t s = 1; s < subsets; ++s) {
    const auto set = static_cast<std::uint32_t>(s);
    const int v = __builtin_ctz(set);
    const std::uint32_t rest = set & (set - 1);
    std::uint32_t from = c.loops[v];
    for (int b = 0; b < planes; ++b)
      from += static_cast<std::uint32_t>(__builtin_popcount(plane[static_cast<std::size_t>(b) * c.n + v] & rest)) << b;
    e[s] = e[rest] + from;
  }
  return e;
}

// A table of 2^n rows of n + 1 residues: row X holds the ranked zeta
// transform sum over S within X of f(S) z^|S|.
struct RankedTable {
  int n = 0;
  std::size_t stride = 0;
  std::vector<u64> cells;
  explicit RankedTable(int vertices)
      : n(vertices), stride(static_cast<std::size_t>(vertices) + 1), cells((std::size_t{1} << vertices) * stride) {}
  u64* row(std::size_t x) { return cells.data() + x * stride; }
};

// The low bits' passes run block by block, 2^kBlockBits consecutive rows
// at a time, while in the cache; each high bit is one streaming pass over
// the table. (Columns of rows spaced a block apart, kept in the cache for
// all the high bits, were slower: one page per row.)
constexpr int kBlockBits = 10;

// row x += row (x without `bit`).
inline void addBelow(RankedTable& t, const Modulus& m, std::size_t x, std::size_t bit) {
  u64* to = t.row(x);
  const u64* from = t.row(x ^ bit);
  // The row below has nothing above its own rank, |x| - 1.
  const int ranks = __builtin_popcountll(x);
  for (int k = 0; k < ranks; ++k) to[k] = m.add(to[k], from[k]);
}

// fill(x, row, piece) writes f(x) at rank |x| and zeros elsewhere;
// visit(x, row, piece) reads the transformed row; `piece` names the thread
// (for its scratch and its sums).
// between(), when given, runs on this thread between the passes (the
// caller's cancellation and deadline).
template <class Fill, class Visit>
void transformTable(RankedTable& t, const Modulus& m, int threads, const Fill& fill, const Visit& visit,
                    const std::function<void()>& between = {}) {
  const int n = t.n;
  const int low = std::min(n, kBlockBits);
  const std::size_t rows = std::size_t{1} << n;
  const std::size_t blockRows = std::size_t{1} << low;
  inPieces(threads, rows >> low, [&](std::size_t begin, std::size_t end, int piece) {
    for (std::size_t b = begin; b < end; ++b) {
      const std::size_t base = b * blockRows;
      for (std::size_t x = base; x < base + blockRows; ++x) fill(x, t.row(x), piece);
      for (int bit = 0; bit < low; ++bit) {
        const std::size_t step = std::size_t{1} << bit;
        for (std::size_t x = base; x < base + blockRows; ++x)
          if (x & step) addBelow(t, m, x, step);
      }
    }
  });
  for (int bit = low; bit < n; ++bit) {
    if (between) between();
    const std::size_t step = std::size_t{1} << bit;
    // Pairs j: x = j with a 1 put in at `bit`.
    inPieces(threads, rows / 2, [&](std::size_t begin, std::size_t end, int) {
      for (std::size_t j = begin; j < end; ++j) addBelow(t, m, ((j & ~(step - 1)) << 1) | step | (j & (step - 1)), step);
    });
  }
  inPieces(threads, rows, [&](std::size_t begin, std::size_t end, int piece) {
    for (std::size_t x = begin; x < end; ++x) visit(x, static_cast<const u64*>(t.row(x)), piece);
  });
}

// The power series a row needs: from its coefficients P_0..P_n, the
// coefficient of z^n of log P, of P^q, of exp(u P) (P_0 = 0), or of the
// powers of log P (P^q as a polynomial in q, for the whole polynomial).
class Series {
 public:
  Series(const Modulus& m, int n) : m_(m), n_(n), inverse_(n + 1), number_(n + 1), l_(n + 1), kl_(n + 1), e_(n + 1) {
    for (int k = 1; k <= n; ++k) {
      number_[k] = m.of(static_cast<u64>(k));
      inverse_[k] = m.inverse(number_[k]);
    }
  }
  // kl_[k] = k log P, k = 1..n; returns [z^n] log P. P_0 must be 1.
  u64 logTop(const u64* p) {
    for (int k = 1; k <= n_; ++k) {
      u128 sum = 0;
      for (int j = 1; j < k; ++j) sum += static_cast<u128>(kl_[j]) * p[k - j];
      l_[k] = m_.sub(p[k], m_.mul(m_.reduce(sum), inverse_[k]));
      kl_[k] = m_.mul(l_[k], number_[k]);
    }
    return l_[n_];
  }
  // [z^n] exp(s * L) with kl_ set for L; scaled[k] = s / k.
  u64 expTop(const std::vector<u64>& scaled) {
    e_[0] = m_.one();
    for (int k = 1; k <= n_; ++k) {
      u128 sum = 0;
      for (int j = 1; j <= k; ++j) sum += static_cast<u128>(kl_[j]) * e_[k - j];
      e_[k] = m_.mul(m_.reduce(sum), scaled[k]);
    }
    return e_[n_];
  }
  u64 powerTop(const u64* p, const std::vector<u64>& qOver) {
    logTop(p);
    return expTop(qOver);
  }
  u64 expOfTop(const u64* p, const std::vector<u64>& uOver) {
    for (int k = 1; k <= n_; ++k) kl_[k] = m_.mul(p[k], number_[k]);
    return expTop(uOver);
  }
  // out[k] += sign * [z^n] (log P)^k for k = 1..powers (P_0 = 1): the
  // coefficient of q^k in [z^n] P^q = exp(q log P), times k!.
  void addLogPowers(const u64* p, bool negative, int powers, std::vector<u64>& out) {
    const int n = n_;
    logTop(p);
    const auto add = [&](int k, u64 v) { out[k] = negative ? m_.sub(out[k], v) : m_.add(out[k], v); };
    add(1, l_[n]);
    if (powers < 2) return;
    // power_ holds L^(k-1) at degrees k-1..n, next_ the k-th power.
    power_.assign(l_.begin(), l_.end());
    power_[0] = 0;
    next_.assign(n + 1, 0);
    for (int k = 2; k <= powers; ++k) {
      // Of the last power only its top coefficient is wanted.
      for (int d = k == powers ? n : k; d <= n; ++d) {
        u128 sum = 0;
        // L_j L^(k-1)_(d-j) with j >= 1 and d - j >= k - 1.
        for (int j = 1; j <= d - k + 1; ++j) sum += static_cast<u128>(l_[j]) * power_[d - j];
        next_[d] = m_.reduce(sum);
      }
      add(k, next_[n]);
      std::swap(power_, next_);
    }
  }
  const std::vector<u64>& inverses() const { return inverse_; }

 private:
  const Modulus& m_;
  int n_;
  std::vector<u64> inverse_, number_, l_, kl_, e_, power_, next_;
};

// The spanning trees of G[S] modulo p, by elimination without division
// (each row operation's factor is collected and divided out once).
u64 treesModulo(const Component& c, const Modulus& m, std::uint32_t set, std::vector<u64>& a,
                std::vector<int>& members) {
  members.clear();
  for (std::uint32_t s = set; s != 0; s &= s - 1) members.push_back(__builtin_ctz(s));
  const int k = static_cast<int>(members.size()) - 1;
  if (k < 0) return 0;
  if (k == 0) return m.one();
  a.assign(static_cast<std::size_t>(k) * k, 0);
  for (int i = 0; i < k; ++i) {
    const int v = members[i + 1];
    u64 degree = 0;
    for (int j = 0; j <= k; ++j) degree += c.between(v, members[j]);
    for (int j = 0; j < k; ++j) a[i * k + j] = m.neg(m.of(static_cast<u64>(c.between(v, members[j + 1]))));
    a[i * k + i] = m.of(degree);
  }
  u64 product = m.one(), divisor = m.one();
  for (int col = 0; col < k; ++col) {
    int row = col;
    while (row < k && a[row * k + col] == 0) ++row;
    if (row == k) return 0;
    if (row != col) {
      for (int j = col; j < k; ++j) std::swap(a[row * k + j], a[col * k + j]);
      product = m.neg(product);
    }
    const u64 pivot = a[col * k + col];
    product = m.mul(product, pivot);
    for (int i = col + 1; i < k; ++i) {
      const u64 factor = m.neg(a[i * k + col]);
      if (factor == 0) continue;
      for (int j = col + 1; j < k; ++j)
        a[i * k + j] = m.reduce(static_cast<u128>(pivot) * a[i * k + j] + static_cast<u128>(factor) * a[col * k + j]);
      divisor = m.mul(divisor, pivot);
    }
  }
  return m.mul(product, m.inverse(divisor));
}

// What the caller checks between passes.
struct Checks {
  const ExactLimits& limits;
  const std::atomic<bool>* cancel;
  void operator()() const {
    throwIfCancelled(cancel);
    if (limits.deadline && std::chrono::steady_clock::now() > *limits.deadline) {
      char text[96];
      std::snprintf(text, sizeof text, "the exact sweep did not finish within %.3g s", limits.seconds);
      throw ExactOutOfTime(text);
    }
  }
};

int threadsFor(bool allCores) {
  if (!allCores) return 1;
  return std::max(1, std::min(2, static_cast<int>(std::thread::hardware_concurrency())));
}

// The coordinates of a point as the component sums need them, modulo p.
struct PointModulo {
  u64 x, y, u, w;
};

// T of one component at a point, modulo p; u = x - 1 and w = y - 1 may be
// zero (not both: then T is the spanning trees).
u64 componentValue(const Component& c, const std::vector<std::uint32_t>& e, RankedTable& table, const Modulus& m,
                   const PointModulo& at, bool uZero, bool wZero, int threads, const Checks& check) {
  const int n = c.n;
  std::vector<u64> powers(static_cast<std::size_t>(c.edges) + 1);
  powers[0] = m.one();
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = m.mul(powers[k - 1], at.y);
  // Per thread: its scratch for the determinants and the series, its sum.
  struct Share {
    std::vector<u64> a;
    std::vector<int> members;
    Series series;
    u64 sum = 0;
  };
  // Made by the thread that uses it, on its own heap: scratch of two
  // threads side by side in memory would share cache lines.
  std::vector<std::unique_ptr<Share>> shares(threads);
  const auto shareOf = [&](int piece) -> Share& {
    if (!shares[piece]) shares[piece] = std::make_unique<Share>(Share{{}, {}, Series(m, n), 0});
    return *shares[piece];
  };
  std::vector<u64> scaled(n + 1, 0);
  const u64 s = wZero ? at.u : m.mul(at.u, at.w);
  const Series inverses(m, n);
  for (int k = 1; k <= n; ++k) scaled[k] = m.mul(s, inverses.inverses()[k]);
  check();
  const auto fill = [&](std::size_t x, u64* r, int piece) {
    std::fill(r, r + table.stride, 0);
    Share& share = shareOf(piece);
    r[__builtin_popcountll(x)] =
        wZero ? treesModulo(c, m, static_cast<std::uint32_t>(x), share.a, share.members) : powers[e[x]];
  };
  const auto visit = [&](std::size_t x, const u64* r, int piece) {
    Share& share = shareOf(piece);
    const u64 top = wZero ? share.series.expOfTop(r, scaled) : uZero ? share.series.logTop(r) : share.series.powerTop(r, scaled);
    share.sum = ((n - __builtin_popcountll(x)) & 1) ? m.sub(share.sum, top) : m.add(share.sum, top);
  };
  transformTable(table, m, threads, fill, visit, [&] { check(); });
  check();
  std::vector<u64> sums;
  for (const auto& share : shares)
    if (share) sums.push_back(share->sum);
  u64 sum = 0;
  for (u64 s : sums) sum = m.add(sum, s);
  // sum = Z(q, w) = u w^n T (sum of q^k(A) w^|A|), or w^(n-1) T at u = 0,
  // or u T at w = 0.
  u64 divisor = wZero ? at.u : uZero ? m.power(at.w, n - 1) : m.mul(at.u, m.power(at.w, n));
  return m.mul(sum, m.inverse(divisor));
}

double log2Of(const mpz_class& z) {
  if (z == 0) return 0;
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, z.get_mpz_t());
  return std::log2(std::fabs(mantissa)) + static_cast<double>(exponent);
}

struct GraphFigures {
  std::vector<Component> components;
  mpz_class trees = 1;     // product over the components
  std::int64_t rank = 0;   // r(E)
  std::int64_t edges = 0;
  std::int32_t largest = 0;
};

GraphFigures figuresOf(const EdgeList& edges) {
  GraphFigures f;
  f.components = componentsOf(edges);
  f.edges = static_cast<std::int64_t>(edges.size());
  for (const Component& c : f.components) {
    f.rank += c.n - 1;
    f.largest = std::max(f.largest, c.n);
    if (c.n <= kMaxSubsetVertices) f.trees *= spanningTrees(c);
  }
  return f;
}

// Bits of |T| b^r d^nullity at x = a/b, y = c/d: every coefficient is
// non-negative, they sum to the spanning forests, and x^i y^j has i <= r,
// j <= nullity.
double pointBits(const GraphFigures& f, const ExactPoint& point) {
  const mpz_class a = abs(point.x.get_num()), b = point.x.get_den();
  const mpz_class c = abs(point.y.get_num()), d = point.y.get_den();
  const double bx = log2Of(a > b ? a : b), by = log2Of(c > d ? c : d);
  return log2Of(f.trees) + static_cast<double>(f.rank) * bx + static_cast<double>(f.edges - f.rank) * by;
}

int primesFor(double bits) { return static_cast<int>(std::ceil((bits + 2.0) / kLog2Prime)); }

// Wall seconds on 2 cores, fitted on bench/subset_targets.py's cases (K16
// to K24, G(22, 0.5)) within a quarter.
double subsetSeconds(const GraphFigures& f, const std::optional<ExactPoint>& point, int primes) {
  constexpr double kPerRowRank = 3e-9;          // a row's rank in the zeta passes (memory-bound when large)
  constexpr double kPerSeriesTerm = 2e-9;       // a product in a row's series, at a point
  constexpr double kPerDeterminantTerm = 4.5e-9;  // at y = 1, a product in a subset's elimination
  constexpr double kPerTableRowRank = 1.1e-9;   // the whole polynomial's small tables, in the cache
  constexpr double kPerTableTerm = 1.2e-9;
  double seconds = 1e-3;
  for (const Component& c : f.components) {
    const double n = c.n, rows = std::ldexp(1.0, c.n);
    if (c.n > kMaxSubsetVertices) return HUGE_VAL;
    if (point) {
      const bool uZero = point->x == 1, wZero = point->y == 1;
      const double trees = wZero ? rows * std::pow(std::max(0.0, n / 2 - 1), 3) * 2 / 3 * kPerDeterminantTerm : 0;
      const double series = rows * n * n * (uZero || wZero ? 0.5 : 1.0) * kPerSeriesTerm;
      seconds += primes * (rows * n * n / 4 * kPerRowRank + trees + series) / 2;
    } else {
      const double yValues = static_cast<double>(c.edges - c.n + 2);
      const double zeta = rows * n * n / 4 * kPerTableRowRank;
      seconds += primes * yValues * (zeta + rows * (n * n / 2 + n * n * n / 6) * kPerTableTerm) / 2;
    }
  }
  return seconds;
}

double tableBytes(int n) { return std::ldexp(1.0, n) * (n + 1) * 8.0 + std::ldexp(1.0, n) * 4.0; }

int primesForPolynomial(const GraphFigures& f) {
  int most = 1;
  for (const Component& c : f.components)
    if (c.n <= kMaxSubsetVertices) most = std::max(most, primesFor(log2Of(spanningTrees(c)) - 1.0));
  return most;
}

SubsetPlan planOf(const GraphFigures& f, const std::optional<ExactPoint>& point) {
  SubsetPlan plan;
  plan.point = point;
  plan.vertices = f.largest;
  const bool whole = !point;
  const int tables = whole ? 2 : 1;  // the polynomial's y-values go side by side
  plan.estimatedBytes = f.largest > kMaxSubsetVertices ? HUGE_VAL : tables * tableBytes(f.largest);
  if (point) {
    const bool trivial = point->x == 1 && point->y == 1;
    plan.primes = trivial ? 0 : primesFor(pointBits(f, *point)) + 1;
  } else {
    plan.primes = primesForPolynomial(f);
  }
  plan.estimatedSeconds = subsetSeconds(f, point, plan.primes);
  return plan;
}

std::string roughly(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", value);
  return text;
}

// Newton's divided differences through (xs[i], ys[i]), then the monomial
// coefficients, all modulo p.
std::vector<u64> interpolate(const Modulus& m, const std::vector<u64>& xs, std::vector<u64> ys) {
  const std::size_t count = xs.size();
  for (std::size_t level = 1; level < count; ++level)
    for (std::size_t i = count - 1; i >= level; --i)
      ys[i] = m.mul(m.sub(ys[i], ys[i - 1]), m.inverse(m.sub(xs[i], xs[i - level])));
  std::vector<u64> c(count, 0);
  for (std::size_t i = count; i-- > 0;) {
    // c = c * (t - xs[i]) + ys[i]
    for (std::size_t k = count - 1; k > 0; --k) c[k] = m.sub(c[k - 1], m.mul(c[k], xs[i]));
    c[0] = m.sub(ys[i], m.mul(c[0], xs[i]));
  }
  return c;
}

// Bounds on the y-degree of the coefficient of u^a (u = x - 1) of T, a =
// 0..n-1: that coefficient gathers the edge sets with a + 1 components,
// whose edges are at most F(n, a + 1), the most edges a + 1 vertex-disjoint
// induced subgraphs of sizes adding up to n may have, each no denser than
// the densest induced subgraph of its size. Its y-degree is then
// F - n + a + 1. (On complete graphs the bound is exact.)
std::vector<int> degreesInY(const Component& c, const std::vector<std::uint32_t>& e) {
  const int n = c.n;
  std::vector<std::int64_t> densest(n + 1, 0);
  for (std::size_t x = 0; x < e.size(); ++x) {
    const int size = __builtin_popcountll(x);
    densest[size] = std::max<std::int64_t>(densest[size], e[x]);
  }
  constexpr std::int64_t kNone = -1;
  // most[j][m]: j parts of m vertices in all.
  std::vector<std::vector<std::int64_t>> most(n + 1, std::vector<std::int64_t>(n + 1, kNone));
  most[0][0] = 0;
  for (int j = 1; j <= n; ++j)
    for (int m = j; m <= n; ++m)
      for (int size = 1; size <= m - j + 1; ++size)
        if (most[j - 1][m - size] != kNone)
          most[j][m] = std::max(most[j][m], densest[size] + most[j - 1][m - size]);
  const std::int64_t top = c.edges - n + 1;
  std::vector<int> degrees(n);
  for (int a = 0; a < n; ++a)
    degrees[a] = static_cast<int>(std::clamp<std::int64_t>(most[a + 1][n] - n + a + 1, 0, top));
  degrees[0] = static_cast<int>(top);
  return degrees;
}

// One component's table (rows: x-powers 0..n-1, columns: y-powers 0..D-1)
// modulo p. The coefficient of u^a is found at the first degree + 1 of D
// y-values, made side by side on `threads` tables: a y-value past a
// coefficient's degree leaves out its power of the logarithm.
std::vector<u64> componentTable(const Component& c, const std::vector<std::uint32_t>& e,
                                const std::vector<int>& degrees, std::vector<RankedTable>& tables,
                                const Modulus& m, const Checks& check) {
  const int n = c.n;
  const int d = static_cast<int>(c.edges - c.n + 2);
  std::vector<u64> ys(d), ws(d);
  for (int l = 0; l < d; ++l) {
    ys[l] = m.of(static_cast<u64>(l + 2));
    ws[l] = m.of(static_cast<u64>(l + 1));
  }
  // byU[a * d + l]: the coefficient of u^a at the l-th y.
  std::vector<u64> byU(static_cast<std::size_t>(n) * d, 0);
  std::vector<u64> factorialInverse(n + 1, m.one());
  for (int k = 1; k <= n; ++k) factorialInverse[k] = m.mul(factorialInverse[k - 1], m.inverse(m.of(static_cast<u64>(k))));
  const int threads = static_cast<int>(tables.size());
  for (int first = 0; first < d; first += threads) {
    check();
    const int here = std::min(threads, d - first);
    inPieces(here, static_cast<std::size_t>(here), [&](std::size_t begin, std::size_t, int t) {
      const int l = first + static_cast<int>(begin);
      // The powers of q this y-value is needed for.
      int powers = 0;
      for (int a = 0; a < n; ++a)
        if (degrees[a] >= l) powers = a + 1;
      RankedTable& table = tables[t];
      std::vector<u64> yPower(static_cast<std::size_t>(c.edges) + 1);
      yPower[0] = m.one();
      for (std::size_t k = 1; k < yPower.size(); ++k) yPower[k] = m.mul(yPower[k - 1], ys[l]);
      Series series(m, n);
      std::vector<u64> sums(n + 1, 0);  // sums[j] j! = the coefficient of q^j in Z(q, w)
      transformTable(
          table, m, 1,
          [&](std::size_t x, u64* r, int) {
            std::fill(r, r + table.stride, 0);
            r[__builtin_popcountll(x)] = yPower[e[x]];
          },
          [&](std::size_t x, const u64* r, int) {
            series.addLogPowers(r, ((n - __builtin_popcountll(x)) & 1) != 0, powers, sums);
          });
      // T = Z(uw, w) / (u w^n): the coefficient of u^a is z_(a+1) w^(a+1-n).
      const u64 wInverse = m.inverse(ws[l]);
      for (int a = 0; a < powers; ++a)
        byU[static_cast<std::size_t>(a) * d + l] =
            m.mul(m.mul(sums[a + 1], factorialInverse[a + 1]), m.power(wInverse, static_cast<u64>(n - 1 - a)));
    });
  }
  // Each coefficient of u^a in powers of y, then u = x - 1 shifted to x.
  std::vector<u64> inUAndY(static_cast<std::size_t>(n) * d, 0);
  for (int a = 0; a < n; ++a) {
    const int count = degrees[a] + 1;
    const std::vector<u64> points(ys.begin(), ys.begin() + count);
    const std::vector<u64> values(byU.begin() + static_cast<std::ptrdiff_t>(a) * d,
                                  byU.begin() + static_cast<std::ptrdiff_t>(a) * d + count);
    const std::vector<u64> coefficients = interpolate(m, points, values);
    for (int j = 0; j < count; ++j) inUAndY[static_cast<std::size_t>(a) * d + j] = coefficients[j];
  }
  std::vector<u64> binomial(static_cast<std::size_t>(n) * n, 0);
  for (int a = 0; a < n; ++a) {
    binomial[a * n] = m.one();
    for (int i = 1; i <= a; ++i)
      binomial[a * n + i] = m.add(binomial[(a - 1) * n + i - 1], i < a ? binomial[(a - 1) * n + i] : 0);
  }
  std::vector<u64> out(static_cast<std::size_t>(n) * d, 0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < d; ++j) {
      u64 v = 0;
      for (int a = i; a < n; ++a) {
        const u64 term = m.mul(inUAndY[static_cast<std::size_t>(a) * d + j], binomial[a * n + i]);
        v = ((a - i) & 1) ? m.sub(v, term) : m.add(v, term);
      }
      out[static_cast<std::size_t>(i) * d + j] = v;
    }
  return out;
}

// value modulo `modulus` and residue modulo p combined: the value in
// [0, modulus * p) with both residues (the caller multiplies the modulus).
void combine(mpz_class& value, const mpz_class& modulus, u64 residue, u64 p) {
  const Modulus m(p);
  const u64 now = m.of(value);
  const u64 step = m.plain(m.mul(m.sub(m.of(residue), now), m.inverse(m.of(modulus))));
  value += modulus * mpz_class(static_cast<unsigned long>(step));
}

}  // namespace

SubsetPlan planSubsetExact(const EdgeList& edges, const std::optional<ExactPoint>& point) {
  return planOf(figuresOf(edges), point);
}

bool withinSubsetLimits(const SubsetPlan& plan, const ExactLimits& limits) {
  return plan.vertices <= kMaxSubsetVertices && plan.estimatedBytes <= limits.maxBytes &&
         (plan.point || plan.estimatedSeconds <= kMostPolynomialSeconds);
}

void checkSubsetLimits(const SubsetPlan& plan, const ExactLimits& limits) {
  if (withinSubsetLimits(plan, limits)) return;
  const std::string need = plan.vertices > kMaxSubsetVertices
                               ? "more than " + std::to_string(kMaxSubsetVertices) + " vertices in one block"
                           : plan.estimatedBytes > limits.maxBytes
                               ? "about " + roughly(plan.estimatedBytes / 1e9) + " GB of memory"
                               : "about " + roughly(plan.estimatedSeconds) + " s for the whole polynomial";
  throw ExactTooLarge(std::to_string(plan.vertices) + " vertices: the exact sum over vertex subsets would need " +
                      need + "; use --method guided");
}

mpq_class subsetExactValue(const EdgeList& edges, const mpq_class& x, const mpq_class& y, const ExactLimits& limits,
                           const std::atomic<bool>* cancel, bool allCores) {
  const GraphFigures f = figuresOf(edges);
  const ExactPoint point{x, y};
  const SubsetPlan plan = planOf(f, point);
  checkSubsetLimits(plan, limits);
  const Checks check{limits, cancel};
  check();
  const bool uZero = x == 1, wZero = y == 1;
  if (uZero && wZero) return mpq_class(f.trees);
  const mpz_class a = x.get_num(), b = x.get_den(), c = y.get_num(), d = y.get_den();
  const std::int64_t nullity = f.edges - f.rank;
  // The integer N = T b^r d^nullity, found modulo enough primes; then
  // checked modulo one more.
  mpz_class scale;
  mpz_class bPower, dPower;
  mpz_pow_ui(bPower.get_mpz_t(), b.get_mpz_t(), static_cast<unsigned long>(f.rank));
  mpz_pow_ui(dPower.get_mpz_t(), d.get_mpz_t(), static_cast<unsigned long>(nullity));
  scale = bPower * dPower;
  Primes primes({b, d, mpz_class(a - b), mpz_class(c - d)});
  const int threads = threadsFor(allCores);
  std::vector<std::vector<std::uint32_t>> counts;
  for (const Component& comp : f.components) counts.push_back(inducedEdges(comp));
  // One table for the components of each size in turn.
  std::vector<RankedTable> table;
  mpz_class value = 0, modulus = 1;
  for (int k = 0; k < plan.primes; ++k) {
    const u64 p = primes.next();
    const Modulus m(p);
    PointModulo at;
    at.x = m.of(x);
    at.y = m.of(y);
    at.u = m.sub(at.x, m.one());
    at.w = m.sub(at.y, m.one());
    u64 t = m.one();
    for (std::size_t i = 0; i < f.components.size(); ++i) {
      const Component& comp = f.components[i];
      if (table.empty() || table[0].n != comp.n) {
        table.clear();
        table.emplace_back(comp.n);
      }
      // Threads cost more than they save on small tables.
      const int here = comp.n < 12 ? 1 : threads;
      t = m.mul(t, componentValue(comp, counts[i], table[0], m, at, uZero, wZero, here, check));
    }
    const u64 residue = m.plain(m.mul(t, m.of(scale)));
    if (k == plan.primes - 1 && k > 0) {
      // The check: the value found so far, read modulo this prime.
      mpz_class symmetric = value;
      if (2 * symmetric > modulus) symmetric -= modulus;
      if (static_cast<u64>(mpz_fdiv_ui(symmetric.get_mpz_t(), p)) != residue)
        throw std::logic_error("the subset sums disagree with their check prime");
      value = symmetric;
      break;
    }
    combine(value, modulus, residue, p);
    modulus *= mpz_class(static_cast<unsigned long>(p));
  }
  mpq_class result(value, scale);
  result.canonicalize();
  return result;
}

ExactPolynomial subsetExactPolynomial(const EdgeList& edges, const ExactLimits& limits,
                                      const std::atomic<bool>* cancel, bool allCores) {
  const GraphFigures f = figuresOf(edges);
  const SubsetPlan plan = planOf(f, std::nullopt);
  checkSubsetLimits(plan, limits);
  const Checks check{limits, cancel};
  check();
  const int threads = threadsFor(allCores);
  // The product of the components' tables, exactly; rows x, columns y.
  std::vector<std::vector<mpz_class>> whole{{mpz_class(1)}};
  for (const Component& comp : f.components) {
    const int n = comp.n;
    const int d = static_cast<int>(comp.edges - comp.n + 2);
    const mpz_class trees = spanningTrees(comp);
    const int needed = primesFor(log2Of(trees) - 1.0);
    const std::vector<std::uint32_t> e = inducedEdges(comp);
    const std::vector<int> degrees = degreesInY(comp, e);
    std::vector<RankedTable> tables;
    for (int t = 0; t < (n < 8 ? 1 : std::min(threads, d)); ++t) tables.emplace_back(n);
    Primes primes({});
    std::vector<mpz_class> value(static_cast<std::size_t>(n) * d, 0);
    mpz_class modulus = 1;
    for (int k = 0; k < needed; ++k) {
      const u64 p = primes.next();
      const Modulus m(p);
      const std::vector<u64> residues = componentTable(comp, e, degrees, tables, m, check);
      for (std::size_t i = 0; i < value.size(); ++i) combine(value[i], modulus, m.plain(residues[i]), p);
      modulus *= mpz_class(static_cast<unsigned long>(p));
    }
    // The check: the coefficients sum to the spanning trees, and at (2, 2)
    // to 2^edges.
    mpz_class sum = 0, atTwo = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < d; ++j) {
        const mpz_class& v = value[static_cast<std::size_t>(i) * d + j];
        sum += v;
        atTwo += v << static_cast<mp_bitcnt_t>(i + j);
      }
    if (sum != trees || atTwo != mpz_class(1) << static_cast<mp_bitcnt_t>(comp.edges))
      throw std::logic_error("the subset sums' table fails its check");
    std::vector<std::vector<mpz_class>> product(whole.size() + n - 1,
                                                std::vector<mpz_class>(whole[0].size() + d - 1, 0));
    for (std::size_t i = 0; i < whole.size(); ++i)
      for (std::size_t j = 0; j < whole[i].size(); ++j) {
        if (whole[i][j] == 0) continue;
        for (int a = 0; a < n; ++a)
          for (int b = 0; b < d; ++b) {
            const mpz_class& v = value[static_cast<std::size_t>(a) * d + b];
            if (v != 0) product[i + a][j + b] += whole[i][j] * v;
          }
      }
    whole = std::move(product);
  }
  ExactPolynomial polynomial;
  polynomial.edgeCount = static_cast<std::int32_t>(edges.size());
  for (std::size_t i = 0; i < whole.size(); ++i)
    for (std::size_t j = 0; j < whole[i].size(); ++j)
      if (whole[i][j] != 0)
        polynomial.cells.push_back({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), whole[i][j]});
  return polynomial;
}

}  // namespace brelox
