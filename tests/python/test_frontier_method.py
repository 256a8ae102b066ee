"""method="frontier": its figures in Estimate.frontier, a value near the exact
one on a graph its reductions leave sampled, and its refusal without a point."""

import networkx as nx
import pytest

import brelox


def test_a_grid_is_sampled_and_near_its_exact_value():
    g = nx.grid_2d_graph(10, 10)
    exact = brelox.estimate(g, 2, 3, method="exact", B=1, N=1).exact.value
    result = brelox.estimate(g, 2, 3, method="frontier", B=50, N=200, seed=4)
    assert result.method == "frontier"
    assert result.frontier["sampled_blocks"] == 1
    assert result.frontier["input_edges"] == 180
    assert result.frontier["width"] == 11
    assert abs(result.estimate / float(exact) - 1) < 5 * result.re + 1e-12
    # One value: no coefficient table.
    assert not result.coefficients
    assert "frontier=" not in repr(result)


def test_a_series_parallel_graph_is_settled_by_the_reductions():
    g = nx.MultiGraph([(0, 1), (1, 2), (2, 0), (0, 1), (2, 3), (3, 3)])
    result = brelox.estimate(g, 2, 3, method="frontier", B=5, N=10, seed=1)
    assert result.frontier["blocks"] == 0
    assert result.re == 0
    exact = brelox.estimate(g, 2, 3, method="exact", B=1, N=1).exact.value
    assert result.estimate == pytest.approx(float(exact), rel=1e-12)


def test_without_a_point_it_is_refused():
    with pytest.raises(ValueError, match="The frontier method estimates one value"):
        brelox.estimate(nx.cycle_graph(5), method="frontier", B=5, N=10)


def test_other_methods_have_no_frontier_figures():
    assert brelox.estimate(nx.cycle_graph(5), 2, 1, B=5, N=10, seed=1).frontier is None
