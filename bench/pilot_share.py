#!/usr/bin/env python3
"""The guided pilot's share of a command's wall time, and what it chose.

    python3 bench/pilot_share.py BUILD [BUILD ...] [--cases a,b] [--seed S] [--timeout S]

A case is one of CASES below, or GRAPH:B:N:X:Y with an optional :t for the
truncated mode, where N may be sN for `--seconds N` instead of a number of
runs (GRAPH one of GRAPHS, or Kn for any n, or gridRxC, or gnpN-P-S for
G(N, P) drawn with seed S); `--cases dense` is the complete graphs' set:
K20, K30, K40, K50 at the eight points of the dense-graph target, 60 s
each; `--cases densegnp` is G(30, 0.3) and G(30, 0.5) at the points where
their exact values are known here, 60 s each.

For each case (graph, B, N, point) and each build, runs `BUILD/brelox ...
--method guided --format json` once, builds interleaved case by case so that
they share the machine's conditions, and prints one markdown row: the wall
time around the command, the pilot's seconds and share of it, the guide
chosen, the estimate's error against the exact value where one is known
(the grids' values in bench/data/grids_exact.txt; K_n by
bench/complete_graph_tutte.py; G(n, p) at (2, 3) and (3, 2) from the Ising
counts of BUILD/ising_exact, at (1, 1) by the matrix-tree theorem, and
elsewhere, up to n = 24, by BUILD's subset_bench), the
reported RE and the error in reported
standard errors. A command that passes --timeout is reported as such.
"""
import argparse
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import complete_graph_tutte  # noqa: E402


def grid(rows, cols):
    at = lambda i, j: i * cols + j
    edges = []
    for i in range(rows):
        for j in range(cols):
            if j + 1 < cols:
                edges.append((at(i, j), at(i, j + 1)))
            if i + 1 < rows:
                edges.append((at(i, j), at(i + 1, j)))
    return edges


def torus(n):
    at = lambda i, j: (i % n) * n + (j % n)
    return [e for i in range(n) for j in range(n) for e in ((at(i, j), at(i, j + 1)), (at(i, j), at(i + 1, j)))]


def complete(n):
    return [(i, j) for i in range(n) for j in range(i + 1, n)]


GRAPHS = {
    "grid10x10": lambda: grid(10, 10),
    "grid11x11": lambda: grid(11, 11),
    "grid12x30": lambda: grid(12, 30),
    "grid8x100": lambda: grid(8, 100),
    "torus32": lambda: torus(32),
    "torus64": lambda: torus(64),
    "K20": lambda: complete(20),
    "K30": lambda: complete(30),
    "K50": lambda: complete(50),
}

# name: (graph, B, N, x, y, truncated)
CASES = {
    "K50-2-1-N2": ("K50", 100, 2, 2, 1, False),
    "grid12x30-2-1-N2": ("grid12x30", 100, 2, 2, 1, False),
    "torus64-2-3-N2": ("torus64", 100, 2, 2, 3, False),
    "grid10x10-2-1-N20": ("grid10x10", 100, 20, 2, 1, False),
    "grid10x10-2-0t-N20": ("grid10x10", 100, 20, 2, 0, True),
    "grid10x10-0-1t-N20": ("grid10x10", 100, 20, 0, 1, True),
    "grid10x10-2-1-N200": ("grid10x10", 100, 200, 2, 1, False),
    "grid10x10-2-0t-N200": ("grid10x10", 100, 200, 2, 0, True),
    "grid10x10-0-1t-N200": ("grid10x10", 100, 200, 0, 1, True),
    "grid11x11-3-3-N200": ("grid11x11", 100, 200, 3, 3, False),
    "grid11x11-0-2t-N200": ("grid11x11", 100, 200, 0, 2, True),
    "K30-2-0t-N20": ("K30", 100, 20, 2, 0, True),
    "K30-2-1-N20": ("K30", 100, 20, 2, 1, False),
    "K30-1-2-N200": ("K30", 100, 200, 1, 2, False),
    "K50-2-1-N20": ("K50", 100, 20, 2, 1, False),
}


