"""The module and the console program are two doors to the same runners: the
same seed gives the same figures, and the same settings are refused with the
same words."""

import dataclasses
import math

import pytest

import brelox
from conftest import EXAMPLES

# (file, console options, estimate() arguments); each with several experiments.
CASES = {
    "polynomial at (1, 1), uniform": (
        "grid_4x4.txt", ["--x", 1, "--y", 1, "--B", 5, "--N", 60, "--expnum", 2, "--seed", 11],
        dict(x=1, y=1, B=5, N=60, experiments=2, seed=11)),
    "polynomial without a point, guided, one core": (
        "grid_4x4.txt", ["--B", 5, "--N", 40, "--expnum", 2, "--method", "guided", "--mcore", 0, "--seed", 12],
        dict(B=5, N=40, experiments=2, method="guided", mcore=0, seed=12)),
    "polynomial at (2, -1), loops and parallel edges": (
        "multigraph.txt", ["--x", 2, "--y=-1", "--B", 2, "--N", 50, "--expnum", 2, "--seed", 18446744073709551615],
        dict(x=2, y=-1, B=2, N=50, experiments=2, seed=2**64 - 1)),
    "truncated at (0, 1), uniform": (
        "k6.txt", ["--x", 0, "--y", 1, "--trancation", 1, "--B", 3, "--N", 50, "--expnum", 3, "--seed", 13],
        dict(x=0, y=1, truncated=True, B=3, N=50, experiments=3, seed=13)),
    "truncated at (0, 2), guided": (
        "grid_4x4.txt", ["--x", 0, "--y", 2, "--trancation", 1, "--B", 4, "--N", 40, "--expnum", 2,
                         "--method", "guided", "--seed", 14],
        dict(x=0, y=2, truncated=True, B=4, N=40, experiments=2, method="guided", seed=14)),
}


def same_number(reported, returned):
    """A JSON figure (null for NaN) and the module's float, bit for bit."""
    if reported is None:
        return returned is None or math.isnan(returned)
    return returned == reported


def same_value(reported, as_float, as_decimal, log10):
    """A JSON estimate {"value": text, "log10": ...} and the module's three forms."""
    if reported["log10"] is None:
        return as_decimal.is_nan() or as_decimal == 0
    return (log10 == reported["log10"] and "%.6g" % as_float == reported["value"]
            and float(as_decimal) == as_float)


@pytest.mark.parametrize("name", list(CASES))
def test_same_seed_same_figures_as_the_console_program(console_json, name):
    file, options, arguments = CASES[name]
    path = EXAMPLES / file
    report = console_json("--problem", path, *options, "--verb", 1)
    result = brelox.estimate(path, **arguments)

    assert result.seed == int(report["settings"]["seed"])
    assert result.mode == report["mode"]
    assert len(result.experiments) == len(report["experiments"])
    for mine, theirs in zip(result.experiments, report["experiments"]):
        assert mine.number == theirs["experiment"]
        if "estimate" in theirs:
            assert same_value(theirs["estimate"], mine.estimate, mine.estimate_decimal, mine.estimate_log10)
            assert same_number(theirs["RE"], mine.re)
        else:
            assert mine.estimate is None and mine.re is None
        assert same_number(theirs.get("effectiveSampleSize"), mine.effective_sample_size)
        if result.mode == "polynomial":
            assert same_number(theirs["minRE"], mine.min_re)
            assert same_number(theirs["maxRE"], mine.max_re)
        assert mine.time >= 0

    summary = report["summary"]
    if "estimate" in summary:
        assert same_value(summary["estimate"], result.estimate, result.estimate_decimal, result.estimate_log10)
        assert same_number(summary["RE"], result.re)
    else:
        assert result.estimate is None
    if result.mode == "truncated":
        assert same_number(summary["experimentRE"], result.experiment_re)
    else:
        assert same_number(summary["maxRE"], result.max_re)
        cells = {(i, j): (value, re) for i, j, value, re in summary["coefficients"]}
        assert set(cells) == set(result.coefficients)
        floats = result.coefficients_array()
        for (i, j), (value, re) in cells.items():
            assert "%.6g" % floats[i, j] == value["value"]
            assert float(result.coefficients[i, j]) == floats[i, j]
            assert same_number(re, result.coefficient_errors[i, j])


@pytest.mark.parametrize("file, arguments", [
    ("multigraph.txt", dict(x=2, y=3, B=2, N=30, seed=5)),
    ("multigraph.txt", dict(B=3, N=30, method="guided", seed=6)),
    ("k6.txt", dict(x=0, y=2, truncated=True, B=2, N=30, experiments=2, seed=5)),
])
def test_pairs_run_exactly_as_the_file_they_come_from(file, arguments):
    path = EXAMPLES / file
    pairs = [tuple(line.split()[1:3]) for line in path.read_text().splitlines() if line.startswith("e ")]
    from_file = brelox.estimate(path, **arguments)
    from_pairs = brelox.estimate(pairs, **arguments)

    def untimed(result):
        return [dataclasses.replace(e, time=0) for e in result.experiments]

    assert from_file.estimate_decimal != 0
    assert untimed(from_pairs) == untimed(from_file)
    assert from_pairs.estimate_decimal == from_file.estimate_decimal
    assert from_pairs.coefficients == from_file.coefficients


# (console options, estimate() arguments): refusals of the setting checks.
REFUSALS = [
    (["--trancation", 1], dict(truncated=True)),
    (["--trancation", 1, "--x", 0], dict(x=0, truncated=True)),
    (["--trancation", 1, "--x", 1, "--y", 2], dict(x=1, y=2, truncated=True)),
    (["--x", 1], dict(x=1)),
    (["--y=-1"], dict(y=-1)),
    (["--B=-1"], dict(B=-1)),
]


@pytest.mark.parametrize("options, arguments", REFUSALS)
def test_refusals_have_the_console_programs_words(console, options, arguments):
    arguments = {"B": 2, "N": 10, **arguments}
    command = ["--problem", EXAMPLES / "diamond.txt", "--N", 10, *options]
    if "--B=-1" not in options:
        command += ["--B", 2]
    words = console(*command, status=1).rstrip("\n")
    with pytest.raises(ValueError) as refused:
        brelox.estimate(EXAMPLES / "diamond.txt", **arguments)
    assert str(refused.value) == words
