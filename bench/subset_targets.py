#!/usr/bin/env python3
"""The targets of the exact sums over vertex subsets, each checked.

    python3 bench/subset_targets.py BUILD [--cases a,b]

A case is NAME:X:Y for a point value or NAME:poly for the whole polynomial,
NAME one of Kn (the complete graph) or gnpN-P-S (G(N, P) drawn with seed S,
as bench/pilot_share.py draws it). Each runs `BUILD/subset_bench` once (its
own process, for the peak memory) and prints one markdown row: seconds, the
plan's seconds, the primes, the peak memory and the check. K_n's values are
checked against bench/complete_graph_tutte.py (its route over set
partitions, in Python integers); subset_bench itself checks T(1, 1) and
T(2, 2) and the polynomial at both.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import complete_graph_tutte  # noqa: E402
import pilot_share  # noqa: E402

TARGETS = ["K20:2:1", "K20:1:2", "K20:3:2", "K24:2:3", "gnp22-0.5-1:2:0", "gnp22-0.5-1:0:2", "K16:poly",
           "K18:poly"]


def expected(name, x, y, cache={}):
    if not name.startswith("K"):
        return None
    n = int(name[1:])
    if n not in cache:
        cache[n] = complete_graph_tutte.connected_polynomials(n)
    return complete_graph_tutte.route_partitions(n, Fraction(x), Fraction(y), cache[n])[n]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--cases", default=",".join(TARGETS))
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="subset_targets_")
    print("| case | seconds | plan s | primes | peak MB | check |")
    print("|---|---|---|---|---|---|")
    for case in args.cases.split(","):
        parts = case.split(":")
        name = parts[0]
        if name.startswith("K"):
            graph = f"complete:{name[1:]}"
        else:
            path = os.path.join(folder, name + ".txt")
            edges = pilot_share.gnp(*pilot_share.gnp_parameters(name))
            with open(path, "w") as f:
                f.write(f"p edge {1 + max(max(e) for e in edges)} {len(edges)}\n")
                f.writelines(f"e {a} {b}\n" for a, b in edges)
            graph = f"file:{path}"
        poly = parts[1] == "poly"
        command = [os.path.join(args.build, "subset_bench")]
        command += ["poly", graph] if poly else ["point", graph, parts[1], parts[2]]
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode != 0:
            print(f"| {case} | failed: {(run.stdout + run.stderr).strip()} | | | | |", flush=True)
            continue
        line, value = run.stdout.splitlines()[:2]
        seconds = re.search(r": ([0-9.]+) s \(plan ([0-9.e+-]+) s, (\d+) primes\)", line)
        peak = re.search(r"peak ([0-9.]+) MB", line).group(1)
        digits = value.split()[-1]
        x, y = (3, 2) if poly else (parts[1], parts[2])
        want = expected(name, x, y)
        if want is None:
            check = "unchecked" if "unchecked" in line else "matrix-tree / 2^E"
            check += f" ({len(digits)} digits)"
        elif Fraction(digits) == want:
            check = f"= closed form at ({x}, {y}) ({len(digits)} digits)"
        else:
            check = "WRONG"
        print(f"| {case} | {float(seconds.group(1)):.2f} | {float(seconds.group(2)):.3g} | {seconds.group(3)} | "
              f"{float(peak):.0f} | {check} |", flush=True)


if __name__ == "__main__":
    main()
