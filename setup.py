"""The Python package brelox as a wheel, built by scikit-build over the CMake
project (the estimator and the compiled module python/_brelox).

From a clone, offline, with Debian's build tools (python3-skbuild):

    python3 -m pip wheel --no-build-isolation --no-deps --no-index -w dist .
    pip install --no-build-isolation .        # in a virtual environment

--no-build-isolation keeps pip from fetching setuptools, wheel and
scikit-build into a fresh environment; the interpreter's own are used.
"""

import pathlib
import re
import sys

from skbuild import setup

root = pathlib.Path(__file__).resolve().parent
# One version for the program, the Debian package and the wheel.
version = re.search(r"project\(Brelox VERSION ([0-9.]+)", (root / "CMakeLists.txt").read_text()).group(1)

setup(
    name="brelox",
    version=version,
    description="Estimates of the Tutte polynomial of multigraphs by sampling the deletion-contraction tree",
    long_description=(root / "README.md").read_text(encoding="utf-8"),
    long_description_content_type="text/markdown",
    # The compiled module is built for this interpreter's version alone
    # (a cp3X-cp3X wheel): no other version can import it.
    python_requires=f"=={sys.version_info.major}.{sys.version_info.minor}.*",
    packages=["brelox"],
    package_dir={"": "python"},
    # NumPy serves Estimate.coefficients_array() alone, and is imported there.
    extras_require={"numpy": ["numpy"]},
    cmake_args=[
        f"-DPython_EXECUTABLE={sys.executable}",
        "-DBRELOX_PYTHON_INSTALL_DIR=python",
        "-DBRELOX_BUILD_TESTS=OFF",
        "-DBRELOX_BUILD_BENCH=OFF",
        "-DBRELOX_BUILD_MEX=OFF",
        "-DBRELOX_BUILD_MPI=OFF",
    ],
    cmake_install_target="install-python",
    zip_safe=False,
)
