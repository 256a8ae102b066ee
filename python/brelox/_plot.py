"""Pictures of the runs: has the running mean settled, how far do the runs spread?

Needs matplotlib (Debian's python3-matplotlib), imported only here, when a
picture is asked for.
"""

import math
import os
from decimal import Decimal

_NO_MATPLOTLIB = ("brelox.plot needs matplotlib, which is not installed "
                  "(Debian: apt install python3-matplotlib; pip: pip install matplotlib)")

# Values whose log10 spans more than this many decades are drawn on a log scale.
_DECADES_FOR_LOG_SCALE = 1.0
# Beyond this a value is drawn by its log10 (a double ends near 1e308).
_LARGEST_LOG10_DRAWN = 300.0
_Z95 = 1.959963984540054


def _figure_class():
    # A Figure made without pyplot needs no display and leaves the caller's
    # backend alone; savefig draws it with Agg.
    try:
        from matplotlib.figure import Figure
    except ImportError as error:
        raise ImportError(_NO_MATPLOTLIB) from error
    return Figure


class _Source:
    """What a picture needs of a call: its runs and the words of its title."""

    def __init__(self, runs, graph, mode, x, y, method, B, N):
        self.runs = runs
        self.graph = graph
        self.mode = mode
        self.x = x
        self.y = y
        self.method = method
        self.B = B
        self.N = N

    def title(self):
        if self.x is None:
            point = "T(1, 1), the sum of the coefficients"
        else:
            point = f"T({self.x}, {self.y})" + (" truncated" if self.mode == "truncated" else "")
        return f"{self.graph}: {point}\n{self.method}, B={self.B}, N={self.N}"


def _source(item):
    from ._result import Estimate
    from ._runs import read_runs

    if isinstance(item, Estimate):
        if item.runs is None:
            raise ValueError("the estimate has no runs: call brelox.estimate(..., keep_runs=True)")
        graph = item.graph or f"a graph of {item.vertices} vertices and {item.edges} edges"
        return _Source(item.runs, graph, item.mode, item.x, item.y, item.method, item.B, item.N)
    if isinstance(item, (str, bytes, os.PathLike)):
        settings, runs = read_runs(item)
        return _Source(runs, settings["problem"], settings["mode"], settings["x"], settings["y"],
                       settings["method"], settings["B"], settings["N"])
    raise TypeError("brelox.plot draws an Estimate of brelox.estimate(..., keep_runs=True) or a --runs-out file, "
                    f"not {type(item).__name__}")


def _log10_abs(value):
    if isinstance(value, Decimal):
        return float(abs(value).log10()) if value else -math.inf
    if isinstance(value, int):
        return math.log10(abs(value)) if value else -math.inf
    value = float(value)
    return math.log10(abs(value)) if value else -math.inf


class _Running:
    """The running mean of one experiment's runs and its 95% band, scaled by 10^shift."""

    def __init__(self, signs, logs):
        import numpy

        finite = logs[numpy.isfinite(logs)]
        self.shift = float(finite.max()) if finite.size else 0.0
        scaled = signs * numpy.power(10.0, logs - self.shift)
        count = numpy.arange(1, len(scaled) + 1)
        self.count = count
        self.mean = numpy.cumsum(scaled) / count
        squares = numpy.cumsum(scaled * scaled) / count
        spread = numpy.sqrt(numpy.maximum(squares - self.mean * self.mean, 0.0) / count)
        self.low = self.mean - _Z95 * spread
        self.high = self.mean + _Z95 * spread


def _draw_running(ax, source, exact, numpy):
    experiments = numpy.unique(source.runs["experiment"])
    series = []
    for e in experiments:
        chosen = source.runs[source.runs["experiment"] == e]
        series.append(_Running(chosen["sign"].astype(float), chosen["log10_abs_value"]))
    shift = max(s.shift for s in series) if series else 0.0
    # Far beyond a double: the log10 of the estimate, on a linear axis.
    by_log10 = abs(shift) > _LARGEST_LOG10_DRAWN
    drawn = []
    for number, s in zip(experiments, series):
        label = f"experiment {number}" if len(series) > 1 else "running estimate"
        band = "95% band" if len(series) == 1 else None
        if by_log10:
            size = numpy.abs(s.mean)
            half = (s.high - s.low) / 2
            with numpy.errstate(divide="ignore", invalid="ignore"):
                mean = numpy.log10(size) + s.shift
                high = numpy.log10(size + half) + s.shift
                low = numpy.log10(numpy.where(size > half, size - half, numpy.nan)) + s.shift
            low = numpy.where(numpy.isfinite(low), low, numpy.nanmin(mean[numpy.isfinite(mean)]) - 1)
            ax.plot(s.count, mean, label=label)
            ax.fill_between(s.count, low, high, alpha=0.25, label=band)
        else:
            factor = 10.0 ** s.shift
            ax.plot(s.count, s.mean * factor, label=label)
            ax.fill_between(s.count, s.low * factor, s.high * factor, alpha=0.25, label=band)
            drawn.append(s.mean * factor)
    exact_log10, exact_sign = exact
    if by_log10:
        ax.set_ylabel("log10 |running estimate|")
        if exact_log10 is not None:
            ax.axhline(exact_log10, color="black", linestyle="--", linewidth=1, label="exact value")
    else:
        ax.set_ylabel("running estimate")
        if exact_log10 is not None and abs(exact_log10) < _LARGEST_LOG10_DRAWN:
            ax.axhline(exact_sign * 10.0 ** exact_log10, color="black", linestyle="--", linewidth=1,
                       label="exact value")
        values = numpy.concatenate(drawn) if drawn else numpy.array([])
        values = values[numpy.isfinite(values)]
        if values.size and (values > 0).all():
            if math.log10(values.max()) - math.log10(values.min()) > _DECADES_FOR_LOG_SCALE:
                ax.set_yscale("log", nonpositive="clip")
    ax.set_xlabel("number of runs")
    ax.set_xscale("log")
    ax.legend(loc="best", fontsize="small")


