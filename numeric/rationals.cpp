/*
 * Moves numbers between decimal text, GMP's exact types and WideFloat. Parsing gathers the digits
 * and a power of ten into one reduced fraction; rounding takes the top bits of an integer, which
 * for a fraction is the quotient of a shifted numerator. The functions share no state.
 */
#include "numeric/rationals.hpp"

#include <cstdint>
#include <stdexcept>

namespace brelox {

mpq_class parseExactDecimal(const std::string& text) {
  auto fail = [&]() -> mpq_class { throw std::invalid_argument("not a decimal number: \"" + text + "\""); };
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  std::int64_t scale = 0;  // value = digits * 10^scale
  bool anyDigit = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    digits += text[i++];
    anyDigit = true;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      digits += text[i++];
      --scale;
      anyDigit = true;
    }
  }
  // Text such as "", "+" or "." ends here, so the digit string given to GMP below is never empty.
  if (!anyDigit) return fail();
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    std::int64_t exponent = 0;
    bool anyExponentDigit = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Exponents this large would make numbers of a million digits.
      if (exponent > 1000000) return fail();
      // The check above runs before each multiplication, so the exponent stays at or below
      // 10000009 and cannot overflow.
      exponent = exponent * 10 + (text[i++] - '0');
      anyExponentDigit = true;
    }
    if (!anyExponentDigit) return fail();
    // For "2.50e1" the digits are 250 and the scale goes from -2 to -1, giving 250/10 = 25.
    scale += negativeExponent ? -exponent : exponent;
  }
  if (i != text.size()) return fail();
  // The limit is on the combined scale: "1e1000001" fails, while "0.1e1000001" has scale 1000000
  // and passes.
  if (scale > 1000000 || scale < -1000000) return fail();
  // The explicit base keeps leading zeros from selecting octal.
  mpz_class numerator(digits, 10);
  mpz_class power;
  mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(scale < 0 ? -scale : scale));
  mpq_class value = scale < 0 ? mpq_class(numerator, power) : mpq_class(numerator * power);
  value.canonicalize();
  return negative ? mpq_class(-value) : value;
}

WideFloat toWideFloat(const mpz_class& value) {
  if (value == 0) return WideFloat(0.0);
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, value.get_mpz_t());
  return WideFloat::fromParts(mantissa, exponent);
}

WideFloat toWideFloat(const mpq_class& value) {
  if (value == 0) return WideFloat(0.0);
  // Scale the numerator so that the integer quotient has at least 64 bits:
  // its truncation to 53 bits is then the only rounding.
  const mpz_class& num = value.get_num();
  const mpz_class& den = value.get_den();
  // The scaled numerator has 66 bits more than the denominator, so the quotient has 66 or 67. For
  // 1/3 the shift is 2 - 1 + 66 = 67.
  const long shift = static_cast<long>(mpz_sizeinbase(den.get_mpz_t(), 2)) -
                     static_cast<long>(mpz_sizeinbase(num.get_mpz_t(), 2)) + 66;
  mpz_class scaled = num;
  if (shift > 0) scaled <<= static_cast<mp_bitcnt_t>(shift);
  else scaled >>= static_cast<mp_bitcnt_t>(-shift);  // num is then far larger than den: exact enough
  mpz_class quotient;
  mpz_tdiv_q(quotient.get_mpz_t(), scaled.get_mpz_t(), den.get_mpz_t());
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, quotient.get_mpz_t());
  // Taking the shift off undoes the scaling, whichever its sign: for 1/3, 66 - 67 = -1 with
  // mantissa about 0.667.
  return WideFloat::fromParts(mantissa, static_cast<std::int64_t>(exponent) - shift);
}

std::string toExactString(const mpz_class& value) { return value.get_str(10); }

std::string toExactString(const mpq_class& value) {
  // Reducing works in place, hence the copy; -6/4 is written as "-3/2".
  mpq_class v = value;
  v.canonicalize();
  if (v.get_den() == 1) return v.get_num().get_str(10);
  return v.get_num().get_str(10) + "/" + v.get_den().get_str(10);
}

}  // namespace brelox
