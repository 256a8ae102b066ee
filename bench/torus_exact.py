#!/usr/bin/env python3
"""Exact values of the m x n torus (the square lattice with periodic
boundaries both ways) where (x - 1)(y - 1) = 2, from the closed form of the
two-dimensional Ising partition function on a torus (Kaufman's four
products), in high precision.

    bench/torus_exact.py M N [--point X,Y ...] [--ising-beta K ...] [--graph FILE]

prints log10 T(x, y) and T's leading digits for (2, 3) and (3, 2) (and any
--point with (x-1)(y-1) = 2), and for --ising-beta the spin-form Ising ln Z
and ln Z per site at beta J = K (K = ln(1 + sqrt 2) / 2 is the critical
point). --graph writes the torus as a graph file in the original format
(vertices numbered row by row from 1). --check compares the closed form
with a sum over every spin state on small tori.

The torus is connected with |V| = mn and |E| = 2mn, so the Potts form
Z(q = 2, v) = 2 v^(|V| - 1) T(1 + 2/v, 1 + v), and the spin form
Z_Ising(K) = e^(-K |E|) Z(2, e^(2K) - 1).
"""

import argparse
import itertools
import math
import sys

import mpmath

mpmath.mp.dps = 60


def ising_log_z(m, n, K):
    """ln of the spin-form partition function sum_s exp(K sum_<ij> s_i s_j)
    of the m x n torus (m, n >= 3), isotropic coupling K > 0."""
    K = mpmath.mpf(K)
    c = mpmath.cosh(2 * K) / mpmath.tanh(2 * K)

    def gamma(k):
        if k == 0:
            return 2 * K + mpmath.log(mpmath.tanh(K))  # signed: negative below the critical temperature
        return mpmath.acosh(c - mpmath.cos(mpmath.pi * k / n))

    # Z = 1/2 (2 sinh 2K)^(mn/2) (Z1 + Z2 + Z3 + Z4), each a product over
    # n values of gamma; summed in logarithms with their signs.
    odd = [gamma(2 * r + 1) * m / 2 for r in range(n)]
    even = [gamma(2 * r) * m / 2 for r in range(n)]
    terms = []
    for gammas, f in ((odd, mpmath.cosh), (odd, mpmath.sinh), (even, mpmath.cosh), (even, mpmath.sinh)):
        sign, log = 1, mpmath.mpf(0)
        for g in gammas:
            value = 2 * f(g)
            if value == 0:
                sign = 0
                break
            sign *= 1 if value > 0 else -1
            log += mpmath.log(abs(value))
        terms.append((sign, log))
    top = max(log for sign, log in terms if sign != 0)
    total = sum(sign * mpmath.exp(log - top) for sign, log in terms if sign != 0)
    return mpmath.log(mpmath.mpf(1) / 2) + (m * n) / mpmath.mpf(2) * mpmath.log(2 * mpmath.sinh(2 * K)) + top + mpmath.log(total)


def tutte_log(m, n, x, y):
    """ln T(torus; x, y) for (x - 1)(y - 1) = 2, y > 1."""
    v = mpmath.mpf(y) - 1
    K = mpmath.log(1 + v) / 2
    V, E = m * n, 2 * m * n
    log_potts = ising_log_z(m, n, K) + K * E
    return log_potts - mpmath.log(2) - (V - 1) * mpmath.log(v)


def torus_edges(m, n):
    for r in range(m):
        for col in range(n):
            a = r * n + col
            yield a, r * n + (col + 1) % n
            yield a, ((r + 1) % m) * n + col


def brute_log_z(m, n, K):
    edges = list(torus_edges(m, n))
    K = mpmath.mpf(K)
    total = mpmath.mpf(0)
    for spins in itertools.product((1, -1), repeat=m * n):
        total += mpmath.exp(K * sum(spins[a] * spins[b] for a, b in edges))
    return mpmath.log(total)


def digits(log_value, count=15):
    log10 = log_value / mpmath.log(10)
    exponent = int(mpmath.floor(log10))
    mantissa = mpmath.power(10, log10 - exponent)
    return "%se+%d" % (mpmath.nstr(mantissa, count), exponent), float(log10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("m", type=int, nargs="?")
    parser.add_argument("n", type=int, nargs="?")
    parser.add_argument("--point", action="append", default=[])
    parser.add_argument("--ising-beta", action="append", type=float, default=[])
    parser.add_argument("--graph")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if args.check:
        worst = 0.0
        for m, n in ((3, 3), (3, 4), (4, 3), (4, 4)):
            for K in (0.2, math.log(1 + math.sqrt(2)) / 2, 0.7):
                closed, brute = ising_log_z(m, n, K), brute_log_z(m, n, K)
                worst = max(worst, float(abs(closed - brute)))
                print("%dx%d K=%.6f closed %s brute %s" % (m, n, K, mpmath.nstr(closed, 20), mpmath.nstr(brute, 20)))
        print("largest difference of ln Z: %.3g" % worst)
        return 0 if worst < 1e-30 else 1
    if args.m is None or args.n is None or min(args.m, args.n) < 3:
        parser.error("give M and N, each at least 3")
    m, n = args.m, args.n
    if args.graph:
        with open(args.graph, "w") as out:
            edges = list(torus_edges(m, n))
            out.write("p edge %d %d\n" % (m * n, len(edges)))
            for a, b in edges:
                out.write("e %d %d\n" % (a + 1, b + 1))
    points = [(2, 3), (3, 2)] + [tuple(float(c) for c in p.split(",")) for p in args.point]
    for x, y in points:
        if abs((x - 1) * (y - 1) - 2) > 1e-12 or y <= 1:
            print("(%g, %g): not on (x-1)(y-1) = 2 with y > 1" % (x, y), file=sys.stderr)
            return 1
        text, log10 = digits(tutte_log(m, n, x, y))
        print("T(torus %dx%d; %g, %g) = %s  (log10 %.12f)" % (m, n, x, y, text, log10))
    for K in args.ising_beta:
        log_z = ising_log_z(m, n, K)
        print("Ising %dx%d beta J = %.12g: ln Z = %s, ln Z per site = %s" % (
            m, n, K, mpmath.nstr(log_z, 20), mpmath.nstr(log_z / (m * n), 20)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
