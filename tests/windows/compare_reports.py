#!/usr/bin/env python3
"""Compares two reports of the same seeded brelox command: the Linux
build's and a Windows build's. Times are masked; line ends are compared
without the carriage return of a Windows console; every other character
must agree, except that
  - two numbers both below 1e-12 in size (the relative errors of runs that
    are all exact, zero on one system and a rounding residue on the other)
    count as equal;
  - numbers written with all the digits of a double (the JSON report's)
    may differ by a relative 1e-12: the C libraries' exp and log round
    differently in the last bit, and an RE loses more digits than that to
    the variance of runs that agree closely (runs within 0.1% of each other
    make a unit in the last place of a run some 1e-14 of their RE, as the
    guided runs of the 4 x 4 grid at (3, 1) do). The reports'
    six-digit numbers must agree exactly.

Usage: compare_reports.py LINUX_OUTPUT WINDOWS_OUTPUT
Exit status 0 when they agree, 1 (with the first difference) otherwise."""

import re
import sys

NUMBER = re.compile(r"-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")
TIMES = [
    (re.compile(r"(CPU time:\s*)\S+"), r"\1T"),
    (re.compile(r"(CPU TIME:\s*)\S+"), r"\1T"),
    (re.compile(r"(fitted by a )\S+( s pilot)"), r"\1T\2"),
    (re.compile(r'("(?:time|pilotSeconds)":)[^,}\]]+'), r"\1T"),
]
TINY = 1e-12


def masked(text):
    text = text.replace("\r\n", "\n")
    for pattern, replacement in TIMES:
        text = pattern.sub(replacement, text)
    return text


def split(text):
    """Alternating text and number pieces."""
    pieces, last = [], 0
    for m in NUMBER.finditer(text):
        pieces.append(("text", text[last:m.start()]))
        pieces.append(("number", m.group()))
        last = m.end()
    pieces.append(("text", text[last:]))
    return pieces


FULL_DIGITS = 15
LAST_PLACES = 1e-12


def digits(text):
    mantissa = re.split(r"[eE]", text)[0]
    return len(mantissa.lstrip("-").replace(".", "").lstrip("0"))


def same_number(a, b):
    if a == b:
        return True
    try:
        x, y = float(a), float(b)
    except ValueError:
        return False
    if abs(x) < TINY and abs(y) < TINY:
        return True
    full = digits(a) >= FULL_DIGITS or digits(b) >= FULL_DIGITS
    return full and abs(x - y) <= LAST_PLACES * max(abs(x), abs(y))


def compare(linux, windows):
    a, b = split(masked(linux)), split(masked(windows))
    tolerated = 0
    for i, ((ka, va), (kb, vb)) in enumerate(zip(a, b)):
        if ka != kb or (ka == "text" and va != vb) or (ka == "number" and not same_number(va, vb)):
            context = "".join(v for _, v in a[max(0, i - 6):i])
            return f"differs after ...{context!r}: Linux {va!r}, Windows {vb!r}", tolerated
        if ka == "number" and va != vb:
            tolerated += 1
    if len(a) != len(b):
        return "the reports have different lengths", tolerated
    return None, tolerated


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        linux = f.read()
    with open(sys.argv[2], encoding="utf-8", errors="replace") as f:
        windows = f.read()
    difference, tolerated = compare(linux, windows)
    if difference:
        print(difference)
        return 1
    if tolerated:
        print(f"equal but for {tolerated} numbers below {TINY} or within {LAST_PLACES} of each other")
    return 0


if __name__ == "__main__":
    sys.exit(main())
