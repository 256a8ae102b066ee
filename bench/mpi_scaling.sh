#!/usr/bin/env bash
# brelox-mpi on 2 processes against 1, each process with mcore 0, on the
# 30x30 grid: polynomial mode, B = 100, N = 40, T(1, 1), a fixed seed. The
# jobs alternate (1, 2, 1, 2, ...), REPS pairs (default 3), so that a change
# in the machine's load falls on both. Per job: the processes, the elapsed
# seconds of the whole job (start-up included) and of the experiment (the
# report's time), the estimate, the load average before the job and how idle
# the processors were in the second before it (100% = both cores idle): on
# a shared machine a figure means something only when that was near 100%.
#
# With WAIT_IDLE=P, each job waits (up to 10 minutes) for a second in
# which at least P% of the processor time was idle; the idle share of the
# second after the job is printed too.
#
#   bench/mpi_scaling.sh            BUILD_DIR (default build) names the build tree
#   N=80 B=100 REPS=5 WAIT_IDLE=95 bench/mpi_scaling.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
reps=${REPS:-3}
runs=${N:-40}
budget=${B:-100}
side=${SIDE:-30}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j2 --target brelox-mpi >/dev/null

grid=$(mktemp /tmp/brelox_grid_XXXXXX.txt)
trap 'rm -f "$grid"' EXIT
awk -v n="$side" 'BEGIN { for (r = 0; r < n; r++) for (c = 0; c < n; c++) { v = r * n + c;
  if (c + 1 < n) print "e", v, v + 1; if (r + 1 < n) print "e", v, v + n } }' >"$grid"

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# Percentage of processor time idle over the next second.
idle() {
  local a b
  read -r -a a < <(head -1 /proc/stat)
  sleep 1
  read -r -a b < <(head -1 /proc/stat)
  local total=0 i
  for i in 1 2 3 4 5 6 7 8; do total=$((total + b[i] - a[i])); done
  echo $((100 * (b[4] - a[4] + b[5] - a[5]) / (total > 0 ? total : 1)))
}

printf '%-10s %-12s %-16s %-24s %-16s %s\n' processes "job (s)" "experiment (s)" estimate "load average" "idle before/after"
for ((rep = 0; rep < reps; rep++)); do
  for np in 1 2; do
    idleBefore=$(idle)
    if [ -n "${WAIT_IDLE:-}" ]; then
      for ((wait = 0; wait < 600 && idleBefore < WAIT_IDLE; wait++)); do idleBefore=$(idle); done
    fi
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    start=$(date +%s.%N)
    report=$(mpirun --oversubscribe --mca btl self,vader -np "$np" "$build/brelox-mpi" --problem "$grid" \
      --B "$budget" --N "$runs" --x 1 --y 1 --verb 0 --mcore 0 --seed 1 </dev/null)
    end=$(date +%s.%N)
    idleAfter=$(idle)
    experiment=$(sed -n 's/^Total CPU time: //p' <<<"$report")
    estimate=$(sed -n 's/^Point estimator: \([^ ]*\) .*/\1/p' <<<"$report")
    printf '%-10s %-12.2f %-16s %-24s %-16s %s\n' "$np" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
      "$experiment" "$estimate" "$load" "$idleBefore% / $idleAfter%"
  done
done
