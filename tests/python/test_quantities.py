"""The named quantities (brelox.chromatic, count, reliability, potts, ising,
flow) against values found without the Tutte polynomial: closed forms,
sums over edge subsets and over spin assignments."""

import itertools
import json
import math

import networkx as nx
import pytest

import brelox
from conftest import EXAMPLES


def within_five_errors(quantity, expected):
    assert quantity.re > 0, quantity
    assert abs(quantity.value - expected) <= 5 * quantity.re * abs(quantity.value), (quantity, expected)


def connected(nodes, edges):
    g = nx.MultiGraph()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return nx.is_connected(g)


def reliability_by_subsets(g, p):
    edges = list(g.edges())
    m = len(edges)
    return sum(p ** len(kept) * (1 - p) ** (m - len(kept))
               for r in range(m + 1) for kept in itertools.combinations(edges, r) if connected(g.nodes, kept))


def state_sum(g, q, weight):
    """Sum over q-state assignments of the product over edges of weight(same state)."""
    nodes = list(g)
    index = {v: i for i, v in enumerate(nodes)}
    total = 0.0
    for states in itertools.product(range(q), repeat=len(nodes)):
        total += math.prod(weight(states[index[u]] == states[index[v]]) for u, v in g.edges())
    return total


@pytest.mark.parametrize("n, k", [(5, 3), (6, 3), (9, 4), (12, 2)])
def test_colourings_of_a_cycle_are_the_closed_form_exactly(n, k):
    got = brelox.chromatic(nx.cycle_graph(n), k, method="exact").quantity
    assert got.exact == (k - 1) ** n + (-1) ** n * (k - 1)
    assert got.name == f"chromatic={k}"


@pytest.mark.parametrize("n", [3, 4, 5, 6])
def test_acyclic_orientations_of_a_complete_graph_are_n_factorial(n):
    got = brelox.count(nx.complete_graph(n), "acyclic-orientations", method="exact").quantity
    assert got.exact == math.factorial(n)
    assert isinstance(got.exact, int)


def test_isolated_nodes_multiply_the_colourings():
    g = nx.cycle_graph(4)
    g.add_nodes_from(["a", "b"])
    assert brelox.chromatic(g, 3, method="exact").quantity.exact == (2 ** 4 + 2) * 3 ** 2


def test_a_signed_estimate_is_within_five_errors_of_the_colourings():
    g = nx.grid_2d_graph(3, 3)
    got = brelox.chromatic(g, 3, method="guided", B=2, N=20000, seed=5).quantity
    within_five_errors(got, 246)  # the proper 3-colourings of the 3 x 3 grid
    assert got.interval[0] < got.value < got.interval[1]


def test_reliability_is_the_sum_over_the_working_subsets():
    g = nx.wheel_graph(6)  # 10 edges
    expected = reliability_by_subsets(g, 0.8)
    assert brelox.reliability(g, 0.8, method="exact").quantity.value == pytest.approx(expected, rel=1e-12)
    within_five_errors(brelox.reliability(g, 0.8, B=2, N=5000, seed=3).quantity, expected)


@pytest.mark.parametrize("call, q, weight", [
    (lambda g, **kw: brelox.potts(g, 3, v=0.7, **kw), 3, lambda same: 1.7 if same else 1.0),
    (lambda g, **kw: brelox.potts(g, 3, beta=0.4, J=-1, **kw), 3, lambda same: math.exp(-0.4) if same else 1.0),
    (lambda g, **kw: brelox.ising(g, 0.3, **kw), 2, lambda same: math.exp(0.3 if same else -0.3)),
])
def test_partition_functions_are_the_spin_sums(call, q, weight):
    g = nx.wheel_graph(6)
    z = state_sum(g, q, weight)
    exact = call(g, method="exact").quantity
    assert exact.value == pytest.approx(z, rel=1e-12)
    assert exact.ln_z == pytest.approx(math.log(z), rel=1e-12)
    assert exact.ln_z_per_vertex == pytest.approx(math.log(z) / 6, rel=1e-12)
    estimated = call(g, B=2, N=5000, seed=11).quantity
    within_five_errors(estimated, z)
    assert estimated.ln_z_error == estimated.re
    assert estimated.ln_z_per_vertex_error == pytest.approx(estimated.re / 6)


def test_nowhere_zero_flows_of_a_cycle_are_k_minus_1():
    assert brelox.flow(nx.cycle_graph(7), 4, method="exact").quantity.exact == 3


def test_estimate_takes_the_quantity_and_sets_the_point():
    got = brelox.estimate(nx.cycle_graph(5), quantity="chromatic=3", method="exact")
    assert (got.mode, got.x, got.y) == ("truncated", -2, 0)
    assert got.quantity.exact == 30


@pytest.mark.parametrize("call, error, words", [
    (lambda: brelox.reliability(nx.Graph([(0, 1), (2, 3)]), 0.9), ValueError, "not connected"),
    (lambda: brelox.reliability(nx.path_graph(3), 1.5), ValueError, "0 < p < 1"),
    (lambda: brelox.chromatic(nx.path_graph(3), 0), ValueError, "k > 0"),
    (lambda: brelox.potts(nx.path_graph(3), 3), TypeError, "v or beta"),
    (lambda: brelox.count(nx.path_graph(3), "colourings"), ValueError, "count must be one of"),
    (lambda: brelox.chromatic(nx.path_graph(3), 3, x=1), TypeError, "set by the quantity"),
    (lambda: brelox.estimate(nx.path_graph(3), 1, 1, quantity="spanning-trees"), ValueError,
     "A quantity sets the point"),
])
def test_a_quantity_that_cannot_be_asked_is_refused(call, error, words):
    with pytest.raises(error, match=words):
        call()


def test_the_console_reports_the_quantity_python_gives(console):
    # The same seed and settings: the same runs, so the same figures.
    grid = EXAMPLES / "grid_4x4.txt"
    document = json.loads(console("--problem", grid, "--quantity", "ising=beta=0.44", "--method", "guided",
                                  "--B", 20, "--N", 500, "--seed", 7, "--format", "json"))
    shown = document["quantity"]
    got = brelox.ising(str(grid), 0.44, method="guided", B=20, N=500, seed=7).quantity
    assert shown["name"] == got.name == "ising=betaJ=0.44"
    assert float(shown["value"]) == pytest.approx(got.value, rel=1e-5)
    assert (shown["RE"], shown["lnZ"], shown["lnZPerVertex"]) == (got.re, got.ln_z, got.ln_z_per_vertex)
    assert shown["lnZPerVertexError"] == got.ln_z_per_vertex_error

