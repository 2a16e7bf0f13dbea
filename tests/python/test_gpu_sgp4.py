"""Constellation ephemerides on the GPU (Mesa's lavapipe): the 2013 catalogue sample of
tests/data/batch_sgp4 in ITRF and PEF against python-sgp4's TEME states (mode 'a', the fixture's
reference.out) rotated with pyerfa and the real finals.all, and TEME against them directly, all
within the double-single bound of 1e-6 of the radius and of the speed."""

import math
import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest

from child_process import run_json_child
from finals_rows import cubic

erfa = pytest.importorskip("erfa")

LAVAPIPE = Path("/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")
DATA = Path(__file__).resolve().parents[1] / "data"
FINALS = DATA / "batch_sgp4" / "finals.1980"
LEAP = DATA / "eop" / "tai-utc.dat"
START_MJD = 56573.0
STEP_DAYS = 3.0 + 4020.0 / 86400.0  # 3 d 1 h 7 min
END_MJD = 56595.0
OMEGA = 7.2921158553e-5

CHILD = """
    import json, sys
    from velunor.bodies import Constellation, Satellite
    from velunor.elements import TLE
    from velunor.enums import DevicePreference, ReferenceFrame, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    lines = open(sys.argv[1]).read().splitlines()
    start = ModifiedJulianDate(56573, 0, TimeSystem.UTC)
    end = ModifiedJulianDate(56595, 0, TimeSystem.UTC)
    step = TimeSpan(3, 4020 * 10**9)
    out = {}
    for frame in ("TEME", "ITRF", "PEF"):
        c = Constellation()
        for first, second in zip(lines[0::2], lines[1::2]):
            try:
                c[first[2:7]] = Satellite.from_tle(TLE(first[:69], second[:69]))
            except Exception:
                pass
        c.cache_ephemeris(start, end, step, reference_frame=getattr(ReferenceFrame, frame),
                          device=DevicePreference.GPU)
        out[frame] = {key: [c.get_ephemeris_positions(key), c.get_ephemeris_velocities(key)] for key in c.keys()}
    print(json.dumps(out))
"""


def reference_states():
    """catalogue number -> list of 9 TEME (r, v) or None where python-sgp4 fails at any epoch."""
    out, current = {}, None
    for line in (DATA / "batch_sgp4" / "reference.out").read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        if "xx" in line:
            current = line.split()[0].rjust(5)
            out[current] = []
            continue
        fields = line.split()
        if fields[1] == "error":
            out[current] = None
        elif out[current] is not None:
            values = [float(x) for x in fields[1:7]]
            out[current].append((np.array(values[:3]), np.array(values[3:])))
    return out


def teme_to(frame, mjd, r, v, rows):
    """python-sgp4's TEME state in PEF or ITRF: GMST 1982 at UT1, polar motion without s'."""
    xp, yp, dut1 = (cubic(rows, mjd, k) for k in range(3))
    gmst = erfa.gmst82(2400000.5, mjd + dut1 / 86400.0)
    rz = erfa.rz(gmst, np.eye(3))
    r_pef = rz @ r
    v_pef = rz @ v - np.cross([0.0, 0.0, OMEGA], r_pef)
    if frame == "PEF":
        return r_pef, v_pef
    w = erfa.pom00(xp, yp, 0.0)
    return w @ r_pef, w @ v_pef


def finals_rows(path):
    """MJD -> (xp [rad], yp [rad], UT1-UTC [s]) of the rows that carry all three."""
    arcsec = math.pi / 648000.0
    rows = {}
    for line in path.read_text().splitlines():
        try:
            rows[int(line[7:12])] = (float(line[18:27]) * arcsec, float(line[37:46]) * arcsec, float(line[58:68]))
        except ValueError:
            continue
    return rows


def within_bound(actual, expected):
    (r, v), (er, ev) = actual, expected
    return (np.max(np.abs(np.array(r) - er)) <= 1e-6 * np.linalg.norm(er)
            and np.max(np.abs(np.array(v) - ev)) <= 1e-6 * np.linalg.norm(ev))


@pytest.mark.skipif(not LAVAPIPE.exists(), reason="lavapipe is absent")
def test_gpu_frames_against_python_sgp4_rotated_by_pyerfa(tmp_path, monkeypatch):
    data = tmp_path / "data"
    data.mkdir()
    shutil.copy(FINALS, data / "finals.1980")
    shutil.copy(DATA / "batch_sgp4" / "finals.2000", data / "finals.2000")  # PEF reads its UT1 there
    shutil.copy(LEAP, data / "tai-utc.dat")
    monkeypatch.setenv("VK_ICD_FILENAMES", str(LAVAPIPE))
    monkeypatch.setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1")
    found = run_json_child(CHILD, data, DATA / "batch_sgp4" / "sets.tle", timeout=600)
    reference = reference_states()
    rows = finals_rows(FINALS)
    grid = [START_MJD + k * STEP_DAYS for k in range(8)] + [END_MJD]
    for frame in ("TEME", "ITRF", "PEF"):
        compared = 0
        for key, (positions, velocities) in found[frame].items():
            expected = reference.get(key)
            if expected is None or positions is None:
                continue
            positions = np.reshape(positions, (-1, 3))
            velocities = np.reshape(velocities, (-1, 3))
            assert len(positions) == len(grid), key
            for j, mjd in enumerate(grid):
                r, v = expected[j]
                if frame != "TEME":
                    r, v = teme_to(frame, mjd, r, v, rows)
                assert within_bound((positions[j], velocities[j]), (r, v)), (frame, key, j)
            compared += 1
        assert compared >= 100, frame


