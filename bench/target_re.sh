#!/usr/bin/env bash
# The guided method with a target RE on the n x n grids at (3, 1): the wall
# time of the whole command (pilot included), the runs made and, for the
# 10 x 10 and 11 x 11 grids, the error against the exact values of
# ../shared/exact/grids.json (when that file is there).
#   bench/target_re.sh [build] [seed]
set -euo pipefail
build=${1:-build}
seed=${2:-1}
here=$(cd "$(dirname "$0")/.." && pwd)
exact="$here/../shared/exact/grids.json"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in 10 11 12; do
  python3 - "$n" >"$work/grid.txt" <<'PY'
import sys
n = int(sys.argv[1])
for r in range(n):
    for c in range(n):
        v = r * n + c
        if c + 1 < n: print(f"e {v} {v + 1}")
        if r + 1 < n: print(f"e {v} {v + n}")
PY
  start=$(date +%s.%N)
  "$build/brelox" --problem "$work/grid.txt" --method guided --B 100 --x 3 --y 1 --target-re 0.01 \
    --seed "$seed" --verb 0 --format json >"$work/report.json"
  end=$(date +%s.%N)
  python3 - "$n" "$start" "$end" "$work/report.json" "$exact" <<'PY'
import json, sys
from decimal import Decimal
n, start, end, path, exact_path = sys.argv[1:]
report = json.load(open(path))
e = report["experiments"][0]
line = (f"{n}x{n}: {float(end) - float(start):.1f} s wall, pilot {report['guidance']['pilotSeconds']:.1f} s, "
        f"N={e['runs']} ({e['stoppedBy']}), estimate {e['estimate']['value']}, RE {e['RE']:.4f}")
try:
    exact = Decimal(json.load(open(exact_path))[f"grid_{n}x{n}"]["points"]["T(3,1)"])
    error = Decimal(10) ** Decimal(e["estimate"]["log10"]) / exact - 1
    line += f", error {float(error):+.4f} ({float(error) / e['RE']:+.2f} reported SE)"
except (OSError, KeyError):
    pass
print(line)
PY
done
