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
# Any failure or sanitizer report fails the script. On two cores, the stages
# that leave one idle (1's tests with 2, the x64 tests under Wine) run beside
# the next build; the seconds of each stage are listed at the end.
set -euo pipefail
source "$(dirname "$0")/common.sh"
say_failed_step
cd "$(dirname "$0")/.."
trap 'stop_beside; print_stages' EXIT
stage "setup"
bash scripts/setup.sh
jobs=${BRELOX_JOBS:-2}

# The wheel's build (scikit-build) compiles the estimator's libraries with
# the release tree's very commands: a compiler cache kept for this run alone
# hands it the release tree's objects instead of compiling them again.
compiler_cache=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="$(mktemp -d)"
  trap 'stop_beside; rm -rf "$CCACHE_DIR"; print_stages' EXIT
  export CCACHE_MAXSIZE=2G CCACHE_NOHASHDIR=1
  compiler_cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CMAKE_ARGS="${CMAKE_ARGS:+$CMAKE_ARGS }-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi

stage "release build"
# Configured for /usr, so that the Debian package is packed from this tree
# (the folders below the prefix are chosen again, for a tree first
# configured by scripts/build.sh).
cmake $(generator_for build) -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -UBRELOX_PYTHON_INSTALL_DIR -UBRELOX_OCTAVE_SITE_DIR "${compiler_cache[@]}" \
  -DBRELOX_TEST_CXX_FLAGS=-O1 >/dev/null
cmake --build build -j"$jobs"
# The release tree's tests and the packages' stage leave a core idle much
# of the time (the Python suite and the MPI jobs run long alone; packing,
# fresh environments and the programs' start-ups are one process at a
# time): they run beside the sanitizer build.
end_stage
release_tests_and_packages() {
  ctest --test-dir build -j"$jobs" --output-on-failure
  BRELOX_PACKAGE_TREE=build bash scripts/package.sh
  bash tests/packaging/test_packages.sh
}
start_beside "release tests and Linux packages" release_tests_and_packages

# The sanitizer trees at -O1 with line tables only: half the compile time of
# -O2 -g, and a report still names the file and line. The tests' own code,
# which runs little of the time, at -O0: half the compile time of -O1 with
# the sanitizers' checks, and nothing of it optimised away.
sanitized_flags="-O1 -g1 -DNDEBUG"

# ctest starts the tests it knows to be long first, from the times of an
# earlier run in the same tree; a new sanitizer tree borrows the release
# tree's, so that its longest tests do not start last and run alone.
borrow_test_times() { # tree
  local times=build/Testing/Temporary/CTestCostData.txt
  if [ -e "$times" ] && [ ! -e "$1/Testing/Temporary/CTestCostData.txt" ]; then
    mkdir -p "$1/Testing/Temporary"
    cp "$times" "$1/Testing/Temporary/"
  fi
}

stage "address and undefined-behaviour sanitizers: build"
cmake $(generator_for build-asan) -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitized_flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitized_flags" -DBRELOX_SANITIZE=address,undefined -DBRELOX_TEST_CXX_FLAGS=-O0 \
  -DBRELOX_BUILD_BENCH=OFF -DBRELOX_BUILD_MEX=OFF >/dev/null
cmake --build build-asan -j"$jobs"
wait_beside
stage "address and undefined-behaviour sanitizers: tests"
borrow_test_times build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure

# At -O2: its tests run for minutes and the thread sanitizer's checks cost
# less in optimised code; the extra compile time is a fraction of that.
thread_flags="-O2 -g1 -DNDEBUG"
stage "thread sanitizer: build (estimator, runs spread over the cores, guided depths and pilot, progress line)"
cmake $(generator_for build-tsan) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$thread_flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$thread_flags" -DBRELOX_SANITIZE=thread -DBRELOX_TEST_CXX_FLAGS=-O0 \
  -DBRELOX_BUILD_BENCH=OFF -DBRELOX_BUILD_MEX=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target level_test runs_test guided_test guidance_test estimator_suite_test run_loop_test golden_report_test guided_report_test progress_test
stage "thread sanitizer: tests"
borrow_test_times build-tsan
# The estimator's tests and those of the runners' threads, in one ctest run
# so that both cores stay busy until the last.
test_numbers() { # ctest's selection options -> the numbers of the tests they select
  ctest --test-dir build-tsan -N "$@" | sed -n 's/^ *Test *#\([0-9]*\):.*/\1/p'
}
thread_tests="$({ test_numbers -L estimator; test_numbers -R "ForEachRunInOrder|SameSeed|ProgressLine|GuidedReport"; } |
  sort -nu | paste -sd, -)"
[ -n "$thread_tests" ] || { echo "no tests for the thread sanitizer" >&2; exit 1; }
TSAN_OPTIONS="halt_on_error=1" \
  ctest --test-dir build-tsan -j"$jobs" -I "0,0,0,$thread_tests" --output-on-failure

if [ -z "${BRELOX_SKIP_WINDOWS:-}" ]; then
  stage "Windows: setup"
  bash scripts/windows/setup.sh
  stage "Windows x86_64: build"
  bash scripts/windows/build.sh x86_64
  # The x86_64 tests under Wine run one program at a time: the i686 build
  # takes the other core meanwhile.
  start_beside "Windows i686: build" bash scripts/windows/build.sh i686
  stage "Windows x86_64: tests under Wine"
  bash scripts/windows/test.sh x86_64
  end_stage
  wait_beside
  stage "Windows i686: tests under Wine"
  bash scripts/windows/test.sh i686
fi
