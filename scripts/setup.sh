#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages. Idempotent:
# does nothing (and prints nothing) when all of them are present.
set -euo pipefail
source "$(dirname "$0")/common.sh"
say_failed_step

packages=(
  g++ cmake make ninja-build ccache binutils
  libboost-dev libboost-program-options-dev
  libtbb-dev
  libgmp-dev pkg-config
  libgtest-dev libgmock-dev
  libbenchmark-dev
  nlohmann-json3-dev
  libopenmpi-dev openmpi-bin
  octave liboctave-dev
  python3-dev pybind11-dev python3-numpy
  python3-pytest python3-networkx python3-sympy
  # brelox.plot (optional for the package's users)
  python3-matplotlib
  # the Debian package and the wheel (scripts/package.sh)
  dpkg-dev file
  python3-setuptools python3-wheel python3-skbuild python3-pip python3-venv
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
