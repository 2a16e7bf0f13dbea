"""The functions of velunor.data. Each test that changes the environment or loads tables runs in a
fresh interpreter, since both are process-wide."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

EOP = Path(__file__).resolve().parents[1] / "data" / "eop"


def run(code, env_changes, cwd=None, log=False):
    code = textwrap.dedent(code)
    if log:
        code = ("import logging, sys; logging.basicConfig(level=logging.DEBUG, stream=sys.stdout, "
                "format='%(levelname)s %(name)s: %(message)s')\n" + code)
    env = {key: value for key, value in os.environ.items()
           if key not in ("VELUNOR_ASSET_DIRECTORY", "VELUNOR_DATA_DIR", "XDG_DATA_HOME", "HOME")}
    env.update(env_changes)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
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


def test_a_failed_table_load_is_repeated_only_by_load_data_files(tmp_path):
    # A tai-utc.dat whose rows run backwards: every conversion fails with the same error, but only
    # the first reads the file and logs the failure; load_data_files reads it once more.
    data = Path(__file__).resolve().parents[1] / "data"
    for source in (data / "sun_moon" / "finals.1980", data / "sun_moon" / "sun.441", data / "sun_moon" / "moon.441",
                   data / "eop" / "finals.2000", data / "eop" / "space-weather.csv"):
        (tmp_path / source.name).write_bytes(source.read_bytes())
    rows = (EOP / "tai-utc.dat").read_bytes().splitlines(keepends=True)
    (tmp_path / "tai-utc.dat").write_bytes(b"".join(reversed(rows)))
    lines = run("""
        import velunor.data as d
        from velunor.enums import TimeSystem
        from velunor.time import ModifiedJulianDate
        for _ in range(3):
            try:
                ModifiedJulianDate(61190, 0, TimeSystem.UTC).to_system(TimeSystem.TAI)
            except ValueError as error:
                print("conversion:", error)
        try:
            d.load_data_files()
        except ValueError as error:
            print("load:", error)
    """, {"VELUNOR_ASSET_DIRECTORY": str(tmp_path), "VELUNOR_DATA_AUTO_UPDATE": "false"}, log=True)
    refusal = (f"Data file tai-utc.dat at {tmp_path / 'tai-utc.dat'} is damaged: line 2: the row starts at MJD "
               "57204, not after the row before it (MJD 57754). Replace it, or download it again with "
               "velunor.data.load_data_files(force_update=True).")
    assert [line for line in lines if line.startswith("conversion:")] == [f"conversion: {refusal}"] * 3
    assert [line for line in lines if line.startswith("load:")] == [
        f"load: Failed to preload eop data into memory: {refusal}"]
    warning = (f"WARNING velunor.eop: tai-utc.dat could not be loaded: {refusal} (not read again until the file "
               "changes or data files are loaded again)")
    assert [line for line in lines if line.startswith("WARNING velunor.eop")] == [warning, warning]


def test_without_a_download_url_nothing_is_fetched_or_written(tmp_path, monkeypatch):
    for key in list(os.environ):
        if key.startswith("VELUNOR_DATA_URL_"):
            monkeypatch.delenv(key)
    data = tmp_path / "data"
    data.mkdir()
    env = {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_AUTO_UPDATE": "1"}
    lines = run("""
        import velunor.data as d
        from velunor.enums import DataRefreshMode
        for call in (lambda: d.load_data_files(), lambda: d.ensure_data_file("sun.441"),
                     lambda: d.ensure_data_file("tai-utc.dat", True, DataRefreshMode.Blocking)):
            try:
                call()
            except ValueError as error:
                print(error)
    """, env)

    def refusal(name, variable):
        return (f"Required data file {name} is missing from the data directory {data} and no download URL is "
                f"configured: set VELUNOR_DATA_URL_BASE or {variable}, or place {name} in {data}.")
    assert lines == [refusal("finals.1980", "VELUNOR_DATA_URL_FINALS_1980"), refusal("sun.441", "VELUNOR_DATA_URL_SUN_441"),
                     refusal("tai-utc.dat", "VELUNOR_DATA_URL_TAI_UTC")]
    assert list(data.iterdir()) == []

    # A stale copy stays in use, with one record saying why it is not refreshed.
    old = time.time() - 30 * 86400
    (data / "tai-utc.dat").write_bytes((EOP / "tai-utc.dat").read_bytes())
    os.utime(data / "tai-utc.dat", (old, old))
    lines = run("""
        import velunor.data as d
        print(d.ensure_data_file("tai-utc.dat"))
    """, env, log=True)
    assert lines == ["INFO velunor.data: tai-utc.dat is stale (max_age=604800s) but no download URL is configured "
                     "(set VELUNOR_DATA_URL_BASE or VELUNOR_DATA_URL_TAI_UTC); using the present copy",
                     str(data / "tai-utc.dat")]
    assert [path.name for path in data.iterdir()] == ["tai-utc.dat"]
    assert (data / "tai-utc.dat").read_bytes() == (EOP / "tai-utc.dat").read_bytes()


# ---- downloads from a local data service --------------------------------------------------------

import datetime  # noqa: E402
import json  # noqa: E402
import shutil  # noqa: E402
import time  # noqa: E402

import pytest  # noqa: E402

TESTS = Path(__file__).resolve().parents[1]
REQUIRED = ("finals.1980", "finals.2000", "tai-utc.dat", "moon.441", "sun.441", "space-weather.csv")
SOURCES = {name: TESTS / "data" / "eop" / name for name in ("tai-utc.dat", "space-weather.csv", "SOLFSMY.TXT")}
SOURCES["finals.2000"] = TESTS / "data" / "downloads" / "finals.2000"
# The Sun and Moon tables are preloaded and load only as far as finals.1980 reaches: the service
# serves the three files of one data set, DE441 tables of 2015-2017 with the finals of those years.
SOURCES.update({name: TESTS / "data" / "sun_moon" / name for name in ("finals.1980", "moon.441", "sun.441")})


TODAY_MJD = (datetime.datetime.now(datetime.timezone.utc).date() - datetime.date(1858, 11, 17)).days


def finals_through(source, last_mjd):
    """The finals text of `source` carried on day by day to last_mjd by repeating its last row with
    polar motion (a synthetic tail, so that an excerpt of past years reaches today as a published
    file does)."""
    lines = source.read_text().splitlines(keepends=True)
    while lines and not lines[-1][18:27].strip():
        lines.pop()  # the published tail: days without values
    last = lines[-1]
    mjd = int(float(last[7:15]))
    while mjd < last_mjd:
        mjd += 1
        day = datetime.date(1858, 11, 17) + datetime.timedelta(days=mjd)
        lines.append(f"{day.year % 100:2d}{day.month:2d}{day.day:2d} {mjd:8.2f}" + last[15:])
    return "".join(lines)


@pytest.fixture
def service(tmp_path):
    """A data service on 127.0.0.1 serving the real excerpts; yields (root, base URL). Its
    finals.1980 runs past today, as the published file does (a download that ends before today is
    refused)."""
    root = tmp_path / "service"
    root.mkdir()
    for name, source in SOURCES.items():
        shutil.copyfile(source, root / name)
    (root / "finals.1980").write_text(finals_through(SOURCES["finals.1980"], TODAY_MJD + 30))
    server = subprocess.Popen([sys.executable, str(TESTS / "data_server.py"), str(root)], stdout=subprocess.PIPE,
                              text=True)
    try:
        port = int(server.stdout.readline().split()[1])
        yield root, f"http://127.0.0.1:{port}/v1"
    finally:
        server.kill()
        server.wait()


def requests_of(root):
    log = root / ".requests.log"
    return sorted(line.split("\t")[0] for line in log.read_text().splitlines()) if log.exists() else []


def test_load_data_files_downloads_the_required_files_and_preloads(service, tmp_path):
    root, base = service
    data = tmp_path / "data"
    lines = run("""
        import velunor.data as d
        print(d.load_data_files())
    """, {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_URL_BASE": base}, log=True)
    assert lines[-1] == "None"
    assert sorted(path.name for path in data.iterdir() if not path.name.startswith(".")) == sorted(REQUIRED)
    assert requests_of(root) == sorted(REQUIRED)
    assert any(line.startswith("INFO velunor.data: data files ready in ") for line in lines), lines
    for name in REQUIRED:
        assert (data / name).read_bytes() == (root / name).read_bytes()

    # A second call finds every file fresh and asks nothing.
    lines = run("import velunor.data as d; d.load_data_files()",
                {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_URL_BASE": base}, log=True)
    assert requests_of(root) == sorted(REQUIRED)
    assert sum("using cached" in line for line in lines) == len(REQUIRED)


def test_a_sun_table_beyond_the_finals_table_fails_the_preload(service, tmp_path):
    root, base = service
    # The published tails: finals.1980 from 2026-06, sun.441 and moon.441 from 2000-01-01.
    for name in ("sun.441", "moon.441"):
        shutil.copyfile(TESTS / "data" / "downloads" / name, root / name)
    (root / "finals.1980").write_text(finals_through(TESTS / "data" / "downloads" / "finals.1980", TODAY_MJD + 30))
    data = tmp_path / "data"
    lines = run("""
        import velunor.data as d
        try:
            d.load_data_files()
        except ValueError as error:
            print(error)
    """, {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_URL_BASE": base})
    assert lines == ["Failed to preload ephemeris data into memory: Ephemeris time error: Stale or limited finals data "
                     f"in finals.1980 cannot support 51543.99925713095. MJD must be between 61239 and {max(61617, TODAY_MJD + 30) - 1}, "
                     f"or exactly 61238 or {max(61617, TODAY_MJD + 30)}."]


def test_a_required_file_the_service_lacks_fails_the_call(service, tmp_path):
    root, base = service
    (root / "finals.2000").unlink()
    data = tmp_path / "data"
    lines = run("""
        import velunor.data as d
        try:
            d.load_data_files()
        except ValueError as error:
            print(error)
    """, {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_URL_BASE": base})
    # A 404 pauses the file's downloads, so the message says so instead of asking for a retry.
    assert len(lines) == 1
    assert lines[0].startswith(f"Required data file finals.2000 is not available at {data / 'finals.2000'}. Its "
                               "downloads are paused until ")
    assert lines[0].endswith(": HTTP 404. Retry with force_update=True, or delete "
                             f"{data / '.finals.2000.http.json'} to lift the pause.")


def test_forced_update_ensures_the_optional_files_and_only_warns_for_them(service, tmp_path):
    root, base = service
    data = tmp_path / "data"
    lines = run("""
        import velunor.data as d
        print(d.load_data_files(force_update=True))
    """, {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_URL_BASE": base}, log=True)
    assert lines[-1] == "None"
    assert (data / "SOLFSMY.TXT").exists() and not (data / "DTCFILE.TXT").exists()
    assert any(line.startswith("WARNING velunor.data: optional download failed: DTCFILE.TXT: Required data file "
                               f"DTCFILE.TXT is not available at {data / 'DTCFILE.TXT'}.") for line in lines), lines


def test_ensure_data_file(service, tmp_path):
    root, base = service
    data = tmp_path / "data"
    lines = run("""
        import velunor.data as d
        from velunor.enums import DataRefreshMode
        print(d.ensure_data_file("notes.txt"))
        print(d.ensure_data_file("FINALS.1980"))
        print(d.ensure_data_file("tai-utc.dat", refresh_mode=DataRefreshMode.Blocking))
        for bad in ((5,), ("tai-utc.dat", False, "Blocking")):
            try:
                d.ensure_data_file(*bad)
            except TypeError as error:
                print("TypeError")
    """, {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_URL_BASE": base})
    assert lines == [str(data / "notes.txt"), str(data / "FINALS.1980"), str(data / "tai-utc.dat"), "TypeError",
                     "TypeError"]
    assert requests_of(root) == ["tai-utc.dat"]
    assert (data / "tai-utc.dat").read_bytes() == SOURCES["tai-utc.dat"].read_bytes()


# ---- exiting while background refreshes run -----------------------------------------------------

def stale_copies(data, sources):
    """data holding the given files under their names, two days old: stale for the refresh."""
    data.mkdir()
    old = time.time() - 2 * 86400
    for name, source in sources.items():
        shutil.copyfile(source, data / name)
        os.utime(data / name, (old, old))


# A host whose exit outlasts the libraries' clean-up: its exit handler, registered before the
# library sets OpenSSL up and so run after every handler registered later, sleeps as many seconds as
# the exit status (glibc's on_exit hands the status to sleep). A refresh still running then meets a
# torn-down OpenSSL.
SLOW_EXIT = "import ctypes; libc = ctypes.CDLL(None); libc.on_exit(libc.sleep, None)\n"


def test_processes_exiting_during_background_refreshes_end_cleanly(service, tmp_path):
    root, base = service
    (root / ".behaviour").mkdir()
    for index, name in enumerate(("finals.1980", "finals.2000", "tai-utc.dat", "space-weather.csv")):
        (root / ".behaviour" / f"{name}.json").write_text(json.dumps({"delay": 0.05 + 0.006 * index}))
    children = []
    for index, (prelude, status) in enumerate([("", 0)] * 4 + [(SLOW_EXIT, 1)] * 2):
        data = tmp_path / f"data{index}"
        stale_copies(data, {name: root / name for name in REQUIRED})
        env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data), VELUNOR_DATA_URL_BASE=base)
        env.pop("VELUNOR_DATA_AUTO_UPDATE", None)
        code = prelude + f"import sys, velunor.data as d; d.load_data_files(); sys.exit({status})"
        children.append((status, subprocess.Popen([sys.executable, "-c", code], env=env, stderr=subprocess.PIPE,
                                                  text=True)))
    for status, child in children:
        _, err = child.communicate(timeout=120)
        # A negative code is the signal that ended the process.
        assert child.returncode == status, err


def test_an_exit_during_a_refresh_keeps_the_previous_file(service, tmp_path):
    root, base = service
    (root / ".behaviour").mkdir()
    # Half of the new body arrives, then the service stalls far beyond the child's life.
    (root / ".behaviour" / "finals.2000.json").write_text(json.dumps({"stall_after": 1000, "stall_seconds": 60}))
    previous = TESTS / "data" / "eop" / "finals.2000"
    assert previous.read_bytes() != (root / "finals.2000").read_bytes()
    data = tmp_path / "data"
    stale_copies(data, {"finals.2000": previous})
    lines = run(f"""
        import os, time, velunor.data as d
        print(d.ensure_data_file("finals.2000"))
        log = os.path.join({str(root)!r}, ".requests.log")
        while not os.path.exists(log):
            time.sleep(0.01)
        time.sleep(0.2)
    """, {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_URL_BASE": base, "VELUNOR_DATA_AUTO_UPDATE": "1"})
    assert lines == [str(data / "finals.2000")]
    assert (data / "finals.2000").read_bytes() == previous.read_bytes()
    assert not [path.name for path in data.iterdir() if path.name.endswith(".tmp")]
    # Stopped by the exit, not failed: nothing counts against the service.
    state = json.loads((data / ".finals.2000.http.json").read_text())
    assert (state["failures"], state["paused"], state["checksum"]) == (0, None, None)
