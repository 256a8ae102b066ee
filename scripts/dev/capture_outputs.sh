#!/usr/bin/env bash
# Runs a table of seeded commands through the console program, brelox-mpi,
# the estimator library and the Python package of one build, and writes what
# each printed (times masked) into a folder, one file per command. Two
# builds are the same to their users when `diff -r` of their folders is empty:
#   scripts/dev/capture_outputs.sh build /tmp/before
#   ... change, rebuild ...
#   scripts/dev/capture_outputs.sh build /tmp/after && diff -r /tmp/before /tmp/after
# The library takes no seed, so its calls run under faketime (Debian's
# faketime package) when it is installed, and are left out otherwise.
set -uo pipefail
build=$(cd "$1" && pwd)
out=$2
cd "$(dirname "$0")/../.."
mkdir -p "$out"
rm -f "$out"/*

mask() {
  sed -E -e 's/(Total CPU time: ).*/\1T/' -e 's/(AVERAGE CPU TIME: +).*( \(sec\))/\1T\2/' \
    -e 's/(by a )[^ ]+( s pilot)/\1T\2/' \
    -e 's/"(time|pilotSeconds|seconds)":[^,}]*/"\1":T/g' -e 's/(pilot_seconds=)[0-9.e+-]+/\1T/g' -e "s/'?(time)'?: [0-9.e+-]+/\1: T/g" -e 's/(time=)[0-9.e+-]+/\1T/g'
}

n=0
# Files the commands make, under a name that is the same in every checkout
# (reports print it).
rm -rf .capture
mkdir -p .capture
console() {  # console NAME ARGS...
  local name=$1
  shift
  { "$build/brelox" "$@"; echo "status $?"; } 2>&1 | mask >"$out/$name.txt"
  n=$((n + 1))
}

