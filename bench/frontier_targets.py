#!/usr/bin/env python3
"""The large-graph targets of the frontier method, each command on its own
pair of cores, side by side, with the error against the exact value where
one is known (the tori: bench/torus_exact.py's closed form).

    bench/frontier_targets.py BUILD GRAPHDIR OUT.jsonl [--method M] [--only NAME ...]

GRAPHDIR holds torus64.txt and torus128.txt (bench/torus_exact.py N N
--graph ...) and grid100.txt, gnm2000.txt and network100k.txt
(bench/network_graphs.py). Each row: the case, the command's wall seconds
and peak memory (GNU time), the estimate's log10, its RE, the runs, the
frontier figures, and the error estimate / exact - 1.
"""

import argparse
import concurrent.futures as cf
import json
import subprocess

# name, graph, x, y, seconds, exact log10 (None: not known)
CASES = [
    ("torus64 (2,3)", "torus64.txt", 2, 3, 60, 2704.493498381419),
    ("torus64 (3,2)", "torus64.txt", 3, 2, 60, 2703.891438390101),
    ("torus128 (2,3)", "torus128.txt", 2, 3, 300, 10817.070903538684),
    ("grid100 (2,1)", "grid100.txt", 2, 1, 300, None),
    ("gnm2000 (2,1)", "gnm2000.txt", 2, 1, 60, None),
    ("network100k (2,1)", "network100k.txt", 2, 1, 600, None),
]


def run(args, case, cores):
    name, graph, x, y, seconds, exact = case
    cmd = ["/usr/bin/time", "-f", "%e %M", "taskset", "-c", cores, f"{args.build}/brelox", "--problem",
           f"{args.graphs}/{graph}", "--method", args.method, "--B", str(args.B), "--seconds", str(seconds),
           "--x", str(x), "--y", str(y), "--seed", str(args.seed), "--verb", "0", "--format", "json"]
    done = subprocess.run(cmd, capture_output=True, text=True)
    wall, peak = done.stderr.strip().splitlines()[-1].split()
    doc = json.loads(done.stdout)
    log10 = doc["summary"]["estimate"]["log10"]
    row = {"case": name, "command": " ".join(cmd[4:]), "wall": float(wall), "peakMB": int(peak) / 1024,
           "log10": log10, "RE": doc["summary"]["RE"], "runs": doc["experiments"][0].get("runs"),
           "frontier": doc.get("frontier"),
           "warnings": [l for l in done.stderr.splitlines() if l.startswith("WARNING")]}
    if exact is not None:
        row["error"] = 10 ** (log10 - exact) - 1
    return row


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("graphs")
    p.add_argument("out")
    p.add_argument("--method", default="frontier")
    p.add_argument("--B", type=int, default=100)
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--only", nargs="*")
    p.add_argument("--pairs", default="0,1 2,3 4,5 6,7 8,9 10,11")
    args = p.parse_args()
    cases = [c for c in CASES if not args.only or c[0] in args.only]
    pairs = args.pairs.split()
    with cf.ThreadPoolExecutor(len(pairs)) as pool:
        rows = list(pool.map(lambda ic: run(args, ic[1], pairs[ic[0] % len(pairs)]), enumerate(cases)))
    with open(args.out, "w") as out:
        for row in rows:
            out.write(json.dumps(row) + "\n")
            err = f"{row['error']:+.2%}" if "error" in row else "—"
            print(f"| {row['case']} | {row['wall']:.0f} | {row['peakMB']:.0f} | {row['runs']} | "
                  f"{row['log10']:.4f} | {row['RE']:.3g} | {err} | {len(row['warnings'])} |")


if __name__ == "__main__":
    main()
