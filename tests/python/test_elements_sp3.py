"""SP3-c output of Ephemeris: to_sp3_string, to_sp3_bytes and to_sp3_file.

Real arcs: three element sets of the 2026-05-30 station file (tests/data/tle) propagated over one
day at 60-s steps with SGP4, written as SP3 and read back by a small reader below; every record
must equal the TEME state rotated to ITRF by pyerfa (gmst82 at UT1, pom00 polar motion) with UT1-UTC
and polar motion from the real finals.1980 rows of tests/data/ephemeris, within 1e-5 km and 1e-4 dm/s.
Those arcs run in a child process whose data directory holds that finals excerpt (this process
loads the 2016-2017 excerpt of tests/data/eop once, see conftest.py).
"""

import datetime
import json
import math
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import erfa
import numpy as np
import pytest

from finals_rows import cubic, finals_1980
from velunor.elements import CartesianState, CartesianVector, Ephemeris
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.time import ModifiedJulianDate

NS = 1_000_000_000
DATA = pathlib.Path(__file__).resolve().parents[1] / "data"
FRAME_FAILED = "SP3 TEME->ITRF frame conversion failed: "
BAD_ID = "SP3 satellite id must be exactly 3 characters, got "


def state(days, ns, frame, position, velocity=None, system=TimeSystem.UTC):
    return CartesianState(ModifiedJulianDate(days, ns, system), frame, CartesianVector(*position),
                          None if velocity is None else CartesianVector(*velocity))


# One ITRF state at the start of GPS week 0 (1980-01-06 00:00:00 GPS).
WEEK_ZERO = Ephemeris("w0", state(44244, 0, ReferenceFrame.ITRF, (7000.123456789, -1.5, 2.0), (1.0, 7.5, -0.25),
                                  TimeSystem.GPS))
ZEROS = "  0" * 17
WEEK_ZERO_DOCUMENT = "".join(line + "\n" for line in [
    "#cV1980  1  6  0  0  0.00000000       1 ORBIT IGS20 FIT  VEL",
    "##    0      0.00000000     0.00000000 44244 0.0000000000000",
    "+    1   L01" + "  0" * 16,
    *["+        " + ZEROS] * 4,
    *["++       " + ZEROS] * 5,
    "%c L  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
    "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000",
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
    "%i    0    0    0    0      0      0      0      0         0",
    "%i    0    0    0    0      0      0      0      0         0",
    "/* velunor SP3-c export (hand-rolled, dependency-free writer)",
    "/* States converted TEME->ITRF (IGS20) per epoch; no resampling",
    "/* Positions in km, velocities in dm/s, epochs in GPS time",
    "/* Clock fields carry the SP3 bad-value sentinel 999999.999999",
    "*  1980  1  6  0  0  0.00000000",
    "PL01   7000.123457     -1.500000      2.000000 999999.999999",
    "VL01  10000.000000  75000.000000  -2500.000000 999999.999999",
    "EOF",
])


@pytest.mark.parametrize("member, signature, first_line", [
    (Ephemeris.to_sp3_string, "($self, sat_id)", "Serializes this ephemeris to an SP3-c orbit-file string."),
    (Ephemeris.to_sp3_bytes, "($self, sat_id)", "Serializes this ephemeris to SP3-c and returns the UTF-8 bytes."),
    (Ephemeris.to_sp3_file, "($self, path, sat_id)", "Writes this ephemeris to `path` as an SP3-c orbit file."),
])
def test_signatures_and_docs(member, signature, first_line):
    assert member.__text_signature__ == signature
    assert member.__doc__.splitlines()[0] == first_line


def test_gps_week_zero_document():
    assert WEEK_ZERO.to_sp3_string("L01") == WEEK_ZERO_DOCUMENT
    assert WEEK_ZERO.to_sp3_string(sat_id="L01") == WEEK_ZERO_DOCUMENT
    assert WEEK_ZERO.to_sp3_bytes("L01") == WEEK_ZERO_DOCUMENT.encode()


def test_bytes_are_the_utf8_of_the_string():
    eph = Ephemeris.from_teme_states("x", [state(57745, k * 60 * NS, ReferenceFrame.TEME, (7000.0, k, 0.0),
                                                 (0.0, 7.5, 0.0)) for k in range(3)])
    for sat_id in ("L01", "Ł0ß"):
        text = eph.to_sp3_string(sat_id)
        assert eph.to_sp3_bytes(sat_id) == text.encode("utf-8")
        assert f"\nP{sat_id} " in text


