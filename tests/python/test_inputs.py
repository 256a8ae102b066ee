"""The graph argument in its forms, and the exceptions for what is not a
graph or not a setting: never a crash of the interpreter."""

import pathlib
import warnings
from fractions import Fraction

import networkx as nx

import pytest

import brelox
from conftest import EXAMPLES

NO_SELECTION = 1 << 20

# The diamond, T(2, 0) = 18: vertices 0..3, edges 0-1 0-2 1-2 1-3 2-3.
DIAMOND_PAIRS = [(0, 1), (0, 2), (1, 2), (1, 3), (2, 3)]


def labelled(labels):
    return [(labels[u], labels[v]) for u, v in DIAMOND_PAIRS]


@pytest.mark.parametrize("graph", [
    DIAMOND_PAIRS,
    iter(DIAMOND_PAIRS),
    (pair for pair in DIAMOND_PAIRS),
    labelled(["a", "b", "c", "d"]),
    labelled([(0, 0), frozenset({1}), None, 3.5]),
    labelled([-(2**40), 2**63, 7, 2**31]),  # far beyond 32 bits: labels, not numbers
    nx.Graph(DIAMOND_PAIRS),
    nx.MultiGraph(labelled(["a", "b", "c", "d"])),
    nx.Graph(DIAMOND_PAIRS + [(9, 10)]).subgraph([0, 1, 2, 3]),  # a view
    str(EXAMPLES / "diamond.txt"),
    EXAMPLES / "diamond.txt",
    bytes(EXAMPLES / "diamond.txt"),
], ids=["pairs", "iterator", "generator", "strings", "mixed hashables", "big integers", "networkx Graph",
        "networkx MultiGraph", "networkx view", "str path", "PathLike", "bytes path"])
def test_every_form_of_the_diamond(graph):
    result = brelox.estimate(graph, 2, 0, B=NO_SELECTION, N=2)
    assert result.estimate == 18
    assert (result.edges, result.vertices) == (5, 4)


def test_isolated_nodes_change_nothing_and_loops_and_parallel_edges_count():
    graph = nx.MultiGraph([("u", "v"), ("u", "v"), ("v", "v")])
    graph.add_nodes_from(["lonely", "alone"])
    result = brelox.estimate(graph, 2, 3, B=NO_SELECTION, N=1)
    # T = y (x + y): a loop on a double edge.
    assert result.estimate == 3 * (2 + 3)
    assert (result.edges, result.vertices) == (3, 2)


