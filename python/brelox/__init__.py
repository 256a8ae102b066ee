"""Estimates of the Tutte polynomial T(G; x, y) of undirected multigraphs.

Each run is a random descent of the deletion-contraction tree that keeps at
most B graph states per depth (the budget); its expectation is exact for
every B, which only trades time for variance. Values far beyond the range of
a double are kept exactly (decimal.Decimal).

    import brelox, networkx
    r = brelox.estimate(networkx.petersen_graph(), 1, 1, B=50, N=1000, seed=7)
    r.estimate, r.re      # about 2000 (the spanning trees), RE about 0.4%

See brelox.estimate and brelox.Estimate.
"""

import math
import numbers
import operator
import os
import sys

from ._brelox import METHOD_CHOICES as _METHOD_CHOICES, METHODS as _METHODS, GraphFileError, run as _run
from ._graph import graph_input as _graph_input
from ._networkx import chromatic_polynomial, tutte_polynomial
from ._result import Estimate, Exact, Experiment, Guidance, Quantity, make_estimate as _make_estimate

__all__ = ["estimate", "Estimate", "Exact", "Experiment", "Guidance", "GraphFileError", "Quantity", "plot",
           "read_runs", "tutte_polynomial", "chromatic_polynomial", "reliability", "potts", "ising", "chromatic",
           "flow", "count", "COUNTS"]

GraphFileError.__module__ = __name__
GraphFileError.__doc__ = "The graph file cannot be opened or read to its end (an OSError)."

_INT32 = (-(2**31), 2**31 - 1)
_SEEDS = (0, 2**64 - 1)


def _whole(name, value, bounds, words):
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not bounds[0] <= number <= bounds[1]:
        raise ValueError(f"{name} must be {words}")
    return number


def _is_numpy_bool(value):
    # NumPy's bool is no int; NumPy need not be installed for anyone else.
    numpy = sys.modules.get("numpy")
    return numpy is not None and isinstance(value, numpy.bool_)


def _coordinate(name, value):
    """A point coordinate: an integer stays one (as it always was), any other
    real number (float, Fraction, a NumPy scalar) becomes the float the
    estimator takes."""
    if isinstance(value, bool) or _is_numpy_bool(value):
        raise TypeError(f"{name} must be a real number, not bool")
    try:
        number = operator.index(value)
    except TypeError:
        number = None
    if number is not None and _INT32[0] <= number <= _INT32[1]:
        return number
    if not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    try:
        real = float(value)
    except OverflowError:
        # A finite number (an int, a Fraction) beyond a double's range.
        raise ValueError(f"{name} is too large for a double: its magnitude must be at most about 1.8e308") from None
    if not math.isfinite(real):
        raise ValueError(f"{name} must be a finite real number")
    if real == 0 and value != 0:
        # Refused as an overflow is, rather than evaluated at 0.
        raise ValueError(f"{name} is too small for a double: a value this close to 0 but not 0 would become 0.0")
    return real


def _positive(name, value):
    """A positive real setting (a target RE, seconds)."""
    if isinstance(value, bool) or _is_numpy_bool(value) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a positive number, not {type(value).__name__}")
    try:
        real = float(value)
    except OverflowError:
        raise ValueError(f"{name} must be a positive number within a double's range (at most about 1.8e308)") from None
    if not (real > 0 and math.isfinite(real)):
        raise ValueError(f"{name} must be a positive number, not {value!r}")
    return real


def _int32(name, value):
    return _whole(name, value, _INT32, "a whole number in the 32-bit range")


