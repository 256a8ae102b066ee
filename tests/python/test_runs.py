"""The runs one by one: Estimate.runs, the console program's --runs-out file,
and the pictures drawn from them."""

import json
import math
import os
import pathlib
import struct
import subprocess
import sys
import warnings

import numpy
import pytest

import brelox
from conftest import EXAMPLES, PROGRAM

GRID = EXAMPLES / "grid_4x4.txt"
K6 = EXAMPLES / "k6.txt"

# (graph, x, y, options): both methods, a point, no point (T(1, 1)), a
# truncated point, a negative point, several experiments.
CALLS = [
    (GRID, 2, 1, dict(B=5, N=60, experiments=2, seed=3)),
    (GRID, 2, 1, dict(B=5, N=60, experiments=2, seed=3, method="guided")),
    (K6, None, None, dict(B=4, N=50, experiments=2, seed=4, method="guided")),
    (K6, None, None, dict(B=4, N=50, seed=4)),
    (K6, 0, 1, dict(B=6, N=80, experiments=3, seed=5, truncated=True)),
    (GRID, 0, 2, dict(B=5, N=40, experiments=2, seed=6, truncated=True, method="guided")),
    (EXAMPLES / "diamond.txt", -3, 0, dict(B=1, N=70, experiments=2, seed=7)),
]


def mean_of(rows):
    """The mean of runs given by sign and log10 |value|, as a float."""
    logs = rows["log10_abs_value"]
    shift = logs[numpy.isfinite(logs)].max()
    return float(numpy.mean(rows["sign"] * numpy.power(10.0, logs - shift))) * 10.0 ** shift


def console_options(graph, x, y, options):
    words = ["--problem", graph, "--B", options["B"], "--N", options["N"], "--seed", options["seed"],
             "--expnum", options.get("experiments", 1), "--method", options.get("method", "uniform"), "--verb", 0]
    if x is not None:
        words += ["--x", x, "--y", y]
    if options.get("truncated"):
        words += ["--trancation", 1]
    return words


@pytest.mark.parametrize("graph, x, y, options", CALLS)
def test_the_runs_reproduce_the_estimate_and_the_runs_file(tmp_path, console, graph, x, y, options):
    result = brelox.estimate(graph, x, y, keep_runs=True, **options)
    runs = result.runs
    experiments = options.get("experiments", 1)
    guided = options.get("method") == "guided"
    assert len(runs) == experiments * options["N"]
    assert runs.dtype.names == ("experiment", "run", "sign", "log10_abs_value") + (
        ("log10_guide_value",) if guided else ())
    for e, experiment in enumerate(result.experiments, start=1):
        rows = runs[runs["experiment"] == e]
        assert list(rows["run"]) == list(range(options["N"]))
        if x is None:
            # T(1, 1): the sum of the coefficients, whose mean is the table's sum.
            continue
        assert mean_of(rows) == pytest.approx(experiment.estimate, rel=1e-12)
        if guided:
            size = experiment.effective_sample_size
            weights = rows["sign"] * numpy.power(10.0, rows["log10_guide_value"] - rows["log10_guide_value"].max())
            assert weights.sum() ** 2 / (weights * weights).sum() == pytest.approx(size, rel=1e-9)
    if x is None:
        total = sum(float(c) for c in result.coefficients.values())
        assert mean_of(runs) == pytest.approx(total, rel=1e-12)

    path = tmp_path / "runs.csv"
    console(*console_options(graph, x, y, options), "--runs-out", path)
    settings, written = brelox.read_runs(path)
    assert settings["seed"] == str(options["seed"]) and settings["method"] == options.get("method", "uniform")
    assert (settings["x"], settings["y"]) == (x, y)
    assert numpy.array_equal(written, runs)


