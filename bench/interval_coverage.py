"""How often the 95% interval of a run stopped by a target RE holds the exact value.

For each small graph, point and method, 200 seeded estimates with
target_re=0.05 (the rounds then stop at a few hundred runs) are compared
with the exact method's value; the table gives the share of intervals that
cover it (the aim: 93-97% for the guided method) and the runs made.

    PYTHONPATH=build/python python3 bench/interval_coverage.py [repetitions]
"""

import sys
from fractions import Fraction
from pathlib import Path

import brelox

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"
GRAPHS = {
    "diamond": EXAMPLES / "diamond.txt",
    "K6": EXAMPLES / "k6.txt",
    "grid 4x4": EXAMPLES / "grid_4x4.txt",
    "multigraph": EXAMPLES / "multigraph.txt",
}
POINTS = [((2, 1), False), ((1, 2), False), ((3, 2), False), ((0, 2), True), ((2, 0), True)]


def main():
    repetitions = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    print("| graph | point | method | B | covered | mean runs | mean RE |")
    print("|---|---|---|---|---|---|---|")
    for name, path in GRAPHS.items():
        for (x, y), truncated in POINTS:
            exact = brelox.estimate(str(path), x, y, method="exact", truncated=truncated, N=1).exact.value
            if exact == 0:
                continue  # every run is 0: nothing to cover
            for method in ("guided", "uniform"):
                B = 2
                covered = runs = 0
                errors = 0.0
                for seed in range(repetitions):
                    r = brelox.estimate(str(path), x, y, B=B, method=method, truncated=truncated, seed=seed,
                                        target_re=0.05)
                    lower, upper = r.interval
                    # Runs that are all exact give an interval of one float,
                    # which holds the exact value only to rounding.
                    slack = Fraction(abs(upper)) / 10**12
                    covered += Fraction(lower) - slack <= exact <= Fraction(upper) + slack
                    runs += r.experiments[0].runs_made
                    errors += r.re
                where = f"({x}, {y})" + (" truncated" if truncated else "")
                print(f"| {name} | {where} | {method} | {B} | {100 * covered / repetitions:.1f}% | "
                      f"{runs / repetitions:.0f} | {errors / repetitions:.4f} |", flush=True)


if __name__ == "__main__":
    main()
