"""scripts/check_pins.py on small trees and on this repository: what passes, what it names when it fails."""

import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check_pins.py"

PINS = "# build\npip==26.3.1\nscikit-build-core==1.2.1\nwgpu==0.32.0\n\n# peers\nnumpy==2.4.6\nnrlmsise00==0.1.2\n"
PYPROJECT = '[build-system]\nrequires = [\n    "scikit-build-core==1.2.1",\n    "wgpu==0.32.0",\n]\n'
GOOD = ('#!/usr/bin/env bash\n"$venv_python" -m pip install -q -c scripts/pins.txt --only-binary :all: pip\n'
        '"$venv_python" -m pip install -q --no-build-isolation . --config-settings=build-dir=build/x\n')


def run(root, *args):
    return subprocess.run([sys.executable, str(SCRIPT), "--root", str(root), *args],
                          capture_output=True, text=True, timeout=60)


def tree(tmp_path, pins=PINS, pyproject=PYPROJECT, script=""):
    (tmp_path / "scripts").mkdir()
    (tmp_path / "scripts" / "pins.txt").write_text(pins)
    (tmp_path / "scripts" / "a.sh").write_text(GOOD + script)
    (tmp_path / "pyproject.toml").write_text(pyproject)
    return tmp_path


@pytest.mark.parametrize(
    "changes, faults",
    [
        # pinned names, a marker, a continued line, the project itself: all pass
        ({"script": 'pip install -c scripts/pins.txt --only-binary :all: numpy \\\n'
                    '    "nrlmsise00; python_version < \'3.13\'" >/dev/null\n'}, []),
        # a name the pin file does not hold, on its continuation line: the command's first line is named
        ({"script": 'python3 -m pip install -q -c scripts/pins.txt --only-binary :all: numpy \\\n    heyoka\n'},
         ["scripts/a.sh:4: heyoka is not pinned in scripts/pins.txt"]),
        # an install around the pin file, one that may build from source, a version of its own
        ({"script": "pip install numpy\n"},
         ["scripts/a.sh:4: installs numpy without -c scripts/pins.txt",
          "scripts/a.sh:4: installs numpy without --only-binary :all:"]),
        ({"script": 'pip install -c scripts/pins.txt --only-binary :all: "numpy>=2"\n'},
         ["scripts/a.sh:4: 'numpy>=2' carries its own version; the pin file holds it"]),
        ({"script": "pip install -c scripts/pins.txt --only-binary :all: -r requirements.txt\n"},
         ["scripts/a.sh:4: installs from requirements.txt; name the packages and install them through scripts/pins.txt"]),
        # a pin without an exact version, a name pinned twice
        ({"pins": PINS + "scipy>=1.17\nnumpy==2.4.6\n"},
         ["scripts/pins.txt:9: 'scipy>=1.17' is not pinned to an exact version (name==version)",
          "scripts/pins.txt:10: numpy is pinned twice"]),
        # build requirements: a range, a version other than the pin's, a package the pin file lacks
        ({"pyproject": PYPROJECT.replace("scikit-build-core==1.2.1", "scikit-build-core>=0.10")},
         ["pyproject.toml:3: build requirement 'scikit-build-core>=0.10' is not pinned to an exact version"]),
        ({"pyproject": PYPROJECT.replace("wgpu==0.32.0", "wgpu==0.33.0")},
         ["pyproject.toml:4: build requirement wgpu==0.33.0 differs from scripts/pins.txt (wgpu==0.32.0)"]),
        ({"pyproject": PYPROJECT.replace('"wgpu==0.32.0",', '"wgpu==0.32.0", "cmake==4.5.2",')},
         ["pyproject.toml:4: build requirement cmake is not pinned in scripts/pins.txt"]),
    ],
)
def test_faults_are_named_by_file_and_line(tmp_path, changes, faults):
    result = run(tree(tmp_path, **changes))
    assert result.stderr.splitlines() == faults
    assert result.returncode == (1 if faults else 0)


def test_this_repository_pins_every_install():
    result = run(ROOT)
    assert (result.returncode, result.stderr) == (0, "")


def test_installed_packages_outside_the_pin_file_are_named(tmp_path):
    # This interpreter has at least pytest installed; a pin file without it names it.
    root = tree(tmp_path)
    result = run(root, "--installed")
    assert result.returncode == 1
    assert any(line.startswith("scripts/pins.txt: pytest ") and line.endswith(
        "but not pinned: add it to scripts/pins.txt (or uninstall it)") for line in result.stderr.splitlines())