def test_the_runs_file_format(tmp_path, console):
    path = tmp_path / "runs.csv"
    console("--problem", EXAMPLES / "diamond.txt", "--B", 100, "--N", 2, "--x", 2, "--y", "-1", "--verb", 0,
            "--seed", 1, "--method", "guided", "--runs-out", path)
    lines = path.read_text().splitlines()
    assert lines[0].startswith("# brelox runs {")
    assert json.loads(lines[0][len("# brelox runs "):]) == {
        "mode": "polynomial", "problem": str(EXAMPLES / "diamond.txt"), "N": 2, "B": 100, "x": 2, "y": -1,
        "expnum": 1, "mcore": 1, "seed": "1", "method": "guided"}
    assert lines[1] == "experiment,run,sign,log10_abs_value,log10_guide_value"
    # A budget above every depth's size: every run is T(2, -1) = 14.
    for number, line in enumerate(lines[2:]):
        experiment, run, sign, value, guide = line.split(",")
        assert (experiment, run, sign) == ("1", str(number), "1")
        assert float(value) == pytest.approx(math.log10(14), rel=1e-15)
    assert len(lines) == 4

    console("--problem", EXAMPLES / "diamond.txt", "--B", 1, "--N", 3, "--x", 2, "--y", 0, "--trancation", 1,
            "--verb", 0, "--seed", 1, "--runs-out", path)
    assert path.read_text().splitlines()[1] == "experiment,run,sign,log10_abs_value"


def test_a_runs_file_that_cannot_be_written_is_refused(tmp_path):
    def run(*options):
        return subprocess.run([str(PROGRAM), "--problem", str(K6), "--B", "2", "--N", "3", "--x", "1", "--y", "1",
                               "--seed", "1", *options], capture_output=True, text=True, timeout=60)

    missing = tmp_path / "no such folder" / "runs.csv"
    for target in (missing, tmp_path):
        done = run("--runs-out", str(target))
        assert (done.returncode, done.stdout, done.stderr) == (
            1, f"The runs file cannot be opened for writing: {target}\n", "")
    # A full disk: the report is printed, the lost runs are said.
    done = run("--runs-out", "/dev/full", "--verb", "0")
    assert done.returncode == 1 and "Point estimator" in done.stdout
    assert done.stderr == "brelox: the runs file could not be written: /dev/full\n"


def run_program(*options, **keywords):
    return subprocess.run([str(PROGRAM), *map(str, options)], capture_output=True, timeout=120, **keywords)


def leftovers(folder):
    return sorted(path.name for path in folder.iterdir() if path.name.endswith(".brelox-part"))


def test_a_runs_file_that_is_the_graph_file_is_refused(tmp_path):
    graph = tmp_path / "g.txt"
    graph.write_bytes(K6.read_bytes())
    link = tmp_path / "link.txt"
    os.link(graph, link)
    # The same name, another name of the same file (a hard link), a symbolic link.
    symbolic = tmp_path / "symbolic.txt"
    symbolic.symlink_to(graph)
    for runs in (graph, link, symbolic):
        done = run_program("--problem", graph, "--B", 10, "--N", 50, "--x", 0, "--y", 1, "--trancation", 1,
                           "--seed", 3, "--runs-out", runs)
        assert (done.returncode, done.stdout, done.stderr) == (
            1, f"The runs file is the graph file: {runs}\n".encode(), b"")
        assert graph.read_bytes() == K6.read_bytes()
    assert leftovers(tmp_path) == []