DENSE_POINTS = ["2:0:t", "1:0:t", "0:2:t", "0:1:t", "2:1", "1:2", "3:2", "2:3"]
DENSE = [f"K{n}:100:s60:{p}" for n in (20, 30, 40, 50) for p in DENSE_POINTS]
DENSE_GNP = [f"gnp30-{p}-1:100:s60:{point}" for p in ("0.3", "0.5") for point in ("2:3", "3:2", "1:1")]


def parse_case(case):
    """(graph, B, N or None, seconds or None, x, y, truncated) of a case."""
    if case in CASES:
        graph, B, N, x, y, truncated = CASES[case]
        return graph, B, N, None, x, y, truncated
    parts = case.split(":")
    graph, B, runs, x, y = parts[:5]
    truncated = len(parts) > 5 and parts[5] == "t"
    seconds = float(runs[1:]) if runs.startswith("s") else None
    return graph, int(B), None if seconds else int(runs), seconds, int(x), int(y), truncated


def gnp(n, p, seed):
    """G(n, p) drawn with random.Random(seed); connected, or an error."""
    draw = random.Random(seed)
    edges = [(a, b) for a in range(n) for b in range(a + 1, n) if draw.random() < p]
    reached, frontier = {0}, [0]
    while frontier:
        v = frontier.pop()
        for a, b in edges:
            for u, w in ((a, b), (b, a)):
                if u == v and w not in reached:
                    reached.add(w)
                    frontier.append(w)
    if len(reached) != n:
        raise SystemExit(f"G({n}, {p}) with seed {seed} is not connected")
    return edges


def gnp_parameters(graph):
    n, p, seed = graph[len("gnp"):].split("-")
    return int(n), float(p), int(seed)


def edges_of(graph):
    if graph in GRAPHS:
        return GRAPHS[graph]()
    if graph.startswith("gnp"):
        return gnp(*gnp_parameters(graph))
    if graph.startswith("K"):
        return complete(int(graph[1:]))
    rows, cols = graph[len("grid"):].split("x")
    return grid(int(rows), int(cols))


