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


def lines_of(name):
    lines = [line.rstrip() for line in TLE_PATH.read_text().splitlines()]
    i = [line.strip() for line in lines].index(name)
    return lines[i:i + 3]


def skyfield_set(name):
    _, line1, line2 = lines_of(name)
    ts = load.timescale()
    return ts, EarthSatellite(line1, line2, name, ts)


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


# ---- the Python faces: signatures, argument and failure texts ---------------------------------

from velunor.bodies import Satellite, SensorConstraints  # noqa: E402
from velunor.elements import (  # noqa: E402
    CartesianState, CartesianVector, GeodeticPosition, HorizonElements, HorizonState, TopocentricElements,
    TopocentricState)
from velunor.enums import ReferenceFrame, TimeSystem  # noqa: E402
from velunor.time import ModifiedJulianDate, TimeSpan  # noqa: E402

T0 = ModifiedJulianDate(57745, 0, TimeSystem.UTC)  # inside the Earth-orientation excerpts of tests/data/eop
T1 = ModifiedJulianDate(57745, 600_000_000_000, TimeSystem.UTC)
SITE = GeodeticPosition(0.5, 0.1, 0.2)
ORIGIN = CartesianState(T0, ReferenceFrame.ITRF, CartesianVector(6378.137, 0.0, 0.0), CartesianVector(0, 0, 0))


def bare_satellite():
    satellite = Satellite()
    satellite.id = "sat-9"
    return satellite


def observers():
    return [HorizonState(T0, HorizonElements(0.0, 1.0), ORIGIN),
            TopocentricState(T0, TopocentricElements(0.2, None), ReferenceFrame.ITRF, ORIGIN)]


def test_method_signatures():
    assert GeodeticPosition.get_horizon_access_report.__text_signature__ == (
        "($self, satellite, start, end, min_elevation, min_duration)")
    assert GeodeticPosition.get_topocentric_to_satellite.__text_signature__ == (
        "($self, epoch, sat, reference_frame)")
    for cls in (HorizonState, TopocentricState):
        assert cls.get_sensor_access_to_satellite.__text_signature__ == (
            "($self, satellite, start, end, constraints, tracking_ephemeris=None)")


@pytest.mark.parametrize("call, message", [
    (lambda s: SITE.get_horizon_access_report(s, T1, T0, 0.1, TimeSpan.from_seconds(0.0)),
     "start epoch must be <= end epoch"),
    (lambda s: SITE.get_horizon_access_report(s, T0, T1, 0.1, TimeSpan.from_seconds(0.0)),
     "Satellite sat-9 has neither a TLE nor a Cartesian state"),
    (lambda s: SITE.get_topocentric_to_satellite(T0, s, ReferenceFrame.TEME),
     "Satellite sat-9 has neither a TLE nor a Cartesian state"),
    # The missing cached ephemeris is reported before anything else, the absent declination included.
    *[(lambda s, o=o: o.get_sensor_access_to_satellite(s, T1, T0, SensorConstraints()),
       "satellite 'sat-9' has no cached ephemeris; call cache_ephemeris(start, end, ...) first") for o in observers()],
])
def test_failures_raise_value_error_with_their_text(call, message):
    satellite = bare_satellite()
    with pytest.raises(ValueError) as raised:
        call(satellite)
    assert str(raised.value) == message
    assert satellite.id == "sat-9" and satellite.cartesian_state is None


@pytest.mark.parametrize("call, name", [
    (lambda s: SITE.get_horizon_access_report(None, T0, T1, 0.1, TimeSpan.from_seconds(0.0)), "satellite"),
    (lambda s: SITE.get_horizon_access_report(s, T0, 5, 0.1, TimeSpan.from_seconds(0.0)), "end"),
    (lambda s: SITE.get_horizon_access_report(s, T0, T1, "x", TimeSpan.from_seconds(0.0)), "min_elevation"),
    (lambda s: SITE.get_horizon_access_report(s, T0, T1, 0.1, 60.0), "min_duration"),
    (lambda s: SITE.get_topocentric_to_satellite(T0, SITE, ReferenceFrame.TEME), "sat"),
    (lambda s: SITE.get_topocentric_to_satellite(T0, s, None), "reference_frame"),
    (lambda s: observers()[0].get_sensor_access_to_satellite([], T0, T1, SensorConstraints()), "satellite"),
    (lambda s: observers()[1].get_sensor_access_to_satellite(s, T0, T1, None), "constraints"),
    (lambda s: observers()[0].get_sensor_access_to_satellite(s, T0, T1, SensorConstraints(), tracking_ephemeris=3),
     "tracking_ephemeris"),
])
def test_arguments_of_the_wrong_class_raise_type_error_naming_them(call, name):
    with pytest.raises(TypeError, match=name):
        call(bare_satellite())
