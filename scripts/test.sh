#!/usr/bin/env bash
# Installs velunor with its test build, then runs every test: the C++ suite, then pytest.
# `test.sh build` does the first half only, `test.sh run` the second (CI does other work between).
# Everything Python runs in the project's virtual environment (scripts/venv.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
stage="${1:-all}"
case "$stage" in
    all | build | run) ;;
    *) echo "usage: $0 [build|run]" >&2; exit 2 ;;
esac

if [[ "$stage" != run ]]; then
    # Before anything is installed: every package an install line names is pinned, and the
    # source folders form the stack of src/LAYERS (checked from the includes alone).
    "${PYTHON:-python3}" scripts/check_pins.py
    "${PYTHON:-python3}" scripts/check_layers.py
    bash scripts/setup.sh --tests
fi
source scripts/venv.sh
if [[ "$stage" != run ]]; then
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" CCACHE_BASEDIR="$PWD"
    # One build serves both: the wheel installs the package, the same build tree keeps the C++ tests
    # and the test-only extension module. A clean build, so its sources are compiled in large batches.
    "$venv_python" -m pip install -q --no-build-isolation . \
        --config-settings=build-dir=build/wheel \
        --config-settings=cmake.define.VELUNOR_BUILD_TESTS=ON \
        --config-settings=cmake.define.VELUNOR_UNITY_BUILD=ON \
        --config-settings=cmake.define.VELUNOR_UNITY_BATCH_SIZE=24 \
        --config-settings=cmake.define.VELUNOR_TEST_UNITY_BATCH_SIZE=48
fi
if [[ "$stage" != build ]]; then
    ctest --test-dir build/wheel --output-on-failure -j "$(nproc)"
    VELUNOR_TESTING_DIR="$PWD/build/wheel/testing" "$venv_python" -m pytest tests/python -q
fi
