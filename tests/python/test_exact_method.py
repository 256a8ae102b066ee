"""method="exact" and method="auto": exact values as Python ints, against
networkx's Tutte polynomial, the refusal above the sweep's limits, and the
console program's JSON."""

import networkx as nx
import pytest
import sympy

import brelox
from conftest import EXAMPLES


def multigraph():
    # Parallel edges, a loop, a bridge and two components.
    g = nx.MultiGraph()
    g.add_edges_from([(0, 1), (0, 1), (1, 2), (2, 0), (2, 2), (2, 3), (4, 5), (5, 6), (6, 4), (6, 4)])
    return g


def test_the_whole_polynomial_and_a_point_are_exact():
    g = multigraph()
    x, y = sympy.symbols("x y")
    expected = {powers: int(c) for powers, c in sympy.Poly(nx.tutte_polynomial(g), x, y).terms()}
    result = brelox.estimate(g, 3, -2, method="exact", B=1, N=1)
    assert result.exact.ran
    assert result.exact.coefficients == expected
    assert result.exact.value == sum(c * 3**i * (-2) ** j for (i, j), c in expected.items())
    assert result.re == 0


def test_values_of_any_size_are_whole_ints():
    cycle = [(i, (i + 1) % 2000) for i in range(2000)]
    result = brelox.estimate(cycle, 2, 1, method="exact", truncated=False, B=1, N=1)
    assert result.exact.value == 2**2000 - 1


def test_a_graph_too_wide_for_the_sweep_is_refused():
    with pytest.raises(ValueError, match="frontier width .* use --method guided"):
        brelox.estimate(nx.complete_graph(40), 1, 1, method="exact", B=1, N=1)


def test_auto_says_which_method_ran_and_why():
    narrow = brelox.estimate(EXAMPLES / "grid_4x4.txt", 0, 1, method="auto", truncated=True, B=5, N=5, seed=1)
    assert narrow.exact.ran and narrow.exact.reason.startswith("exact:")
    assert narrow.guidance is None
    wide = brelox.estimate(nx.complete_graph(30), 0, 2, method="auto", truncated=True, B=4, N=4, seed=1)
    assert not wide.exact.ran and wide.exact.reason.startswith("guided:")
    assert wide.guidance is not None


def test_the_console_program_gives_the_same_exact_value(console_json):
    report = console_json("--problem", EXAMPLES / "k6.txt", "--x", 0, "--y", 1, "--trancation", 1, "--B", 1,
                          "--N", 1, "--method", "exact")
    assert report["summary"]["exact"] == "560"
    assert report["exact"]["ran"] is True
    result = brelox.estimate(EXAMPLES / "k6.txt", 0, 1, method="exact", truncated=True, B=1, N=1)
    assert result.exact.value == 560


def test_dense_graphs_past_the_sweep_are_exact_by_their_vertex_subsets():
    # K16's frontier is all its vertices; T(K_n; 2, 0) counts the acyclic
    # orientations, n!.
    exact = brelox.estimate(nx.complete_graph(16), 2, 0, method="exact", truncated=True, B=1, N=1)
    assert exact.exact.value == 20922789888000
    auto = brelox.estimate(nx.complete_graph(16), 2, 0, method="auto", truncated=True, B=1, N=1, seed=1)
    assert auto.exact.ran and auto.exact.reason.startswith("exact: the sums over the vertex subsets of 16 vertices")
    assert auto.exact.value == 20922789888000
