#!/usr/bin/env python3
"""Equal-time comparison of the sampled frontier sweep (frontier_sampling)
with the console program's uniform and guided descents, against exact
values where they exist.

    bench/frontier_sampling_compare.py SWEEP BRELOX GRAPHDIR OUT.jsonl [--seconds S] [--jobs N] [--only NAME ...]

GRAPHDIR holds gridN.txt, torusN.txt (+ torusN.exact from torus_exact.py)
and gnm2000.txt. Every job runs under taskset -c 2-14, one core each, at
most N (default 4) at once; one JSON line per job goes to OUT.
"""
import argparse, concurrent.futures as cf, json, math, os, re, subprocess, time

ap = argparse.ArgumentParser()
ap.add_argument("sweep"); ap.add_argument("brelox"); ap.add_argument("graphs"); ap.add_argument("out")
ap.add_argument("--seconds", type=float, default=60); ap.add_argument("--jobs", type=int, default=4)
ap.add_argument("--only", nargs="*", default=None)
# kind:variant:B[:gamma], gamma 0 = chosen by the sweep's pilot; default the set below
ap.add_argument("--methods", default=None)
ap.add_argument("--grids-json", default="/work/shared/exact/grids.json")
a = ap.parse_args()

def torus_exact(n, point):
    text = open(os.path.join(a.graphs, f"torus{n}.exact")).read()
    m = re.search(r"; %s\) = \S+\s+\(log10 ([0-9.]+)\)" % re.escape(point), text)
    return float(m.group(1))

grids = json.load(open(a.grids_json))
def grid_exact(n, x, y):
    return math.log10(int(grids[f"grid_{n}x{n}"]["points"][f"T({x},{y})"]))

# (name, graph file, x, y, exact log10 or None)
cases = [
    ("torus32 (2,3)", "torus32.txt", "2", "3", torus_exact(32, "2, 3")),
    ("torus64 (2,3)", "torus64.txt", "2", "3", torus_exact(64, "2, 3")),
    ("torus64 (3,2)", "torus64.txt", "3", "2", torus_exact(64, "3, 2")),
    ("torus128 (2,3)", "torus128.txt", "2", "3", torus_exact(128, "2, 3")),
    ("grid10 (2,1)", "grid10.txt", "2", "1", grid_exact(10, 2, 1)),
    ("grid11 (3,3)", "grid11.txt", "3", "3", grid_exact(11, 3, 3)),
    ("grid30 (2,1)", "grid30.txt", "2", "1", None),
    ("grid50 (2,1)", "grid50.txt", "2", "1", None),
    ("grid100 (2,1)", "grid100.txt", "2", "1", None),
    ("grid50 (2,3)", "grid50.txt", "2", "3", None),
    ("grid100 (3,2)", "grid100.txt", "3", "2", None),
    ("gnm2000 (2,1)", "gnm2000.txt", "2", "1", None),
]
methods = [("sweep", "uniform", 100, 1), ("sweep", "threshold", 100, 1), ("sweep", "threshold", 1000, 1),
           ("brelox", "uniform", 100, 1), ("brelox", "guided", 100, 1)]
extra = {"torus64 (2,3)": [("sweep", "merge", 100, 1)], "grid10 (2,1)": [("sweep", "merge", 100, 1)]}
if a.methods:
    methods = [(k, v, int(b), float(g[0]) if g else 1.0)
               for k, v, b, *g in (m.split(":") for m in a.methods.split(","))]
    extra = {}

jobs = []
for name, g, x, y, ex in cases:
    if a.only and name not in a.only: continue
    for m in methods + extra.get(name, []):
        if ex is None and m == ("sweep", "uniform", 100, 1): continue
        jobs.append((name, g, x, y, ex) + m)

def run(job):
    name, g, x, y, ex, kind, variant, B, gamma = job
    path = os.path.join(a.graphs, g)
    start = time.time()
    if kind == "sweep":
        cmd = ["taskset", "-c", "2-14", a.sweep, "run", "--graph", path, "--x", x, "--y", y, "--B", str(B),
               "--variant", variant, "--seconds", str(a.seconds), "--seed", "7", "--gamma", str(gamma)]
        if ex is not None: cmd += ["--exact-log10", repr(ex)]
    else:
        cmd = ["taskset", "-c", "2-14", "/usr/bin/time", "-f", "maxrss_kb=%M", a.brelox, "--problem", path,
               "--method", variant, "--B", str(B), "--x", x, "--y", y, "--seconds", str(a.seconds),
               "--mcore", "0", "--seed", "7", "--format", "json"]
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=10 * a.seconds + 120)
        out, err = p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        out, err = "", "timeout"
    wall = time.time() - start
    rec = {"case": name, "kind": kind, "variant": variant, "B": B, "wall": round(wall, 1), "exact_log10": ex,
           "command": " ".join(cmd)}
    try:
        if kind == "sweep":
            d = json.loads(out)
            rec.update(runs=d["runs"], re=d["re"], log10=d["log10_estimate"], seconds_per_run=d["seconds_per_run"],
                       peak_kb=d["peak_kb"], width=d["width"], bytes_per_state=d["bytes_per_state"],
                       gamma=d["gamma"], pilot_seconds=d["pilot_seconds"])
        else:
            d = json.loads(out)
            s = d["summary"]
            rec.update(runs=sum(e["runs"] for e in d["experiments"]), re=s["RE"], log10=s["estimate"]["log10"],
                       peak_kb=int(re.search(r"maxrss_kb=(\d+)", err).group(1)),
                       warnings=[l for l in err.splitlines() if "WARNING" in l][:2])
    except Exception as e:  # an overrun or a refusal: keep what it said
        rec.update(error_text=(err or out)[-400:])
    if ex is not None and rec.get("log10") is not None:
        rec["error"] = 10 ** (rec["log10"] - ex) - 1
    return rec

with cf.ThreadPoolExecutor(a.jobs) as pool, open(a.out, "a") as f:
    for rec in pool.map(run, jobs):
        f.write(json.dumps(rec) + "\n"); f.flush()
        print(rec["case"], rec["kind"], rec["variant"], rec["B"], rec.get("log10"), rec.get("error"), rec.get("re"), flush=True)
