#!/usr/bin/env bash
# Builds the release tree if needed and prints every benchmark figure.
#
#   bench/run_all.sh            everything but the 100x100 grid (about 6 minutes)
#   bench/run_all.sh --large    also the 100x100 grid (about 1 minute more)
#
# BUILD_DIR (default: build) names the build tree; REPS (default 3) the
# repetitions of each Google Benchmark. Timings on a shared machine are only
# as good as its load: the load average is printed before every part.
set -euo pipefail

large=0
for arg in "$@"; do
  case "$arg" in
    --large) large=1 ;;
    *) echo "usage: $0 [--large]" >&2; exit 2 ;;
  esac
done

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
reps=${REPS:-3}
targets=(estimator_bench wide_float_bench random_bench graph_state_bench peak_memory grid_spanning_trees read_long_line exact_bench)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j2 --target "${targets[@]}"

section() {
  echo
  echo "=== $1"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}

gbench() {
  "$build/$1" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true "${@:2}"
}

section "graph state: copy, delete/contract, classify"
gbench graph_state_bench

section "runs: time against E (grids, random graphs), against B, cores, experiments of 200 runs, targets"
gbench estimator_bench

section "wide number type against double and Boost.Multiprecision"
gbench wide_float_bench

section "the per-run generator against the former rand draws (10x10 grid, B=100)"
gbench random_bench

section "peak memory: 10x10 grid, B=10, N=100 against N=10,000 (target <= 50 MB, within 10%)"
"$build/peak_memory" mode=poly graph=grid:10x10 B=10 N=100 x=1 y=1
"$build/peak_memory" mode=poly graph=grid:10x10 B=10 N=10000 x=1 y=1

section "30x30 grid, B=100, N=1 (target <= 3 s, <= 100 MB)"
"$build/peak_memory" mode=poly graph=grid:30x30 B=100 N=1 x=1 y=1 mcore=0
"$build/peak_memory" mode=poly graph=grid:30x30 B=100 N=1 x=1 y=1 mcore=1

section "vertex numbers up to 2^31-1 in a sparse file (same seed as the dense grid: same estimate)"
sparse=$("$build/peak_memory" mode=poly graph=sparse:10x10 B=10 N=100 x=1 y=1)
dense=$("$build/peak_memory" mode=poly graph=grid:10x10 B=10 N=100 x=1 y=1)
echo "$sparse"
if [ "$(grep estimate <<<"$sparse")" = "$(grep estimate <<<"$dense")" ]; then
  echo "sparse numbering: same estimate as the dense grid"
else
  echo "sparse numbering: DIFFERENT estimate from the dense grid"; echo "$dense"
fi

section "graph file with one 60 MB line (target < 1 s, < 20 MB)"
for filler in space nul digits comment; do "$build/read_long_line" megabytes=60 filler=$filler; done

if [ "$large" = 1 ]; then
  section "100x100 grid (19,800 edges)"
  "$build/peak_memory" mode=trunc graph=grid:100x100 B=10 N=1 x=0 y=1 mcore=0
  "$build/peak_memory" mode=poly graph=grid:100x100 B=10 N=10 x=1 y=1 mcore=1
fi

section "spanning trees of the 10x10 and 30x30 grids: estimate against the exact count"
"$build/grid_spanning_trees" side=30 B=100 N=20 || true
"$build/grid_spanning_trees" side=10 B=100 N=20 || true
"$build/grid_spanning_trees" side=10 B=100 N=1000 mcore=0 || true

section "exact frontier sweep: arithmetic, targets (12x12 point <= 3 s, 12x30 point <= 12 s, 8x100 point <= 5 s, 8x8 polynomial <= 10 s, 4x100 polynomial <= 60 s), exact values"
"$build/exact_bench" arith 4
"$build/exact_bench" arith 12
for args in "point grid:12x12 2 2" "point grid:12x12 1 1" "point grid:12x12 0.5 3" "point grid:12x30 2 2" \
            "point grid:12x30 1 1" "point grid:8x100 2 2" "point grid:8x100 1 1" "poly grid:8x8" "poly grid:4x100"; do
  # shellcheck disable=SC2086
  "$build/exact_bench" $args
done
"$build/exact_bench" grids
python3 "$root/bench/exact_networkx_check.py" "$build/exact_bench" 60 7
