#!/usr/bin/env bash
# Tests of the installable artefacts that scripts/package.sh leaves in DIST
# (default dist/): the Debian package and the Python wheel.
#
# The package is unpacked with `dpkg -x` into a fresh folder, never
# installed on this machine: its programs, library, Python package and
# Octave gateway must work from there, finding each other by the relative
# paths the package gives them and nothing from the build trees. Its control
# data is read with dpkg-deb, and apt resolves its dependencies in a
# simulated install. The wheel is installed into fresh virtual environments
# (offline), once as the built file and once by `pip install .` from the
# source tree.
#
# The seeded figures are those the manual shows for the same command lines:
# the console program's and Python's are the polynomial mode's example of
# docs/reports.md, brelox-mpi's those of docs/mpi.md (and README's tour).
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
dist=$(cd "${1:-dist}" && pwd)
python=/usr/bin/python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passes=0 failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
only() {  # the one file matching a pattern
  local matches=("$@")
  [ ${#matches[@]} -eq 1 ] && [ -e "${matches[0]}" ] || { echo "expected one of $*" >&2; exit 1; }
  echo "${matches[0]}"
}
deb=$(only "$dist"/brelox_*.deb)
wheel=$(only "$dist"/brelox-*.whl)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
python_version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')

echo "== $deb: control data"
depends=$(dpkg-deb -f "$deb" Depends)
# dpkg-shlibdeps finds the libraries' packages; python3 and NumPy are
# declared by hand, for the interpreter version the module was built for.
for needed in libtbb12 libboost-program-options1.74.0 libopenmpi3 libstdc++6 libc6 \
              "python3 (>= $python_version~)" python3-numpy; do
  case ", $depends, " in
    *", $needed"[\ ,]*) pass "Depends names $needed" ;;
    *) fail "Depends lacks $needed: $depends" ;;
  esac
done
if apt_output=$(apt-get install --simulate -o Debug::NoLocking=1 "$deb" 2>&1); then
  pass "apt resolves the package's dependencies on this system"
else
  fail "apt cannot install the package: $apt_output"
fi

echo "== $deb: files"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's,^\./,/,')
for path in /usr/bin/brelox /usr/bin/brelox-mpi "/usr/lib/$multiarch/libBrelox.so" \
            /usr/lib/python3/dist-packages/brelox/__init__.py /usr/lib/python3/dist-packages/brelox/_graph.py \
            /usr/lib/python3/dist-packages/brelox/_result.py /usr/lib/python3/dist-packages/brelox/_runs.py \
            /usr/lib/python3/dist-packages/brelox/_plot.py /usr/lib/python3/dist-packages/brelox/plot.py \
            /usr/lib/python3/dist-packages/brelox/_decimal.py /usr/lib/python3/dist-packages/brelox/_networkx.py \
            "/usr/lib/python3/dist-packages/brelox/_brelox.cpython-${python_version/./}-$multiarch.so" \
            /usr/lib/brelox/octave/Bxmex.mex /usr/lib/brelox/octave/libBrelox.so \
            /usr/share/brelox/examples/grid_4x4.txt /usr/share/doc/brelox/README.md; do
  grep -qxF "$path" <<<"$contents" && pass "contains $path" || fail "does not contain $path"
done
# Debian's python3 imports the package without any PYTHONPATH only if its
# folder is on the interpreter's own path.
"$python" -c 'import sys; assert "/usr/lib/python3/dist-packages" in sys.path, sys.path' \
  && pass "/usr/lib/python3/dist-packages is on $python's path" || fail "$python does not search /usr/lib/python3/dist-packages"
# The removal script deletes the byte code beside the package's own files.
dpkg-deb -e "$deb" "$work/control"
grep -qF '/usr/lib/python3/dist-packages/brelox/__pycache__"' "$work/control/prerm" \
  && pass "prerm removes the package's byte code" || fail "prerm does not remove the package's byte code"

echo "== $deb: unpacked into a fresh folder"
root=$work/root
dpkg -x "$deb" "$root"
for program in "$root/usr/bin/brelox" "$root/usr/bin/brelox-mpi" "$root/usr/lib/$multiarch/libBrelox.so" \
               "$root/usr/lib/brelox/octave/Bxmex.mex"; do
  if readelf -d "$program" | grep -qE 'R(UN)?PATH.*/(build|_skbuild|work)'; then
    fail "$program keeps a build tree's run path"
  fi
done
examples=$root/usr/share/brelox/examples
polynomial=(--problem "$examples/grid_4x4.txt" --B=20 --N=1000 --x 1 --y 1 --verb 0)
report=$("$root/usr/bin/brelox" "${polynomial[@]}" --expnum 2 --seed 2026)
grep -qxF "Point estimator: 97834.9 RE: 0.0175836" <<<"$report" \
  && grep -qxF "AVERAGE POINT ESTIMATOR:   99845.2 AVERAGE RE 0.0179208" <<<"$report" \
  && pass "brelox estimates the bundled grid_4x4.txt" || fail "brelox printed: $report"
# The same runs shared between two processes give the same figures.
report=$(mpirun --oversubscribe --allow-run-as-root --mca btl self,vader -np 2 \
         "$root/usr/bin/brelox-mpi" "${polynomial[@]}" --seed 2024 --mcore 0 2>&1) || true
grep -qxF "Point estimator: 101255 RE: 0.0184463" <<<"$report" \
  && pass "brelox-mpi under mpirun -np 2" || fail "brelox-mpi printed: $report"

