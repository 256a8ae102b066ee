#!/usr/bin/env bash
# Installs the tools of the Windows build (the MinGW-w64 cross compilers with
# POSIX threads, Wine for both architectures, zip) from Debian packages, then
# builds the Windows dependencies (Boost.Program_options and oneTBB, from their
# Debian source packages) once into a cache folder outside the source tree.
# Idempotent: does nothing when everything is there at the same versions.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
say_failed_step

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# The win32-thread compiler variants have no std::thread or std::future.
packages=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  mingw-w64-tools binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine wine64 wine32:i386
  dpkg-dev zip unzip cmake make libboost-dev libgtest-dev nlohmann-json3-dev
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# apt may be busy with another job for a while: wait for it instead of failing.
apt_retry() {
  local tries=0
  until DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" "$@"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 30 ]; then return 1; fi
    echo "apt is busy; waiting" >&2
    sleep 20
  done
}

# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  apt_retry apt-get update -qq
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_retry apt-get update -qq
  apt_retry apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

bash "$here/dependencies.sh"
