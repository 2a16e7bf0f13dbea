import os
import sys
from pathlib import Path

# The test-only extension module lives in the build tree, beside the C++ tests.
_testing_dir = os.environ.get("VELUNOR_TESTING_DIR")
if _testing_dir is None:
    _testing_dir = str(Path(__file__).resolve().parents[2] / "build" / "testing")
sys.path.insert(0, _testing_dir)

# Tables load once per process; every test reads the same small excerpts of the real files.
os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(Path(__file__).resolve().parents[1] / "data" / "eop"))
