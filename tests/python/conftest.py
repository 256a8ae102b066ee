"""Where the tests find the console program and the example graphs.

ctest sets BRELOX_PROGRAM and PYTHONPATH; run by hand from the repository,
PYTHONPATH=build/python python3 -m pytest tests/python uses build/brelox.
"""

import json
import os
import pathlib
import subprocess

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = REPOSITORY / "examples"
PROGRAM = pathlib.Path(os.environ.get("BRELOX_PROGRAM", REPOSITORY / "build" / "brelox"))


@pytest.fixture(scope="session")
def console():
    """Runs the console program with the given options; returns its standard output."""
    if not PROGRAM.exists():
        pytest.fail(f"the console program {PROGRAM} is not built")

    def run(*options, status=0):
        done = subprocess.run([str(PROGRAM), *map(str, options)], capture_output=True, text=True, timeout=300)
        assert done.returncode == status, done.stdout + done.stderr
        return done.stdout

    return run


@pytest.fixture(scope="session")
def console_json(console):
    """The console program's JSON report for the given options."""

    def run(*options):
        return json.loads(console(*options, "--format", "json"))

    return run
