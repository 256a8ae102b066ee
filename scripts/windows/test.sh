#!/usr/bin/env bash
# Runs the Windows builds under Wine, for x86_64 and i686 (or the
# architectures given):
#   1. the unit tests and the test host (Bxmex with stand-in libmx, libmex
#      and libut; Brelox.dll through its plain-named exports), by ctest;
#   2. the seeded command lines of tests/windows/commands.txt, compared with
#      the Linux build's output (build/brelox; times masked);
#   3. a guided run on all cores, repeated: the same bits every time.
# Run scripts/windows/build.sh (and the Linux build) first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
cd "$here/../.."
archs=("$@")
[ ${#archs[@]} -ne 0 ] || archs=(x86_64 i686)
jobs=${BRELOX_JOBS:-2}
linux=${BRELOX_LINUX_PROGRAM:-build/brelox}

say_failed_step

# Debian's /usr/bin/wine takes the 32-bit loader whenever wine32 is installed,
# and some kernels refuse every 32-bit program (exec format error). The
# 64-bit loader runs the x86_64 tests on any kernel; the i686 tests need the
# 32-bit one, so whether it can run is found out once, by running it.
wine64="${BRELOX_WINE64_LOADER:-/usr/lib/wine/wine64}"
wine32="${BRELOX_WINE32_LOADER:-/usr/lib/wine/wine}"
export WINELOADER="$wine64"
runs_32bit=1
if ! why_not_32bit="$("$wine32" --version 2>&1)"; then
  runs_32bit=0
  # The shell's own prefix ("test.sh: line N: LOADER: ") says nothing.
  why_not_32bit="$(printf '%s' "$why_not_32bit" | tail -n 1)"
  why_not_32bit="${why_not_32bit##*"$wine32": }"
fi

# A Wine prefix of our own, made once; Wine's offers to install its web
# browser and .NET stand-ins are declined.
export WINEPREFIX="${BRELOX_WINEPREFIX:-$(windows_cache)/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix $WINEPREFIX"
  quietly "creating the Wine prefix" "$wine64" wineboot --init
  wineserver --wait
fi
# One Wine server for the whole stage, with Wine's own services started
# before the first test: a test that met their start-up waited minutes.
wineserver --persistent=60
"$wine64" cmd.exe /c exit >/dev/null 2>&1 || true

failed=0
scratch="$(mktemp -d)"
trap 'wineserver --kill >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

# Masks the times of a report, for comparing runs with each other.
without_times() { tr -d '\r' < "$1" | sed -E 's/(CPU (time|TIME):[[:space:]]*)[^[:space:]]+/\1T/; s/by a [^ ]+ s pilot/by a T s pilot/'; }

for arch in "${archs[@]}"; do
  build="build-windows-$arch"
  start=$SECONDS
  wine="$wine64"
  if [ "$arch" = i686 ]; then
    if [ "$runs_32bit" -eq 0 ]; then
      echo "== Windows $arch: built, not tested: this machine cannot run 32-bit programs ($wine32: $why_not_32bit)"
      continue
    fi
    wine="$wine32"
  fi
  echo "== Windows $arch under Wine: unit tests and the test host"
  # Each test program runs once with all its tests: a Wine start per test
  # (as ctest's per-test listing makes) would cost minutes.
  for program in "$build"/*_test.exe "$build"/tests/windows/mex_host_test.exe; do
    # Wine now and then fails to start a program at all ("could not be
    # started"), and the 32-bit loader now and then crashes a program on
    # its way out after every test passed (about once in forty starts of
    # the threaded tests, seen only there); such a start, and only that, is
    # tried once more, and the second is said.
    if ! "$wine" "$program" --gtest_brief=1 >"$scratch/unit.log" 2>&1; then
      if grep -q "could not be started" "$scratch/unit.log" ||
         { grep -q '^\[  PASSED  \]' "$scratch/unit.log" && ! grep -q '^\[  FAILED  \]' "$scratch/unit.log"; }; then
        echo "$program: ended abnormally after its tests (or did not start): run once more"
        "$wine" "$program" --gtest_brief=1 >"$scratch/unit.log" 2>&1 || { echo "FAILED: $program"; cat "$scratch/unit.log"; failed=1; }
      else
        echo "FAILED: $program"
        cat "$scratch/unit.log"
        failed=1
      fi
    fi
  done
  if ! ctest --test-dir "$build" -R 'library\.exportsOnlyEntryPoints' --output-on-failure >"$scratch/ctest.log" 2>&1; then
    cat "$scratch/ctest.log"
    failed=1
  fi
  echo "$(ls "$build"/*_test.exe "$build"/tests/windows/mex_host_test.exe | wc -l) test programs and the export table checked"

  echo "== Windows $arch under Wine: seeded command lines against Linux"
  compared=0
  differing=0
  tolerated=0
  while IFS= read -r line; do
    case "$line" in '' | '#'*) continue ;; esac
    read -r -a args <<<"$line"
    "$linux" "${args[@]}" >"$scratch/linux.out" 2>/dev/null && linux_status=0 || linux_status=$?
    "$wine" "$build/brelox.exe" "${args[@]}" >"$scratch/windows.out" 2>/dev/null && windows_status=0 || windows_status=$?
    compared=$((compared + 1))
    if [ "$linux_status" != "$windows_status" ]; then
      echo "FAILED: brelox $line: exit status $windows_status, Linux $linux_status"
      differing=$((differing + 1))
    elif ! verdict="$(python3 tests/windows/compare_reports.py "$scratch/linux.out" "$scratch/windows.out")"; then
      echo "FAILED: brelox $line: $verdict"
      differing=$((differing + 1))
    elif [ -n "$verdict" ]; then
      echo "brelox $line: $verdict"
      tolerated=$((tolerated + 1))
    fi
  done < tests/windows/commands.txt
  echo "$((compared - differing)) of $compared seeded reports equal Linux's" \
    "($((compared - differing - tolerated)) identical, $tolerated within the rounding tolerance)"
  [ "$differing" -eq 0 ] || failed=1

  echo "== Windows $arch under Wine: a guided run on all cores, three times"
  repeat=(--problem examples/grid_10x10.txt --N 200 --B 20 --x 3 --y 1 --seed 17 --method guided --verb 2 --mcore 1)
  for i in 1 2 3; do
    "$wine" "$build/brelox.exe" "${repeat[@]}" >"$scratch/repeat$i.out" 2>/dev/null
    without_times "$scratch/repeat$i.out" >"$scratch/repeat$i.masked"
  done
  if cmp -s "$scratch/repeat1.masked" "$scratch/repeat2.masked" && cmp -s "$scratch/repeat1.masked" "$scratch/repeat3.masked"; then
    echo "the three reports are identical"
  else
    echo "FAILED: the repeated guided runs differ"
    diff "$scratch/repeat1.masked" "$scratch/repeat2.masked" | head -n 10 || true
    failed=1
  fi
  echo "Windows $arch tests: $((SECONDS - start)) s"
done
exit "$failed"
