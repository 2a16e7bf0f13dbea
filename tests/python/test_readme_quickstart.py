"""The README's quick start runs as written: its ```python blocks are the sections of
demo/quickstart.py, in order, and that script runs offline against the demo data snapshot."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SNAPSHOT = ("finals.1980", "tai-utc.dat", "space-weather.csv")


def readme_blocks():
    text = (ROOT / "README.md").read_text()
    section = text.split("\n## Quick start\n", 1)[1].split("\n## ", 1)[0]
    return [block.strip() for block in re.findall(r"```python\n(.*?)```", section, flags=re.S)]


def script_sections():
    body = (ROOT / "demo" / "quickstart.py").read_text().split('"""', 2)[2]
    return [chunk.strip() for chunk in re.split(r"^# --- .* ---$", body, flags=re.M)[1:]]


def test_readme_blocks_are_the_script_sections():
    blocks = readme_blocks()
    assert len(blocks) == 5
    assert blocks == script_sections()


def test_quickstart_runs_offline(tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    for name in SNAPSHOT:
        shutil.copy(ROOT / "demo" / "data" / name, data / name)
    env = {k: v for k, v in os.environ.items() if not k.startswith("VELUNOR_")}
    env.update(VELUNOR_DATA_DIR=str(data), VELUNOR_DATA_AUTO_UPDATE="0")
    for key in ("VELUNOR_TESTING_DIR",):
        if key in os.environ:
            env[key] = os.environ[key]
    result = subprocess.run([sys.executable, "demo/quickstart.py"], cwd=ROOT, env=env, capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    out = result.stdout
    # One line per job, with the values a broken job could not print.
    assert re.search(r"latitude -?\d+\.\d{4} deg, longitude -?\d+\.\d{4} deg, height 4\d\d\.\d{3} km", out)
    assert len(re.findall(r"^pass \S+ \.\. \S+, rises at azimuth", out, flags=re.M)) >= 2
    assert re.search(r"^\d+ observations, Converged after \d+ iterations", out, flags=re.M)
    assert re.search(r"^1 25544U", out, flags=re.M) and re.search(r"^2 25544 ", out, flags=re.M)
    assert re.search(r"^\d+ approaches within 50 km", out, flags=re.M)
    # The CDM's own Foster Pc is 1.082e-4; CARA's 2D Pc of the same inputs is 1.0825e-4.
    assert re.search(r"^Pc 1\.08\d\de-04 \(the CDM's 1\.0820e-04\)$", out, flags=re.M)
    gap = float(re.search(r"differ by (\S+) km", out).group(1))
    assert 0.0 < gap < 20.0
    assert sorted(p.name for p in data.iterdir()) == sorted(SNAPSHOT)
