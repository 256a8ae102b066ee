#!/usr/bin/env python3
"""The exact sweep's planned seconds against the seconds it takes.

    python3 bench/exact_time_model.py build [--cases all|quick|NAME,...] [--repeat N]

For each case it writes the graph (generated here, into a temporary folder),
asks `brelox --method auto --expnum 0 --format json` for the plan (auto's
reason carries the planned seconds; nothing is run), then times
`brelox --method exact --format json` ("seconds" of its "exact" object, the
sweep alone), the best of --repeat runs. Run it under `taskset -c 12,13` for
the two cores the plan assumes. Prints one line per case: planned, taken,
planned / taken, and a mark where the ratio is outside [1/2, 2].
"""
import argparse
import itertools
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import time


def write(path, n, edges, comment):
    with open(path, "w") as f:
        f.write(f"c {comment}\np edge {n} {len(edges)}\n")
        for a, b in edges:
            f.write(f"e {a} {b}\n")


def grid(r, c):
    e = []
    for i in range(r):
        for j in range(c):
            v = i * c + j
            if j + 1 < c:
                e.append((v, v + 1))
            if i + 1 < r:
                e.append((v, v + c))
    return r * c, e


def complete(n):
    return n, list(itertools.combinations(range(n), 2))


def path(n):
    return n, [(i, i + 1) for i in range(n - 1)]


def cycle(n):
    return n, [(i, (i + 1) % n) for i in range(n)]


def star_of_paths(arms, length):
    # a centre with `arms` paths of `length` edges: many leaves far apart
    e, v = [], 1
    for _ in range(arms):
        prev = 0
        for _ in range(length):
            e.append((prev, v))
            prev, v = v, v + 1
    return v, e


def random_tree(n, seed):
    rnd = random.Random(seed)
    return n, [(rnd.randrange(i), i) for i in range(1, n)]


def caterpillar(spine, leaves):
    e, v = [], spine
    for i in range(spine - 1):
        e.append((i, i + 1))
    for i in range(spine):
        for _ in range(leaves):
            e.append((i, v))
            v += 1
    return v, e


def gnm(n, m, seed):
    # connected: a random tree, then random extra edges
    rnd = random.Random(seed)
    _, e = random_tree(n, seed)
    have = set(e)
    while len(e) < m:
        a, b = sorted(rnd.sample(range(n), 2))
        if (a, b) not in have:
            have.add((a, b))
            e.append((a, b))
    return n, e


def multiplied(graph, times, loops=0):
    # every edge `times` times over (parallel classes), plus `loops` loops
    n, e = graph
    out = [x for x in e for _ in range(times)]
    out += [(i % n, i % n) for i in range(loops)]
    return n, out


# name, graph, point (None: the whole polynomial)
def cases():
    c = []
    for r, s in [(4, 4), (6, 6), (8, 8), (9, 9), (10, 10), (4, 60), (4, 100), (6, 30), (3, 200)]:
        c.append((f"grid{r}x{s} poly", grid(r, s), None))
    for r, s in [(8, 8), (10, 10), (12, 12), (12, 30), (13, 13), (8, 100), (8, 600), (6, 1000), (3, 3000)]:
        c.append((f"grid{r}x{s} (2,0)", grid(r, s), ("2", "0")))
    for r, s in [(12, 12), (10, 40)]:
        c.append((f"grid{r}x{s} (0,2)", grid(r, s), ("0", "2")))
        c.append((f"grid{r}x{s} (0,3.25)", grid(r, s), ("0", "3.25")))
        c.append((f"grid{r}x{s} (-1,-1)", grid(r, s), ("-1", "-1")))
    c.append(("grid8x600 (1.1,0)", grid(8, 600), ("1.1", "0")))
    for n in range(8, 15):
        c.append((f"K{n} poly", complete(n), None))
    for n in range(8, 15):
        c.append((f"K{n} (2,0)", complete(n), ("2", "0")))
    c.append(("K13 (-1,-1)", complete(13), ("-1", "-1")))
    c.append(("K12 (0,3.25)", complete(12), ("0", "3.25")))
    for n in [1000, 5000]:
        c.append((f"path{n} poly", path(n), None))
        c.append((f"cycle{n} poly", cycle(n), None))
    c.append(("path5000 (2,0)", path(5000), ("2", "0")))
    c.append(("cycle5000 (0,3)", cycle(5000), ("0", "3")))
    c.append(("cycle5000 (0.5,-1.25)", cycle(5000), ("0.5", "-1.25")))
    c.append(("star40x50 poly", star_of_paths(40, 50), None))
    c.append(("star40x50 (2,0)", star_of_paths(40, 50), ("2", "0")))
    c.append(("caterpillar500x4 poly", caterpillar(500, 4), None))
    c.append(("caterpillar500x4 (0,2)", caterpillar(500, 4), ("0", "2")))
    for n, m, s in [(30, 45, 1), (40, 60, 2), (50, 65, 3), (300, 320, 4)]:
        c.append((f"gnm{n},{m} (2,0)", gnm(n, m, s), ("2", "0")))
    c.append(("gnm30,40 poly", gnm(30, 40, 6), None))
    c.append(("gnm60,70 poly", gnm(60, 70, 7), None))
    c.append(("gnm300,320 poly", gnm(300, 320, 8), None))
    c.append(("grid8x8x3 poly", multiplied(grid(8, 8), 3, 4), None))
    c.append(("grid10x10x4 (0,2)", multiplied(grid(10, 10), 4, 10), ("0", "2")))
    c.append(("K10x5 (2,0)", multiplied(complete(10), 5), ("2", "0")))
    c.append(("K8x6 poly", multiplied(complete(8), 6, 3), None))
    c.append(("cycle300x3 poly", multiplied(cycle(300), 3, 5), None))
    return c


