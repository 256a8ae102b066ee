#pragma once
// Statistics of samples whose values spread over decades.
//
// The runs of a budgeted descent are products of many random factors: a
// handful of them can carry most of the mean, and a sample variance taken
// from a few dozen of them says little (its rare large values are mostly
// not yet met). What can be judged from such a sample is judged here on the
// logarithmic scale, or against a reference value rather than against the
// sample's own mean.

#include <vector>

#include "numeric/wide_float.hpp"

namespace brelox {

// log(exp(a) + exp(b)) without overflow; -infinity stands for a term of 0.
double logSumExp(double a, double b);

// The median; 0 for an empty sample.
WideFloat median(std::vector<WideFloat> values);

// What several estimates of one value agree it is: the median of those within
// a decade of the second largest. A mean of unbiased runs misses low, by large
// runs not yet met, far more often than high, and often by decades, so the
// estimates far below do not count; counting from the second largest keeps
// one lucky estimate from setting the scale alone. 0 for no estimates.
WideFloat consensusOf(std::vector<WideFloat> estimates);

// The relative variance of one value, var / mean^2, read from the spread of
// log10 |value| as if the values were log-normal (heavy tails cannot hide
// there the way they hide in a sample variance); a share z of zero values
// scales the second moment by 1 / (1 - z). Infinite with fewer than two
// non-zero finite values.
double logNormalRelativeVariance(const std::vector<WideFloat>& values);

// mean((v / reference - 1)^2): the error of one value against what the
// values should average to. Infinite for no values, or a zero or infinite
// reference.
double relativeSquaredError(const std::vector<WideFloat>& values, const WideFloat& reference);

}  // namespace brelox