def test_utc_epochs_are_relabelled_to_gps_across_the_leap_second():
    # GPS - UTC is 17 s until 2016-12-31 and 18 s from 2017-01-01 (the real tai-utc.dat).
    eph = Ephemeris.from_teme_states("x", [state(57753, 86_390 * NS, ReferenceFrame.TEME, (7000.0, 0.0, 0.0)),
                                           state(57754, 3_600 * NS, ReferenceFrame.TEME, (7000.0, 0.0, 0.0))])
    epochs = [line for line in eph.to_sp3_string("L01").splitlines() if line.startswith("*")]
    assert epochs == ["*  2017  1  1  0  0  7.00000000", "*  2017  1  1  1  0 18.00000000"]


@pytest.mark.parametrize("states, sat_id, text", [
    ([state(57745, 0, ReferenceFrame.ITRF, (7000.0, 0.0, 0.0))], "L1", BAD_ID + '"L1"'),
    ([state(57745, 0, ReferenceFrame.ITRF, (7000.0, 0.0, 0.0))], "L001", BAD_ID + '"L001"'),
    ([state(57745, 0, ReferenceFrame.ITRF, (7000.0, 0.0, 0.0))], "", BAD_ID + '""'),
    ([state(57745, 0, ReferenceFrame.ITRF, (7000.0, 0.0, 0.0))], 'a\n"b', BAD_ID + '"a\\n\\"b"'),
    ([state(57745, 0, ReferenceFrame.ITRF, (7000.0, 0.0, 0.0)), state(57745, 60 * NS, ReferenceFrame.J2000,
                                                                      (7000.0, 0.0, 0.0))],
     "L01", FRAME_FAILED + "SP3 export requires TEME (or ITRF) ephemeris states; got J2000"),
    ([state(57745, 0, ReferenceFrame.GCRS, (7000.0, 0.0, 0.0))], "L01",
     FRAME_FAILED + "SP3 export requires TEME (or ITRF) ephemeris states; got GCRS"),
    ([state(61189, 0, ReferenceFrame.TEME, (7000.0, 0.0, 0.0))], "L01",
     FRAME_FAILED + "Stale or limited finals data in finals.1980 cannot support 61189. MJD must be between 57731 and 57779, or exactly 57730 or 57780."),
])
def test_failures(states, sat_id, text, tmp_path):
    eph = Ephemeris.from_teme_states("x", states)
    target = tmp_path / "orbit.sp3"
    for call in (lambda: eph.to_sp3_string(sat_id), lambda: eph.to_sp3_bytes(sat_id),
                 lambda: eph.to_sp3_file(target, sat_id)):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == text
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("call, text", [
    (lambda: WEEK_ZERO.to_sp3_string(3), "argument 'sat_id': 'int' object cannot be cast as 'str'"),
    (lambda: WEEK_ZERO.to_sp3_bytes(None), "argument 'sat_id': 'NoneType' object cannot be cast as 'str'"),
    (lambda: WEEK_ZERO.to_sp3_file(3, "L01"), "argument 'path': expected str, bytes or os.PathLike object, not int"),
    (lambda: WEEK_ZERO.to_sp3_file("orbit.sp3"), "Ephemeris.to_sp3_file() missing 1 required positional argument: "
                                                 "'sat_id'"),
])
def test_argument_errors(call, text):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == text


def test_file_is_the_document_and_replaces_the_old_one(tmp_path):
    for target in (tmp_path / "a.sp3", str(tmp_path / "b.sp3"), os.fsencode(tmp_path / "c.sp3")):
        pathlib.Path(os.fsdecode(target)).write_text("previous file")
        assert WEEK_ZERO.to_sp3_file(target, "L01") is None
        assert pathlib.Path(os.fsdecode(target)).read_text() == WEEK_ZERO_DOCUMENT
    # No temporary file is left beside the targets.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.sp3", "b.sp3", "c.sp3"]


def test_bad_identifier_keeps_the_old_file(tmp_path):
    target = tmp_path / "orbit.sp3"
    target.write_text("previous file")
    with pytest.raises(ValueError):
        WEEK_ZERO.to_sp3_file(target, "L0001")
    assert target.read_text() == "previous file"
    assert list(tmp_path.iterdir()) == [target]


def test_io_failures_raise_oserror(tmp_path):
    with pytest.raises(OSError) as raised:
        WEEK_ZERO.to_sp3_file(tmp_path / "missing" / "orbit.sp3", "L01")
    assert type(raised.value) is OSError
    assert str(raised.value) == "I/O error while writing SP3 file: No such file or directory"

    directory = tmp_path / "orbit.sp3"
    directory.mkdir()
    with pytest.raises(OSError) as raised:
        WEEK_ZERO.to_sp3_file(directory, "L01")
    assert str(raised.value) == "I/O error while writing SP3 file: Is a directory"
    assert directory.is_dir() and list(tmp_path.iterdir()) == [directory]


