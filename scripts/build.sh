#!/usr/bin/env bash
# Sets up the machine and builds the release tree: build/brelox,
# build/libBrelox.so, the Python package in build/python/brelox and, where
# Octave is installed, build/Bxmex.mex.
set -euo pipefail
source "$(dirname "$0")/common.sh"
say_failed_step
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake $(generator_for build) -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"${BRELOX_JOBS:-2}" >/dev/null
