"""Points the library at a temporary data directory holding the 2026 finals rows of
tests/data/ephemeris and the leap-second table of tests/data/eop, with downloads off. Import it
before velunor in a benchmark that needs Earth orientation for 2026."""

import os
import shutil
import tempfile
from pathlib import Path

TESTS = Path(__file__).resolve().parents[1] / "tests" / "data"
DATA_DIR = tempfile.mkdtemp(prefix="velunor-bench-")
shutil.copy(TESTS / "ephemeris" / "finals.1980", Path(DATA_DIR) / "finals.1980")
shutil.copy(TESTS / "eop" / "tai-utc.dat", Path(DATA_DIR) / "tai-utc.dat")
os.environ["VELUNOR_ASSET_DIRECTORY"] = DATA_DIR
os.environ["VELUNOR_DATA_AUTO_UPDATE"] = "false"