# ---- real SGP4 arcs against pyerfa ----------------------------------------------------------------

SETS = ["ISS (ZARYA)", "CSS (TIANHE)", "HMU-SAT2"]
CHILD = textwrap.dedent("""
    import json, sys
    from velunor.elements import TLE
    from velunor.propagation import SGP4
    from velunor.time import TimeSpan
    lines = [line.rstrip() for line in open(sys.argv[1], encoding="utf-8").read().splitlines()]
    out = []
    for name in sys.argv[3:]:
        i = [line.strip() for line in lines].index(name)
        tle = TLE(lines[i + 1], lines[i + 2])
        eph = SGP4(tle).get_states_at_epochs([tle.epoch + TimeSpan.from_seconds(60.0 * k) for k in range(1441)])
        path = f"{sys.argv[2]}/{tle.norad_id}.sp3"
        eph.to_sp3_file(path, "L01")
        out.append({"path": path, "epochs": [[e.days, e.nanoseconds] for e in eph.epochs],
                    "positions": eph.positions, "velocities": eph.velocities})
    print(json.dumps(out))
""")


def read_sp3(text):
    """GPS epochs (minute as datetime, seconds), positions [km] and velocities [dm/s] of a one-satellite
    SP3-c file."""
    epochs, positions, velocities = [], [], []
    for line in text.splitlines():
        if line.startswith("*  "):
            y, mo, d, h, mi = (int(f) for f in line[3:].split()[:5])
            epochs.append((datetime.datetime(y, mo, d, h, mi), float(line.split()[-1])))
        elif line.startswith("P") or line.startswith("V"):
            values = [float(line[4 + 14 * k:18 + 14 * k]) for k in range(4)]
            assert values[3] == 999999.999999
            (positions if line[0] == "P" else velocities).append(values[:3])
    return epochs, np.array(positions), np.array(velocities)


# The Earth rotation rate of the TEME -> PEF velocity term, as the library documents it (no
# length-of-day correction).
OMEGA = np.array([0.0, 0.0, 7.2921158553e-5])


def pyerfa_itrf(mjd_utc, r_teme, v_teme, rows):
    xp, yp, dut1 = (cubic(rows, mjd_utc, c) for c in range(3))
    # The library evaluates the sidereal time on a two-part date, as pyerfa does with the MJD UT1
    # apart from 2400000.5. (A Julian date formed as one double would differ by up to the 40-us
    # spacing of doubles near JD 2.46e6: about 1e-5 km and 1e-4 dm/s in low orbit.)
    gmst = erfa.gmst82(2400000.5, mjd_utc + dut1 / 86400.0)
    rz = erfa.rz(gmst, np.eye(3))
    pom = erfa.pom00(xp, yp, 0.0)
    r_pef = rz @ r_teme
    v_pef = rz @ v_teme - np.cross(OMEGA, r_pef)
    return pom @ r_pef, pom @ v_pef


def test_real_sgp4_arcs_against_pyerfa(tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    shutil.copy(DATA / "ephemeris" / "finals.1980", data / "finals.1980")
    shutil.copy(DATA / "eop" / "tai-utc.dat", data / "tai-utc.dat")
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data), VELUNOR_DATA_AUTO_UPDATE="false")
    result = subprocess.run([sys.executable, "-c", CHILD, str(DATA / "tle" / "stations_2026-05-30.tle"),
                             str(tmp_path), *SETS], capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    arcs = json.loads(result.stdout)
    rows = finals_1980(data / "finals.1980")
    for arc in arcs:
        epochs, positions, velocities = read_sp3(pathlib.Path(arc["path"]).read_text())
        assert len(epochs) == len(positions) == len(velocities) == 1441
        r_teme = np.array(arc["positions"]).reshape(-1, 3)
        v_teme = np.array(arc["velocities"]).reshape(-1, 3)
        for k, (days, ns) in enumerate(arc["epochs"]):
            # GPS = UTC + 18 s in 2026 (TAI - UTC = 37 s since 2017-01-01).
            gps_ns = ns + 18 * NS
            minute = datetime.datetime(1858, 11, 17) + datetime.timedelta(days=days, minutes=gps_ns // (60 * NS))
            assert epochs[k][0] == minute
            assert abs(epochs[k][1] - (gps_ns % (60 * NS)) / NS) < 5e-9
            r, v = pyerfa_itrf(days + ns / 8.64e13, r_teme[k], v_teme[k], rows)
            assert np.max(np.abs(positions[k] - r)) < 1e-5
            assert np.max(np.abs(velocities[k] - v * 1e4)) < 1e-4
