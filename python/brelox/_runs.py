"""The runs one by one: Estimate.runs and the console program's --runs-out file.

Both hold the same columns, one row per run in run order (experiment by
experiment, run 0 to N - 1):

    experiment          the experiment, from 1
    run                 the run's number, from 0 (with the seed it repeats the run)
    sign                -1, 0 or 1
    log10_abs_value     log10 of the run's |value| (-inf for 0): its point
                        value, or T(1, 1), the sum of its coefficients, in the
                        polynomial mode without a point
    log10_guide_value   the guided method only: log10 of the run's value at the
                        point that guides the selection, whose spread the
                        effective sample size describes

A value is carried by its log10 because a run may lie far beyond the range of
a double. The CSV file starts with a comment line holding the call's settings
as JSON ("# brelox runs {...}") and then the header line.
"""

import json

_INTEGER_COLUMNS = (("experiment", "<i4"), ("run", "<i4"), ("sign", "i1"))
_VALUE_COLUMN = ("log10_abs_value", "<f8")
_GUIDE_COLUMN = ("log10_guide_value", "<f8")
_SETTINGS_MARK = "# brelox runs "


def runs_dtype(guided):
    """The NumPy structured dtype of the runs of a call."""
    import numpy

    return numpy.dtype(list(_INTEGER_COLUMNS) + [_VALUE_COLUMN] + ([_GUIDE_COLUMN] if guided else []))


def runs_array(columns):
    """The structured array of the compiled module's columns (bytes each)."""
    import numpy

    dtype = runs_dtype("log10_guide_value" in columns)
    count = len(columns["experiment"]) // 4
    runs = numpy.empty(count, dtype=dtype)
    for name in dtype.names:
        runs[name] = numpy.frombuffer(columns[name], dtype=dtype.fields[name][0], count=count)
    return runs


def read_runs(path):
    """Reads a --runs-out file: returns (settings, runs).

    settings is the dict of the call's settings (mode, problem, N, B, x, y,
    expnum, mcore, seed, method); runs the structured array of
    Estimate.runs's columns.
    """
    import numpy

    with open(path, encoding="utf-8") as file:
        first = file.readline()
        if not first.startswith(_SETTINGS_MARK):
            raise ValueError(f"{path} is not a brelox runs file: its first line is not '{_SETTINGS_MARK.strip()} ...'")
        settings = json.loads(first[len(_SETTINGS_MARK):])
        names = tuple(file.readline().strip().split(","))
        # The columns are those of the method the runs were made by: under
        # method "auto" the guided method's when the sweep was not used.
        dtype = runs_dtype(names == runs_dtype(True).names)
        if names != dtype.names:
            raise ValueError(f"{path}: the columns are {','.join(names)}, not {','.join(dtype.names)}")
        # Counted first, then read into the array itself: a list of rows
        # held 14 times the array's memory on a file of millions of runs.
        body = file.tell()
        count = sum(1 for line in file if line.strip())
        file.seek(body)
        runs = numpy.empty(count, dtype=dtype)
        kept = 0
        for number, line in enumerate(file, start=3):
            if line.strip():
                runs[kept] = _row(path, number, line, dtype)
                kept += 1
    return settings, runs


def _row(path, number, line, dtype):
    """One run's fields, read as their columns' types: a row that does not fit
    (too few or many fields, not a number, outside its column's range, a sign
    other than -1, 0 and 1) raises ValueError naming its line, rather than
    wrapping around in NumPy's conversion."""
    fields = line.rstrip("\n").split(",")
    if len(fields) != len(dtype.names):
        raise ValueError(f"{path}, line {number}: {len(fields)} fields, not {len(dtype.names)} "
                         f"({','.join(dtype.names)})")
    row = []
    for name, text in zip(dtype.names, fields):
        whole = dtype.fields[name][0].kind == "i"
        try:
            value = int(text) if whole else float(text)
        except ValueError:
            raise ValueError(f"{path}, line {number}: {name} is {text.strip()!r}, not "
                             f"{'a whole number' if whole else 'a number'}") from None
        if name == "sign" and value not in (-1, 0, 1):
            raise ValueError(f"{path}, line {number}: sign is {value}, not -1, 0 or 1")
        if whole and not -(2**31) <= value <= 2**31 - 1:
            raise ValueError(f"{path}, line {number}: {name} is {value}, outside the 32-bit range")
        row.append(value)
    return tuple(row)
