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