def _draw_histogram(ax, source, numpy):
    logs = source.runs["log10_abs_value"]
    finite = logs[numpy.isfinite(logs)]
    zeros = len(logs) - len(finite)
    if finite.size:
        ax.hist(finite, bins=min(50, max(10, int(math.sqrt(finite.size)))), color="tab:blue", alpha=0.8)
    signs = source.runs["sign"].astype(float)
    mean = _Running(signs, logs).mean[-1:] if len(logs) else numpy.array([])
    if mean.size and mean[0] != 0 and finite.size:
        shift = float(finite.max())
        ax.axvline(math.log10(abs(mean[0])) + shift, color="tab:red", linewidth=1.5,
                   label="log10 |mean of the runs|")
        ax.legend(loc="best", fontsize="small")
    ax.set_xlabel("log10 |run value|" + (f" ({zeros} runs of 0 left out)" if zeros else ""))
    ax.set_ylabel("runs")


def _draw_effective_sample_size(ax, source, numpy):
    guide = source.runs["log10_guide_value"]
    for e in numpy.unique(source.runs["experiment"]):
        chosen = source.runs["experiment"] == e
        logs = guide[chosen]
        # The truncated mode's guide value is the run's value, sign and all.
        signs = source.runs["sign"][chosen].astype(float) if source.mode == "truncated" else numpy.ones(len(logs))
        finite = logs[numpy.isfinite(logs)]
        shift = float(finite.max()) if finite.size else 0.0
        weights = signs * numpy.power(10.0, logs - shift)
        with numpy.errstate(divide="ignore", invalid="ignore"):
            ess = numpy.cumsum(weights) ** 2 / numpy.cumsum(weights * weights)
        count = numpy.arange(1, len(logs) + 1)
        ax.plot(count, ess, label=f"experiment {e}")
    top = int(source.runs["run"].max()) + 1 if len(source.runs) else 1
    ax.plot([1, top], [1, top], color="gray", linestyle=":", linewidth=1, label="all runs count alike")
    ax.set_xlabel("number of runs")
    ax.set_ylabel("effective sample size")
    ax.legend(loc="best", fontsize="small")


def _check_exact(exact):
    """The exact value drawn as a line: a finite real number (int, float,
    Fraction, Decimal, a NumPy scalar) or None, checked before any drawing."""
    import numbers

    if exact is None:
        return
    if isinstance(exact, bool) or not isinstance(exact, (numbers.Real, Decimal)):
        raise TypeError(f"exact must be a real number (int, float, Fraction or Decimal), not {type(exact).__name__}")
    if isinstance(exact, Decimal):
        finite = exact.is_finite()
    elif isinstance(exact, numbers.Integral):
        finite = True
    else:
        try:
            finite = math.isfinite(float(exact))
        except OverflowError:
            raise ValueError("exact is too large for a double: give it as an int or a decimal.Decimal") from None
    if not finite:
        raise ValueError(f"exact must be a finite number, not {exact!r}")


def plot(items, exact=None):
    """The figure of one or several calls' runs, one column each."""
    import numpy

    Figure = _figure_class()
    items = items if isinstance(items, (list, tuple)) else [items]
    if not items:
        raise ValueError("brelox.plot needs at least one Estimate or --runs-out file, not an empty list")
    _check_exact(exact)
    sources = [_source(item) for item in items]
    rows = 3 if any(s.method == "guided" for s in sources) else 2
    figure = Figure(figsize=(6.4 * len(sources), 3.2 * rows + 0.6), dpi=100, layout="constrained")
    axes = figure.subplots(rows, len(sources), squeeze=False)
    exact = (None, 1) if exact is None else (_log10_abs(exact), -1 if exact < 0 else 1)
    for column, source in enumerate(sources):
        axes[0][column].set_title(source.title(), fontsize="medium")
        _draw_running(axes[0][column], source, exact, numpy)
        _draw_histogram(axes[1][column], source, numpy)
        if rows == 3:
            if source.method == "guided":
                _draw_effective_sample_size(axes[2][column], source, numpy)
            else:
                axes[2][column].axis("off")
                axes[2][column].text(0.5, 0.5, "the effective sample size\nis the guided method's",
                                     ha="center", va="center", transform=axes[2][column].transAxes)
    return figure


def main(arguments=None):
    """python3 -m brelox.plot RUNS.csv [-o PICTURE.png] [--exact VALUE]"""
    import argparse

    parser = argparse.ArgumentParser(prog="python3 -m brelox.plot",
                                     description="Draws the runs of a brelox --runs-out file: the running "
                                                 "estimate with its 95% band, the spread of the runs and, for "
                                                 "the guided method, the effective sample size.")
    parser.add_argument("runs", nargs="+", help="runs files (--runs-out), one column of pictures each")
    parser.add_argument("-o", "--output", default="runs.png", help="the picture to write (default: runs.png); "
                                                                    "its extension chooses the format")
    parser.add_argument("--exact", help="the exact value, drawn as a line (a number, e.g. 1.03062e61)")
    options = parser.parse_args(arguments)
    exact = None if options.exact is None else Decimal(options.exact)
    figure = plot(options.runs, exact)
    figure.savefig(options.output)
    return 0