QUICK = {"grid10x10 poly", "K13 (2,0)", "K14 (2,0)", "path5000 poly", "grid12x30 (2,0)", "grid4x100 poly"}


def run(brelox, graph, point, method, extra):
    args = ["--problem", graph, "--method", method, "--format", "json", "--seed", "1", "--B", "10", "--N", "20"]
    if point:
        args += ["--x", point[0], f"--y={point[1]}", "--trancation", "1"]
    out = subprocess.run([brelox] + args + extra, capture_output=True, text=True)
    if out.returncode != 0:
        return None, (out.stdout + out.stderr).strip().splitlines()[-1:]
    return json.loads(out.stdout), None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--cases", default="all")
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--max-planned", type=float, default=120.0, help="skip cases planned longer than this")
    a = ap.parse_args()
    brelox = os.path.join(a.build, "brelox")
    chosen = cases()
    if a.cases == "quick":
        chosen = [c for c in chosen if c[0] in QUICK]
    elif a.cases != "all":
        names = set(a.cases.split(","))
        chosen = [c for c in chosen if c[0] in names]
    tmp = tempfile.mkdtemp(prefix="exact_time_model_")
    print(f"{'case':24} {'width':>5} {'states':>9} {'planned':>9} {'taken':>9} {'ratio':>6}")
    for name, (n, edges), point in chosen:
        graph = os.path.join(tmp, re.sub(r"[^A-Za-z0-9]+", "_", name.split(" ")[0]) + ".txt")
        write(graph, n, edges, name)
        plan, err = run(brelox, graph, point, "auto", ["--expnum", "0"])
        if plan is None:
            print(f"{name:24} plan failed: {err}")
            continue
        reason = plan["exact"]["reason"]
        m = re.search(r"width (\d+) needs about (\S+) states and (\S+) s", reason)
        width, states, planned = int(m.group(1)), float(m.group(2)), float(m.group(3))
        if planned > a.max_planned:
            print(f"{name:24} {width:5d} {states:9.3g} {planned:9.3g} {'(skipped)':>9}")
            continue
        taken = None
        for _ in range(a.repeat):
            doc, err = run(brelox, graph, point, "exact", [])
            if doc is None:
                break
            t = doc["exact"]["seconds"]
            taken = t if taken is None else min(taken, t)
        if taken is None:
            print(f"{name:24} {width:5d} {states:9.3g} {planned:9.3g} failed: {err}")
            continue
        ratio = planned / taken if taken > 0 else float("inf")
        mark = "" if 0.5 <= ratio <= 2 else ("  LOW" if ratio < 0.5 else "  HIGH")
        print(f"{name:24} {width:5d} {states:9.3g} {planned:9.3g} {taken:9.3g} {ratio:6.2f}{mark}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
