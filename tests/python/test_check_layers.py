"""scripts/check_layers.py on small trees: what passes, and what it names when it fails."""

import pathlib
import subprocess
import sys

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layers.py"


def run(root, *args):
    return subprocess.run([sys.executable, str(SCRIPT), "--root", str(root), *args],
                          capture_output=True, text=True, timeout=60)


def tree(tmp_path, layers, files):
    src = tmp_path / "src"
    src.mkdir()
    (src / "LAYERS").write_text(layers)
    for name, text in files.items():
        path = src / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return tmp_path


STACK = "# bottom first\nlow   # records\nhigh  # behaviour\n.     # entry\n"


@pytest.mark.parametrize(
    "files, status, lines",
    [
        # downward, sideways within a folder, the entry on top, a system header: all allowed
        ({"low/a.hpp": "#pragma once\n", "low/b.cpp": '#include "low/a.hpp"\n',
          "high/c.cpp": '#include <vector>\n#include "low/a.hpp"\n#include "missing.hpp"\n',
          "module.cpp": '#include "high/c.cpp"\n'},
         0, ["layers: 3 folders, 3 includes checked, 0 upward, 0 unlisted, 0 cycles"]),
        # an include of a higher folder: file, line and both folders named; a cycle of two folders
        ({"low/a.hpp": '#pragma once\n\n#include "high/c.hpp"\n', "high/c.hpp": '#include "low/a.hpp"\n'},
         1, ["src/low/a.hpp:3: includes \"high/c.hpp\" of 'high', which sits above 'low'",
             "cycle of folders: high <-> low",
             "layers: 3 folders, 2 includes checked, 1 upward, 0 unlisted, 1 cycles"]),
        # a folder the stack does not list, found through an include beside the file
        ({"high/c.cpp": '#include "d.hpp"\n', "high/d.hpp": "", "extra/e.cpp": '#include "low/a.hpp"\n',
          "low/a.hpp": ""},
         1, ["src/LAYERS: folder 'extra' is not listed (first seen in src/extra/e.cpp)",
             "layers: 3 folders, 2 includes checked, 0 upward, 1 unlisted, 0 cycles"]),
    ],
)
def test_check_layers(tmp_path, files, status, lines):
    result = run(tree(tmp_path, STACK, files))
    assert result.returncode == status, result.stdout + result.stderr
    assert result.stdout.splitlines() == lines


def test_graph_lists_edges_with_counts(tmp_path):
    root = tree(tmp_path, STACK, {"low/a.hpp": "", "high/c.cpp": '#include "low/a.hpp"\n#include "low/a.hpp"\n'})
    result = run(root, "--graph")
    assert result.returncode == 0
    assert result.stdout.splitlines()[0].split() == ["high", "->", "low", "2"]
