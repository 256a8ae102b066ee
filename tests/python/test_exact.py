"""With a budget above every depth's size nothing is selected and every run
is exact up to rounding (a leaf's share is computed in floating point): the
results must equal networkx's exact Tutte polynomial."""

from decimal import Decimal
from fractions import Fraction

import networkx as nx
import numpy
import pytest
import sympy

import brelox

NO_SELECTION = 1 << 20
ROUNDING = Decimal("1e-12")
X, Y = sympy.symbols("x y")


def multigraph(edges):
    graph = nx.MultiGraph()
    graph.add_edges_from(edges)
    return graph


#   a ===== b          two parallel edges a-b, a loop at c,
#    \     / |         a bridge d-e
#     \   /  |
#  (o)=c --- d ----- e
MIXED = multigraph([("a", "b"), ("a", "b"), ("a", "c"), ("b", "c"), ("c", "c"), ("c", "d"), ("b", "d"), ("d", "e")])

#   0 --- 1        5 ===== 6 (o)      a triangle, and apart from it
#    \   /                            a double edge with a loop at 6
#      2
TWO_COMPONENTS = multigraph([(0, 1), (1, 2), (2, 0), (5, 6), (5, 6), (6, 6)])

GRAPHS = {
    "triangle": nx.cycle_graph(3),
    "K4": nx.complete_graph(4),
    "grid 2x3 (tuple labels)": nx.grid_2d_graph(2, 3),
    "loops and parallel edges": MIXED,
    "two components": TWO_COMPONENTS,
    "bouquet of three loops": multigraph([("v", "v")] * 3),
    "Petersen": nx.petersen_graph(),
}


@pytest.fixture(scope="module", params=list(GRAPHS))
def case(request):
    graph = GRAPHS[request.param]
    return graph, sympy.Poly(nx.tutte_polynomial(graph), X, Y)


@pytest.mark.parametrize("method", ["uniform", "guided"])
def test_coefficients_and_point_equal_networkx(case, method):
    graph, tutte = case
    result = brelox.estimate(graph, 2, 3, B=NO_SELECTION, N=3, experiments=2, method=method, seed=1)
    expected = {powers: int(c) for powers, c in tutte.terms()}
    assert set(result.coefficients) == set(expected)
    for powers, c in expected.items():
        assert result.coefficients[powers] == pytest.approx(Decimal(c), rel=ROUNDING), powers
    assert all(re < ROUNDING for re in result.coefficient_errors.values())
    assert result.estimate_decimal == pytest.approx(Decimal(int(tutte.eval({X: 2, Y: 3}))), rel=ROUNDING)
    assert result.re < ROUNDING
    assert result.edges == graph.number_of_edges()


@pytest.mark.parametrize("x, y", [
    (Fraction(1, 2), 3), (5, Fraction(3, 2)), (-0.5, 2.0), (numpy.float64(0.25), numpy.int64(4)),
    (numpy.float32(1.5), 3), (1, 1 / (1 - 0.75)),
])
def test_real_points_equal_networkx(case, x, y):
    graph, tutte = case
    result = brelox.estimate(graph, x, y, B=NO_SELECTION, N=2, seed=4)
    exact = tutte.eval({X: sympy.Rational(float(x)), Y: sympy.Rational(float(y))})
    assert result.estimate_decimal == pytest.approx(Decimal(str(sympy.N(exact, 30))), rel=ROUNDING)


@pytest.mark.parametrize("x, y", [(0, 2), (3, 0), (0, 1)])
def test_truncated_values_equal_networkx(case, x, y):
    graph, tutte = case
    result = brelox.estimate(graph, x, y, B=NO_SELECTION, N=2, truncated=True, seed=2)
    assert result.estimate_decimal == pytest.approx(Decimal(int(tutte.eval({X: x, Y: y}))), rel=ROUNDING)


def test_array_of_the_coefficients(case):
    graph, tutte = case
    result = brelox.estimate(graph, B=NO_SELECTION, N=1, seed=3)
    table = result.coefficients_array()
    edges = graph.number_of_edges()
    assert table.shape == (edges + 1, edges + 1)
    expected = [[0.0] * (edges + 1) for _ in range(edges + 1)]
    for (i, j), c in tutte.terms():
        expected[i][j] = float(c)
    numpy.testing.assert_allclose(table, expected, rtol=float(ROUNDING), atol=0)