g=examples
console help --help
console none
console no-problem --N 10 --B 2
console bad-int --problem $g/diamond.txt --N 10 --B x
console half-point --problem $g/diamond.txt --N 10 --B 2 --x 1
console trunc-positive --problem $g/diamond.txt --N 10 --B 2 --x 1 --y 1 --trancation 1
console negative-B --problem $g/diamond.txt --N 10 --B -1
console missing-file --problem nosuch.txt --N 10 --B 2
console bad-method --problem $g/diamond.txt --N 10 --B 2 --method other
console poly-verb0 --problem $g/grid_4x4.txt --B=20 --N=1000 --x 1 --y 1 --verb 0 --expnum 2 --seed 2026
console poly-verb1 --problem $g/diamond.txt --B=2 --N=1000 --x 2 --y 0 --seed 2026
console poly-verb2 --problem $g/multigraph.txt --B=3 --N=500 --x 2 --y 3 --verb 2 --seed 5 --expnum 2
console poly-nopoint --problem $g/k6.txt --B=10 --N=300 --verb 1 --seed 9
console poly-negative --problem $g/diamond.txt --B=100 --N=10 --x 2 --y=-1 --verb 0 --seed 1
console poly-neg-both --problem $g/k6.txt --B=5 --N=200 --x=-1 --y=-1 --verb 0 --seed 4
console poly-mcore0 --problem $g/random_60.txt --B=20 --N=200 --x 2 --y 1 --verb 0 --mcore 0 --seed 3
console poly-mcore1 --problem $g/random_60.txt --B=20 --N=200 --x 2 --y 1 --verb 0 --mcore 1 --seed 3
console poly-B0 --problem $g/diamond.txt --B=0 --N=10 --x 1 --y 1 --seed 3
console poly-N0 --problem $g/diamond.txt --B=2 --N=0 --x 1 --y 1 --seed 3 --verb 2
console trunc-y0 --problem $g/grid_4x4.txt --B=20 --N=300 --x 2 --y 0 --trancation 1 --seed 8 --expnum 3
console trunc-x0 --problem $g/grid_10x10.txt --B=100 --N=50 --x 0 --y 1 --trancation 1 --seed 2026
console trunc-mcore0 --problem $g/k6.txt --B=20 --N=1000 --x 0 --y 1 --trancation 1 --seed 6 --mcore 0 --expnum 2
console trunc-neg --problem $g/k6.txt --B=20 --N=500 --x 0 --y=-2 --trancation 1 --seed 6
console json-poly --problem $g/diamond.txt --B=2 --N=1000 --x 2 --y 0 --seed 2026 --format json --expnum 2
console json-poly-verb2 --problem $g/multigraph.txt --B=2 --N=300 --seed 11 --format json --verb 2
console json-trunc --problem $g/k6.txt --B=10 --N=400 --x 1 --y 0 --trancation 1 --seed 12 --format json --expnum 2
console json-missing --problem nosuch.txt --B=10 --N=400 --seed 12 --format json
console guided-poly-exact --problem $g/grid_10x10.txt --B 1 --N 2 --x 1 --y 1 --method guided --verb 0 --seed 1
console guided-poly-hyper --problem $g/k6.txt --B 5 --N 20 --x 2 --y 2 --method guided --verb 0 --seed 1
console guided-poly-fit --problem $g/grid_10x10.txt --B 20 --N 40 --x 3 --y 1 --method guided --verb 0 --seed 7
console guided-poly-nopoint --problem $g/random_60.txt --B 10 --N 50 --method guided --verb 1 --seed 7
console guided-poly-zero --problem $g/k6.txt --B 10 --N 50 --x 2 --y 0 --method guided --verb 0 --seed 3
console guided-trunc --problem $g/grid_10x10.txt --B 20 --N 30 --x 0 --y 1 --trancation 1 --method guided --seed 2
console guided-trunc-mcore0 --problem $g/random_60.txt --B 20 --N 60 --x 2 --y 0 --trancation 1 --method guided --seed 2 --mcore 0 --expnum 2
console guided-trunc-uniform --problem $g/k6.txt --B 10 --N 200 --x 1 --y 0 --trancation 1 --method guided --seed 5
console guided-trunc-neg --problem $g/diamond.txt --B 2 --N 100 --x=-1 --y 0 --trancation 1 --method guided --seed 5
console guided-json --problem $g/grid_4x4.txt --B 10 --N 100 --x 2 --y 1 --method guided --format json --verb 2 --seed 3
console guided-json-trunc --problem $g/grid_4x4.txt --B 10 --N 100 --x 0 --y 2 --trancation 1 --method guided --format json --seed 3
console expnum0 --problem $g/diamond.txt --B 2 --N 10 --x 1 --y 1 --expnum 0 --seed 3
console expnum0-json --problem $g/diamond.txt --B 2 --N 10 --x 0 --y 1 --trancation 1 --expnum 0 --seed 3 --format json
# The newer surfaces: the exact method and auto, real points, stopping
# rules, the runs file and the other input formats.
console exact-poly --problem $g/k6.txt --method exact --seed 1
console exact-point --problem $g/grid_4x4.txt --method exact --x 2 --y 1 --seed 1
console exact-real --problem $g/diamond.txt --method exact --x 0.5 --y=-1.25 --seed 1
console exact-trunc --problem $g/k6.txt --method exact --x 0 --y 2 --trancation 1 --seed 1
console exact-json --problem $g/multigraph.txt --method exact --x 2 --y 3 --format json --seed 1
console exact-refused --problem $g/random_60.txt --method exact --x 2 --y 1 --seed 1
console auto-small --problem $g/k6.txt --method auto --B 10 --N 100 --x 2 --y 1 --seed 3
console auto-large --problem $g/random_60.txt --method auto --B 10 --N 20 --x 2 --y 1 --seed 3
console auto-json --problem $g/grid_4x4.txt --method auto --B 10 --N 20 --x 0 --y 1 --trancation 1 --seed 3 --format json
console real-point --problem $g/k6.txt --B 10 --N 200 --x 1.5 --y 0.25 --seed 4
console real-guided --problem $g/grid_4x4.txt --B 10 --N 100 --x 2.5 --y 1.5 --method guided --seed 4
console target-re --problem $g/grid_4x4.txt --B 10 --x 2 --y 1 --method guided --target-re 0.05 --seed 5
console target-re-json --problem $g/k6.txt --B 5 --x 0 --y 1 --trancation 1 --target-re 0.1 --seed 5 --format json
console target-re-nopoint --problem $g/k6.txt --B 5 --target-re 0.1 --seed 5
console target-re-bad --problem $g/k6.txt --B 5 --x 1 --y 1 --target-re=-1 --seed 5
console seconds-bad --problem $g/k6.txt --B 5 --x 1 --y 1 --seconds 0 --seed 5
console one-run --problem $g/k6.txt --B 10 --N 1 --x 0 --y 1 --trancation 1 --seed 3
console all-zero --problem $g/grid_4x4.txt --B 1 --N 50 --x 0 --y 1 --trancation 1 --seed 1
console progress --problem $g/k6.txt --B 10 --N 50 --x 2 --y 1 --seed 3 --progress
# The frontier method: reductions, exact and sampled blocks, its pilot,
# and auto's choice of it on a graph of 2000 edges or more.
console frontier --problem $g/grid_10x10.txt --method frontier --B 20 --N 50 --x 2 --y 3 --seed 1
console frontier-json --problem $g/k6.txt --method frontier --B 5 --N 50 --x 1.5 --y 2 --seed 2 --format json
console frontier-truncated --problem $g/grid_10x10.txt --method frontier --B 20 --N 30 --x 0 --y 2 --trancation 1 --seed 3
console frontier-nopoint --problem $g/k6.txt --method frontier --B 5 --N 50 --seed 2
console frontier-auto --problem $g/torus_32x32.txt --method auto --B 10 --N 10 --x 2 --y 3 --seed 4
runs() {  # runs NAME ARGS...: the report, then the runs file
  local name=$1 file
  shift
  file=.capture/runs.csv
  rm -f "$file"
  { "$build/brelox" "$@" --runs-out "$file"; echo "status $?"; cat "$file" 2>/dev/null; } 2>&1 | mask >"$out/$name.txt"
  rm -f "$file"
  n=$((n + 1))
}
runs runs-uniform --problem $g/k6.txt --B 10 --N 20 --x 0 --y 1 --trancation 1 --seed 3
runs runs-guided --problem $g/grid_4x4.txt --B 10 --N 20 --x 2 --y 1 --method guided --seed 3 --expnum 2
runs runs-auto --problem $g/random_60.txt --B 10 --N 10 --x 2 --y 1 --method auto --seed 3
runs runs-exact --problem $g/k6.txt --method exact --x 2 --y 1 --seed 1
formats=.capture
mkdir -p "$formats"
printf '# a comment\n1 2\n2\t3\n3 1 0.5\n%% another\nb a\na a\n' >"$formats/pairs.txt"
printf '%%%%MatrixMarket matrix coordinate pattern symmetric\n3 3 4\n2 1\n3 2\n3 1\n2 2\n' >"$formats/tri.mtx"
console edgelist --problem "$formats/pairs.txt" --input-format edgelist --B 5 --N 50 --x 2 --y 1 --seed 3 --format json
console edgelist-original --problem "$formats/pairs.txt" --B 5 --N 50 --x 2 --y 1 --seed 3
console mtx --problem "$formats/tri.mtx" --B 5 --N 50 --x 2 --y 1 --seed 3
console bad-format --problem "$formats/pairs.txt" --input-format other --B 5 --N 50

