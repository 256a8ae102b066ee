"""Arguments refused up front with a clear error: a runs file's rows, which
must fit their columns, and brelox.plot's items and exact value, checked
before matplotlib draws anything. Point-only exact results carry no
coefficient RE."""

import decimal
import fractions

import pytest

import brelox
from conftest import EXAMPLES

GRID = EXAMPLES / "grid_4x4.txt"
SETTINGS = ('# brelox runs {"mode": "polynomial", "problem": "g.txt", "N": 2, "B": 5, "x": 2, "y": 1, '
            '"expnum": 1, "mcore": 1, "seed": "1", "method": "uniform"}\n'
            "experiment,run,sign,log10_abs_value\n")


def runs_file(tmp_path, rows):
    path = tmp_path / "runs.csv"
    path.write_text(SETTINGS + "1,0,1,2.5\n" + rows)
    return path


@pytest.mark.parametrize("row, words", [
    # Through NumPy's conversion these wrapped around: -1294967296 and 44.
    ("1,3000000000,1,2.5\n", "line 4: run is 3000000000, outside the 32-bit range"),
    ("1,1,300,2.5\n", "line 4: sign is 300, not -1, 0 or 1"),
    ("1,1,2,2.5\n", "line 4: sign is 2, not -1, 0 or 1"),
    # These raised IndexError, naming no line.
    ("1,1,1\n", "line 4: 3 fields, not 4 (experiment,run,sign,log10_abs_value)"),
    ("1,1,1,2.5,7\n", "line 4: 5 fields, not 4"),
    ("1,x,1,2.5\n", "line 4: run is 'x', not a whole number"),
    ("1,1,1,big\n", "line 4: log10_abs_value is 'big', not a number"),
    ("1,1.5,1,2.5\n", "line 4: run is '1.5', not a whole number"),
])
def test_a_runs_file_row_that_does_not_fit_names_its_line(tmp_path, row, words):
    pytest.importorskip("numpy")
    path = runs_file(tmp_path, row)
    with pytest.raises(ValueError) as raised:
        brelox.read_runs(path)
    assert str(raised.value).startswith(f"{path}, line 4: ")
    assert words in str(raised.value)


def test_a_runs_file_that_fits_is_read(tmp_path):
    numpy = pytest.importorskip("numpy")
    settings, runs = brelox.read_runs(runs_file(tmp_path, "1,1,0,-inf\n\n"))
    assert settings["N"] == 2
    assert list(runs["run"]) == [0, 1] and list(runs["sign"]) == [1, 0]
    assert runs["log10_abs_value"][0] == 2.5 and numpy.isneginf(runs["log10_abs_value"][1])


@pytest.mark.parametrize("exact, exception, words", [
    ("560", TypeError, "exact must be a real number (int, float, Fraction or Decimal), not str"),
    (True, TypeError, "exact must be a real number (int, float, Fraction or Decimal), not bool"),
    (float("nan"), ValueError, "exact must be a finite number"),
    (decimal.Decimal("inf"), ValueError, "exact must be a finite number"),
    (fractions.Fraction(10**400, 3), ValueError, "exact is too large for a double"),
])
def test_plot_checks_the_exact_value_first(exact, exception, words):
    pytest.importorskip("matplotlib")
    result = brelox.estimate(GRID, 2, 1, B=5, N=10, seed=1, keep_runs=True)
    with pytest.raises(exception) as raised:
        brelox.plot(result, exact=exact)
    assert words in str(raised.value)


def test_plot_accepts_exact_numbers_of_every_kind():
    pytest.importorskip("matplotlib")
    result = brelox.estimate(GRID, 2, 1, B=5, N=10, seed=1, keep_runs=True)
    for exact in (8790000, 8.79e6, fractions.Fraction(879, 100) * 10**6, decimal.Decimal("8.79e6"), 10**400):
        assert brelox.plot(result, exact=exact) is not None


@pytest.mark.parametrize("items", [[], ()])
def test_plot_of_nothing_is_refused(items):
    pytest.importorskip("matplotlib")
    with pytest.raises(ValueError, match="brelox.plot needs at least one Estimate or --runs-out file"):
        brelox.plot(items)


def test_a_point_only_exact_result_has_no_coefficient_re():
    # The 11 x 11 grid's table is out of reach; its point is swept alone.
    side = 11
    grid = [(r * side + c, r * side + c + 1) for r in range(side) for c in range(side - 1)]
    grid += [(r * side + c, (r + 1) * side + c) for r in range(side - 1) for c in range(side)]
    result = brelox.estimate(grid, 3, 1, method="exact")
    assert result.exact.point_only
    assert (result.experiments[0].min_re, result.experiments[0].max_re) == (None, None)
