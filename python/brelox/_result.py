"""The result of brelox.estimate."""

from dataclasses import dataclass, field
from decimal import Decimal
from fractions import Fraction
from typing import Any, Dict, Optional, Tuple, Union


@dataclass(frozen=True)
class Experiment:
    """The figures of one experiment (N runs), as the reports give them.

    estimate, estimate_decimal, estimate_log10 and re are None in the
    polynomial mode without a point. min_re and max_re (polynomial mode) are
    the smallest and largest RE of a non-zero coefficient, None when no
    coefficient was reached; effective_sample_size is the guided method's
    (and any method's with target_re or seconds).

    With target_re or seconds: runs_made, stopped_by ("target": the target
    RE was reached; "time": the time budget; "runs": N, or every run was 0)
    and interval, the 95% interval (lower, upper) as floats of the value
    the rule watched (the point value, or T(1, 1) without a point); None
    otherwise, and None as interval from fewer than 2 runs (no spread to
    measure).
    """

    number: int
    estimate: Optional[float]
    estimate_decimal: Optional[Decimal]
    estimate_log10: Optional[float]
    re: Optional[float]
    time: float
    min_re: Optional[float] = None
    max_re: Optional[float] = None
    effective_sample_size: Optional[float] = None
    runs_made: Optional[int] = None
    stopped_by: Optional[str] = None
    interval: Optional[Tuple[float, float]] = None


@dataclass(frozen=True)
class Guidance:
    """How the guided method selected the states it kept.

    selection is "exact" (the look-ahead is exact at this point: (1, 1) and
    the hyperbola (x - 1)(y - 1) = 1), "fixed" (exact only at the point it
    is guided by, not at this point), "fitted" (the pilot fitted it),
    "uniform" (the pilot handed the runs back to uniform selection) or
    "none" (no runs to make); a, alpha and beta are the look-ahead's
    parameters (None for "uniform" and "none"), gamma its factor per
    parallel edge where it counts them and delta the power of its degree
    term where it has one (None otherwise), as the reports print them;
    pilot_seconds the pilot's elapsed seconds.
    """

    selection: str
    a: Optional[float]
    alpha: Optional[float]
    beta: Optional[float]
    pilot_seconds: float
    gamma: Optional[float] = None
    delta: Optional[float] = None


@dataclass(frozen=True)
class Exact:
    """What the exact method did (method="exact", or "auto").

    ran is False where auto chose the guided method (reason says why);
    width and states describe the frontier sweep; value is T at the point
    exactly (an int, or a Fraction at a fractional point; None without a
    point) and coefficients the whole table {(power of x, power of y): int}
    in the polynomial mode; point_only is True where the whole table was
    out of reach and the point's value alone was computed (coefficients
    None).
    """

    ran: bool
    width: int
    states: float
    seconds: float
    reason: str
    value: Optional[Union[int, Fraction]] = None  # a Fraction at a fractional point
    coefficients: Optional[Dict[Tuple[int, int], int]] = None
    point_only: bool = False


@dataclass(frozen=True)
class Quantity:
    """A named quantity (estimate(..., quantity=...), brelox.chromatic, ...).

    name is the quantity with its arguments as the reports print it
    ("chromatic=3"); value, value_decimal and value_log10 its estimate as a
    float, an exact Decimal and the log10 of its absolute value (the
    prefactor applied to the Tutte value exactly, however large); exact, for
    a count the exact method gave (method="exact", or "auto" where it chose
    the sweep), the count as an int (None otherwise); re its relative error
    (the Tutte value's); interval the 95% interval (lower, upper) as floats
    and interval_decimal as Decimals (None without one: fewer than 2 runs).
    For potts and ising: ln_z, ln_z_per_vertex (the free energy per site,
    up to the sign and the temperature) and their errors (re and re / |V|);
    None for the other quantities. Ising is in the spin form, Z = sum over
    s = +-1 of exp(beta J sum over edges of s_i s_j); Potts in the
    Fortuin-Kasteleyn form, Z = sum over edge subsets A of q^c(A) v^|A|.
    """

    name: str
    value: float
    value_decimal: Decimal
    value_log10: float
    re: float
    exact: Optional[int] = None
    interval: Optional[Tuple[float, float]] = None
    interval_decimal: Optional[Tuple[Decimal, Decimal]] = None
    ln_z: Optional[float] = None
    ln_z_per_vertex: Optional[float] = None
    ln_z_error: Optional[float] = None
    ln_z_per_vertex_error: Optional[float] = None


