#!/usr/bin/env python3
"""How honest the reported RE is where signed runs cancel.

    python3 bench/signed_honesty.py BUILD [--seeds S] [--B B] [--N N] [--methods uniform,guided]
                                          [--points x:y,...] [--extra "more arguments"]

For the 10 x 10 grid at the points of bench/data/grid10x10_signed.txt (a
negative coordinate each; exact values by the exact method), runs `BUILD/brelox
--format json` with seeds 1..S for each method and prints one markdown row
per point and method: the share of seeds whose |error| is at most 3 reported
standard errors (RE times |estimate|), the median of |error| / SE, the
median |estimate / exact|, the share of estimates of the wrong sign, and the
median cancellation figure of the warning line.
"""
import argparse
import json
import os
import statistics
import subprocess
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
GRAPH = os.path.join(HERE, "..", "examples", "grid_10x10.txt")


def exact_values():
    points = []
    with open(os.path.join(HERE, "data", "grid10x10_signed.txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            x, y, value = line.split()
            points.append((x, y, int(value)))
    return points


def one(build, method, x, y, B, N, seed, extra):
    args = [os.path.join(build, "brelox"), "--problem", GRAPH, "--method", method, "--B", str(B), "--N", str(N),
            "--x", x, "--y", y, "--seed", str(seed), "--verb", "0", "--format", "json"] + extra
    got = subprocess.run(args, capture_output=True, text=True, check=True)
    report = json.loads(got.stdout)
    cancellation = None
    for line in got.stderr.splitlines():
        if "signed runs cancel" in line:
            cancellation = float(line.split("add up to ")[1].split(" times")[0])
    summary = report["summary"]
    return Fraction(summary["estimate"]["value"]), summary["RE"], cancellation


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seeds", type=int, default=20)
    parser.add_argument("--B", type=int, default=20)
    parser.add_argument("--N", type=int, default=200)
    parser.add_argument("--methods", default="uniform,guided")
    parser.add_argument("--points", default="", help="x:y,x:y (default: all)")
    parser.add_argument("--extra", default="", help="more arguments for every command")
    a = parser.parse_args()
    print("| point | method | within 3 SE | median err/SE | median est/exact | wrong sign | median cancellation |")
    print("|---|---|---|---|---|---|---|")
    wanted = a.points.split(",") if a.points else None
    for x, y, exact in exact_values():
        if wanted and f"{x}:{y}" not in wanted:
            continue
        for method in a.methods.split(","):
            within, ratios, scales, wrong, cancel = 0, [], [], 0, []
            for seed in range(1, a.seeds + 1):
                estimate, re, c = one(a.build, method, x, y, a.B, a.N, seed, a.extra.split())
                error = abs(estimate - exact)
                # No RE (every run 0): only an exact estimate is within.
                se = abs(estimate) * Fraction(re) if re is not None else Fraction(0)
                ratio = float(error / se) if se else (0.0 if error == 0 else float("inf"))
                ratios.append(ratio)
                within += ratio <= 3
                scales.append(abs(float(estimate / exact)))
                wrong += (estimate < 0) != (exact < 0)
                cancel.append(c if c is not None else 1.0)
            print(f"| ({x}, {y}) | {method} | {within}/{a.seeds} | {statistics.median(ratios):.3g} | "
                  f"{statistics.median(scales):.3g} | {wrong}/{a.seeds} | {statistics.median(cancel):.3g} |",
                  flush=True)


if __name__ == "__main__":
    main()
