# Shared by the build and test scripts (sourced).

# Runs a command whose output is noise when it works: kept in a log, and
# shown with the step's name when it fails.
quietly() {
  local step="$1" log status
  shift
  log="$(mktemp)"
  if "$@" >"$log" 2>&1; then
    rm -f "$log"
    return 0
  else
    status=$?
  fi
  echo "FAILED: $step (status $status): $*" >&2
  tail -n 60 "$log" >&2
  rm -f "$log"
  return "$status"
}

# Under set -e a failing step would end the script without a word.
say_failed_step() {
  trap 'status=$?; echo "FAILED: ${BASH_SOURCE[0]##*/} line $LINENO: $BASH_COMMAND (status $status)" >&2' ERR
}

# The generator for a new build tree: Ninja where it is installed (it keeps
# both cores busy across targets, where make waits at each library). A tree
# configured before keeps the generator it has: CMake refuses to switch.
generator_for() { # tree -> prints the -G option, or nothing
  if [ ! -e "$1/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    echo "-GNinja"
  fi
}

# Seconds per stage, printed as a table when the script ends (also when a
# stage fails: then the last line is the stage that failed).
stage_names=()
stage_seconds=()
stage_name=""
stage_started=$SECONDS
stage() { # name: ends the current stage and starts the next
  end_stage
  stage_name=$1
  stage_started=$SECONDS
  echo "== $1"
}
end_stage() {
  if [ -n "$stage_name" ]; then
    stage_names+=("$stage_name")
    stage_seconds+=($((SECONDS - stage_started)))
  fi
  stage_name=""
}
print_stages() {
  end_stage
  local i
  echo "== seconds per stage"
  for i in "${!stage_names[@]}"; do
    printf '%6d s  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"
  done
  printf '%6d s  in all (wall)\n' "$SECONDS"
}

# A stage run beside the next ones, for a stage that leaves a core idle
# much of the time. Its output is kept and shown when it is waited for; its
# seconds are its own wall time, which overlaps theirs.
beside_name=""
beside_pid=""
beside_log=""
beside_started=0
start_beside() { # name command...
  beside_name=$1
  shift
  beside_log="$(mktemp)"
  beside_started=$SECONDS
  echo "== $beside_name (beside what follows; its output comes when it ends)"
  "$@" >"$beside_log" 2>&1 &
  beside_pid=$!
}
wait_beside() {
  local status=0
  wait "$beside_pid" || status=$?
  beside_pid=""
  echo "== $beside_name: output"
  cat "$beside_log"
  rm -f "$beside_log"
  stage_names+=("$beside_name (beside)")
  stage_seconds+=($((SECONDS - beside_started)))
  if [ "$status" -ne 0 ]; then
    echo "FAILED: $beside_name (status $status)" >&2
    return "$status"
  fi
}
# When the script ends early (a failing stage) the stage beside it ends too.
stop_beside() {
  if [ -n "$beside_pid" ]; then kill "$beside_pid" 2>/dev/null || true; fi
}
