#pragma once
// WideFloat: a double's 53-bit mantissa with a 64-bit binary exponent.
//
// Tutte values and run weights grow like 2^E and leave the range of a double
// on graphs of a few hundred edges. A WideFloat holds value = m * 2^e with
// m = 0, or 0.5 <= |m| < 1, or m not finite. Every operation is one double
// operation on the mantissas followed by an exact rescaling, so wherever the
// plain double computation neither overflows nor underflows, the result is
// the same double bit for bit.

#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace brelox {

class WideFloat {
 public:
  constexpr WideFloat() = default;
  WideFloat(double value) { assign(value, 0); }  // NOLINT: implicit by design
  static WideFloat fromParts(double mantissa, std::int64_t exponent) {
    WideFloat w;
    w.assign(mantissa, exponent);
    return w;
  }

  double mantissa() const { return m_; }
  std::int64_t exponent() const { return e_; }
  bool isZero() const { return m_ == 0.0; }
  bool isNaN() const { return std::isnan(m_); }
  bool isFinite() const { return std::isfinite(m_); }
  // Nearest double: +-inf beyond the range, 0 below it; NaN stays NaN.
  double toDouble() const;
  // log10 of |value| (for values beyond any double's range).
  double log10Abs() const;

  friend WideFloat operator*(WideFloat a, WideFloat b) { return fromParts(a.m_ * b.m_, a.e_ + b.e_); }
  friend WideFloat operator/(WideFloat a, WideFloat b) { return fromParts(a.m_ / b.m_, a.e_ - b.e_); }
  friend WideFloat operator+(WideFloat a, WideFloat b);
  friend WideFloat operator-(WideFloat a, WideFloat b) { return a + (-b); }
  WideFloat operator-() const {
    WideFloat w = *this;
    w.m_ = -w.m_;
    return w;
  }
  WideFloat& operator*=(WideFloat b) { return *this = *this * b; }
  WideFloat& operator/=(WideFloat b) { return *this = *this / b; }
  WideFloat& operator+=(WideFloat b) { return *this = *this + b; }
  WideFloat& operator-=(WideFloat b) { return *this = *this - b; }

  friend bool operator==(WideFloat a, WideFloat b) { return a.m_ == b.m_ && (a.m_ == 0.0 || a.e_ == b.e_); }
  friend bool operator!=(WideFloat a, WideFloat b) { return !(a == b); }
  friend bool operator<(WideFloat a, WideFloat b) { return (a - b).m_ < 0.0; }
  friend bool operator>(WideFloat a, WideFloat b) { return b < a; }

 private:
  void assign(double mantissa, std::int64_t exponent);
  double m_ = 0.0;
  std::int64_t e_ = 0;
};

WideFloat sqrt(WideFloat a);
// base^power for a power >= 0, as the C library pow gives it wherever that
// is a finite normal double (so 0^0 = 1); beyond, by squaring in the wide
// range, where a base below 1 in magnitude no longer underflows to 0.
WideFloat integerPower(double base, int power);
// The same value, bit for bit, keeping base's repeated squares in `squares`
// (empty at first, then only ever used with the same base) for the next
// call: the leaves of one run may ask for many large powers of one base.
WideFloat integerPower(double base, int power, std::vector<WideFloat>& squares);

// The stream's general notation: a value within the range of a double
// prints exactly as that double; beyond it, the same notation with the
// longer exponent (2.51484e+432). NaN prints as the stream prints a NaN.
std::ostream& operator<<(std::ostream& os, WideFloat value);
std::string toString(WideFloat value, int precision = 6);

}  // namespace brelox
