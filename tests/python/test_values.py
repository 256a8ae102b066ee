"""Values come back whole: exact Decimals beyond the range of a double, and
the exact binary value of every estimate within it."""

import math
from decimal import Decimal

import pytest

import brelox
from conftest import EXAMPLES

CYCLE_EDGES = 1100


def cycle(edges):
    return [(i, (i + 1) % edges) for i in range(edges)]


def test_a_cycle_of_1100_edges_at_2_1_comes_back_exactly(tmp_path, console_json):
    # T(C_n; x, y) = x^(n-1) + ... + x + y, so T(2, 1) = 2^1100 - 1, about
    # 1.36e331; its nearest value with a double's 53-bit mantissa is 2^1100.
    # Every run is exact: each depth holds one cycle and one leaf.
    result = brelox.estimate(cycle(CYCLE_EDGES), 2, 1, B=2, N=3, seed=1)
    assert result.estimate_decimal == Decimal(2**1100)
    assert result.estimate == math.inf
    assert result.estimate_log10 == pytest.approx(1100 * math.log10(2), rel=1e-15)
    assert result.re == 0
    assert result.experiments[0].estimate_decimal == Decimal(2**1100)
    assert all(value == 1 for value in result.coefficients.values())
    assert len(result.coefficients) == CYCLE_EDGES

    graph = tmp_path / "cycle.txt"
    graph.write_text("".join(f"e {u} {v}\n" for u, v in cycle(CYCLE_EDGES)))
    report = console_json("--problem", graph, "--x", 2, "--y", 1, "--B", 2, "--N", 3, "--seed", 1, "--verb", 0)
    printed = report["summary"]["estimate"]
    assert Decimal(printed["value"]) == Decimal(format(result.estimate_decimal, ".6g"))
    assert printed["log10"] == result.estimate_log10


def test_values_with_more_digits_than_python_converts_to_text_come_back_whole():
    # T(path of n edges; x, y) = x^n: 2^15000 has 4516 digits, past the
    # interpreter's default limit of 4300 for int <-> str conversions.
    path = [(i, i + 1) for i in range(15000)]
    result = brelox.estimate(path, 2, 1, B=1, N=1)
    assert result.estimate_decimal.adjusted() == 4515
    assert result.estimate_decimal.as_integer_ratio() == (2**15000, 1)
    assert result.estimate_log10 == pytest.approx(15000 * math.log10(2), rel=1e-15)


def test_a_huge_negative_value():
    # T(C_n; -2, 1) = (1 - 2^n) / 3 for even n: about -4.5e330.
    result = brelox.estimate(cycle(CYCLE_EDGES), -2, 1, B=2, N=1, seed=1)
    exact = Decimal((1 - 2**1100) // 3)
    assert result.estimate == -math.inf
    assert result.estimate_decimal < 0
    assert result.estimate_decimal == result.estimate_decimal.to_integral_value()
    assert abs(result.estimate_decimal - exact) <= abs(exact) * Decimal(2) ** -50


@pytest.mark.parametrize("x, y", [(2, 0), (-3, 0), (0, 5)])
def test_a_sampled_estimate_is_its_float_exactly(x, y):
    # A small budget selects, so the means are fractions of binary values.
    diamond = [(0, 1), (0, 2), (1, 2), (1, 3), (2, 3)]
    result = brelox.estimate(diamond, x, y, B=1, N=7, experiments=2, seed=9)
    values = [result] + list(result.experiments)
    assert any(v.estimate != int(v.estimate) for v in values)
    for v in values:
        assert v.estimate_decimal == Decimal(v.estimate)
        if v.estimate == 0:
            assert v.estimate_log10 == -math.inf
        else:
            assert v.estimate_log10 == pytest.approx(math.log10(abs(v.estimate)), rel=1e-14)
    for powers, value in result.coefficients.items():
        assert value == Decimal(float(value)), powers


def test_no_runs_give_nan_and_no_point_gives_none():
    diamond = [(0, 1), (0, 2), (1, 2), (1, 3), (2, 3)]
    no_runs = brelox.estimate(diamond, 0, 1, N=0, truncated=True)
    assert math.isnan(no_runs.estimate) and no_runs.estimate_decimal.is_nan() and math.isnan(no_runs.re)
    no_point = brelox.estimate(diamond, B=2, N=5)
    assert (no_point.estimate, no_point.estimate_decimal, no_point.re) == (None, None, None)
    assert no_point.experiments[0].estimate is None
    assert no_point.coefficients
    with pytest.raises(ValueError, match="no coefficient table"):
        no_runs.coefficients_array()


def test_the_seed_used_is_returned_and_repeats_the_estimate():
    # The 4 x 4 grid: 24 edges, so that two seeds hardly ever draw the same
    # coefficient table.
    grid = [((i, j), (i + di, j + dj)) for i in range(4) for j in range(4) for di, dj in ((0, 1), (1, 0))
            if i + di < 4 and j + dj < 4]
    first = brelox.estimate(grid, 2, 0, B=2, N=50)
    again = brelox.estimate(grid, 2, 0, B=2, N=50, seed=first.seed)
    assert again.coefficients == first.coefficients
    assert again.estimate_decimal == first.estimate_decimal
    assert brelox.estimate(grid, 2, 0, B=2, N=50, seed=first.seed + 1).coefficients != first.coefficients


@pytest.mark.parametrize(
    "graph, point, truncated, B, N, selection",
    [
        ("grid_4x4.txt", (1, 1), False, 10, 40, "exact"),
        ("grid_10x10.txt", (3, 1), False, 10, 40, "fitted"),
        ("diamond.txt", (-1, 0), True, 2, 100, "uniform"),
        # At y = 0 the guide counts parallel edges: gamma.
        ("grid_4x4.txt", (2, 0), True, 10, 40, "fitted"),
    ],
)
def test_the_guidance_used_is_the_console_programs(console_json, graph, point, truncated, B, N, selection):
    path = f"{EXAMPLES}/{graph}"
    result = brelox.estimate(path, *point, B=B, N=N, seed=5, method="guided", truncated=truncated)
    options = ["--problem", path, "--x", point[0], "--y", point[1], "--B", B, "--N", N, "--seed", 5,
               "--method", "guided", "--verb", 0]
    if truncated:
        options += ["--trancation", 1]
    printed = console_json(*options)["guidance"]
    assert result.guidance.selection == printed["selection"] == selection
    for name in ("a", "alpha", "beta", "gamma", "delta"):
        assert getattr(result.guidance, name) == printed.get(name)
    assert result.guidance.pilot_seconds >= 0
    assert brelox.estimate(path, *point, B=B, N=4, seed=5, truncated=truncated).guidance is None