# brelox-mpi with 1 and 3 processes.
if [ -x "$build/brelox-mpi" ] && command -v mpirun >/dev/null; then
  mpi() {  # mpi NAME NP ARGS...
    local name=$1 np=$2
    shift 2
    { mpirun --oversubscribe --allow-run-as-root --mca btl self,vader -np "$np" "$build/brelox-mpi" "$@"; echo "status $?"; } \
      2>/dev/null | mask >"$out/mpi-$name.txt"
    n=$((n + 1))
  }
  mpi poly-1 1 --problem $g/grid_4x4.txt --B=20 --N=1000 --x 1 --y 1 --verb 0 --seed 2024 --mcore 0
  mpi poly-3 3 --problem $g/grid_4x4.txt --B=20 --N=1000 --x 1 --y 1 --verb 2 --seed 2024 --mcore 0
  mpi trunc-3 3 --problem $g/k6.txt --B=20 --N=600 --x 0 --y 1 --trancation 1 --seed 7 --mcore 0 --expnum 2
  mpi guided-3 3 --problem $g/grid_10x10.txt --B 10 --N 30 --x 2 --y 1 --method guided --seed 7 --mcore 0 --format json
  mpi missing-3 3 --problem nosuch.txt --B=20 --N=600 --seed 7
fi

