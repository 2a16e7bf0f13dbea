"""The functions of velunor.data. Each test that changes the environment or loads tables runs in a
fresh interpreter, since both are process-wide."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

EOP = Path(__file__).resolve().parents[1] / "data" / "eop"


def run(code, env_changes, cwd=None):
    env = {key: value for key, value in os.environ.items()
           if key not in ("VELUNOR_ASSET_DIRECTORY", "VELUNOR_DATA_DIR", "XDG_DATA_HOME", "HOME")}
    env.update(env_changes)
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                            env=env, timeout=120, cwd=cwd)
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


def test_data_directory_lookup_order(tmp_path):
    code = "import velunor.data as d; print(d.get_data_dir())"
    assert run(code, {"VELUNOR_ASSET_DIRECTORY": "/a", "VELUNOR_DATA_DIR": "/b"}) == ["/a"]
    assert run(code, {"VELUNOR_ASSET_DIRECTORY": "", "VELUNOR_DATA_DIR": "/b"}) == [""]
    assert run(code, {"VELUNOR_DATA_DIR": "/b"}) == ["/b"]
    assert run(code, {"XDG_DATA_HOME": "/x"}) == ["/x/velunor"]
    assert run(code, {"HOME": "/home/u"}) == ["/home/u/.local/share/velunor"]
    assert run(code, {}) == [".velunor"]
    assert not (tmp_path / ".velunor").exists()


def test_set_data_dir_creates_the_directory_and_sets_both_variables(tmp_path):
    target = tmp_path / "a" / "b"
    lines = run(f"""
        import os, velunor.data as d
        print(d.set_data_dir({str(target)!r}))
        print(d.get_data_dir())
        print(os.environ["VELUNOR_ASSET_DIRECTORY"], os.environ["VELUNOR_DATA_DIR"])
    """, {})
    assert lines == ["None", str(target), f"{target} {target}"]
    assert target.is_dir()


def test_set_data_dir_below_a_file_changes_nothing(tmp_path):
    (tmp_path / "file").write_text("x")
    lines = run(f"""
        import os, velunor.data as d
        try:
            d.set_data_dir({str(tmp_path / "file" / "sub")!r})
        except ValueError as error:
            print(error)
        print(os.environ.get("VELUNOR_ASSET_DIRECTORY"), os.environ.get("VELUNOR_DATA_DIR"))
    """, {"VELUNOR_DATA_DIR": "/b"})
    assert lines == ["I/O error while managing data files: Not a directory", "None /b"]


def test_refresh_pending_after_a_loaded_file_changes_on_disk(tmp_path):
    for name in ("tai-utc.dat", "finals.1980"):
        (tmp_path / name).write_bytes((EOP / name).read_bytes())
    lines = run("""
        import os, time, velunor.data as d
        from velunor.enums import TimeSystem
        from velunor.time import ModifiedJulianDate
        print(d.data_refresh_pending())
        d.VeluNorData.finals1980.at(ModifiedJulianDate(57731, 0, TimeSystem.UTC))
        print(d.data_refresh_pending())
        path = os.path.join(d.get_data_dir(), "finals.1980")
        later = time.time() + 5
        os.utime(path, (later, later))
        print(d.data_refresh_pending())
    """, {"VELUNOR_ASSET_DIRECTORY": str(tmp_path)})
    assert lines == ["False", "False", "True"]