def grid_exact():
    values = {}
    with open(os.path.join(HERE, "data", "grids_exact.txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, x, y, value = line.split()
            values[(name, int(x), int(y))] = int(value)
    return values


def spanning_trees(n, edges):
    """The matrix-tree theorem, by fraction-free elimination."""
    m = [[0] * (n - 1) for _ in range(n - 1)]
    for a, b in edges:
        for u, w in ((a, b), (b, a)):
            if u < n - 1:
                m[u][u] += 1
                if w < n - 1:
                    m[u][w] -= 1
    previous = 1
    for k in range(n - 1):
        pivot = next((r for r in range(k, n - 1) if m[r][k]), None)
        if pivot is None:
            return 0
        if pivot != k:
            m[k], m[pivot] = m[pivot], m[k]
            previous = -previous
        for i in range(k + 1, n - 1):
            for j in range(k + 1, n - 1):
                m[i][j] = (m[i][j] * m[k][k] - m[i][k] * m[k][j]) // previous
        previous = m[k][k]
    return abs(m[n - 2][n - 2])


def method_exact(edges, x, y, build):
    """The value by BUILD's sums over vertex subsets (`subset_bench point`,
    which reach G(n, p) up to about n = 24 at a point)."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(f"p edge {1 + max(max(e) for e in edges)} {len(edges)}\n")
        f.writelines(f"e {a} {b}\n" for a, b in edges)
    command = [os.path.join(build, "subset_bench"), "point", "file:" + f.name, str(x), str(y)]
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    os.remove(f.name)
    return int(out.splitlines()[1].split()[1])


def gnp_exact(graph, x, y, build):
    n, _, _ = gnp_parameters(graph)
    edges = edges_of(graph)
    if (x, y) == (1, 1):
        return spanning_trees(n, edges)
    if (x, y) not in ((2, 3), (3, 2)):
        return method_exact(edges, x, y, build) if n <= 24 else None
    text = f"{n}\n" + "".join(f"{a} {b}\n" for a, b in edges)
    out = subprocess.run([os.path.join(build, "ising_exact")], input=text, capture_output=True, text=True,
                         check=True).stdout
    counts = [tuple(map(int, line.split())) for line in out.splitlines()]
    if (x, y) == (2, 3):
        total = sum(c * 3 ** a for a, c in counts)
        assert total % 2 ** n == 0
        return total // 2 ** n
    return sum(c * 2 ** a for a, c in counts) // 2


def exact_value(graph, x, y, build=None, cache={}):
    if graph.startswith("gnp"):
        if (graph, x, y) not in cache:
            cache[(graph, x, y)] = gnp_exact(graph, x, y, build)
        return cache[(graph, x, y)]
    if graph.startswith("K"):
        n = int(graph[1:])
        if ("connected", n) not in cache:
            cache[("connected", n)] = complete_graph_tutte.connected_polynomials(n)
        return complete_graph_tutte.route_partitions(n, x, y, cache[("connected", n)])[n]
    if "grids" not in cache:
        cache["grids"] = grid_exact()
    return cache["grids"].get((graph, x, y))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--cases", default=",".join(CASES))
    parser.add_argument("--seed", default="1")
    parser.add_argument("--timeout", type=float, default=300)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="pilot_share_")
    print("| case | build | wall s | pilot s | pilot share | guide | error | RE | error / RE | runs |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    cases = {"dense": DENSE, "densegnp": DENSE_GNP}.get(args.cases) or args.cases.split(",")
    for case in cases:
        graph, B, N, seconds, x, y, truncated = parse_case(case)
        path = os.path.join(folder, graph + ".txt")
        if not os.path.exists(path):
            edges = edges_of(graph)
            with open(path, "w") as f:
                f.write(f"p edge {1 + max(max(e) for e in edges)} {len(edges)}\n")
                f.writelines(f"e {a} {b}\n" for a, b in edges)
        exact = exact_value(graph, x, y, args.builds[0])
        for build in args.builds:
            runs = ["--N", str(N)] if N else ["--seconds", str(seconds)]
            command = [os.path.join(build, "brelox"), "--problem", path, "--B", str(B), *runs, "--x", str(x),
                       "--y", str(y), "--method", "guided", "--seed", args.seed, "--verb", "0", "--format", "json"]
            if truncated:
                command += ["--trancation", "1"]
            start = time.monotonic()
            try:
                out = subprocess.run(command, capture_output=True, text=True, timeout=args.timeout, check=True).stdout
            except subprocess.TimeoutExpired:
                print(f"| {case} | {build} | > {args.timeout:.0f} | | | not done | | | |", flush=True)
                continue
            wall = time.monotonic() - start
            report = json.loads(out)
            guidance = report.get("guidance", {})
            pilot = guidance.get("pilotSeconds", 0.0)
            if guidance.get("selection") == "uniform":
                guide = "uniform"
            else:
                guide = f"a={guidance.get('a', 0):.2f} α={guidance.get('alpha', 0):.2f} β={guidance.get('beta', 0):.2f}"
                if "gamma" in guidance:
                    guide += f" γ={guidance['gamma']:.4f}"
                if "delta" in guidance:
                    guide += f" δ={guidance['delta']:g}"
            summary = report["summary"]
            log10 = summary["estimate"]["log10"]
            re = summary["RE"]
            error = ratio = ""
            if exact:
                relative = 10 ** (log10 - math.log10(abs(exact))) - 1
                error = f"{100 * relative:+.2f}%"
                ratio = f"{relative / re:+.2f}" if re > 0 else ""
                # Below this the error is rounding, not the runs': the report's log10 is a double,
                # and a run's value is a sum of products of hundreds of doubles.
                resolution = max(math.log(10) * abs(log10) * 2.0 ** -52, 1e-12)
                if abs(relative) <= resolution:
                    error = f"{relative:+.1e} (rounding)"
                    ratio = ""

            made = report["experiments"][0].get("runs", N)
            print(f"| {case} | {build} | {wall:.1f} | {pilot:.2f} | {100 * pilot / wall:.0f}% | {guide} | {error} | "
                  f"{re:.4f} | {ratio} | {made} |", flush=True)


if __name__ == "__main__":
    main()
