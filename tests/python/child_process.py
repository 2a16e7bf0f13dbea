"""Runs a snippet of Python in a child process whose data directory holds chosen tables, for the
tests that need Earth-orientation, leap-second or Sun and Moon data the shared test directory does
not carry. The child prints one JSON document, which is returned parsed."""

import json
import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

DATA = Path(__file__).resolve().parents[1] / "data"
# The IERS finals and leap seconds that cover the 2026-05-30 element sets of tests/data/tle.
EOP_2026 = (DATA / "ephemeris" / "finals.1980", DATA / "eop" / "tai-utc.dat")


def data_directory(tmp_path, sources=EOP_2026):
    """tmp_path/data holding a copy of each source file under its own name."""
    data = tmp_path / "data"
    data.mkdir(exist_ok=True)
    for source in sources:
        shutil.copy(source, data / source.name)
    return data


def run_json_child(code, directory, *args, stdin=None, timeout=120):
    """Runs `code` (dedented) with `args` in sys.argv[1:] and the data directory `directory`, no
    automatic downloads; fails the test with the child's stderr when it fails."""
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(directory), VELUNOR_DATA_AUTO_UPDATE="false")
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)], input=stdin,
                            capture_output=True, text=True, env=env, timeout=timeout)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)
