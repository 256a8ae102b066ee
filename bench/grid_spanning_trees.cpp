// T(1, 1) of a square grid is its number of spanning trees, about 10^432.4
// for the 30x30 grid: far beyond a double. The estimate of an experiment
// (B = 100, N = 20, all cores by default) must be finite, with a finite RE,
// and within 5 standard errors (RE x estimate) of the exact count.
//
//   grid_spanning_trees [side=30] [B=100] [N=20] [mcore=1] [seed=1]
//
// The exact count comes from the eigenvalues of the path Laplacians,
//   tau(P_m x P_n) = (1/(mn)) prod_{(i,j) != (0,0)} (lambda_i + mu_j),
//   lambda_i = 2 - 2 cos(i pi / m), mu_j = 2 - 2 cos(j pi / n),
// summed in log space, and is checked against the matrix-tree theorem and,
// on the 3x3 grid, against the subset-expansion oracle of the tests.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "descent/uniform_descent.hpp"
#include "numeric/wide_float.hpp"
#include "experiments/experiments.hpp"
#include "support/run_request.hpp"
#include "graph/graph_state.hpp"
#include "support/test_graphs.hpp"

namespace {

using brelox::WideFloat;

const long double kPi = 3.141592653589793238462643383279502884L;

long double log10FromEigenvalues(int m, int n) {
  long double sum = -std::log10(static_cast<long double>(m) * n);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i == 0 && j == 0) continue;
      const long double lambda = 2 - 2 * std::cos(i * kPi / m);
      const long double mu = 2 - 2 * std::cos(j * kPi / n);
      sum += std::log10(lambda + mu);
    }
  }
  return sum;
}

// log10 of the determinant of the Laplacian with the last vertex's row and
// column removed. That matrix is symmetric positive definite and banded
// (a grid vertex's neighbours lie within `columns` of it in row-major order),
// so elimination without pivoting stays inside the band.
long double log10FromMatrixTree(int rows, int columns) {
  const int n = rows * columns - 1;
  const int band = columns;
  std::vector<long double> a(static_cast<std::size_t>(n) * n, 0.0L);
  auto at = [&](int i, int j) -> long double& { return a[static_cast<std::size_t>(i) * n + j]; };
  for (auto [u, v] : brelox::testing::gridGraph(rows, columns)) {
    if (u < n) at(u, u) += 1;
    if (v < n) at(v, v) += 1;
    if (u < n && v < n) {
      at(u, v) -= 1;
      at(v, u) -= 1;
    }
  }
  long double logDet = 0;
  for (int k = 0; k < n; ++k) {
    const long double pivot = at(k, k);
    logDet += std::log10(pivot);
    const int last = std::min(n - 1, k + band);
    for (int i = k + 1; i <= last; ++i) {
      const long double f = at(i, k) / pivot;
      if (f == 0) continue;
      for (int j = k; j <= last; ++j) at(i, j) -= f * at(k, j);
    }
  }
  return logDet;
}

