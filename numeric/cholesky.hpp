#pragma once
// Cholesky factorisation of a small dense symmetric matrix, in place.

#include <cstddef>

namespace brelox {

// Factors the n x n matrix a (row-major, row stride n, only its lower
// triangle read) as G G^T with G lower triangular, written over the lower
// triangle; the upper triangle is left as it was.
//
// A pivot below the smallest normal double is replaced by that number, so
// the factor stays finite and a nearly singular matrix still gives usable
// (huge) solutions. The result says whether every pivot was positive: false
// means the matrix was not positive definite (or rounding made it look so),
// and a caller that needs an exact factor refuses it.
bool choleskyInPlace(double* a, std::size_t n);

}  // namespace brelox
