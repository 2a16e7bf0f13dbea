#!/usr/bin/env bash
# Installs velunor and runs its demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 -m pip install -q --no-build-isolation .
cd /tmp && python3 -m velunor