@pytest.mark.parametrize("graph, arguments, exception, words", [
    ([], {}, ValueError, "The graph has no edges"),
    (nx.empty_graph(5), {}, ValueError, "The graph has no edges"),
    (42, {}, TypeError, "the graph must be a networkx Graph or MultiGraph"),
    (nx.DiGraph(DIAMOND_PAIRS), {}, TypeError, "the graph must be undirected"),
    ([(1, 2), (3, 4, 5)], {}, TypeError, "edge 1 is (3, 4, 5): each edge must be a pair"),
    ([(1, 2), 3], {}, TypeError, "edge 1 is 3: each edge must be a pair"),
    (["ab"], {}, TypeError, "each edge must be a pair"),
    ([([1], [2])], {}, TypeError, "vertex labels must be hashable"),
    (DIAMOND_PAIRS, dict(x="1.5", y=1), TypeError, "x must be a real number, not str"),
    (DIAMOND_PAIRS, dict(x=1, y=True), TypeError, "y must be a real number, not bool"),
    (DIAMOND_PAIRS, dict(x=1, y=1 + 2j), TypeError, "y must be a real number, not complex"),
    (DIAMOND_PAIRS, dict(x=float("nan"), y=1), ValueError, "x must be a finite real number"),
    (DIAMOND_PAIRS, dict(x=1, y=-float("inf")), ValueError, "y must be a finite real number"),
    (DIAMOND_PAIRS, dict(x=10**400, y=1), ValueError, "x is too large for a double"),
    # Finite, but not a double: refused as too large or too small, not as "not finite" or as 0.0.
    (DIAMOND_PAIRS, dict(x=Fraction(10**400, 3), y=1), ValueError, "x is too large for a double"),
    (DIAMOND_PAIRS, dict(x=1, y=Fraction(1, 10**400)), ValueError, "y is too small for a double"),
    (DIAMOND_PAIRS, dict(x=2, y=1, target_re=10**400), ValueError,
     "target_re must be a positive number within a double's range"),
    (DIAMOND_PAIRS, dict(B="10"), TypeError, "B must be an integer, not str"),
    (DIAMOND_PAIRS, dict(N=True), TypeError, "N must be an integer, not bool"),
    (DIAMOND_PAIRS, dict(method=1), TypeError, "method must be 'uniform', 'guided', 'exact', 'auto' or 'frontier', not int"),
    (DIAMOND_PAIRS, dict(truncated="yes"), TypeError, "truncated must be True or False"),
    (DIAMOND_PAIRS, dict(B=-1), ValueError, "The budget must not be negative"),
    (DIAMOND_PAIRS, dict(B=2**31), ValueError, "B must be a whole number in the 32-bit range"),
    (DIAMOND_PAIRS, dict(method="fast"), ValueError, "method must be 'uniform', 'guided', 'exact', 'auto' or 'frontier', not 'fast'"),
    (DIAMOND_PAIRS, dict(seed=-1), ValueError, "seed must be a whole number from 0 to 18446744073709551615"),
    (DIAMOND_PAIRS, dict(seed=2**64), ValueError, "seed must be a whole number from 0 to 18446744073709551615"),
    # As open() does: a name is not read up to its NUL byte.
    (str(EXAMPLES / "k6.txt") + "\x00/nonexistent", {}, ValueError, "embedded null byte"),
    (bytes(EXAMPLES / "k6.txt") + b"\x00/nonexistent", {}, ValueError, "embedded null byte"),
])
def test_bad_input_raises_a_clear_exception(graph, arguments, exception, words):
    with pytest.raises(exception) as raised:
        brelox.estimate(graph, **arguments)
    assert words in str(raised.value)


LARGEST_BUDGET = 2**31 - 1
BUDGET_REFUSAL = (r"^The budget B=2147483647 needs at least \d+(\.\d)? [MGTP]B for the states of one depth; "
                  r"about \d+(\.\d)? [MGTP]B of memory is available; B=\d+ would fit$")


# The grid's and K30's trees are wider than any memory long before their
# first leaf (or, at x = 0, their first bridge): refused before any run.
@pytest.mark.parametrize("graph, arguments", [
    (nx.grid_2d_graph(10, 10), {}),
    (nx.grid_2d_graph(10, 10), dict(method="guided")),
    (nx.complete_graph(30), dict(x=0, y=1, truncated=True)),
    (nx.complete_graph(30), dict(method="auto")),
], ids=["grid", "grid guided", "K30 at (0, 1)", "K30 auto"])
def test_a_budget_whose_states_cannot_fit_is_refused(graph, arguments):
    with pytest.raises(ValueError, match=BUDGET_REFUSAL):
        brelox.estimate(graph, B=LARGEST_BUDGET, N=1, seed=1, **arguments)


# A tree that never gets wide runs at any budget, as before.
@pytest.mark.parametrize("graph, arguments, value", [
    (nx.cycle_graph(300), dict(x=1, y=1), 300),
    (nx.petersen_graph(), dict(x=1, y=1), 2000),
    (nx.grid_2d_graph(10, 10), dict(N=0), None),
], ids=["cycle", "Petersen", "no runs"])
def test_a_budget_the_tree_cannot_reach_runs(graph, arguments, value):
    result = brelox.estimate(graph, B=LARGEST_BUDGET, **{"N": 1, "seed": 1, **arguments})
    assert result.estimate == value


def test_an_empty_file_is_a_graph_without_edges(tmp_path):
    empty = tmp_path / "empty.txt"
    empty.write_text("c nothing here\n")
    with pytest.raises(ValueError, match="The graph has no edges"):
        brelox.estimate(empty)


@pytest.mark.parametrize("path", ["missing.txt", "a directory", "/dev/zero"])
def test_an_unreadable_file_raises_oserror(tmp_path, path):
    target = tmp_path / path
    if path == "a directory":
        target.mkdir()
    elif path.startswith("/"):
        target = pathlib.Path(path)
    with pytest.raises(OSError) as raised:
        brelox.estimate(target)
    assert isinstance(raised.value, brelox.GraphFileError)
    assert str(raised.value) == f"cannot open graph file: {target}"


