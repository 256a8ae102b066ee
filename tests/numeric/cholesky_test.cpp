// The factor reproduces the matrix where it is positive definite, and says
// so; elsewhere it says not, and stays finite (the frontier resistances read
// it anyway, the per-state inverses refuse it).

#include "numeric/cholesky.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace brelox {
namespace {

TEST(Cholesky, FactorsWhatIsPositiveDefiniteAndFlagsWhatIsNot) {
  struct Case {
    std::string what;
    std::size_t n;
    std::vector<double> a;  // row-major, symmetric
    bool positive;
  };
  const Case cases[] = {
      {"1 x 1", 1, {4.0}, true},
      // A path's grounded Laplacian.
      {"tridiagonal", 3, {2, -1, 0, -1, 2, -1, 0, -1, 2}, true},
      {"dense", 3, {4, 2, 2, 2, 5, 3, 2, 3, 6}, true},
      // A Laplacian that is not grounded: singular.
      {"singular", 2, {1, -1, -1, 1}, false},
      {"indefinite", 2, {1, 2, 2, 1}, false},
      {"negative first pivot", 2, {-1, 0, 0, 1}, false},
  };
  for (const Case& c : cases) {
    std::vector<double> g = c.a;
    if (c.n > 1) g[1] = 1234.5;  // the upper triangle is left alone
    EXPECT_EQ(choleskyInPlace(g.data(), c.n), c.positive) << c.what;
    if (c.n > 1) {
      EXPECT_EQ(g[1], 1234.5) << c.what;
    }
    for (const double v : g) EXPECT_TRUE(std::isfinite(v)) << c.what;
    if (!c.positive) continue;
    for (std::size_t i = 0; i < c.n; ++i) {
      for (std::size_t j = 0; j <= i; ++j) {
        double sum = 0.0;
        for (std::size_t k = 0; k <= j; ++k) sum += g[i * c.n + k] * g[j * c.n + k];
        EXPECT_NEAR(sum, c.a[i * c.n + j], 1e-12) << c.what << " at " << i << "," << j;
      }
    }
  }
}

}  // namespace
}  // namespace brelox