@dataclass(frozen=True, repr=False)
class Estimate:
    """What brelox.estimate returns.

    Every value is given three ways: ``estimate`` the nearest float (inf
    beyond the range of a double, NaN when no run was made),
    ``estimate_decimal`` its exact value as a decimal.Decimal (so that
    ``float(estimate_decimal) == estimate``), ``estimate_log10`` the log10 of
    its absolute value (-inf for 0). In the polynomial mode without a point
    the estimate fields and ``re`` are None.

    Attributes:
        mode: "polynomial" or "truncated".
        x, y: the point, or None.
        B, N, method, mcore: the settings of the call (N is None when a
            target_re or seconds decided the runs without bound).
        seed: the seed of the runs (given, or the clock's): passing it
            again repeats every figure.
        edges, vertices: the size of the graph read.
        estimate, estimate_decimal, estimate_log10: the average over the
            experiments of their estimates.
        re: the average of the experiments' relative errors.
        experiment_re: truncated mode: the RE of the experiment estimates
            themselves (None in the polynomial mode).
        max_re: polynomial mode: the largest average RE of a non-zero
            coefficient (None when there is none, or in the truncated mode).
        time: elapsed seconds per experiment, on average.
        experiments: one Experiment per experiment.
        coefficients: polynomial mode: the average coefficient table as
            {(power of x, power of y): Decimal}, non-zero cells only (None
            in the truncated mode).
        coefficient_errors: the RE of each of those cells.
        guidance: the guided method's Guidance (None for the uniform method).
        exact: the exact method's Exact (None for the other methods).
        runs: with keep_runs=True, every run: a NumPy structured array with
            the columns experiment, run, sign, log10_abs_value and, for the
            guided method, log10_guide_value (see brelox.read_runs); None
            otherwise.
        graph: the graph file's path, or the networkx graph's name (None
            when it has none); pictures are titled with it.
        interval: with target_re or seconds, the 95% interval (lower,
            upper) of the experiments' average as floats; None otherwise,
            or when an experiment made fewer than 2 runs (no interval).
        quantity: the named quantity asked (a Quantity), None without one.
        frontier: the frontier method's figures, a dict (input_edges,
            block_edges, blocks, sampled_blocks, width, gamma,
            pilot_seconds); None for the other methods. Left out of the
            repr, which stays what it was for them.
    """

    mode: str
    x: Optional[float]
    y: Optional[float]
    B: int
    N: Optional[int]
    method: str
    mcore: int
    seed: int
    edges: int
    vertices: int
    estimate: Optional[float]
    estimate_decimal: Optional[Decimal]
    estimate_log10: Optional[float]
    re: Optional[float]
    experiment_re: Optional[float]
    max_re: Optional[float]
    time: float
    experiments: Tuple[Experiment, ...]
    coefficients: Optional[Dict[Tuple[int, int], Decimal]]
    coefficient_errors: Optional[Dict[Tuple[int, int], float]]
    _coefficient_floats: Optional[Dict[Tuple[int, int], float]] = field(default=None, compare=False)
    guidance: Optional[Guidance] = None
    exact: Optional[Exact] = None
    runs: Any = field(default=None, compare=False)
    graph: Optional[str] = field(default=None, compare=False)
    interval: Optional[Tuple[float, float]] = None
    quantity: Optional[Quantity] = None
    frontier: Optional[Dict[str, float]] = field(default=None, repr=False)

    def plot(self, exact=None):
        """The pictures of the runs (see brelox.plot); needs keep_runs=True and matplotlib."""
        from ._plot import plot

        return plot(self, exact)

    def coefficients_array(self):
        """The average coefficient table as a numpy array of floats.

        Shape (E + 1, E + 1) for E edges, row i = power of x, column j =
        power of y, as the console program prints it; a coefficient beyond
        the range of a double is inf (the exact value is in
        ``coefficients``). Polynomial mode only; needs numpy.
        """
        if self.coefficients is None:
            raise ValueError("a truncated estimate has no coefficient table")
        import numpy

        table = numpy.zeros((self.edges + 1, self.edges + 1))
        for (i, j), value in self._coefficient_floats.items():
            table[i, j] = value
        return table

    def __repr__(self):
        shown = [f"mode={self.mode!r}"]
        if self.x is not None:
            shown.append(f"x={self.x}, y={self.y}")
        if self.estimate is not None:
            shown.append(f"estimate={self.estimate!r}, re={self.re!r}")
        if self.coefficients is not None:
            shown.append(f"coefficients=<{len(self.coefficients)} non-zero>")
        if self.quantity is not None:
            shown.append(f"quantity={self.quantity.name!r}, value={self.quantity.value!r}")
        shown.append(f"B={self.B}, N={self.N}, experiments={len(self.experiments)}, "
                     f"method={self.method!r}, seed={self.seed}")
        return f"Estimate({', '.join(shown)})"


