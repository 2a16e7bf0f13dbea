"""Downloads of the managed data files from a local data service: what a body may replace, offline
mode, Ctrl-C, pauses, reloading refreshed tables, and the texts the user sees. Every case runs in
a fresh interpreter (test_data_functions.run), since the environment and the tables are
process-wide."""

import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest

from test_data_functions import (EOP, REQUIRED, SOURCES, TESTS, TODAY_MJD, finals_through, requests_of, run,  # noqa: F401
                                 service, stale_copies)

ISO_INSTANT = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"


def first_half(text):
    """The first half of a text, cut at a line end: a well-formed but shortened body."""
    lines = text.splitlines(keepends=True)
    return "".join(lines[:len(lines) // 2])


# ---- what a download may replace ---------------------------------------------------------------

def test_a_shortened_body_never_replaces_the_present_copy(service, tmp_path):
    root, base = service
    complete = (root / "finals.1980").read_text()
    (root / "finals.1980").write_text(first_half(complete))
    data = tmp_path / "data"
    data.mkdir()
    (data / "finals.1980").write_text(complete)
    old = time.time() - 2 * 86400  # stale: the refresh asks the service
    os.utime(data / "finals.1980", (old, old))
    env = {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_URL_BASE": base, "VELUNOR_DATA_AUTO_UPDATE": "1"}
    lines = run("""
        import velunor.data as d
        from velunor.enums import DataRefreshMode
        print(d.ensure_data_file("finals.1980", refresh_mode=DataRefreshMode.Blocking))
    """, env, log=True)
    assert requests_of(root) == ["finals.1980"]
    assert (data / "finals.1980").read_text() == complete
    half_last = int(float(first_half(complete).splitlines()[-1][7:15]))
    full_last = TODAY_MJD + 30
    refusal = [line for line in lines if line.startswith("WARNING velunor.data: blocking refresh of finals.1980")]
    assert len(refusal) == 1, lines
    assert f"response ends at MJD {half_last} (" in refusal[0]
    assert f"before the present copy, which runs to MJD {full_last} (" in refusal[0]


@pytest.mark.parametrize("body", ["first half", "past excerpt"])
def test_a_finals_body_that_ends_before_today_is_refused(service, tmp_path, body):
    root, base = service
    if body == "first half":
        (root / "finals.1980").write_text(first_half((root / "finals.1980").read_text()))
    else:
        shutil.copyfile(SOURCES["finals.1980"], root / "finals.1980")  # the published rows of 2015-2017
    last = int(float((root / "finals.1980").read_text().splitlines()[-1][7:15]))
    data = tmp_path / "data"
    lines = run("""
        import velunor.data as d
        try:
            d.ensure_data_file("finals.1980")
        except ValueError as error:
            print(error)
    """, {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_URL_BASE": base, "VELUNOR_DATA_AUTO_UPDATE": "1"})
    assert not (data / "finals.1980").exists()
    assert len(lines) == 1
    assert lines[0].startswith(f"Required data file finals.1980 is not available at {data / 'finals.1980'}. Its "
                               "downloads are paused until ")
    assert f": response ends at MJD {last} (" in lines[0]
    assert f"before today (MJD {TODAY_MJD}, " in lines[0]


# ---- offline ------------------------------------------------------------------------------------

def test_offline_mode_sends_no_request(service, tmp_path):
    root, base = service
    data = tmp_path / "data"
    env = {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_URL_BASE": base, "VELUNOR_DATA_AUTO_UPDATE": "0"}
    lines = run("""
        import velunor.data as d
        for call in (lambda: d.ensure_data_file("finals.1980"), lambda: d.load_data_files(),
                     lambda: d.load_data_files(force_update=True)):
            try:
                call()
            except ValueError as error:
                print(error)
    """, env)
    refusal = (f"Required data file finals.1980 is missing from the data directory {data} and downloads are switched "
               f"off (VELUNOR_DATA_AUTO_UPDATE): place finals.1980 in {data}, or allow downloads.")
    assert lines == [refusal] * 3
    assert requests_of(root) == []

    # Every file present: a forced update does not revalidate either.
    stale_copies(tmp_path / "full", {name: root / name for name in REQUIRED})
    lines = run("import velunor.data as d; print(d.load_data_files(force_update=True))",
                dict(env, VELUNOR_ASSET_DIRECTORY=str(tmp_path / "full")))
    assert lines == ["None"]
    assert requests_of(root) == []


# ---- Ctrl-C -------------------------------------------------------------------------------------

@pytest.mark.parametrize("call", ["ensure_data_file('finals.2000')", "load_data_files()"])
def test_ctrl_c_stops_a_download_within_a_second(service, tmp_path, call):
    root, base = service
    (root / ".behaviour").mkdir()
    # Half of the body arrives, then the service stalls for a minute.
    (root / ".behaviour" / "finals.2000.json").write_text(json.dumps({"stall_after": 1000, "stall_seconds": 60}))
    data = tmp_path / "data"
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data), VELUNOR_DATA_URL_BASE=base, VELUNOR_DATA_AUTO_UPDATE="1")
    code = f"""
import velunor.data as d
try:
    d.{call}
    print("returned")
except KeyboardInterrupt:
    print("interrupted")
"""
    child = subprocess.Popen([sys.executable, "-u", "-c", code], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    watchdog = threading.Timer(30, child.kill)  # a child that never stops fails the test, not the run
    watchdog.start()
    try:
        log = root / ".requests.log"
        deadline = time.monotonic() + 30
        while "finals.2000" not in (log.read_text() if log.exists() else ""):
            assert time.monotonic() < deadline, "the download never started"
            time.sleep(0.02)
        time.sleep(0.3)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        first = child.stdout.readline()  # the call has ended
        elapsed = time.monotonic() - sent
        out, err = child.communicate(timeout=10)
    finally:
        watchdog.cancel()
        child.kill()
    assert (first + out).split() == ["interrupted"], err
    assert child.returncode == 0, err
    assert elapsed < 1.0
    assert not (data / "finals.2000").exists()
    assert not [path.name for path in data.iterdir() if path.name.endswith(".tmp")]
    # Nothing counts against the service, and asking again is not turned away by the lease.
    state = json.loads((data / ".finals.2000.http.json").read_text())
    assert (state["failures"], state["paused"], state["next_attempt"]) == (0, None, 0)


# ---- pauses -------------------------------------------------------------------------------------

def test_a_pause_holds_back_requests_but_not_a_forced_update(service, tmp_path):
    root, base = service
    moved = root / "finals.2000.later"
    (root / "finals.2000").rename(moved)
    data = tmp_path / "data"
    env = {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_URL_BASE": base, "VELUNOR_DATA_AUTO_UPDATE": "1"}
    code = """
        import velunor.data as d
        try:
            print(d.ensure_data_file("finals.2000", force_update={force}))
        except ValueError as error:
            print(error)
    """
    first = run(code.format(force=False), env)
    assert requests_of(root) == ["finals.2000"]
    paused = (f"Required data file finals.2000 is not available at {data / 'finals.2000'}. Its downloads are paused "
              f"until ({ISO_INSTANT}): HTTP 404. Retry with force_update=True, or delete "
              f"{re.escape(str(data / '.finals.2000.http.json'))} to lift the pause.")
    assert re.fullmatch(paused, first[0]), first
    until = datetime.datetime.strptime(re.fullmatch(paused, first[0]).group(1), "%Y-%m-%dT%H:%M:%SZ")
    hours = (until.replace(tzinfo=datetime.timezone.utc) - datetime.datetime.now(datetime.timezone.utc))
    assert 23.9 < hours.total_seconds() / 3600 < 24.1

    # Another process respects the pause without asking; an explicit forced update asks again.
    assert run(code.format(force=False), env) == first
    assert requests_of(root) == ["finals.2000"]
    moved.rename(root / "finals.2000")
    assert run(code.format(force=True), env) == [str(data / "finals.2000")]
    assert requests_of(root) == ["finals.2000", "finals.2000"]
    state = json.loads((data / ".finals.2000.http.json").read_text())
    assert (state["failures"], state["paused"]) == (0, None)


# ---- refreshed tables reach a running process ---------------------------------------------------

def shifted_ut1(text, seconds):
    """The finals text with every UT1-UTC value (columns 59-68) moved by `seconds`."""
    out = []
    for line in text.splitlines(keepends=True):
        value = float(line[58:68])
        out.append(line[:58] + f"{value + seconds:10.7f}" + line[68:])
    return "".join(out)


def test_load_data_files_takes_in_a_refreshed_table(tmp_path):
    for source in (TESTS / "data" / "sun_moon" / "finals.1980", TESTS / "data" / "sun_moon" / "sun.441",
                   TESTS / "data" / "sun_moon" / "moon.441", EOP / "finals.2000", EOP / "space-weather.csv",
                   EOP / "tai-utc.dat"):
        (tmp_path / source.name).write_bytes(source.read_bytes())
    refreshed = tmp_path / "refreshed.1980"
    refreshed.write_text(shifted_ut1((tmp_path / "finals.1980").read_text(), 0.25))
    lines = run(f"""
        import os, threading, velunor.data as d
        from velunor.enums import TimeSystem
        from velunor.time import ModifiedJulianDate
        epoch = ModifiedJulianDate(57400, 0, TimeSystem.UTC)
        ut1 = lambda: d.VeluNorData.finals1980.at(epoch).ut1_utc
        d.load_data_files()
        before = ut1()
        seen, stop = set(), threading.Event()
        def reader():
            while not stop.is_set():
                seen.add(ut1())
        readers = [threading.Thread(target=reader) for _ in range(4)]
        for thread in readers:
            thread.start()
        path = os.path.join(d.get_data_dir(), "finals.1980")
        os.replace({str(refreshed)!r}, path)
        os.utime(path)  # written after the load, as a refresh would
        print(d.data_refresh_pending(), ut1() == before)
        d.load_data_files()
        after = ut1()
        stop.set()
        for thread in readers:
            thread.join()
        print(d.data_refresh_pending(), round(after - before, 9), seen <= {{before, after}}, len(seen))
    """, {"VELUNOR_ASSET_DIRECTORY": str(tmp_path), "VELUNOR_DATA_AUTO_UPDATE": "0"}, log=True)
    assert "INFO velunor.eop: finals.1980 changed on disk; its table was read again" in lines
    printed = [line for line in lines if not line.startswith(("DEBUG ", "INFO ", "WARNING "))]
    assert printed[0] == "True True"
    pending, shift, consistent, count = printed[1].split()
    assert (pending, float(shift), consistent) == ("False", 0.25, "True")
    assert int(count) in (1, 2)


# ---- what the user is told ----------------------------------------------------------------------

def test_download_failures_name_their_cause(service, tmp_path):
    root, base = service
    (root / ".behaviour").mkdir()
    (root / ".behaviour" / "finals.2000.json").write_text(json.dumps({"status": 500, "body": "busy"}))
    data = tmp_path / "data"
    env = {"VELUNOR_ASSET_DIRECTORY": str(data), "VELUNOR_DATA_URL_BASE": base, "VELUNOR_DATA_AUTO_UPDATE": "1",
           # Nothing listens on port 9 of this host: the connection is refused.
           "VELUNOR_DATA_URL_TAI_UTC": "http://127.0.0.1:9/tai-utc.dat"}
    lines = run("""
        import velunor.data as d
        for name in ("finals.2000", "tai-utc.dat"):
            try:
                d.ensure_data_file(name)
            except ValueError as error:
                print(error)
    """, env, log=True)
    errors = [line for line in lines if line.startswith("Required")]
    assert errors[0] == (f"Required data file finals.2000 is not available at {data / 'finals.2000'}: the download "
                         f"from {base}/finals.2000 failed: HTTP 500. Retry later, or place finals.2000 in {data}.")
    assert errors[1].startswith(f"Required data file tai-utc.dat is not available at {data / 'tai-utc.dat'}: the "
                                "download from http://127.0.0.1:9/tai-utc.dat failed: ")
    # libcurl's own text: "Couldn't connect to server" (Debian 12's 7.88), "Could not connect to server" (8.x).
    assert "Couldn't connect to server" in errors[1] or "Could not connect to server" in errors[1]
    warnings = [line for line in lines if "could not be refreshed" in line]
    assert warnings[0].endswith(f"Failed to download finals.2000 from {base}/finals.2000: HTTP 500.")
    assert not any("Configure VELUNOR_ASSET_DIRECTORY" in line or "redirect destination" in line for line in lines)


def test_the_user_agent_names_the_library_and_its_version(service, tmp_path):
    root, base = service
    # The package's one version (pyproject.toml reads it from there too).
    version = re.search(r'^__version__ = "([^"]+)"', (TESTS.parent / "python" / "velunor" / "__init__.py").read_text(),
                        re.M).group(1)
    run("import velunor.data as d; d.ensure_data_file('tai-utc.dat')",
        {"VELUNOR_ASSET_DIRECTORY": str(tmp_path / "data"), "VELUNOR_DATA_URL_BASE": base})
    (line,) = (root / ".requests.log").read_text().splitlines()
    assert line.split("\t")[3] == f"velunor/{version}"


def test_downloading_finals_2000_leaves_the_offsets_note_to_the_loaded_table(service, tmp_path):
    root, base = service
    served = finals_through(TESTS / "data" / "downloads" / "finals.2000", TODAY_MJD + 30)
    (root / "finals.2000").write_text(served)
    last = int(float(served.splitlines()[-1][7:15]))
    lines = run("""
        import velunor.data as d
        from velunor.enums import TimeSystem
        from velunor.time import ModifiedJulianDate
        d.ensure_data_file("finals.2000")
        d.VeluNorData.finals2000.at(ModifiedJulianDate(%d, 0, TimeSystem.UTC))
    """ % (TODAY_MJD + 20), {"VELUNOR_ASSET_DIRECTORY": str(tmp_path / "data"), "VELUNOR_DATA_URL_BASE": base},
        log=True)
    notes = [line for line in lines if "has no dX/dY" in line]
    assert len(notes) == 1, lines
    assert "-9223372036854775808" not in notes[0]
    assert re.fullmatch(r"INFO velunor\.eop: finals\.2000 has no dX/dY after MJD \d+; zero celestial-pole offsets "
                        rf"are used from there on \(polar motion and UT1-UTC run to MJD {last}\)", notes[0])


# ---- a daemon thread inside load_data_files while the interpreter exits -------------------------

EXIT_CHILD = """
import threading
import velunor.data as d
from velunor.enums import TimeSystem
from velunor.time import ModifiedJulianDate

threading.Thread(target=d.load_data_files, daemon=True).start()
d.VeluNorData.space_weather.at(ModifiedJulianDate(61110, 0, TimeSystem.UTC))
"""


def test_exiting_while_a_daemon_thread_loads_the_data_files_ends_quietly(tmp_path):
    for source in (TESTS / "data" / "sun_moon" / "finals.1980", TESTS / "data" / "sun_moon" / "sun.441",
                   TESTS / "data" / "sun_moon" / "moon.441", EOP / "finals.2000", EOP / "space-weather.csv",
                   EOP / "tai-utc.dat"):
        (tmp_path / source.name).write_bytes(source.read_bytes())
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(tmp_path), VELUNOR_DATA_AUTO_UPDATE="0")
    outcomes = []
    for _ in range(5):
        children = [subprocess.Popen([sys.executable, "-c", EXIT_CHILD], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True) for _ in range(8)]
        for child in children:
            _, err = child.communicate(timeout=60)
            outcomes.append((child.returncode, err.strip()))
    assert [outcome for outcome in outcomes if outcome != (0, "")] == []
