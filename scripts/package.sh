#!/usr/bin/env bash
# Builds the installable Linux artefacts into dist/:
#   dist/brelox_<version>_<arch>.deb     the Debian package (CPack, tree build-package/
#                                        or $BRELOX_PACKAGE_TREE)
#   dist/brelox-<version>-cp3X-cp3X-linux_<arch>.whl
#                                        the Python package for Debian's python3
#                                        (scikit-build, tree _skbuild/)
# Offline: Debian's build tools only. Idempotent: a second run rebuilds only
# what changed and replaces the two files.
set -euo pipefail
source "$(dirname "$0")/common.sh"
say_failed_step
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${BRELOX_JOBS:-2}
# Debian's interpreter: the one the wheel is for, and the one that sees
# Debian's setuptools, wheel and scikit-build (a pyenv or virtual
# environment's python3 found first on PATH may not).
python=/usr/bin/python3

mkdir -p dist
rm -f dist/brelox_*.deb dist/brelox-*.whl

echo "== Debian package"
# BRELOX_PACKAGE_TREE: a release tree already configured for /usr (the test
# script's), packed as it is instead of building the program a second time.
tree=${BRELOX_PACKAGE_TREE:-build-package}
if [ -z "${BRELOX_PACKAGE_TREE:-}" ]; then
  cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBRELOX_BUILD_TESTS=OFF -DBRELOX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$tree" -j"$jobs" >/dev/null
rm -rf "$tree/deb"
(cd "$tree" && cpack -G DEB -B "$PWD/deb" >/dev/null)
cp "$tree"/deb/brelox_*.deb dist/

echo "== Python wheel"
# --no-build-isolation: pip would otherwise fetch setuptools, wheel and
# scikit-build from the network into a fresh environment.
CMAKE_BUILD_PARALLEL_LEVEL="$jobs" "$python" -m pip wheel --quiet --no-build-isolation --no-deps --no-index \
  --no-cache-dir -w dist .

ls -l dist/brelox_*.deb dist/brelox-*.whl
