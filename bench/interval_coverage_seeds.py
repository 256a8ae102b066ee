"""How often the 95% interval holds the exact value, over many seeds, and
how other intervals built from the same runs would do.

The cases a user measured below 95% (guided 4 x 4 grid at (2, 1) with
target_re=0.02: 184/200; the 10 x 10 grid: 36/40; uniform K6: 186/200),
each with enough seeds that the coverage's own 95% interval (Wilson) is
about +-1 point. Every estimate keeps its runs (keep_runs=True), so beside
the program's interval (mean +- 1.96 standard errors, the population
standard deviation) the same runs give:

    t        mean +- t(0.975, n - 1) * s / sqrt(n), s with divisor n - 1
    log      mean * exp(+-1.96 RE): the normal interval of log(mean)
    johnson  Johnson's (1978) interval for skewed samples: its centre
             moved by m3 / (6 s^2 n), m3 the runs' third central moment

One core (mcore=0), one estimate at a time.

    PYTHONPATH=build/python python3 bench/interval_coverage_seeds.py [seeds] [case ...]
"""

import math
import sys
import time
from fractions import Fraction
from pathlib import Path

import numpy

import brelox

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"
# name: (graph file, x, y, truncated, method, B, target RE or "N<runs>" for a fixed N)
CASES = {
    "grid4-guided": (EXAMPLES / "grid_4x4.txt", 2, 1, False, "guided", 10, 0.02),
    "grid10-guided": (EXAMPLES / "grid_10x10.txt", 2, 1, False, "guided", 10, 0.02),
    "k6-uniform-(2,1)": (EXAMPLES / "k6.txt", 2, 1, False, "uniform", 6, 0.02),
    "k6-uniform-(0,1)t": (EXAMPLES / "k6.txt", 0, 1, True, "uniform", 6, 0.02),
    # bench/README's interval_coverage.py rows at B = 2 that came out lowest
    # over 200 seeds (92.0% and 92.5%).
    "k6-uniform-(2,0)t-B2": (EXAMPLES / "k6.txt", 2, 0, True, "uniform", 2, 0.05),
    "k6-guided-(1,2)-B2": (EXAMPLES / "k6.txt", 1, 2, False, "guided", 2, 0.05),
    "grid4-guided-B2": (EXAMPLES / "grid_4x4.txt", 2, 1, False, "guided", 2, 0.02),
    # The same K6 case at a fixed N (no rule; "N225" is about where the
    # rule stops): does the shortfall shrink with more runs?
    "k6-guided-(1,2)-B2-N225": (EXAMPLES / "k6.txt", 1, 2, False, "guided", 2, "N225"),
    "k6-guided-(1,2)-B2-N900": (EXAMPLES / "k6.txt", 1, 2, False, "guided", 2, "N900"),
}
Z = 1.959963984540054


def t_quantile(n):
    """t(0.975, n - 1): Cornish-Fisher from the normal quantile (to 1e-4 from 5 on)."""
    d = n - 1
    z = Z
    return z + (z**3 + z) / (4 * d) + (5 * z**5 + 16 * z**3 + 3 * z) / (96 * d * d)


def wilson(hits, n):
    p = hits / n
    centre = (p + Z * Z / (2 * n)) / (1 + Z * Z / n)
    half = Z * math.sqrt(p * (1 - p) / n + Z * Z / (4 * n * n)) / (1 + Z * Z / n)
    return 100 * (centre - half), 100 * (centre + half)


def intervals(runs):
    """The four intervals of one estimate's runs, as exact fractions of the value's scale."""
    logs = runs["log10_abs_value"]
    finite = logs[numpy.isfinite(logs)]
    shift = float(finite.max()) if finite.size else 0.0
    v = runs["sign"] * numpy.power(10.0, logs - shift)
    n = len(v)
    mean = v.mean()
    population = math.sqrt(max(float(numpy.mean(v * v)) - mean * mean, 0.0))
    se = population / math.sqrt(n)
    sample = population * math.sqrt(n / (n - 1))
    re = se / abs(mean) if mean else math.inf
    m3 = float(numpy.mean((v - mean) ** 3))
    moved = mean + (m3 / (6 * sample * sample * n) if sample else 0.0)
    scale = 10.0**shift
    found = {
        "normal": (mean - 1.96 * se, mean + 1.96 * se),  # the program's 1.96
        "t": (mean - t_quantile(n) * sample / math.sqrt(n), mean + t_quantile(n) * sample / math.sqrt(n)),
        "log": (mean * math.exp(-Z * re), mean * math.exp(Z * re)),
        "johnson": (moved - t_quantile(n) * sample / math.sqrt(n), moved + t_quantile(n) * sample / math.sqrt(n)),
    }
    return {k: (lo * scale, hi * scale) for k, (lo, hi) in found.items()}


def main():
    seeds = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    names = sys.argv[2:] or list(CASES)
    kinds = ("normal", "t", "log", "johnson")
    print(f"| case | B | target | seeds | mean runs | " + " | ".join(f"{k} covered (95% CI)" for k in kinds)
          + " | program = normal | seconds |")
    print("|---|---|---|---|---|" + "---|" * len(kinds) + "---|---|")
    for name in names:
        path, x, y, truncated, method, B, target = CASES[name]
        exact = brelox.estimate(str(path), x, y, method="exact", truncated=truncated, N=1, mcore=0).exact.value
        hits = dict.fromkeys(kinds, 0)
        runs_made = 0
        agree = 0
        start = time.monotonic()
        for seed in range(seeds):
            rule = dict(N=int(target[1:])) if isinstance(target, str) else dict(target_re=target)
            r = brelox.estimate(str(path), x, y, B=B, method=method, truncated=truncated, seed=seed,
                                keep_runs=True, mcore=0, **rule)
            runs_made += len(r.runs)
            found = intervals(r.runs)
            # Without a rule the program gives no interval: the runs' own is the normal one.
            lower, upper = r.interval if r.interval is not None else found["normal"]
            agree += math.isclose(lower, found["normal"][0], rel_tol=1e-7) and math.isclose(
                upper, found["normal"][1], rel_tol=1e-7)
            for kind, (lo, hi) in found.items():
                # Runs that are all exact give an interval of one float,
                # which holds the exact value only to rounding.
                slack = Fraction(abs(hi)) / 10**12
                hits[kind] += Fraction(lo) - slack <= exact <= Fraction(hi) + slack
        cells = " | ".join(f"{100 * hits[k] / seeds:.1f}% ({wilson(hits[k], seeds)[0]:.1f}–"
                           f"{wilson(hits[k], seeds)[1]:.1f})" for k in kinds)
        where = f"{name} at ({x}, {y})" + (" truncated" if truncated else "")
        same = f"{agree}/{seeds}" if not isinstance(target, str) else "–"
        print(f"| {where} | {B} | {target} | {seeds} | {runs_made / seeds:.0f} | {cells} | {same} | "
              f"{time.monotonic() - start:.0f} |", flush=True)


if __name__ == "__main__":
    main()
