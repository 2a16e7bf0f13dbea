#!/usr/bin/env bash
# Installs velunor and runs its demo: a real element set propagated over one day with SGP4 and
# rotated to Earth-fixed states. It runs offline: the data directory is a copy of the reference
# snapshot in demo/data and the automatic refresh is off, so nothing is downloaded.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
bash scripts/setup.sh
python3 -m pip install -q --no-build-isolation .
data_dir="$(mktemp -d)"
trap 'rm -rf "$data_dir"' EXIT
cp "$repo"/demo/data/finals.1980 "$repo"/demo/data/tai-utc.dat "$data_dir"/
cd /tmp
VELUNOR_DATA_DIR="$data_dir" VELUNOR_DATA_AUTO_UPDATE=0 python3 "$repo/demo/propagate.py" "$repo/demo/data/stations.tle"
