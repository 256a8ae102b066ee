#!/usr/bin/env bash
# An interrupt (SIGINT, as Ctrl-C sends it) reaches a Bxmex call that would
# otherwise run for days: the call ends without results, the host goes on
# reading commands, the estimator library is no longer loaded, and the next
# call works. The host reads its commands from a pipe, as a terminal session
# would, so that it outlives the interrupt.
#
#   test_bxmex_interrupt.sh OCTAVE_CLI BXMEX_DIR TESTS_DIR K6_GRAPH
set -euo pipefail
octave=$1 mexDir=$2 testsDir=$3 k6=$4

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- host output:"
  cat "$work/out"
  exit 1
}

# Waits up to 30 s for a condition.
waitFor() {
  for _ in $(seq 300); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

mkfifo "$work/in"
(cd "$work" && exec "$octave" --norc --no-history --quiet --no-window-system <"$work/in" >"$work/out" 2>&1) &
pid=$!
exec 3>"$work/in"
library=$(cd "$mexDir" && pwd)/libBrelox.so

# B = 20 on K6 with N = 2^31 - 1 runs, on all cores.
cat >&3 <<COMMANDS
addpath('$mexDir'); addpath('$testsDir');
printf('started\n'); fflush(stdout);
[a, b, c, d, e] = Bxmex('$k6', 20, 2147483647, 1, 1, 0, 1, 1);
COMMANDS

waitFor "grep -q started '$work/out'" || fail "the host did not start"
waitFor "grep -q '$library' /proc/$pid/maps" || fail "the estimator library was never loaded"
sleep 0.5
kill -INT "$pid"

cat >&3 <<COMMANDS
printf('alive: mapped %d, results %d\n', bxmex_is_mapped('$library'), exist('a', 'var'));
diamond = [tempname() '.txt'];
file = fopen(diamond, 'w'); fprintf(file, 'e 0 1\ne 0 2\ne 1 2\ne 1 3\ne 2 3\n'); fclose(file);
[value, ~, ~, ~, ~] = Bxmex(diamond, 100, 2, 1, 1, 0, 1, 0);
delete(diamond);
printf('next call %g, mapped %d\n', value, bxmex_is_mapped('$library'));
exit(0);
COMMANDS
exec 3>&-

waitFor "! kill -0 $pid 2>/dev/null" || fail "the host still runs 30 s after the interrupt"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the host ended with status $status"
expected=$'started\nThe estimate was cancelled\nalive: mapped 0, results 0\nnext call 8, mapped 0'
[ "$(cat "$work/out")" = "$expected" ] || fail "unexpected host output"
echo "interrupt test passed"
