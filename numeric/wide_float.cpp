/*
 * Carries out arithmetic, roots, powers and printing for numbers far outside a double's range.
 * Computed results are rebuilt through assign, which restores the normal form the other functions
 * rely on. That form lets the exponent alone tell how far apart two terms of a sum lie and whether
 * a value fits a double. Printing takes the ordinary double path where it can and builds its
 * digits from log10Abs elsewhere.
 */
#include "numeric/wide_float.hpp"

#include <cfloat>
#include <limits>
#include <ostream>
#include <sstream>

namespace brelox {

namespace {
// Exponents (of a mantissa in [0.5, 1)) that keep a value a normal double.
constexpr std::int64_t kMinNormalExponent = DBL_MIN_EXP;  // -1021
constexpr std::int64_t kMaxExponent = DBL_MAX_EXP;        // 1024
}  // namespace

void WideFloat::assign(double mantissa, std::int64_t exponent) {
  if (mantissa == 0.0 || !std::isfinite(mantissa)) {
    m_ = mantissa;
    e_ = 0;
    return;
  }
  // A mantissa of 0.25 with exponent 10 is stored as 0.5 with exponent 9.
  int shift = 0;
  m_ = std::frexp(mantissa, &shift);
  e_ = exponent + shift;
}

WideFloat operator+(WideFloat a, WideFloat b) {
  // A zero carries exponent 0, so without these returns 0 + 2^-1000 would rank the zero as larger
  // and drop the other term.
  if (b.m_ == 0.0) return a;
  if (a.m_ == 0.0) return b;
  if (!std::isfinite(a.m_) || !std::isfinite(b.m_)) return WideFloat(a.m_ + b.m_);
  if (a.e_ < b.e_) std::swap(a, b);
  const std::int64_t gap = b.e_ - a.e_;
  // Past this gap b lies far below half an ulp of a and cannot change it.
  if (gap < -(DBL_MANT_DIG + 8)) return a;
  // 8 + 1 is 0.5 * 2^4 + 0.5 * 2^1: the gap of -3 gives 0.5 + 0.0625 = 0.5625, and 0.5625 * 2^4 =
  // 9.
  return WideFloat::fromParts(a.m_ + std::ldexp(b.m_, static_cast<int>(gap)), a.e_);
}

double WideFloat::toDouble() const {
  if (std::isnan(m_)) return std::numeric_limits<double>::quiet_NaN();
  if (m_ == 0.0 || !std::isfinite(m_)) return m_;
  if (e_ > kMaxExponent) return std::copysign(std::numeric_limits<double>::infinity(), m_);
  // Below this exponent the value is under half the smallest subnormal. This check and the one
  // above also keep the cast to int in range.
  if (e_ < kMinNormalExponent - DBL_MANT_DIG - 2) return std::copysign(0.0, m_);
  return std::ldexp(m_, static_cast<int>(e_));
}

double WideFloat::log10Abs() const {
  if (m_ == 0.0) return -std::numeric_limits<double>::infinity();
  if (!std::isfinite(m_)) return std::fabs(m_);
  const long double log10Of2 = 0.301029995663981195213738894724493027L;
  return static_cast<double>(std::log10(static_cast<long double>(std::fabs(m_))) +
                             static_cast<long double>(e_) * log10Of2);
}

WideFloat sqrt(WideFloat a) {
  const double m = a.mantissa();
  if (m <= 0.0 || !std::isfinite(m)) return WideFloat(std::sqrt(m));
  const std::int64_t e = a.exponent();
  if (e % 2 == 0) return WideFloat::fromParts(std::sqrt(m), e / 2);
  // An odd exponent lends one factor of 2 to the mantissa so that the rest halves exactly: 4 = 0.5
  // * 2^3 becomes sqrt(1) * 2^1.
  return WideFloat::fromParts(std::sqrt(2.0 * m), (e - 1) / 2);
}

WideFloat integerPower(double base, int power) {
  const double plain = std::pow(static_cast<double>(base), static_cast<double>(power));
  if (base == 0.0 || (std::isfinite(plain) && std::fabs(plain) >= DBL_MIN)) return plain;
  WideFloat result = 1.0;
  WideFloat factor = base;
  for (unsigned p = static_cast<unsigned>(power); p != 0; p >>= 1) {
    if (p & 1u) result *= factor;
    factor *= factor;
  }
  return result;
}

WideFloat integerPower(double base, int power, std::vector<WideFloat>& squares) {
  const double plain = std::pow(base, static_cast<double>(power));
  if (base == 0.0 || (std::isfinite(plain) && std::fabs(plain) >= DBL_MIN)) return plain;
  if (squares.empty()) squares.emplace_back(base);
  WideFloat result = 1.0;
  std::size_t bit = 0;
  for (unsigned p = static_cast<unsigned>(power); p != 0; p >>= 1, ++bit) {
    // squares[i] holds base^(2^i), and the list grows one entry per step, so squares[bit] exists
    // when it is read.
    if (bit == squares.size()) squares.push_back(squares.back() * squares.back());
    if (p & 1u) result *= squares[bit];
  }
  return result;
}

namespace {

bool withinDoubleRange(WideFloat w) {
  return w.isZero() || !w.isFinite() ||
         (w.exponent() >= kMinNormalExponent && w.exponent() <= kMaxExponent);
}

// General notation with a decimal exponent that need not fit a double.
std::string formatBeyondRange(WideFloat w, int precision) {
  if (precision <= 0) precision = 1;
  const double log10Value = w.log10Abs();
  // Rounding down keeps the leading part at 1 or more for tiny values too: a logarithm of -400.3
  // gives decade -401 and leading 10^0.7, about 5.01.
  double decade = std::floor(log10Value);
  double leading = std::pow(10.0, log10Value - decade);
  std::ostringstream digits;
  digits.precision(precision);
  digits << leading;
  std::string text = digits.str();
  if (leading >= 10.0 || text == "10") {  // rounding carried into the next decade
    decade += 1.0;
    text = "1";
  }
  const auto exponent = static_cast<long long>(decade);
  std::ostringstream out;
  if (w.mantissa() < 0) out << '-';
  out << text << 'e' << (exponent < 0 ? '-' : '+');
  const long long magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) out << '0';
  out << magnitude;
  return out.str();
}

}  // namespace

std::ostream& operator<<(std::ostream& os, WideFloat value) {
  if (withinDoubleRange(value)) return os << value.toDouble();
  return os << formatBeyondRange(value, static_cast<int>(os.precision()));
}

std::string toString(WideFloat value, int precision) {
  std::ostringstream out;
  // operator<< reads the digit count back from the stream, so it must be set before the value is
  // written.
  out.precision(precision);
  out << value;
  return out.str();
}

}  // namespace brelox