def estimate(graph, x=None, y=None, *, B=10, N=None, experiments=1, truncated=False, method="uniform",
             seed=None, mcore=1, keep_runs=False, target_re=None, seconds=None, input_format=None,
             quantity=None):
    """Estimates the Tutte polynomial of graph, or its value at (x, y).

    Args:
        graph: a networkx Graph or MultiGraph (any hashable node labels;
            loops and parallel edges count, isolated nodes change nothing),
            an iterable of (u, v) pairs (one edge each, repeats are parallel
            edges, (u, u) a loop), or a path (str, bytes, os.PathLike) to a
            graph file of "e u v" lines, read as the console program reads it.
        x, y: the point to evaluate, both or neither: any finite real
            numbers (int, float, fractions.Fraction, NumPy scalars), e.g.
            (5, 1.5) for the Ising model at one temperature, (1, 1/(1 - p))
            for the reliability polynomial. A Fraction reaches the
            estimator, and the exact method, as the nearest float.
        B: the budget, graph states kept per depth; not negative. A budget
            above every depth's size keeps the whole tree: every run is exact.
        N: runs per experiment (0 or less runs nothing: NaN); None: 1000,
            or without bound when target_re or seconds is given (given
            with them, N is an upper bound).
        experiments: the number of experiments, each of N runs.
        truncated: the truncated mode: a point estimate at x = 0 or y = 0 that
            drops every state worth 0 there (needs the point). Otherwise the
            polynomial mode: the whole coefficient table, and the value at
            (x, y) when a point is given.
        method: "uniform" (states kept uniformly at random), "guided"
            (kept by importance with a fitted look-ahead; far smaller errors
            on large graphs), "exact" (no runs: a frontier sweep, exact
            values in Estimate.exact; for narrow graphs), "auto" (exact
            where the sweep is quick, else guided) or "frontier" (sampled
            frontier states at the point, after exact reductions: graphs of
            thousands to 10^5 edges; needs x and y; figures in
            Estimate.frontier).
        seed: 0 to 2**64 - 1; the same seed repeats every figure, on any
            number of cores and in the console program (--seed). None: the
            time in seconds. The seed used is in the result.
        mcore: 0 uses one core; any other value all cores.
        keep_runs: keep every run (needs numpy): Estimate.runs is then a
            NumPy structured array, one row per run, with the columns of the
            console program's --runs-out file (see brelox.read_runs), which
            brelox.plot draws.
        target_re: make the runs in rounds until the RE of the experiment is
            at most this (e.g. 0.01) with at least 200 effective runs: of
            the point value (in the polynomial mode a point is needed:
            without one, the RE would be T(1, 1)'s alone, and target_re is
            refused). The same seed and settings stop at the same run on
            any number of cores.
        seconds: a wall-time budget for the whole call, the pilot included;
            the runs stop at the round that would pass it (where depends
            on the machine's speed). With either, each Experiment says how
            many runs were made and what stopped them, and intervals are
            given (Estimate.interval, Experiment.interval).
        input_format: how a graph file is read (only with a path): "original"
            ("e u v" lines, as the console program reads them), "edgelist"
            ("u v" lines of any labels, # and % comments, a weight column
            ignored) or "mtx" (a Matrix Market coordinate file); None:
            "mtx" for a name ending in .mtx, else "original". A weight
            column or a matrix's values are ignored with a UserWarning.
        quantity: a named quantity, as the console's --quantity takes it
            ("spanning-trees", "acyclic-orientations", "chromatic=3",
            "flow=3", "reliability=0.9", "potts=3,0.5",
            "potts=3,beta=0.4,J=-1", "ising=beta=0.44"): it sets the point
            and the mode itself (give no x, y or truncated), and
            Estimate.quantity has its value (see brelox.Quantity; the
            functions brelox.reliability, potts, ising, chromatic, flow and
            count name it for you). Isolated nodes of a networkx graph count
            as vertices here, as the quantity needs them.

    Returns:
        An Estimate: the estimate (float, exact Decimal and log10), its RE,
        each experiment's figures, the seed, the time, for the guided method
        the guidance used and, in the polynomial mode, the coefficient table.

    Raises:
        TypeError: an argument of the wrong type (a graph that is none of the
            above, a directed graph, an edge that is not a pair, a float
            where an integer is needed).
        ValueError: settings the console program refuses, with its words
            (e.g. "The budget must not be negative"), a number outside the
            32-bit range, an unknown method or input format, a graph without
            edges, a graph file not in its format (its line says where).
        OSError: the graph file cannot be opened or read (GraphFileError).
        KeyboardInterrupt: Ctrl-C; the estimate stops within one depth of
            one run and leaves no thread behind.

    The GIL is released while the runs go on, so other Python threads run.
    """
    x = None if x is None else _coordinate("x", x)
    y = None if y is None else _coordinate("y", y)
    B = _int32("B", B)
    if N is None and target_re is None and seconds is None:
        N = 1000
    N = None if N is None else _int32("N", N)
    target_re = None if target_re is None else _positive("target_re", target_re)
    seconds = None if seconds is None else _positive("seconds", seconds)
    experiments = _int32("experiments", experiments)
    mcore = _int32("mcore", mcore)
    if not isinstance(truncated, (bool, int)) and not _is_numpy_bool(truncated):
        raise TypeError(f"truncated must be True or False, not {type(truncated).__name__}")
    truncated = bool(truncated)
    if not isinstance(method, str):
        raise TypeError(f"method must be {_METHOD_CHOICES}, not {type(method).__name__}")
    if method not in _METHODS:
        raise ValueError(f"method must be {_METHOD_CHOICES}, not {method!r}")
    if seed is not None:
        seed = _whole("seed", seed, _SEEDS, "a whole number from 0 to 18446744073709551615")
    if not isinstance(keep_runs, (bool, int)):
        raise TypeError(f"keep_runs must be True or False, not {type(keep_runs).__name__}")
    if input_format is not None and not isinstance(input_format, str):
        raise TypeError(f"input_format must be a str, not {type(input_format).__name__}")
    if quantity is not None and not isinstance(quantity, str):
        raise TypeError(f"quantity must be a str, not {type(quantity).__name__}")
    source = _graph_input(graph)
    if input_format is not None and source.path is None:
        raise TypeError("input_format is for a graph file: the graph given is not a path")
    if quantity is not None and source.path is None:
        # A colouring or a partition function counts every vertex, isolated or not.
        source.vertex_count += _isolated_nodes(graph)
    raw = _run(source.path, source.edges, source.vertex_count, x, y, B, N, experiments, truncated, method, seed,
               mcore, bool(keep_runs), target_re, seconds, input_format, quantity)
    if quantity is not None:
        truncated = raw["truncated"]
        x, y = raw["point"]
    return _make_estimate(raw, truncated=truncated, x=x, y=y, B=B, N=N, method=method, mcore=mcore,
                          graph=_graph_name(graph))


