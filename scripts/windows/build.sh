#!/usr/bin/env bash
# Builds Brelox for Windows, x86_64 and i686 (or the architectures given),
# with the MinGW-w64 cross compilers: brelox.exe, Brelox.dll, Bxmex.mexw64
# (x64) or Bxmex.mexw32 (x86) and the unit tests, in build-windows-<arch>;
# then the release folder and its zip in build-windows-<arch>/release.
# Run scripts/windows/setup.sh first (scripts/test.sh does).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
say_failed_step
cd "$here/../.."
archs=("$@")
[ ${#archs[@]} -ne 0 ] || archs=(x86_64 i686)
jobs=${BRELOX_JOBS:-2}
cache="$(windows_cache)"

for arch in "${archs[@]}"; do
  triplet="$arch-w64-mingw32"
  deps="$cache/$triplet"
  build="build-windows-$arch"
  start=$SECONDS
  # The test programs' own code at -O1 (BRELOX_WINDOWS_TEST_FLAGS): they are
  # compiled for one run under Wine; the programs and libraries they test,
  # those of the release folder, keep the release flags. Not -O0: there the
  # tests' std::sqrt is the C library's call, which Wine does not round as
  # the processor's instruction does.
  cmake $(generator_for "$build") -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBRELOX_TEST_CXX_FLAGS="${BRELOX_WINDOWS_TEST_FLAGS--O1}" \
    -DBRELOX_BUILD_BENCH=OFF -DBRELOX_BUILD_MPI=OFF -DBRELOX_BUILD_PYTHON=OFF \
    -DBoost_NO_BOOST_CMAKE=ON -DBoost_INCLUDE_DIR="$cache/include" \
    -DBoost_PROGRAM_OPTIONS_LIBRARY_RELEASE="$deps/lib/libboost_program_options.a" \
    -DTBB_DIR="$deps/onetbb/lib/cmake/TBB" \
    -DGTest_DIR="$deps/googletest/lib/cmake/GTest" \
    -Dnlohmann_json_DIR="$cache/cmake/nlohmann_json" >/dev/null
  targets=()
  if [ -z "${BRELOX_WINDOWS_ALL_TESTS:-}" ]; then
    # For time, the 32-bit set has the deliverables and the tests of what
    # differs there: sizes, floating point, threads and the library's
    # boundary. The 64-bit set adds every other test of what can differ on
    # Windows: file and console input and output, number formatting, clocks,
    # memory queries, the run streams, big integers. The pure logic (fits,
    # decisions, statistics, graph algebra) is tested on Linux alone
    # (BRELOX_WINDOWS_ALL_TESTS=1 builds every test).
    targets=(--target brelox Brelox Bxmex guided_test floating_point_test run_loop_test wide_float_test
      golden_report_test guided_report_test library_entry_test mex_host_test)
    if [ "$arch" = x86_64 ]; then
      targets+=(cli_dispatch_test exact_method_test exact_tutte_test json_report_test runs_csv_test runner_file_test
        progress_test stopping_rule_test budget_memory_test depth_memory_test random_test level_test
        estimator_suite_test report_edge_cases_test runs_test)
    fi
  fi
  # Warnings about the dependencies' headers go to the log; it is shown when
  # the build fails.
  if ! cmake --build "$build" -j"$jobs" "${targets[@]}" >"$build/build.log" 2>&1; then
    grep -E -B2 -A12 'error|Error' "$build/build.log" | tail -n 80 >&2
    exit 1
  fi
  echo "Windows $arch build: $((SECONDS - start)) s"
  bash "$here/release.sh" "$arch"
done