def test_a_file_name_that_is_not_utf8_is_named_with_its_bytes_escaped(tmp_path):
    # A lone surrogate stands for the byte 0xff (surrogateescape).
    missing = str(tmp_path) + "/k4\udcff.txt"
    with pytest.raises(brelox.GraphFileError) as raised:
        brelox.estimate(missing)
    assert str(raised.value) == f"cannot open graph file: {tmp_path}/k4\\xff.txt"


def test_numpy_bools_are_truncated_flags_like_numpy_numbers_are_integers():
    numpy = pytest.importorskip("numpy")
    given = brelox.estimate(EXAMPLES / "k6.txt", numpy.int64(0), 1, B=10, N=20, seed=1, truncated=numpy.bool_(True))
    plain = brelox.estimate(EXAMPLES / "k6.txt", 0, 1, B=10, N=20, seed=1, truncated=True)
    assert given.mode == "truncated"
    assert given.estimate == plain.estimate
    assert brelox.estimate(EXAMPLES / "k6.txt", B=10, N=5, seed=1, truncated=numpy.bool_(False)).mode == "polynomial"


def test_setting_checks_come_before_the_file():
    # As in the console program: a refused setting is reported even when
    # the file could not be read either.
    with pytest.raises(ValueError, match="The budget must not be negative"):
        brelox.estimate("missing.txt", B=-1)


# The diamond as the collections publish it: labels, a weight column, comments.
DIAMOND_EDGE_LIST = "% the diamond\n# u v weight\nA\tB\t1.0\nA C 2\nB C 1\nB\tD 1\nC D 1\n"
DIAMOND_MTX = "%%MatrixMarket matrix coordinate pattern symmetric\n4 4 5\n2 1\n3 1\n3 2\n4 2\n4 3\n"


@pytest.mark.parametrize("name, text, arguments", [
    ("diamond.tsv", DIAMOND_EDGE_LIST, dict(input_format="edgelist")),
    ("diamond.mtx", DIAMOND_MTX, {}),
    ("diamond.txt", DIAMOND_MTX, dict(input_format="mtx")),
], ids=["edgelist", "mtx by its name", "mtx named"])
def test_a_file_in_another_format_is_the_same_graph(tmp_path, name, text, arguments):
    path = tmp_path / name
    path.write_text(text)
    # Without selection every run is exact: T(2, 1) = 24 whatever the numbering.
    original = brelox.estimate(EXAMPLES / "diamond.txt", 2, 1, B=NO_SELECTION, N=2)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = brelox.estimate(path, 2, 1, B=NO_SELECTION, N=2, **arguments)
    assert (result.edges, result.vertices) == (5, 4)
    assert result.estimate == original.estimate == 24
    weights = [str(w.message) for w in caught]
    if "edgelist" in arguments.values():
        assert weights == [f"Note: {path}: the columns after the second (weights) are ignored: each line is one edge"]
    else:
        assert weights == []


def test_an_edge_list_read_in_the_original_format_says_what_would_read_it(tmp_path):
    path = tmp_path / "bare.txt"
    path.write_text("1 2\n2 3\n")
    with pytest.raises(ValueError) as raised:
        brelox.estimate(path, 2, 1)
    assert str(raised.value).endswith("input_format='edgelist' reads it as one")


@pytest.mark.parametrize("graph, arguments, exception, words", [
    (DIAMOND_PAIRS, dict(input_format="edgelist"), TypeError, "input_format is for a graph file"),
    (EXAMPLES / "diamond.txt", dict(input_format=1), TypeError, "input_format must be a str, not int"),
    (EXAMPLES / "diamond.txt", dict(input_format="csv"), ValueError,
     "input_format must be 'original', 'edgelist' or 'mtx', not 'csv'"),
    (EXAMPLES / "diamond.txt", dict(input_format="mtx"), ValueError,
     "diamond.txt:1: not a Matrix Market file: its first line must start with %%MatrixMarket"),
])
def test_a_bad_input_format_raises_a_clear_exception(graph, arguments, exception, words):
    with pytest.raises(exception) as raised:
        brelox.estimate(graph, 2, 1, **arguments)
    assert words in str(raised.value)
