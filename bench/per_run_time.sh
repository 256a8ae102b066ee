#!/usr/bin/env bash
# Per-run time of both methods on the 10x10 and 30x30 grids, and the guided
# pilot's time, through the console program of one or more builds, with the
# builds' runs interleaved so that they share the machine's conditions:
#   bench/per_run_time.sh build [other-build ...]
# Prints, per build and case, the median over REPS calls of the experiment's
# time divided by N (one core, --mcore 0), and of the pilot's seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${REPS:-5}
grid30=$(mktemp)
trap 'rm -f "$grid30"' EXIT
python3 - "$grid30" <<'PY'
import sys
n = 30
with open(sys.argv[1], "w") as f:
    for r in range(n):
        for c in range(n):
            v = r * n + c
            if c + 1 < n: f.write(f"e {v} {v + 1}\n")
            if r + 1 < n: f.write(f"e {v} {v + n}\n")
PY
cases=(
  "grid10 uniform examples/grid_10x10.txt 400"
  "grid10 guided examples/grid_10x10.txt 400"
  "grid30 uniform $grid30 40"
  "grid30 guided $grid30 40"
)
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
declare -A runs pilots
for ((k = 0; k < reps; k++)); do
  for c in "${cases[@]}"; do
    read -r name method file N <<<"$c"
    for build in "$@"; do
      out=$("$build/brelox" --problem "$file" --B 20 --N "$N" --x 2 --y 1 --method "$method" --seed $((k + 1)) \
        --verb 0 --mcore 0)
      t=$(sed -n 's/^Total CPU time: //p' <<<"$out")
      p=$(sed -n 's/.*by a \([^ ]*\) s pilot.*/\1/p' <<<"$out")
      key="$build|$name|$method"
      runs[$key]+="$(awk -v t="$t" -v n="$N" 'BEGIN {printf "%.6g", t / n}') "
      pilots[$key]+="${p:-0} "
    done
  done
done
printf '%-28s %-7s %-8s %14s %12s\n' build graph method "s per run" "pilot s"
for build in "$@"; do
  for c in "${cases[@]}"; do
    read -r name method file N <<<"$c"
    key="$build|$name|$method"
    printf '%-28s %-7s %-8s %14s %12s\n' "$build" "$name" "$method" \
      "$(tr ' ' '\n' <<<"${runs[$key]}" | grep . | median)" "$(tr ' ' '\n' <<<"${pilots[$key]}" | grep . | median)"
  done
done