def _isolated_nodes(graph):
    degree = getattr(graph, "degree", None)
    if not callable(getattr(graph, "is_directed", None)) or degree is None:
        return 0
    return sum(1 for _, d in degree() if d == 0)


def _argument(name, value):
    # The quantity's text: integers as digits, other reals as the shortest
    # decimal that reads back as their float.
    value = _coordinate(name, value)
    if isinstance(value, int):
        return str(value)
    return repr(float(value))


def _no_point(kw):
    for name in ("x", "y", "truncated", "quantity"):
        if name in kw:
            raise TypeError(f"{name} is set by the quantity; it cannot be given here")
    return kw


COUNTS = ("spanning-trees", "spanning-forests", "connected-spanning-subgraphs", "acyclic-orientations",
          "totally-cyclic-orientations", "spanning-subgraphs")


def reliability(graph, p, **kw):
    """The all-terminal reliability of a connected graph, each edge working
    with probability p (0 < p < 1): an Estimate whose quantity has it.

    kw are estimate's keyword arguments (B, N, method, seed, target_re, ...).
    A disconnected graph is refused (ValueError): its reliability is 0.
    """
    return estimate(graph, quantity=f"reliability={_argument('p', p)}", **_no_point(kw))


def potts(graph, q, v=None, beta=None, J=1, **kw):
    """The q-state Potts partition function in the Fortuin-Kasteleyn form,
    Z = sum over edge subsets A of q^c(A) v^|A|, at the edge weight v, or at
    the inverse temperature beta with the coupling J (v = e^(beta J) - 1;
    J < 0 is antiferromagnetic): an Estimate whose quantity has Z, ln Z and
    ln Z per vertex. Give v or beta, not both.
    """
    if (v is None) == (beta is None):
        raise TypeError("potts needs v or beta (one of them)")
    if v is not None:
        text = f"potts={_argument('q', q)},{_argument('v', v)}"
    else:
        text = f"potts={_argument('q', q)},beta={_argument('beta', beta)},J={_argument('J', J)}"
    return estimate(graph, quantity=text, **_no_point(kw))


