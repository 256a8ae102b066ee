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