# The estimator library, through the entry points the gateway uses.
if command -v faketime >/dev/null; then
  driver=$(mktemp -d)/library_driver
  g++ -O1 -std=c++17 -o "$driver" scripts/dev/library_driver.cpp -ldl
  library() {  # library NAME FILE B N X Y T EXPNUM MCORE [guided]
    local name=$1
    shift
    faketime '2026-01-01 00:00:00' "$driver" "$build/libBrelox.so" "$@" 2>&1 | mask >"$out/library-$name.txt"
    n=$((n + 1))
  }
  library poly $g/k6.txt 10 200 2 1 0 2 1
  library poly-nopoint $g/diamond.txt 100 3 -1 -1 0 1 0
  library trunc $g/k6.txt 20 300 0 1 1 3 1
  library bad-B $g/k6.txt -1 300 0 1 1 3 1
  library missing nosuch.txt 1 1 1 1 0 1 0
  library guided $g/grid_4x4.txt 10 100 2 1 0 1 1 guided
  library guided-trunc $g/grid_4x4.txt 10 100 0 2 1 2 0 guided
  rm -rf "$(dirname "$driver")"
fi

# The Python package.
if [ -d "$build/python/brelox" ]; then
  PYTHONPATH="$build/python" /usr/bin/python3 - "$out" <<'PY' 2>&1 | mask >"$out/python.txt"
import brelox, sys
g = "examples/"
calls = [
    ((g + "k6.txt", 2, 1), dict(B=10, N=200, seed=3, experiments=2)),
    ((g + "diamond.txt",), dict(B=2, N=300, seed=4)),
    ((g + "k6.txt", 0, 1), dict(B=10, N=200, seed=3, truncated=True, experiments=2)),
    (([(0, 1), (1, 2), (2, 0), (2, 2), (0, 1)], 2, 3), dict(B=2, N=100, seed=5)),
    ((g + "grid_4x4.txt", 2, 1), dict(B=10, N=60, seed=6, method="guided")),
    ((g + "grid_4x4.txt", 0, 2), dict(B=10, N=60, seed=6, method="guided", truncated=True, mcore=0)),
    ((g + "grid_4x4.txt", 1, 1), dict(B=1, N=2, seed=6, method="guided")),
    ((g + "k6.txt", 1, 1), dict(B=-1, N=2, seed=6)),
    ((g + "k6.txt", 2, 1), dict(method="exact", seed=1)),
    ((g + "k6.txt",), dict(method="exact", seed=1)),
    ((g + "random_60.txt", 2, 1), dict(B=10, N=10, seed=3, method="auto")),
    ((g + "grid_4x4.txt", 2, 1), dict(B=10, seed=5, method="guided", target_re=0.05)),
    ((g + "k6.txt", 0.5, 1.5), dict(B=10, N=100, seed=7)),
    ((g + "grid_10x10.txt", 2, 3), dict(B=20, N=50, seed=1, method="frontier")),
]
for args, kwargs in calls:
    try:
        r = brelox.estimate(*args, **kwargs)
        print(repr(r))
        for name in ("estimate", "estimate_decimal", "estimate_log10", "re", "experiment_re", "max_re", "seed",
                     "edges", "vertices", "method", "stopped_by", "interval", "guidance"):
            print(" ", name, repr(getattr(r, name, None)))
        if getattr(r, "frontier", None):
            print("  frontier", sorted((k, v) for k, v in r.frontier.items() if k != "pilot_seconds"))
        for e in r.experiments:
            print("  experiment", repr(e))
        if getattr(r, "coefficients", None):
            print("  coefficients", sorted(r.coefficients.items()))
            print("  errors", sorted(r.coefficient_errors.items()))
    except Exception as exc:
        print(type(exc).__name__, exc)
PY
  n=$((n + 1))
fi
rm -rf .capture
echo "$n commands captured in $out"