check_python=$(cat <<'PY'
import pathlib, sys
import brelox
home, examples = (pathlib.Path(p).resolve() for p in sys.argv[1:3])
assert pathlib.Path(brelox.__file__).resolve().is_relative_to(home), f"imported from {brelox.__file__}"
r = brelox.estimate(str(examples / "grid_4x4.txt"), 1, 1, B=20, N=1000, experiments=2, seed=2026)
assert f"{r.experiments[0].estimate:.6g} {r.experiments[0].re:.6g}" == "97834.9 0.0175836", r
assert f"{r.estimate:.6g}" == "99845.2", r
# NumPy, a dependency of the Debian package, serves the coefficient array.
assert r.coefficients_array().shape == (25, 25)
PY
)
(cd "$work" && PYTHONPATH="$root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
   "$python" -c "$check_python" "$root/usr/lib/python3/dist-packages" "$examples") \
  && pass "$python imports brelox from the package and estimates" || fail "the package's brelox module"

# Octave: the gateway must load the package's libBrelox.so, found beside
# it through the link the package puts there.
octave_log=$work/octave.log
if (cd "$work" && LD_DEBUG=files octave-cli --norc --no-history --quiet --no-window-system --eval "
      addpath('$root/usr/lib/brelox/octave');
      [value, re, table, time, maxRE] = Bxmex('$examples/diamond.txt', 100, 10, 1, 1, 0, 1, 0);
      assert(value, single(8)); assert(re, single(0)); assert(size(table), [6 6]);" 2>"$octave_log"); then
  grep -qF "file=$root/usr/lib/brelox/octave/libBrelox.so " "$octave_log" \
    && pass "Bxmex in Octave estimates with the package's libBrelox.so" \
    || fail "Bxmex did not load $root/usr/lib/brelox/octave/libBrelox.so"
else
  fail "Bxmex in Octave: $(grep -v '^ *[0-9]*:' "$octave_log" | tail -5)"
fi
# Installed, the gateway is also reached without addpath, through the link
# in a folder of Octave's own path.
site_link=$(grep -E '/octave/site/.*/Bxmex\.mex$' <<<"$contents" || true)
if [ -z "$site_link" ]; then
  fail "no link to Bxmex.mex in Octave's site folder"
elif [ "$(readlink -f "$root$site_link")" != "$root/usr/lib/brelox/octave/Bxmex.mex" ]; then
  fail "$site_link does not lead to /usr/lib/brelox/octave/Bxmex.mex"
elif [ "$(octave-cli --norc --no-history --quiet --no-window-system --eval \
          "disp(any(strcmp(strsplit(path, pathsep), '$(dirname "$site_link")')))")" != 1 ]; then
  fail "$(dirname "$site_link") is not on Octave's path"
else
  pass "$site_link, on Octave's path, links to Bxmex.mex"
  # Called through that link, the gateway finds the library in the system's
  # library folder (LD_LIBRARY_PATH stands in for it here).
  if (cd "$work" && LD_LIBRARY_PATH="$root/usr/lib/$multiarch" octave-cli --norc --no-history --quiet \
        --no-window-system --eval "
        addpath('$root$(dirname "$site_link")');
        [value, re, table, time, maxRE] = Bxmex('$examples/diamond.txt', 100, 10, 1, 1, 0, 1, 0);
        assert(value, single(8));" >"$octave_log" 2>&1); then
    pass "Bxmex through Octave's site folder estimates"
  else
    fail "Bxmex through Octave's site folder: $(tail -3 "$octave_log")"
  fi
fi

echo "== $wheel"
wheel_files=$("$python" -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$wheel")
for path in brelox/__init__.py brelox/_decimal.py brelox/_graph.py brelox/_networkx.py brelox/_result.py brelox/_runs.py brelox/_plot.py brelox/plot.py \
            "brelox/_brelox.cpython-${python_version/./}-$multiarch.so"; do
  grep -qxF "$path" <<<"$wheel_files" && pass "the wheel contains $path" || fail "the wheel lacks $path"
done
# The module is compiled for one interpreter version: the wheel says so.
requires_python=$("$python" -c 'import sys, zipfile
wheel = zipfile.ZipFile(sys.argv[1])
metadata = next(n for n in wheel.namelist() if n.endswith(".dist-info/METADATA"))
print(*[l.split(":", 1)[1].strip() for l in wheel.read(metadata).decode().splitlines() if l.startswith("Requires-Python:")])' "$wheel")
[ "$requires_python" = "==$python_version.*" ] && pass "the wheel requires Python $python_version"   || fail "the wheel's Requires-Python is '$requires_python', not '==$python_version.*'"
# Offline: Debian's pip, setuptools, wheel and scikit-build are seen
# through --system-site-packages, and nothing is fetched.
for how in wheel source; do
  venv=$work/venv-$how
  "$python" -m venv --system-site-packages "$venv"
  if [ $how = wheel ]; then
    install=("$wheel")
  else
    install=(--no-build-isolation "$source_dir")
  fi
  if ! log=$(CMAKE_BUILD_PARALLEL_LEVEL=${BRELOX_JOBS:-2} PIP_CONFIG_FILE=/dev/null \
             "$venv/bin/python" -m pip install --no-index --no-cache-dir "${install[@]}" 2>&1); then
    fail "pip install ${install[*]}: $log"
    continue
  fi
  site_packages=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
  (cd "$work" && PYTHONDONTWRITEBYTECODE=1 "$venv/bin/python" -c "$check_python" "$site_packages" "$source_dir/examples") \
    && pass "pip install ${install[*]##*/} into a fresh venv imports and estimates" || fail "the venv's brelox ($how)"
done

echo "packages: $passes passed, $failures failed"
[ $failures -eq 0 ]
