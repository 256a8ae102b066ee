"""target_re and seconds: the runs stop by a rule, as the console program's do."""

import pytest

import brelox
from conftest import EXAMPLES

GRID = EXAMPLES / "grid_4x4.txt"


@pytest.mark.parametrize("arguments, options", [
    (dict(x=2, y=1, method="uniform"), ["--x", 2, "--y", 1]),
    (dict(x=0, y=2, truncated=True, method="guided"), ["--x", 0, "--y", 2, "--trancation", 1, "--method", "guided"]),
    (dict(x=2, y=1, experiments=2), ["--x", 2, "--y", 1, "--expnum", 2]),
])
def test_a_target_stops_where_the_console_program_stops(console_json, arguments, options):
    result = brelox.estimate(str(GRID), B=10, seed=21, target_re=0.02, **arguments)
    report = console_json("--problem", GRID, "--B", 10, "--seed", 21, "--target-re", 0.02, "--verb", 0, *options)
    assert result.N is None and report["settings"]["N"] is None
    for experiment, printed in zip(result.experiments, report["experiments"]):
        assert experiment.stopped_by == printed["stoppedBy"] == "target"
        assert experiment.runs_made == printed["runs"] > 100
        assert experiment.effective_sample_size == pytest.approx(printed["effectiveSampleSize"], rel=1e-12)
        lower, upper = experiment.interval
        if experiment.estimate is not None:
            assert lower <= experiment.estimate <= upper
            assert experiment.re <= 0.02
    assert result.interval[0] <= result.interval[1]


def test_a_time_budget_and_an_upper_bound():
    timed = brelox.estimate(str(EXAMPLES / "grid_10x10.txt"), 2, 1, B=20, target_re=1e-9, seconds=0.5, seed=2)
    assert timed.experiments[0].stopped_by == "time"
    bounded = brelox.estimate(str(GRID), 2, 1, B=10, N=130, target_re=1e-6, seed=2)
    assert (bounded.N, bounded.experiments[0].runs_made, bounded.experiments[0].stopped_by) == (130, 130, "runs")


def test_without_a_rule_nothing_new_is_returned():
    result = brelox.estimate(str(GRID), 2, 1, B=10, N=50, seed=2)
    assert result.N == 50 and result.interval is None
    experiment = result.experiments[0]
    assert (experiment.runs_made, experiment.stopped_by, experiment.interval, experiment.effective_sample_size) == (
        None, None, None, None)


@pytest.mark.parametrize("arguments, exception, words", [
    (dict(target_re=0), ValueError, "target_re must be a positive number, not 0"),
    (dict(target_re=float("nan")), ValueError, "target_re must be a positive number"),
    (dict(seconds=-1), ValueError, "seconds must be a positive number, not -1"),
    (dict(seconds="10"), TypeError, "seconds must be a positive number, not str"),
    (dict(target_re=True), TypeError, "target_re must be a positive number, not bool"),
    (dict(target_re=10**400), ValueError, "target_re must be a positive number within a double's range"),
])
def test_bad_rules_raise(arguments, exception, words):
    with pytest.raises(exception) as raised:
        brelox.estimate(str(GRID), 2, 1, **arguments)
    assert words in str(raised.value)


def test_a_target_needs_a_point_in_the_polynomial_mode():
    # Without one the rule could watch only T(1, 1), which guided runs give exactly.
    with pytest.raises(ValueError, match=r"A target RE in the polynomial mode needs a point \(x and y\): without "
                                         r"one it would measure only the RE of T\(1, 1\)"):
        brelox.estimate(str(GRID), B=10, seed=2, target_re=0.01, method="guided")
    # A time budget is no claim about the RE: it stays allowed.
    timed = brelox.estimate(str(GRID), B=10, seed=2, seconds=30, N=20)
    assert timed.experiments[0].runs_made == 20


def test_one_run_has_no_interval():
    result = brelox.estimate(str(EXAMPLES / "k6.txt"), 0, 1, truncated=True, B=6, N=1, target_re=0.01, seed=1,
                             experiments=2)
    assert [e.interval for e in result.experiments] == [None, None]
    assert result.interval is None
    two = brelox.estimate(str(EXAMPLES / "k6.txt"), 0, 1, truncated=True, B=6, N=2, target_re=0.01, seed=1)
    assert two.interval is not None and two.experiments[0].interval is not None
