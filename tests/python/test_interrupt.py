"""Long estimates let other Python threads run, stop on Ctrl-C, and leave no
thread behind."""

import os
import signal
import subprocess
import sys
import threading
import time

import brelox
from conftest import EXAMPLES

GRID = EXAMPLES / "grid_10x10.txt"


def test_other_threads_run_while_an_estimate_runs():
    # Half a second of runs on one core, however many the machine has; were
    # the GIL held, this thread would stand still for all of it.
    worker = threading.Thread(target=brelox.estimate, args=(GRID, 0, 1),
                              kwargs=dict(B=20, N=500, truncated=True, seed=1, mcore=0))
    longest_wait = 0.0
    last = start = time.monotonic()
    worker.start()
    while worker.is_alive():
        time.sleep(0.001)
        now = time.monotonic()
        longest_wait = max(longest_wait, now - last)
        last = now
    elapsed = time.monotonic() - start
    worker.join()
    assert elapsed > 0.2
    assert longest_wait < elapsed / 2


# Runs an estimate of hours, and reports what it sees when interrupted. The
# handler is put back because a child started from a shell without job
# control may inherit SIGINT ignored.
CHILD = r"""
import os, signal, sys, time
signal.signal(signal.SIGINT, signal.default_int_handler)
import brelox

def threads():
    return len(os.listdir("/proc/self/task"))

graph = sys.argv[1]
# Many short runs: the parallel library's workers are started, and joined.
brelox.estimate(graph, 0, 1, B=2, N=400, truncated=True, seed=1)
print("threads after an estimate", threads(), flush=True)
print("running", flush=True)
start = time.monotonic()
try:
    brelox.estimate(graph, 0, 1, B=100, N=10**7, truncated=True, seed=1)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted after", time.monotonic() - start, flush=True)
    print("threads after the interrupt", threads(), flush=True)
print("then", brelox.estimate([(0, 1), (0, 2), (1, 2), (1, 3), (2, 3)], 2, 0, B=100, N=2).estimate, flush=True)
"""


def test_ctrl_c_stops_a_long_estimate_and_leaves_no_thread_behind():
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(GRID)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=os.environ.copy())
    try:
        lines = []
        for line in child.stdout:
            lines.append(line.strip())
            if line.strip() == "running":
                break
        time.sleep(1.0)
        interrupted = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
        stopped = time.monotonic() - interrupted
    finally:
        child.kill()
        child.wait()
    lines += out.splitlines()
    assert child.returncode == 0, "\n".join(lines) + err
    assert lines[0] == "threads after an estimate 1"
    assert lines[2].startswith("interrupted after ")
    assert float(lines[2].split()[-1]) >= 0.9  # it was inside the estimate
    assert lines[3] == "threads after the interrupt 1"
    assert lines[4] == "then 18.0"
    assert stopped < 10