DECAY_CHILD = """
    import json, logging, sys
    import velunor
    from velunor.bodies import Constellation, Satellite
    from velunor.elements import TLE
    from velunor.enums import DevicePreference, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    lines = open(sys.argv[1]).read().splitlines()
    sets = {first[2:7]: (first[:69], second[:69]) for first, second in zip(lines[0::2], lines[1::2])}
    messages = []
    class Keep(logging.Handler):
        def emit(self, record):
            messages.append(record.getMessage())
    logging.getLogger("velunor").setLevel(logging.DEBUG)
    logging.getLogger("velunor").addHandler(Keep())
    velunor.set_native_log_level("debug")
    out = {}
    for device in ("GPU", "CPU"):
        c = Constellation()
        for key in sys.argv[2:]:
            c[key] = Satellite.from_tle(TLE(*sets[key]))
        del messages[:]
        c.cache_ephemeris(ModifiedJulianDate(56573, 0, TimeSystem.UTC), ModifiedJulianDate(56595, 0, TimeSystem.UTC),
                          TimeSpan(3, 4020 * 10**9), device=getattr(DevicePreference, device))
        out[device] = [m for m in messages if "cache_ephemeris failed" in m]
        if device == "GPU":
            # The device took the members: an adapter came up, and nothing was left to the CPU.
            out["device_ran"] = (any(m.startswith("[velunor gpu] selected adapter") for m in messages)
                                 and not any("did not take" in m for m in messages))
    print(json.dumps(out))
"""


@pytest.mark.skipif(not LAVAPIPE.exists(), reason="lavapipe is absent")
def test_a_decayed_member_fails_on_the_gpu_in_the_words_of_the_cpu(tmp_path, monkeypatch):
    # 32967 has decayed by the grid's first epoch (python-sgp4 error 6 in reference.out) and later
    # fails with error 1; its first failure is the one told. 33396 runs through.
    data = tmp_path / "data"
    data.mkdir()
    for source in (FINALS, LEAP):
        shutil.copy(source, data / source.name)
    monkeypatch.setenv("VK_ICD_FILENAMES", str(LAVAPIPE))
    monkeypatch.setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1")
    found = run_json_child(DECAY_CHILD, data, DATA / "batch_sgp4" / "sets.tle", "32967", "33396", timeout=300)
    expected = ["SGP4 cache_ephemeris failed for 32967: produced a decayed state with radius below one Earth radius"]
    assert found == {"GPU": expected, "CPU": expected, "device_ran": True}


PROBE_CHILD = """
    import json, sys
    from velunor.bodies import Constellation, Satellite
    from velunor.elements import TLE
    from velunor.enums import DevicePreference, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    lines = open(sys.argv[1]).read().splitlines()
    c = Constellation()
    for first, second in zip(lines[0::2], lines[1::2]):
        c[first[2:7]] = Satellite.from_tle(TLE(first[:69], second[:69]))
    try:
        c.cache_ephemeris(ModifiedJulianDate(56573, 0, TimeSystem.UTC), ModifiedJulianDate(56574, 0, TimeSystem.UTC),
                          TimeSpan.from_seconds(600.0), device=DevicePreference.GPU)
    except ValueError:
        pass  # no usable adapter here: the probe ran all the same
    print(json.dumps({}))
"""


def test_the_adapter_probe_writes_nothing_to_stderr(tmp_path):
    # On a headless machine the GL back end's Wayland test made libwayland-client print
    # "error: XDG_RUNTIME_DIR is invalid or not set in the environment." on stderr; its messages now
    # go to the log at DEBUG. No software adapter is allowed, so every back end is probed.
    data = tmp_path / "data"
    data.mkdir()
    for source in (FINALS, LEAP):
        shutil.copy(source, data / source.name)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data), VELUNOR_DATA_AUTO_UPDATE="false")
    for name in ("XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "VELUNOR_GPU_ALLOW_SOFTWARE"):
        env.pop(name, None)
    sets = DATA / "tle" / "spacetrack_2013-10-23_first200.tle"
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(PROBE_CHILD), str(sets)], capture_output=True,
                            text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
