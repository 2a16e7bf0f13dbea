"""What a ground site sees of satellites: sensor access from a horizon state, against skyfield.

The real checks run the CelesTrak "stations" sets of 2026-05-30 (tests/data/tle) in a child process
whose data directory holds the IERS finals and leap seconds of that day (tests/data/ephemeris,
tests/data/eop), and compare with skyfield 1.55 (its built-in UT1 table, no polar motion) on the same
sets, site and day.
"""

import json
import math
import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest
from skyfield.api import EarthSatellite, load, wgs84

DATA = Path(__file__).resolve().parents[1] / "data"
TLE_PATH = DATA / "tle" / "stations_2026-05-30.tle"
DAY = 61190  # 2026-05-30 UTC


def run_child(code, tmp_path, *args):
    data = tmp_path / "data"
    data.mkdir(exist_ok=True)
    shutil.copy(DATA / "ephemeris" / "finals.1980", data / "finals.1980")
    shutil.copy(DATA / "eop" / "tai-utc.dat", data / "tai-utc.dat")
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data), VELUNOR_DATA_AUTO_UPDATE="false")
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code), str(TLE_PATH), *map(str, args)],
                            capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def skyfield_set(name):
    lines = [line.rstrip() for line in TLE_PATH.read_text().splitlines()]
    i = [line.strip() for line in lines].index(name)
    ts = load.timescale()
    return ts, EarthSatellite(lines[i + 1], lines[i + 2], name, ts)


def skyfield_windows(name, latitude, longitude, height_m, degrees):
    """(start, end) in seconds after 00:00 UTC of the intervals at or above `degrees` of skyfield's
    altitude, clipped to the day."""
    ts, sat = skyfield_set(name)
    site = wgs84.latlon(latitude, longitude, elevation_m=height_m)
    t0, t1 = ts.utc(2026, 5, 30), ts.utc(2026, 5, 31)
    times, events = sat.find_events(site, t0, t1, altitude_degrees=degrees)
    windows, start = [], 0.0 if (sat - site).at(t0).altaz()[0].degrees >= degrees else None
    for t, event in zip(times, events):
        seconds = float((t - t0) * 86400.0)
        if event == 0:
            start = seconds
        elif event == 2 and start is not None:
            windows.append((start, seconds))
            start = None
    if start is not None:
        windows.append((start, 86400.0))
    return windows


def holds_a_sample(window):
    """Whether a window contains one of the 60-second samples; one between two samples is not
    seen by the grid, by design."""
    return math.floor(window[1] / 60.0) * 60.0 >= window[0]


# ---- sensor access from a horizon state -------------------------------------------------------

ZENITH_CHILD = """
    import json, math, sys
    from velunor.bodies import SensorConstraints
    from velunor.elements import CartesianState, CartesianVector, GeodeticPosition, HorizonElements, HorizonState, TLE
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.propagation import SGP4
    from velunor.time import ModifiedJulianDate, TimeSpan
    lines = [line.rstrip() for line in open(sys.argv[1], encoding="utf-8").read().splitlines()]
    name, lat, lon, height, cone = sys.argv[2], *map(float, sys.argv[3:])
    i = [line.strip() for line in lines].index(name)
    start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61191, 0, TimeSystem.UTC)
    target = SGP4(TLE(lines[i + 1], lines[i + 2])).get_states_at_epochs(
        [start + TimeSpan.from_seconds(20.0 * k) for k in range(4321)])
    site = GeodeticPosition(math.radians(lat), math.radians(lon), height)
    state = HorizonState(start, HorizonElements(0.0, math.pi / 2.0),
                         site.get_state_at_epoch(start, ReferenceFrame.ITRF))
    report = state.get_sensor_access_report([target], start, end,
                                            SensorConstraints(maximum_target_angle=math.radians(cone)))
    print(json.dumps([[(a.start_epoch.days - 61190) * 86400 + a.start_epoch.nanoseconds * 1e-9,
                       (a.end_epoch.days - 61190) * 86400 + a.end_epoch.nanoseconds * 1e-9] for a in report.accesses]))
"""


@pytest.mark.parametrize("name, longitude, cone", [("ISS (ZARYA)", 20.0, 70.0), ("CSS (TIANHE)", 0.0, 50.0)])
def test_zenith_cone_from_a_horizon_state_matches_skyfield_altitudes(tmp_path, name, longitude, cone):
    # On the equator the geodetic zenith of skyfield's altitude and the geocentric up of the sensor's
    # local frame are one direction, so the cone about the zenith is the altitude gate 90 - cone.
    site = (0.0, longitude, 0.1)
    got = run_child(ZENITH_CHILD, tmp_path, name, *site, cone)
    expected = [w for w in skyfield_windows(name, site[0], site[1], site[2] * 1000.0, 90.0 - cone)
                if holds_a_sample(w)]
    assert len(expected) >= 2 and len(got) == len(expected), (got, expected)
    for (start, end), (x_start, x_end) in zip(got, expected):
        assert abs(start - x_start) < 2.0 and abs(end - x_end) < 2.0, (start, end, x_start, x_end)