WideFloat fromLog10(long double log10Value) {
  const long double log2Value = log10Value / std::log10(2.0L);
  const auto exponent = static_cast<std::int64_t>(std::floor(log2Value)) + 1;
  const double mantissa = static_cast<double>(std::pow(2.0L, log2Value - static_cast<long double>(exponent)));
  return WideFloat::fromParts(mantissa, exponent);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, int> args{{"side", 30}, {"B", 100}, {"N", 20}, {"mcore", 1}, {"seed", 1}};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto eq = a.find('=');
    if (eq == std::string::npos || !args.count(a.substr(0, eq))) {
      std::cerr << "usage: grid_spanning_trees [side=30] [B=100] [N=20] [mcore=1] [seed=1]\n";
      return 2;
    }
    args[a.substr(0, eq)] = std::stoi(a.substr(eq + 1));
  }
  std::cout << std::setprecision(10);

  bool ok = true;
  // The product formula against two independent counts.
  const long double oracle3 =
      brelox::testing::evaluate(brelox::testing::exactTutte(brelox::testing::gridGraph(3, 3)), 1, 1);
  const long double formula3 = std::pow(10.0L, log10FromEigenvalues(3, 3));
  std::cout << "3x3 grid: product formula " << formula3 << ", subset expansion " << oracle3 << '\n';
  ok = ok && std::fabs(formula3 - 192) < 1e-9L && oracle3 == 192;
  std::vector<int> checked{10};
  if (args["side"] != 10) checked.push_back(args["side"]);
  for (int side : checked) {
    const long double product = log10FromEigenvalues(side, side);
    const long double kirchhoff = log10FromMatrixTree(side, side);
    std::cout << side << 'x' << side << " grid: log10 tau = " << std::setprecision(15) << product
              << " (product formula), " << kirchhoff << " (matrix-tree theorem)" << std::setprecision(10) << '\n';
    ok = ok && std::fabs(product - kirchhoff) < 1e-9L;
  }
  if (!ok) {
    std::cout << "FAIL: the exact counts disagree\n";
    return 1;
  }

  const int side = args["side"];
  const WideFloat exact = fromLog10(log10FromEigenvalues(side, side));
  brelox::Request s;
  s.expnum = 1;
  s.B = args["B"];
  s.N = args["N"];
  s.verb = 0;
  s.mcore = args["mcore"];
  s.x = 1;
  s.y = 1;
  s.hasPoint = true;  // the polynomial mode evaluates a point only when asked
  s.seed = static_cast<std::uint64_t>(args["seed"]);
  const auto start = std::chrono::steady_clock::now();
  const brelox::PolynomialSummary summary =
      brelox::testing::runPolynomial(brelox::testing::gridGraph(side, side), side * side, s, nullptr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const WideFloat estimate = summary.averagePointEstimate();
  const double re = summary.averagePointError();
  const WideFloat standardError = estimate * WideFloat(re);
  const double distance = ((estimate - exact) / standardError).toDouble();
  std::cout << "estimate of T(1,1), " << side << 'x' << side << " grid, B=" << s.B << " N=" << s.N
            << " mcore=" << s.mcore << " seed=" << args["seed"] << ":\n"
            << "  estimate " << estimate << " (log10 " << estimate.log10Abs() << ")\n"
            << "  RE       " << re << '\n'
            << "  exact    " << exact << " (log10 " << exact.log10Abs() << ")\n"
            << "  (estimate - exact) / standard error = " << distance << '\n'
            << "  elapsed " << seconds << " s, " << seconds / s.N << " s per run\n";

  // The same runs again (run r of experiment 1 draws from the generator of
  // (seed, 1, r), as in the experiment), one by one: how they
  // spread around the exact count. A run's value is a product of about E
  // random factors, so its logarithm spreads widely; a mean of a few runs
  // then lies far below the expectation and their RE understates the spread.
  const brelox::GraphState input = brelox::buildGraphState(side * side, brelox::testing::gridGraph(side, side));
  std::vector<double> logRatios;
  WideFloat sum = 0.0;
  for (int r = 0; r < s.N; ++r) {
    brelox::RunGenerator random(s.seed, 1, static_cast<std::uint64_t>(r));
    const brelox::PolynomialRun run = brelox::estimatePolynomial(input, s.B, s.mcore, 1, 1, true, random);
    sum += *run.pointValue;
    logRatios.push_back(run.pointValue->log10Abs() - exact.log10Abs());
  }
  if (!logRatios.empty()) {
    std::sort(logRatios.begin(), logRatios.end());
    double m = 0, v = 0;
    for (double l : logRatios) m += l;
    m /= static_cast<double>(logRatios.size());
    for (double l : logRatios) v += (l - m) * (l - m);
    v /= static_cast<double>(logRatios.size());
    std::cout << std::setprecision(4) << "  runs one by one: log10(run / exact) min " << logRatios.front()
              << ", median " << logRatios[logRatios.size() / 2] << ", max " << logRatios.back()
              << ", standard deviation " << std::sqrt(v) << "; their mean "
              << (sum / WideFloat(static_cast<double>(s.N)) == estimate ? "equals" : "DIFFERS FROM")
              << " the experiment's estimate\n";
  }
  const bool pass = estimate.isFinite() && std::isfinite(re) && std::fabs(distance) <= 5.0;
  std::cout << (pass ? "PASS" : "FAIL") << ": finite estimate, finite RE, within 5 standard errors\n";
  return pass ? 0 : 1;
}