def test_a_call_that_fails_leaves_the_runs_file_as_it_was(tmp_path):
    path = tmp_path / "runs.csv"
    common = ["--B", 2, "--N", 5, "--x", 1, "--y", 1, "--seed", 1, "--verb", 0, "--runs-out", path]
    assert run_program("--problem", K6, *common).returncode == 0
    before = path.read_bytes()
    assert len(before.splitlines()) == 7
    # Its tree is 2^81 states wide before the first leaf: no budget of that size fits.
    wide = EXAMPLES / "grid_10x10.txt"
    failures = {
        "unreadable graph": ["--problem", tmp_path / "missing.txt", *common],
        "bad option": ["--problem", K6, *common, "--expnum", "ten"],
        "unknown option": ["--problem", K6, *common, "--bogus"],
        "exact refusal": ["--problem", EXAMPLES / "random_60.txt", "--method", "exact", *common],
        "budget refusal": ["--problem", wide, "--B", 2147483647, "--N", 1, "--mcore", 0, "--runs-out", path],
    }
    for name, options in failures.items():
        done = run_program(*options)
        assert done.returncode == 1, name
        assert path.read_bytes() == before, name
        assert leftovers(tmp_path) == [], name
    # A call that succeeds replaces it, keeping its permissions.
    path.chmod(0o640)
    assert run_program("--problem", K6, *common[:2], "--N", 8, *common[4:]).returncode == 0
    assert len(path.read_bytes().splitlines()) == 10
    assert path.stat().st_mode & 0o777 == 0o640
    assert leftovers(tmp_path) == []


def test_a_graph_file_name_that_is_not_utf8_writes_the_runs(tmp_path):
    graph = os.fsencode(tmp_path) + b"/k6_\xff.txt"
    with open(graph, "wb") as file:
        file.write(K6.read_bytes())
    path = tmp_path / "runs.csv"
    path.write_text("kept\n")
    done = subprocess.run([os.fsencode(PROGRAM), b"--problem", graph, b"--B", b"2", b"--N", b"3", b"--x", b"1",
                           b"--y", b"1", b"--seed", b"1", b"--verb", b"0", b"--runs-out", os.fsencode(path)],
                          capture_output=True, timeout=60)
    assert done.returncode == 0 and b"Point estimator" in done.stdout, done.stdout
    settings, runs = brelox.read_runs(path)
    assert settings["problem"] == os.fsdecode(graph).encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    assert len(runs) == 3


