# Sourced by the scripts: where the project's virtual environment is, and its tools on the path.
# Everything the scripts install with pip goes into this one environment, never into the system's
# site-packages (which a Debian python3 refuses, PEP 668). VELUNOR_VENV moves it elsewhere.
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
venv="${VELUNOR_VENV:-$repo/.venv}"
venv_python="$venv/bin/python"
# The environment's cmake, ctest and ninja come first for the build and the tests.
export PATH="$venv/bin:$PATH"
