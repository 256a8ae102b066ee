#pragma once
// Exact rationals at the edges of the exact method: read from decimal
// text, rounded to a WideFloat, written as exact text.

#include <gmpxx.h>

#include <string>

#include "numeric/wide_float.hpp"

namespace brelox {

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