def ising(graph, beta, J=1, **kw):
    """The Ising partition function in the spin form, Z = sum over spins
    s = +-1 of exp(beta J sum over edges of s_i s_j), with ln Z and ln Z per
    vertex: an Estimate whose quantity has them.
    """
    return estimate(graph, quantity=f"ising=beta={_argument('beta', beta)},J={_argument('J', J)}", **_no_point(kw))


def chromatic(graph, k, **kw):
    """The number of proper colourings with k colours, P(G; k): an Estimate
    whose quantity has it (an exact int in quantity.exact with method="exact").
    """
    return estimate(graph, quantity=f"chromatic={_argument('k', k)}", **_no_point(kw))


def flow(graph, k, **kw):
    """The number of nowhere-zero flows over an abelian group of order k,
    F(G; k): an Estimate whose quantity has it.
    """
    return estimate(graph, quantity=f"flow={_argument('k', k)}", **_no_point(kw))


def count(graph, what, **kw):
    """One of the counts in brelox.COUNTS ("spanning-trees",
    "spanning-forests", "connected-spanning-subgraphs",
    "acyclic-orientations", "totally-cyclic-orientations",
    "spanning-subgraphs"): an Estimate whose quantity has it (exact, as an
    int, with method="exact" or "auto" where the sweep is quick).
    """
    if what not in COUNTS:
        raise ValueError(f"count must be one of {', '.join(COUNTS)}, not {what!r}")
    return estimate(graph, quantity=what, **_no_point(kw))


def _graph_name(graph):
    """How a picture's title names the graph: its file, or its networkx name."""
    if isinstance(graph, (str, bytes, os.PathLike)):
        return os.fsdecode(graph)
    name = getattr(graph, "name", None)
    return name if isinstance(name, str) and name else None


def plot(estimate, exact=None):
    """Draws the runs of a call: returns a matplotlib Figure (needs matplotlib).

    Args:
        estimate: an Estimate of brelox.estimate(..., keep_runs=True), the
            path of a console program's --runs-out file, or a list of them
            (one column of pictures each, e.g. uniform beside guided).
        exact: the exact value (a finite real number: int, float, Fraction
            or Decimal), drawn as a line.

    The pictures, top to bottom: the running estimate against the number of
    runs with its 95% band (a log scale where its values span decades, the
    log10 of the estimate beyond the range of a double), each experiment
    its own line; a histogram of log10 |run value| with the log10 of the
    runs' mean marked, which shows when a few runs carry the estimate; for
    the guided method, the effective sample size against the number of runs.
    The title names the graph, the point, the method, B and N.

    Raises:
        ImportError: matplotlib is not installed.
        TypeError: exact is not a real number (e.g. a str).
        ValueError: the estimate was made without keep_runs=True, the list
            is empty, or exact is not finite.
    """
    from ._plot import plot as draw

    return draw(estimate, exact)


def read_runs(path):
    """Reads a console program's --runs-out file: returns (settings, runs).

    settings is a dict of the call's settings (mode, problem, N, B, x, y,
    expnum, mcore, seed, method), runs a NumPy structured array with the
    columns of Estimate.runs. A row that does not fit its columns (a
    field missing, not a number, a run outside the 32-bit range, a sign
    other than -1, 0 or 1) raises ValueError naming its line.
    """
    from ._runs import read_runs as read

    return read(path)