def test_a_runs_file_on_a_pipe_whose_reader_leaves_is_said_to_be_lost(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    # The reader takes one line and goes: the rest of the runs meet a closed pipe.
    reader = subprocess.Popen(["head", "-n", "1", str(fifo)], stdout=subprocess.DEVNULL)
    done = run_program("--problem", GRID, "--B", 10, "--N", 20000, "--x", 2, "--y", 1, "--seed", 1, "--verb", 0,
                       "--runs-out", fifo)
    reader.wait(timeout=60)
    assert done.returncode == 1
    assert b"Point estimator" in done.stdout
    assert done.stderr == f"brelox: the runs file could not be written: {fifo}\n".encode()


def test_a_runs_file_that_another_command_is_writing_is_refused(tmp_path):
    path = tmp_path / "runs.csv"
    options = ["--problem", GRID, "--B", 10, "--x", 2, "--y", 1, "--seed", 1, "--verb", 0, "--runs-out", path]
    first = subprocess.Popen([str(PROGRAM), *map(str, options), "--N", "200000"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    try:
        partial = tmp_path / "runs.csv.brelox-part"
        for _ in range(600):
            if partial.exists():
                break
            subprocess.run(["sleep", "0.05"])
        second = run_program(*options, "--N", 10)
        assert (second.returncode, second.stdout, second.stderr) == (
            1, f"The runs file is being written by another command: {path}\n".encode(), b"")
    finally:
        out, err = first.communicate(timeout=300)
    assert first.returncode == 0, err
    settings, runs = brelox.read_runs(path)
    assert len(runs) == 200000 and settings["N"] == 200000
    assert leftovers(tmp_path) == []


def test_auto_that_runs_the_guided_method_writes_its_columns(tmp_path):
    path = tmp_path / "runs.csv"
    # Far too wide for a sweep: auto runs the guided method.
    done = run_program("--problem", EXAMPLES / "random_60.txt", "--method", "auto", "--B", 10, "--N", 5, "--x", 2,
                       "--y", 1, "--seed", 1, "--verb", 0, "--runs-out", path)
    assert done.returncode == 0 and b"auto chose guided" in done.stdout
    lines = path.read_text().splitlines()
    assert json.loads(lines[0][len("# brelox runs "):])["method"] == "auto"
    assert lines[1] == "experiment,run,sign,log10_abs_value,log10_guide_value"
    assert all(len(line.split(",")) == 5 for line in lines[2:]) and len(lines) == 7
    settings, runs = brelox.read_runs(path)
    assert runs.dtype.names[-1] == "log10_guide_value" and len(runs) == 5
    kept = brelox.estimate(EXAMPLES / "random_60.txt", 2, 1, B=10, N=5, seed=1, method="auto", keep_runs=True)
    assert kept.runs.dtype == runs.dtype
    numpy.testing.assert_array_equal(kept.runs, runs)
    # A line with more or fewer fields than columns is refused, not cut.
    path.write_text("\n".join(lines[:2] + [lines[2] + ",7"]) + "\n")
    with pytest.raises(ValueError, match="6 fields, not 5"):
        brelox.read_runs(path)


def test_without_keep_runs_there_are_none():
    assert brelox.estimate(K6, 1, 1, B=2, N=3, seed=1).runs is None
    with pytest.raises(TypeError):
        brelox.estimate(K6, 1, 1, B=2, N=3, seed=1, keep_runs="yes")


def png_size(path):
    header = pathlib.Path(path).read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", header[16:24])


@pytest.mark.parametrize("x, y, options, rows", [
    (2, 1, dict(B=5, N=50, experiments=2), 2),
    (2, 1, dict(B=5, N=50, method="guided"), 3),
    (0, 2, dict(B=5, N=50, truncated=True, method="guided"), 3),
    (None, None, dict(B=5, N=30), 2),
])
def test_the_pictures_render_without_warnings(tmp_path, x, y, options, rows):
    pytest.importorskip("matplotlib")
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    result = brelox.estimate(GRID, x, y, keep_runs=True, seed=2, **options)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        figure = result.plot(exact=100352 if x is None else None)
        FigureCanvasAgg(figure).print_png(tmp_path / "runs.png")
    assert png_size(tmp_path / "runs.png") == (640, int(round((3.2 * rows + 0.6) * 100)))
    title = figure.axes[0].get_title()
    assert str(GRID) in title and options.get("method", "uniform") in title
    assert f"B={options['B']}" in title and f"N={options['N']}" in title
    assert len([a for a in figure.axes if a.axison]) == rows


def test_the_picture_of_runs_files(tmp_path, console):
    pytest.importorskip("matplotlib")
    files = []
    for method in ("uniform", "guided"):
        files.append(tmp_path / f"{method}.csv")
        console("--problem", GRID, "--B", 5, "--N", 40, "--x", 2, "--y", 1, "--verb", 0, "--seed", 3,
                "--method", method, "--runs-out", files[-1])
    picture = tmp_path / "runs.png"
    done = subprocess.run([sys.executable, "-m", "brelox.plot", *map(str, files), "--exact", "8.79e6", "-o",
                           str(picture)], capture_output=True, text=True, timeout=120,
                          env={**os.environ, "MPLBACKEND": "Agg"})
    assert (done.returncode, done.stderr) == (0, "")
    assert png_size(picture) == (1280, 1020)
    with pytest.raises(ValueError, match="keep_runs=True"):
        brelox.plot(brelox.estimate(GRID, 2, 1, B=5, N=4, seed=1))


def test_without_matplotlib_the_package_imports_and_plot_says_why():
    # An import hook that finds no matplotlib, as on a machine without it.
    script = """
import sys
class NoMatplotlib:
    def find_spec(self, name, path=None, target=None):
        if name == "matplotlib" or name.startswith("matplotlib."):
            raise ModuleNotFoundError("No module named 'matplotlib'")
        return None
sys.meta_path.insert(0, NoMatplotlib())
import brelox
r = brelox.estimate(%r, 2, 1, B=5, N=10, seed=1, keep_runs=True)
try:
    brelox.plot(r)
except ImportError as error:
    print(error)
""" % str(GRID)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("brelox.plot needs matplotlib, which is not installed")
