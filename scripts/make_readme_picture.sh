#!/usr/bin/env bash
# Makes README's picture of the runs, docs/grid_10x10_runs.png: T(3, 1) of
# the 10 x 10 grid, uniform selection beside the guided method, the same B,
# N and seed as README's example, drawn from the console program's runs
# files. Usage, from the repository after the build:
#   bash scripts/make_readme_picture.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=$(mktemp -d)
trap 'rm -rf "$runs"' EXIT
for method in uniform guided; do
  "$build/brelox" --problem examples/grid_10x10.txt --B 100 --N 400 --x 3 --y 1 --verb 0 --seed 7 \
    --method "$method" --runs-out "$runs/$method.csv" >/dev/null
done
# The exact value: the grid's Tutte polynomial at (3, 1) (README).
MPLBACKEND=Agg PYTHONPATH="$build/python" /usr/bin/python3 -m brelox.plot "$runs/uniform.csv" "$runs/guided.csv" \
  --exact 1.03062e61 -o docs/grid_10x10_runs.png
echo "docs/grid_10x10_runs.png"
