#!/usr/bin/env python3
"""The large graphs the frontier method is measured on, written in the
original format ("e u v", vertices from 1), each from a fixed seed:

    bench/network_graphs.py OUTDIR

grid100.txt     the 100 x 100 grid (19,800 edges)
gnm2000.txt     G(n = 2000, m = 6000): simple, uniform over pairs, Random(7)
network100k.txt a sparse network of about 10^5 edges with the shape of real
                ones: a preferential-attachment graph (each new vertex joins
                one or two earlier vertices, chosen by degree) beside a
                road-like graph (a 150 x 150 grid with 30% of its streets
                missing and a third of the rest bent through one to three
                degree-2 vertices), the two joined by 20 edges.
(The tori come from bench/torus_exact.py --graph, with their exact values.)
"""

import random
import sys
from pathlib import Path


def write(path, edges):
    with open(path, "w") as out:
        for u, v in edges:
            out.write(f"e {u + 1} {v + 1}\n")


def grid(rows, cols):
    edges = []
    for r in range(rows):
        for c in range(cols):
            v = r * cols + c
            if c + 1 < cols:
                edges.append((v, v + 1))
            if r + 1 < rows:
                edges.append((v, v + cols))
    return edges


def gnm(n, m, rng):
    seen = set()
    edges = []
    while len(edges) < m:
        u, v = rng.randrange(n), rng.randrange(n)
        if u == v or (min(u, v), max(u, v)) in seen:
            continue
        seen.add((min(u, v), max(u, v)))
        edges.append((u, v))
    return edges


def preferential(n, rng):
    edges = [(0, 1)]
    ends = [0, 1]  # every edge's ends: a draw from it is a draw by degree
    for v in range(2, n):
        chosen = set()
        for _ in range(rng.choice((1, 2))):
            chosen.add(rng.choice(ends))
        for u in chosen:
            edges.append((u, v))
            ends += [u, v]
    return edges, n


def road(side, first, rng):
    edges = []
    nxt = first + side * side
    for u, v in grid(side, side):
        if rng.random() < 0.3:
            continue
        u, v = u + first, v + first
        if rng.random() < 1 / 3:
            bends = rng.randint(1, 3)
            path = [u] + list(range(nxt, nxt + bends)) + [v]
            nxt += bends
            edges += list(zip(path, path[1:]))
        else:
            edges.append((u, v))
    return edges, nxt


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    write(out / "grid100.txt", grid(100, 100))
    write(out / "gnm2000.txt", gnm(2000, 6000, random.Random(7)))
    rng = random.Random(11)
    pa, n = preferential(40000, rng)
    roads, total = road(150, n, rng)
    joins = [(rng.randrange(n), n + rng.randrange(150 * 150)) for _ in range(20)]
    write(out / "network100k.txt", pa + roads + joins)


if __name__ == "__main__":
    main()
