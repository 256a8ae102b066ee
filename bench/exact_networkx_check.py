#!/usr/bin/env python3
"""The exact methods' whole polynomial against networkx's tutte_polynomial on
small random multigraphs with loops, parallel edges and several components.

    python3 bench/exact_networkx_check.py [build/exact_bench] [graphs=40] [seed=1]
    python3 bench/exact_networkx_check.py build/subset_bench 60 7   # the sums over vertex subsets

Each graph is written as a graph file, `exact_bench dump FILE` prints the
sweep's coefficients, and networkx's polynomial (a SymPy expression) is
expanded into coefficients; the two tables must be equal. Ends with status 1
and prints the graph at the first difference.
"""

import os
import random
import subprocess
import sys
import tempfile

import networkx as nx
import sympy


def random_multigraph(rng):
    """A few components, some vertices with loops, some repeated pairs."""
    edges = []
    vertex = 0
    for _ in range(rng.randint(1, 3)):
        n = rng.randint(1, 5)
        members = list(range(vertex, vertex + n))
        vertex += n
        for _ in range(rng.randint(0, 7)):
            u, v = rng.choice(members), rng.choice(members)
            edges.append((u, v))
            if rng.random() < 0.2:
                edges.append((u, v))  # parallel twin (a second loop when u == v)
    return edges


def sweep_polynomial(bench, edges):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for u, v in edges:
            f.write(f"e {u} {v}\n")
        path = f.name
    try:
        out = subprocess.run([bench, "dump", path], check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(path)
    table = {}
    for line in out.split("\n"):
        if line.strip():
            i, j, c = line.split()
            table[(int(i), int(j))] = int(c)
    return table


def networkx_polynomial(edges):
    g = nx.MultiGraph()
    for u, v in edges:
        g.add_edge(u, v)
    x, y = sympy.symbols("x y")
    # networkx's polynomial of a graph without edges is 1, as ours.
    p = sympy.Poly(sympy.expand(nx.tutte_polynomial(g)), x, y) if edges else None
    if p is None:
        return {(0, 0): 1}
    return {monomial: int(c) for monomial, c in p.terms() if c != 0}


def main():
    args = sys.argv[1:]
    bench = args[0] if args else "build/exact_bench"
    graphs = int(args[1]) if len(args) > 1 else 40
    seed = int(args[2]) if len(args) > 2 else 1
    rng = random.Random(seed)
    for k in range(graphs):
        edges = random_multigraph(rng)
        ours = sweep_polynomial(bench, edges)
        theirs = networkx_polynomial(edges)
        if ours != theirs:
            print(f"graph {k} differs: edges {edges}\n  sweep    {sorted(ours.items())}\n  networkx {sorted(theirs.items())}")
            return 1
    print(f"{graphs} random multigraphs (seed {seed}): {os.path.basename(bench)}'s polynomial equals networkx's tutte_polynomial")
    return 0


if __name__ == "__main__":
    sys.exit(main())