def _value(parts):
    return (None, None, None) if parts is None else tuple(parts)


def _experiment(raw):
    estimate, decimal, log10 = _value(raw["estimate"])
    return Experiment(number=raw["number"], estimate=estimate, estimate_decimal=decimal, estimate_log10=log10,
                      re=raw["re"], time=raw["time"], min_re=raw.get("min_re"), max_re=raw.get("max_re"),
                      effective_sample_size=raw["effective_sample_size"], runs_made=raw.get("runs_made"),
                      stopped_by=raw.get("stopped_by"), interval=_interval(raw.get("interval")))


def _interval(raw):
    return None if raw is None else (raw[0][0], raw[1][0])


def _guidance(raw):
    if raw is None:
        return None
    return Guidance(selection=raw["selection"], a=raw.get("a"), alpha=raw.get("alpha"), beta=raw.get("beta"),
                    pilot_seconds=raw["pilot_seconds"], gamma=raw.get("gamma"), delta=raw.get("delta"))


def _whole(text):
    # Decimal reads any number of digits; int(Decimal) converts without text.
    return int(Decimal(text))


def _exact_number(text):
    if text is None:
        return None
    numerator, _, denominator = text.partition("/")
    return Fraction(_whole(numerator), _whole(denominator)) if denominator else _whole(numerator)


def _exact(raw):
    if raw is None:
        return None
    cells = {(i, j): _whole(digits) for i, j, digits in raw["coefficients"]}
    return Exact(ran=raw["ran"], width=raw["width"], states=raw["states"], seconds=raw["seconds"],
                 reason=raw["reason"], value=_exact_number(raw["value"]), coefficients=cells or None,
                 point_only=raw.get("point_only", False))


def make_estimate(raw, *, truncated, x, y, B, N, method, mcore, graph=None):
    """The Estimate of the compiled module's figures."""
    estimate, decimal, log10 = _value(raw["estimate"])
    coefficients = errors = floats = None
    if not truncated:
        coefficients, errors, floats = {}, {}, {}
        for i, j, (as_float, as_decimal, _), re in raw["coefficients"]:
            coefficients[i, j] = as_decimal
            errors[i, j] = re
            floats[i, j] = as_float
    return Estimate(mode="truncated" if truncated else "polynomial", x=x, y=y, B=B, N=N, method=method,
                    mcore=mcore, seed=raw["seed"], edges=raw["edges"], vertices=raw["vertices"],
                    estimate=estimate, estimate_decimal=decimal, estimate_log10=log10, re=raw["re"],
                    experiment_re=raw.get("experiment_re"), max_re=raw.get("max_re"), time=raw["time"],
                    experiments=tuple(_experiment(e) for e in raw["experiments"]),
                    coefficients=coefficients, coefficient_errors=errors, _coefficient_floats=floats,
                    guidance=_guidance(raw.get("guidance")), exact=_exact(raw.get("exact")), runs=_runs(raw.get("runs")), graph=graph,
                    interval=_interval(raw.get("interval")), quantity=_quantity(raw.get("quantity")),
                    frontier=raw.get("frontier"))


def _quantity(raw):
    if raw is None:
        return None
    value, decimal, log10 = raw["value"]
    interval = raw["interval"]
    return Quantity(name=raw["name"], value=value, value_decimal=decimal, value_log10=log10, re=raw["re"],
                    exact=None if raw["exact"] is None else _whole(raw["exact"]),
                    interval=None if interval is None else (interval[0][0], interval[1][0]),
                    interval_decimal=None if interval is None else (interval[0][1], interval[1][1]),
                    ln_z=raw["ln_z"], ln_z_per_vertex=raw["ln_z_per_vertex"], ln_z_error=raw["ln_z_error"],
                    ln_z_per_vertex_error=raw["ln_z_per_vertex_error"])


def _runs(columns):
    if columns is None:
        return None
    from ._runs import runs_array

    return runs_array(columns)
