"""brelox.tutte_polynomial and brelox.chromatic_polynomial against
networkx's own, on small random multigraphs."""

import random

import networkx as nx
import pytest
import sympy

import brelox


def random_multigraph(seed, nodes, edges, loops, isolated):
    rng = random.Random(seed)
    g = nx.MultiGraph()
    g.add_nodes_from(range(nodes + isolated))
    for _ in range(edges):
        g.add_edge(*rng.sample(range(nodes), 2))
    for _ in range(loops):
        v = rng.randrange(nodes)
        g.add_edge(v, v)
    return g


def spanning_trees(g):
    """The matrix-tree theorem: a reduced Laplacian's determinant, by
    fraction-free elimination in integers."""
    nodes = list(g)
    index = {v: i for i, v in enumerate(nodes)}
    n = len(nodes) - 1
    a = [[0] * n for _ in range(n)]
    for u, v in g.edges():
        i, j = index[u] - 1, index[v] - 1
        for p, q in ((i, j), (j, i)):
            if p >= 0:
                a[p][p] += 1
                if q >= 0:
                    a[p][q] -= 1
    previous = 1
    for k in range(n - 1):
        for i in range(k + 1, n):
            for j in range(k + 1, n):
                a[i][j] = (a[i][j] * a[k][k] - a[i][k] * a[k][j]) // previous
        previous = a[k][k]
    return a[n - 1][n - 1]


CASES = [
    # seed, nodes, edges, loops, isolated nodes
    (1, 4, 6, 0, 0),
    (2, 5, 8, 1, 0),
    (3, 6, 7, 0, 2),
    (4, 6, 10, 0, 0),
    (5, 7, 9, 2, 1),
    (6, 5, 3, 0, 0),  # most likely several components
]


@pytest.mark.parametrize("case", CASES)
def test_the_polynomials_equal_networkx(case):
    g = random_multigraph(*case)
    assert sympy.expand(brelox.tutte_polynomial(g) - nx.tutte_polynomial(g)) == 0
    assert sympy.expand(brelox.chromatic_polynomial(g) - nx.chromatic_polynomial(g)) == 0


def test_simple_graphs_and_closed_forms():
    x = sympy.Symbol("x")
    for n in (3, 6, 9):
        expected = (x - 1) ** n + (-1) ** n * (x - 1)
        assert sympy.expand(brelox.chromatic_polynomial(nx.cycle_graph(n)) - expected) == 0
    k5 = brelox.chromatic_polynomial(nx.complete_graph(5))
    assert sympy.expand(k5 - x * (x - 1) * (x - 2) * (x - 3) * (x - 4)) == 0
    assert brelox.tutte_polynomial(nx.Graph()) == 1
    empty = nx.Graph()
    empty.add_nodes_from(range(3))
    assert brelox.chromatic_polynomial(empty) == x**3


def test_beyond_a_deletion_contraction_program():
    # A graph of 202 edges, the 3 x 41 grid: its spanning trees by the matrix-tree theorem.
    g = nx.grid_2d_graph(3, 41)
    assert g.number_of_edges() == 202
    t = brelox.tutte_polynomial(g)
    x, y = sympy.symbols("x y")
    assert t.subs({x: 1, y: 1}) == spanning_trees(g)
    assert t.subs({x: 2, y: 2}) == 2**202


def test_out_of_reach_and_wrong_inputs_are_refused():
    with pytest.raises(ValueError, match="frontier width"):
        brelox.tutte_polynomial(nx.complete_graph(40))
    with pytest.raises(TypeError, match="undirected"):
        brelox.chromatic_polynomial(nx.DiGraph([(0, 1)]))
    with pytest.raises(TypeError, match="networkx Graph"):
        brelox.tutte_polynomial([(0, 1)])
