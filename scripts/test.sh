#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test:
#   1. the release build: unit tests, the console program's tests, the
#      estimator library, the Octave gateway and the Python package (pytest)
#      tests;
#   2. the Linux packages (scripts/package.sh): the .deb unpacked into a fresh
#      folder and the wheel installed into fresh virtual environments, each
#      running the example (tests/packaging/test_packages.sh);
#   3. the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   4. the estimator tests (parallel expansion included), the run loop, the
#      runners' same-seed tests and the progress line under ThreadSanitizer;
#   5. the Windows builds (x64 and x86, cross-compiled) under Wine: their
#      unit tests, the Bxmex test host and the console program against the
#      Linux build's reports (scripts/windows/; BRELOX_SKIP_WINDOWS=1 skips it).
# Any failure or sanitizer report fails the script.
set -euo pipefail
source "$(dirname "$0")/common.sh"
say_failed_step
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${BRELOX_JOBS:-2}

echo "== release build and tests"
# Configured for /usr, so that the Debian package is packed from this tree
# (the folders below the prefix are chosen again, for a tree first
# configured by scripts/build.sh).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -UBRELOX_PYTHON_INSTALL_DIR -UBRELOX_OCTAVE_SITE_DIR >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== Linux packages"
BRELOX_PACKAGE_TREE=build bash scripts/package.sh
bash tests/packaging/test_packages.sh

# The sanitizer trees at -O1 with line tables only: half the compile time of
# -O2 -g, and a report still names the file and line.
sanitized_flags="-O1 -g1 -DNDEBUG"

echo "== address and undefined-behaviour sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitized_flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitized_flags" -DBRELOX_SANITIZE=address,undefined \
  -DBRELOX_BUILD_BENCH=OFF -DBRELOX_BUILD_MEX=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure

echo "== thread sanitizer (estimator, runs spread over the cores, guided depths and pilot, progress line)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitized_flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitized_flags" -DBRELOX_SANITIZE=thread \
  -DBRELOX_BUILD_BENCH=OFF -DBRELOX_BUILD_MEX=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target level_test runs_test guided_test guidance_test estimator_suite_test run_loop_test golden_report_test guided_report_test progress_test
TSAN_OPTIONS="halt_on_error=1" \
  ctest --test-dir build-tsan -L estimator --output-on-failure
TSAN_OPTIONS="halt_on_error=1" \
  ctest --test-dir build-tsan -R "ForEachRunInOrder|SameSeed|ProgressLine|GuidedReport" --output-on-failure

if [ -z "${BRELOX_SKIP_WINDOWS:-}" ]; then
  echo "== Windows builds under Wine"
  bash scripts/windows/setup.sh
  bash scripts/windows/build.sh
  bash scripts/windows/test.sh
fi
