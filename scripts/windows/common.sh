# Shared by the Windows build scripts (sourced).
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

# Where the Windows dependencies are built, outside the source tree.
windows_cache() {
  if [ -n "${BRELOX_WINDOWS_CACHE:-}" ]; then
    echo "$BRELOX_WINDOWS_CACHE"
  elif [ "$(id -u)" -eq 0 ]; then
    echo /var/cache/brelox-windows
  else
    echo "${XDG_CACHE_HOME:-$HOME/.cache}/brelox-windows"
  fi
}

