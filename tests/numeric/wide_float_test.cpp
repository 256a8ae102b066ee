/*
 * Checks WideFloat arithmetic, printing, integer powers and conversion, with double as the
 * reference wherever a double can hold the result. Beyond that range the tests turn to known
 * texts, logarithms, signs and identities between wide values. Random operands come from a fixed
 * seed, so a given standard library draws the same ones on each run.
 */
#include "numeric/wide_float.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace brelox {
namespace {

// The text a plain double prints, so the extremes and NaN are compared with the library's own
// spelling.
std::string streamed(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

TEST(WideFloat, AgreesWithDoubleArithmeticBitForBit) {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  for (int i = 0; i < 20000; ++i) {
    const double a = std::ldexp(mantissa(random), exponent(random));
    const double b = std::ldexp(mantissa(random), exponent(random));
    const WideFloat wa = a, wb = b;
    EXPECT_EQ((wa + wb).toDouble(), a + b);
    EXPECT_EQ((wa - wb).toDouble(), a - b);
    // Below DBL_MIN a double gives up mantissa bits, so bit equality is asked of normal results
    // only.
    if (std::fabs(a * b) >= DBL_MIN) {
      EXPECT_EQ((wa * wb).toDouble(), a * b);
    }
    // A zero b gives infinity, or NaN when a is zero too; NaN fails the first comparison and
    // infinity the second.
    if (std::fabs(a / b) >= DBL_MIN && std::isfinite(a / b)) {
      EXPECT_EQ((wa / wb).toDouble(), a / b);
    }
    EXPECT_EQ(sqrt(WideFloat(std::fabs(a))).toDouble(), std::sqrt(std::fabs(a)));
  }
}

TEST(WideFloat, PrintsLikeADoubleWithinItsRangeAndWithLongerExponentsBeyond) {
  struct Case {
    WideFloat value;
    std::string text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {0.0, "0"},
      {1000000.0, "1e+06"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.333333"},
      {DBL_MAX, streamed(DBL_MAX)},
      {DBL_MIN, streamed(DBL_MIN)},
      {WideFloat(DBL_MAX) * WideFloat(2.0), "3.59539e+308"},
      {WideFloat(1e300) * WideFloat(1e132), "1e+432"},
      {-(WideFloat(1e300) * WideFloat(2.51484e132)), "-2.51484e+432"},
      {WideFloat(9.9999996e300) * WideFloat(1e100), "1e+401"},  // rounding carries
      {WideFloat(1e-300) * WideFloat(1e-100), "1e-400"},
      {integerPower(2, 1100), "1.3583e+331"},
      {WideFloat(nan), streamed(nan)},
      {WideFloat(std::numeric_limits<double>::infinity()), "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(toString(c.value), c.text);
  std::ostringstream out;
  out.precision(3);
  out << integerPower(3, 700);
  EXPECT_EQ(out.str(), "9.66e+333");
}

TEST(WideFloat, PowersMatchTheLibraryPowWhereItIsFinite) {
  for (int base : {-3, -1, 0, 1, 2, 3, 7, 10}) {
    for (int power : {0, 1, 2, 5, 30, 300}) {
      const double expected = std::pow(static_cast<double>(base), static_cast<double>(power));
      if (std::isfinite(expected)) {
        EXPECT_EQ(integerPower(base, power).toDouble(), expected) << base << "^" << power;
      }
    }
  }
  EXPECT_EQ(integerPower(0, 0).toDouble(), 1.0);
  EXPECT_NEAR(integerPower(3, 1000).log10Abs(), 1000 * std::log10(3.0), 1e-9);
  EXPECT_EQ(integerPower(-2, 1101), -integerPower(2, 1101));
  EXPECT_TRUE(std::isinf(integerPower(2, 2000).toDouble()));
}

TEST(WideFloat, PowersWithKeptSquaresAreThePlainPowersBitForBit) {
  // Asked in an order that grows the squares unevenly: small powers (the
  // library's), a large one, then every power from large to small.
  for (int base : {-3, -2, 0, 1, 2, 3, 41}) {
    // One list of squares serves all powers of one base, and a new base starts with an empty one.
    std::vector<WideFloat> squares;
    std::vector<int> powers = {0, 1, 5, 700, 1 << 20};
    // 5000, 4993 and so on down to 2: smaller powers asked after the squares have grown.
    for (int p = 5000; p >= 0; p -= 7) powers.push_back(p);
    for (const int power : powers) {
      const WideFloat plain = integerPower(base, power);
      const WideFloat kept = integerPower(base, power, squares);
      // Compared by parts because 2^5000 and its like would all convert to infinity.
      ASSERT_EQ(kept.mantissa(), plain.mantissa()) << base << "^" << power;
      ASSERT_EQ(kept.exponent(), plain.exponent()) << base << "^" << power;
    }
  }
}

TEST(WideFloat, ConvertsBeyondTheRangeToInfinityOrZero) {
  EXPECT_EQ((WideFloat(1e300) * WideFloat(1e300)).toDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ((WideFloat(-1e300) * WideFloat(1e300)).toDouble(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ((WideFloat(1e-300) * WideFloat(1e-300)).toDouble(), 0.0);
  EXPECT_TRUE(std::isnan((WideFloat(0.0) / WideFloat(0.0)).toDouble()));
  // The middle value 1e600 overflows a double, yet dividing must bring back 1e300 exactly.
  EXPECT_EQ(WideFloat(1e300) * WideFloat(1e300) / WideFloat(1e300), WideFloat(1e300));
  // As doubles, 1e310 and 1e320 would both be infinity and compare equal.
  EXPECT_TRUE(WideFloat(1e300) * WideFloat(1e10) < WideFloat(1e300) * WideFloat(1e20));
}

}  // namespace
}  // namespace brelox
