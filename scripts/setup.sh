#!/usr/bin/env bash
# Installs what building and running velunor needs on a Debian 12 or 13 machine, into the system
# (Debian's packages, as root) and into the project's virtual environment (Python packages, at
# the versions of scripts/pins.txt, from wheels only).
#
#     bash scripts/setup.sh            to build and run the package (what the demo needs)
#     bash scripts/setup.sh --tests    also the C++ test libraries, the software GPU and the
#                                      Python peers the tests compare against
#
# The environment is made with the first python3 on the path (or $PYTHON), 3.11 or later; its
# path is printed. A system python3 (/usr/bin) gets Debian's python3-venv and python3-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=0
case "${1:-}" in
    "") ;;
    --tests) tests=1 ;;
    *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

# The interpreter is looked up before the environment's tools go on the path, and one run from a
# virtual environment (this project's, activated, say) stands for the interpreter that made it.
python="${PYTHON:-python3}"
if ! interpreter="$("$python" -c 'import os, sys; print(os.path.realpath(sys._base_executable if sys.prefix != sys.base_prefix else sys.executable))' 2>/dev/null)" \
    || [[ -z "$interpreter" ]]; then
    echo "setup: no Python interpreter '$python' on the path: install Debian's python3 (apt-get install python3) or set PYTHON" >&2
    exit 1
fi
if ! "$interpreter" -c 'import sys; sys.exit(sys.version_info < (3, 11))'; then
    echo "setup: $interpreter is Python $("$interpreter" -c 'import platform; print(platform.python_version())'); velunor needs 3.11 or later (set PYTHON)" >&2
    exit 1
fi
source scripts/venv.sh
system_python=0
[[ "$("$interpreter" -c 'import sys; print(sys.base_prefix)')" == /usr ]] && system_python=1

# Debian's packages: the compiler and the libraries the build links (their -dev packages bring the
# run-time libraries too); with --tests also GoogleTest, Google Benchmark, nlohmann-json (a C++
# test's) and Mesa's Vulkan drivers, whose lavapipe runs the GPU tests.
packages=(g++ ccache libtbb-dev libhwy-dev libeigen3-dev libfmt-dev libtomlplusplus-dev
          libcurl4-openssl-dev libssl-dev)
(( system_python )) && packages+=(python3-venv python3-dev)
(( tests )) && packages+=(libgtest-dev libbenchmark-dev nlohmann-json3-dev mesa-vulkan-drivers)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$package")
done
if (( ${#missing[@]} )); then
    if (( EUID != 0 )); then
        echo "setup: missing Debian packages: ${missing[*]}; run this script as root, or: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "setup: installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The virtual environment, made anew when it is missing, broken or made by another interpreter.
if [[ ! -x "$venv_python" ]] || ! "$venv_python" -c 'import pip' 2>/dev/null \
    || [[ "$(cat "$venv/.made-with" 2>/dev/null)" != "$interpreter" ]]; then
    "$interpreter" -m venv --clear "$venv"
    echo "$interpreter" >"$venv/.made-with"
fi
echo "setup: Python $("$venv_python" -c 'import platform; print(platform.python_version())') ($interpreter), virtual environment $venv"

"$venv_python" -m pip install -q -c scripts/pins.txt --only-binary :all: pip
# The build: the back end, CMake, Ninja and the wgpu wheel, whose wgpu-native library and headers
# the GPU layer is built against and which the package carries.
"$venv_python" -m pip install -q -c scripts/pins.txt --only-binary :all: scikit-build-core cmake ninja wgpu
if (( tests )); then
    "$venv_python" -m pip install -q -c scripts/pins.txt --only-binary :all: pytest pytest-timeout numpy
    # Independent implementations used only by the tests as peers: the time scales (astropy), the
    # two-line element reader and SGP4 (sgp4), the NRLMSISE-00 atmosphere (nrlmsise00, whose wheels
    # stop at CPython 3.12: its tests skip on later versions; pymsis), JB2008 (pyatmos), a reference
    # integrator (scipy), the Lambert problem (lamberthub), satellite passes over ground sites
    # (skyfield), Kalman filters (filterpy), Gaussian-process likelihoods (scikit-learn) and a
    # second batch SGP4 (heyoka).
    "$venv_python" -m pip install -q -c scripts/pins.txt --only-binary :all: astropy sgp4 "nrlmsise00; python_version < '3.13'" \
        pymsis pyatmos scipy lamberthub skyfield filterpy scikit-learn heyoka
    # Readers and writers of CCSDS navigation data messages that the message tests exchange files
    # with: OEM (oem) and OEM, OMM and CDM in KVN and XML (ccsds-ndm).
    "$venv_python" -m pip install -q -c scripts/pins.txt --only-binary :all: oem ccsds-ndm
    # Data frames handed to the database ingestion functions through the Arrow stream interface.
    "$venv_python" -m pip install -q -c scripts/pins.txt --only-binary :all: polars pyarrow pandas
fi
# Nothing that came along with these may float with the registry.
"$venv_python" scripts/check_pins.py --installed
