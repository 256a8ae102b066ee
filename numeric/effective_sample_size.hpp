#pragma once
// The effective sample size of weighted runs, (sum v)^2 / sum v^2: close to
// n when the runs agree, small when a few of them carry the mean, and then
// the sample's relative error is not to be trusted.

#include <cstdint>

namespace brelox {

// The same figure from a sample of n runs with relative error re (the
// relative standard error of their mean): n / (1 + n re^2). 0 for no runs;
// NaN when re is (all runs 0).
double effectiveSampleSize(std::int64_t n, double relativeError);

}  // namespace brelox
