#!/usr/bin/env bash
# Installs velunor and runs its demo: a real element set propagated over one day with SGP4 and
# rotated to Earth-fixed states. It installs only what building and running the package needs
# (no test peer), into the project's virtual environment, and runs offline: the data directory is
# a copy of the reference snapshot in demo/data and the automatic refresh is off, so nothing is
# downloaded.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/venv.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" CCACHE_BASEDIR="$PWD"
# A build tree of its own, kept, so that running the demo again rebuilds nothing; a clean tree is
# compiled in large batches.
"$venv_python" -m pip install -q --no-build-isolation . \
    --config-settings=build-dir=build/demo \
    --config-settings=cmake.define.VELUNOR_UNITY_BUILD=ON \
    --config-settings=cmake.define.VELUNOR_UNITY_BATCH_SIZE=24
data_dir="$(mktemp -d)"
trap 'rm -rf "$data_dir"' EXIT
cp "$repo"/demo/data/finals.1980 "$repo"/demo/data/tai-utc.dat "$data_dir"/
cd /tmp
VELUNOR_DATA_DIR="$data_dir" VELUNOR_DATA_AUTO_UPDATE=0 "$venv_python" "$repo/demo/propagate.py" "$repo/demo/data/stations.tle"
