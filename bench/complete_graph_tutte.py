#!/usr/bin/env python3
"""Exact T(K_n; x, y) for the accuracy benchmark, by two independent routes.

Writes bench/data/complete_exact.txt (n = 5..12, 14, 16, 18 at the benchmark's points):
    python3 bench/complete_graph_tutte.py > bench/data/complete_exact.txt

Route 1, every point. Group the spanning subgraphs A of K_n by the vertex
sets of their components. With u = x - 1 and v = y - 1,
    T(K_n) = sum_A u^(k(A)-1) v^(|A|-n+k(A))
           = (1/u) sum over set partitions of [n] of prod_blocks u c_|block|,
where c_m = sum over connected spanning subgraphs A of K_m of v^(|A|-m+1).
The connected counts come from the usual recurrence on the block holding
vertex 1, as integer polynomials in v; the sum over set partitions from the
same recurrence in u. Nothing divides by u or v, so x = 1 and y = 1 are
ordinary points.

Route 2, x != 1 and y != 1. Tutte's exponential generating function
    1 + (x-1) sum_{n>=1} (y-1)^n T(K_n) t^n / n!
        = (sum_{n>=0} y^(n(n-1)/2) t^n / n!)^((x-1)(y-1)),
in exact rationals, the power taken by the recurrence for f^alpha. Every
value is computed both ways where route 2 applies, and the script stops if
they differ. At x = 1 or y = 1 route 1 is checked against the closed forms
T(K_n; 1, 1) = n^(n-2) and the known counts of forests (2, 1) and of
connected graphs (1, 2).
"""
from fractions import Fraction
from math import comb, factorial
import sys

POINTS = [(1, 1), (2, 1), (1, 2), (3, 3), (3, 1), (2, 2), (2, 0), (0, 2), (1, 0), (0, 1)]
SIZES = list(range(5, 13)) + [14, 16, 18]  # beyond K12: the --experiment checks


def poly_mul(a, b):
    out = [0] * (len(a) + len(b) - 1)
    for i, p in enumerate(a):
        if p:
            for j, q in enumerate(b):
                out[i + j] += p * q
    return out


def poly_add(a, b, scale=1):
    out = a + [0] * max(0, len(b) - len(a))
    for i, q in enumerate(b):
        out[i] += scale * q
    return out


def one_plus_v_to(power):
    return [comb(power, k) for k in range(power + 1)]


def connected_polynomials(n_max):
    """C[m] = sum over connected spanning subgraphs A of K_m of v^|A|."""
    c = [None, [1]]
    for m in range(2, n_max + 1):
        total = one_plus_v_to(comb(m, 2))
        for k in range(1, m):
            total = poly_add(total, poly_mul(c[k], one_plus_v_to(comb(m - k, 2))), -comb(m - 1, k - 1))
        while len(total) > 1 and total[-1] == 0:
            total.pop()
        c.append(total)
    return c


def route_partitions(n_max, x, y, connected):
    u, v = x - 1, y - 1
    # c_m: connected counts shifted by v^(m-1) (the lowest power a tree gives).
    cm = [None]
    for m in range(1, n_max + 1):
        shifted = connected[m][m - 1:]
        assert all(q == 0 for q in connected[m][:m - 1])
        cm.append(sum(q * v ** j for j, q in enumerate(shifted)))
    # W[n] as a polynomial in u; W[n] = sum_m C(n-1, m-1) u c_m W[n-m].
    w = [[1]]
    for n in range(1, n_max + 1):
        total = [0]
        for m in range(1, n + 1):
            total = poly_add(total, [0] + [comb(n - 1, m - 1) * cm[m] * q for q in w[n - m]])
        w.append(total)
    return {n: sum(q * u ** (j - 1) for j, q in enumerate(w[n]) if j >= 1) for n in range(1, n_max + 1)}


def route_generating_function(n_max, x, y):
    alpha = (x - 1) * (y - 1)
    a = [Fraction(y ** comb(n, 2), factorial(n)) for n in range(n_max + 1)]
    g = [Fraction(1)]
    for n in range(1, n_max + 1):
        g.append(sum(((alpha + 1) * k - n) * a[k] * g[n - k] for k in range(1, n + 1)) / n)
    out = {}
    for n in range(1, n_max + 1):
        value = g[n] * factorial(n) / ((x - 1) * Fraction(y - 1) ** n)
        assert value.denominator == 1
        out[n] = value.numerator
    return out


# Forests (A001858) and connected labelled graphs (A001187) on n vertices.
FORESTS = {5: 291, 6: 2932, 7: 36961, 8: 561948, 9: 10026505, 10: 205608536, 11: 4767440679,
           12: 123373203208}
CONNECTED = {5: 728, 6: 26704, 7: 1866256, 8: 251548592, 9: 66296291072, 10: 34496488594816,
             11: 35641657548953344, 12: 73354596206766622208}


def main():
    n_max = max(SIZES)
    connected = connected_polynomials(n_max)
    rows = []
    for x, y in POINTS:
        values = route_partitions(n_max, x, y, connected)
        if x != 1 and y != 1:
            check = route_generating_function(n_max, x, y)
            for n in SIZES:
                if values[n] != check[n]:
                    sys.exit(f"K{n} at ({x}, {y}): routes differ: {values[n]} vs {check[n]}")
        for n in SIZES:
            if (x, y) == (1, 1) and values[n] != n ** (n - 2):
                sys.exit(f"K{n}: {values[n]} spanning trees, expected {n ** (n - 2)}")
            if (x, y) == (2, 1) and n in FORESTS and values[n] != FORESTS[n]:
                sys.exit(f"K{n}: {values[n]} forests, expected {FORESTS[n]}")
            if (x, y) == (1, 2) and n in CONNECTED and values[n] != CONNECTED[n]:
                sys.exit(f"K{n}: {values[n]} connected subgraphs, expected {CONNECTED[n]}")
            rows.append((n, x, y, values[n]))
    print("# T(K_n; x, y): graph x y value. Written by bench/complete_graph_tutte.py; do not edit.")
    for n, x, y, value in sorted(rows):
        print(f"K{n} {x} {y} {value}")


if __name__ == "__main__":
    main()
