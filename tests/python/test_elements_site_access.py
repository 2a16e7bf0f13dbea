"""What a ground site sees of satellites: sensor access from a horizon state, against skyfield.

The real checks run the CelesTrak "stations" sets of 2026-05-30 (tests/data/tle) in a child process
whose data directory holds the IERS finals and leap seconds of that day (tests/data/ephemeris,
tests/data/eop), and compare with skyfield 1.55 (its built-in UT1 table, no polar motion) on the same
sets, site and day.
"""

import math
from pathlib import Path

import erfa
import numpy as np
import pytest
from skyfield.api import EarthSatellite, load, wgs84

from child_process import data_directory, run_json_child
from finals_rows import cubic, finals_1980

DATA = Path(__file__).resolve().parents[1] / "data"
TLE_PATH = DATA / "tle" / "stations_2026-05-30.tle"
DAY = 61190  # 2026-05-30 UTC


def run_child(code, tmp_path, *args):
    return run_json_child(code, data_directory(tmp_path), TLE_PATH, *args)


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
    from velunor.bodies import Satellite, SensorConstraints
    from velunor.elements import CartesianState, CartesianVector, GeodeticPosition, HorizonElements, HorizonState, TLE
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.propagation import SGP4
    from velunor.time import ModifiedJulianDate, TimeSpan
    lines = [line.rstrip() for line in open(sys.argv[1], encoding="utf-8").read().splitlines()]
    name, lat, lon, height, cone = sys.argv[2], *map(float, sys.argv[3:])
    i = [line.strip() for line in lines].index(name)
    start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61191, 0, TimeSystem.UTC)
    tle = TLE(lines[i + 1], lines[i + 2])
    target = SGP4(tle).get_states_at_epochs([start + TimeSpan.from_seconds(20.0 * k) for k in range(4321)])
    satellite = Satellite.from_tle(tle)
    satellite.cache_ephemeris(start, end, TimeSpan.from_seconds(20.0))
    site = GeodeticPosition(math.radians(lat), math.radians(lon), height)
    state = HorizonState(start, HorizonElements(0.0, math.pi / 2.0),
                         site.get_state_at_epoch(start, ReferenceFrame.ITRF))
    constraints = SensorConstraints(maximum_target_angle=math.radians(cone))
    reports = [state.get_sensor_access_report([target], start, end, constraints),
               state.get_sensor_access_to_satellite(satellite, start, end, constraints, tracking_ephemeris=None)]
    print(json.dumps([[[(a.start_epoch.days - 61190) * 86400 + a.start_epoch.nanoseconds * 1e-9,
                        (a.end_epoch.days - 61190) * 86400 + a.end_epoch.nanoseconds * 1e-9, a.target_id]
                       for a in report.accesses] for report in reports]))
"""


@pytest.mark.parametrize("name, longitude, cone", [("ISS (ZARYA)", 20.0, 70.0), ("CSS (TIANHE)", 0.0, 50.0)])
def test_zenith_cone_from_a_horizon_state_matches_skyfield_altitudes(tmp_path, name, longitude, cone):
    # On the equator the geodetic zenith of skyfield's altitude and the geocentric up of the sensor's
    # local frame are one direction, so the cone about the zenith is the altitude gate 90 - cone.
    site = (0.0, longitude, 0.1)
    # The candidate list holds an SGP4 ephemeris of 20-second knots; the satellite caches the same.
    from_list, from_satellite = run_child(ZENITH_CHILD, tmp_path, name, *site, cone)
    expected = [w for w in skyfield_windows(name, site[0], site[1], site[2] * 1000.0, 90.0 - cone)
                if holds_a_sample(w)]
    for got in (from_list, from_satellite):
        assert len(expected) >= 2 and len(got) == len(expected), (got, expected)
        for (start, end, _), (x_start, x_end) in zip(got, expected):
            assert abs(start - x_start) < 2.0 and abs(end - x_end) < 2.0, (start, end, x_start, x_end)
    assert [w[:2] for w in from_satellite] == [w[:2] for w in from_list]


# ---- horizon access of a satellite over a site ------------------------------------------------

HORIZON_CHILD = """
    import json, math, sys
    from velunor.bodies import Satellite
    from velunor.elements import GeodeticPosition, TLE
    from velunor.enums import TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    lines = [line.rstrip() for line in open(sys.argv[1], encoding="utf-8").read().splitlines()]
    name, lat, lon, height, degrees, minimum = sys.argv[2], *map(float, sys.argv[3:])
    i = [line.strip() for line in lines].index(name)
    satellite = Satellite.from_tle(TLE(lines[i + 1], lines[i + 2]))
    site = GeodeticPosition(math.radians(lat), math.radians(lon), height)
    site.id, site.name = "canberra", "Canberra"
    start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61191, 0, TimeSystem.UTC)
    report = site.get_horizon_access_report(satellite, start, end, math.radians(degrees),
                                            TimeSpan.from_seconds(minimum))
    seconds = lambda e: (e.days - 61190) * 86400 + e.nanoseconds * 1e-9
    accesses = report.accesses
    print(json.dumps({
        "windows": [[seconds(a.start.epoch), seconds(a.end.epoch)] for a in accesses],
        "elevations": [[a.start.elements.elevation, a.end.elements.elevation] for a in accesses],
        "names": [[a.target_id, a.target_name, a.observer_id, a.observer_name] for a in accesses],
        "columns": [report.target_ids, report.observer_ids, [seconds(e) for e in report.start_epochs],
                    [seconds(e) for e in report.end_epochs], report.start_azimuths, report.start_elevations,
                    report.end_azimuths, report.end_elevations],
        "azimuths": [[a.start.elements.azimuth, a.end.elements.azimuth] for a in accesses],
        "rates": [[a.start.elements.range_rate, a.start.elements.azimuth_rate, a.end.elements.elevation_rate,
                   a.start.elements.range is not None] for a in accesses],
        "report": [len(report), seconds(report.start), seconds(report.end), report.elevation_threshold],
        "satellite": satellite.id,
    }))
"""
CANBERRA = (-35.40, 148.98, 0.69)


@pytest.mark.parametrize("name, degrees", [("ISS (ZARYA)", 10.0), ("ISS (ZARYA)", 0.0), ("CSS (TIANHE)", 25.0),
                                           ("HMU-SAT2", 5.0)])
def test_horizon_access_of_real_sets_matches_skyfield(tmp_path, name, degrees):
    got = run_child(HORIZON_CHILD, tmp_path, name, *CANBERRA, degrees, 0.0)
    expected = [w for w in skyfield_windows(name, CANBERRA[0], CANBERRA[1], CANBERRA[2] * 1000.0, degrees)
                if holds_a_sample(w)]
    windows = got["windows"]
    assert len(expected) >= 4 and len(windows) == len(expected), (windows, expected)
    for (start, end), (x_start, x_end) in zip(windows, expected):
        # skyfield's find_events places its edges to about a second.
        assert abs(start - x_start) < 1.0 and abs(end - x_end) < 1.0, (start, end, x_start, x_end)
    # Refined edges sit at the threshold within the elevation change over the final 57 us bracket
    # (under 1e-2 rad/s here); the edges on the range ends are plain samples.
    for (start, end), (el_start, el_end) in zip(windows, got["elevations"]):
        for t, el in ((start, el_start), (end, el_end)):
            if 0.0 < t < 86400.0:
                assert abs(el - math.radians(degrees)) < 6e-7
    n = len(windows)
    assert got["report"] == [n, 0.0, 86400.0, math.radians(degrees)]
    # The set has no name line here: the satellite is named by its catalog number.
    assert got["satellite"] == lines_of(name)[1][2:7].lstrip("0")
    assert got["names"] == [[got["satellite"], None, "canberra", "Canberra"]] * n
    targets, observers, starts, ends, start_az, start_el, end_az, end_el = got["columns"]
    assert (targets, observers) == ([got["satellite"]] * n, ["canberra"] * n)
    assert [[a, b] for a, b in zip(starts, ends)] == windows
    assert [[a, b] for a, b in zip(start_el, end_el)] == got["elevations"]
    assert [[a, b] for a, b in zip(start_az, end_az)] == got["azimuths"]
    assert got["rates"] == [[None, None, None, True]] * n


def test_minimum_duration_drops_short_passes(tmp_path):
    everything = run_child(HORIZON_CHILD, tmp_path, "ISS (ZARYA)", *CANBERRA, 0.0, 0.0)["windows"]
    minimum = 400.0
    kept = run_child(HORIZON_CHILD, tmp_path, "ISS (ZARYA)", *CANBERRA, 0.0, minimum)["windows"]
    assert 0 < len(kept) < len(everything)
    assert kept == [w for w in everything if w[1] - w[0] >= minimum]


# ---- the topocentric direction from a site to a satellite ----------------------------------

TOPOCENTRIC_CHILD = """
    import json, math, sys
    from velunor.bodies import Satellite
    from velunor.elements import GeodeticPosition, TLE
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.time import ModifiedJulianDate
    lines = [line.rstrip() for line in open(sys.argv[1], encoding="utf-8").read().splitlines()]
    lat, lon, height = map(float, sys.argv[2:5])
    site = GeodeticPosition(math.radians(lat), math.radians(lon), height)
    out = []
    for name in sys.argv[5:]:
        i = [line.strip() for line in lines].index(name)
        tle = TLE(lines[i + 1], lines[i + 2])
        satellite = Satellite.from_tle(tle)
        for k in range(0, 86400, 7200):
            epoch = ModifiedJulianDate(61190, k * 1_000_000_000, TimeSystem.UTC)
            for frame in (ReferenceFrame.TEME, ReferenceFrame.ITRF):
                t = site.get_topocentric_to_satellite(epoch, satellite, frame)
                out.append([name, k, str(frame), t.range, t.range_rate, t.right_ascension, t.declination,
                            t.right_ascension_rate, t.declination_rate, tle.epoch.days, tle.epoch.nanoseconds])
    print(json.dumps(out))
"""
OMEGA = np.array([0.0, 0.0, 7.2921158553e-5])  # rad/s, the TEME/PEF rate the library documents


def test_topocentric_direction_to_real_sets_matches_python_sgp4_and_pyerfa(tmp_path):
    from sgp4.api import WGS72, Satrec

    site = (-35.40, 148.98, 0.69)
    names = ["ISS (ZARYA)", "CSS (TIANHE)", "HMU-SAT2"]
    rows = run_child(TOPOCENTRIC_CHILD, tmp_path, *site, *names)
    finals = finals_1980(tmp_path / "data" / "finals.1980")
    lines = [line.rstrip() for line in TLE_PATH.read_text().splitlines()]
    stripped = [line.strip() for line in lines]
    lat, lon = math.radians(site[0]), math.radians(site[1])
    n = 6378.137 / math.sqrt(1.0 - 0.0066943799901413165 * math.sin(lat) ** 2)
    r_site = np.array([(n + site[2]) * math.cos(lat) * math.cos(lon), (n + site[2]) * math.cos(lat) * math.sin(lon),
                       (n * (1.0 - 0.0066943799901413165) + site[2]) * math.sin(lat)])
    assert len(rows) == 3 * 12 * 2
    for name, k, frame, rng, rate, ra, dec, ra_rate, dec_rate, epoch_days, epoch_ns in rows:
        i = stripped.index(name)
        sat = Satrec.twoline2rv(lines[i + 1], lines[i + 2], WGS72)
        mjd = DAY + k / 86400.0
        # python-sgp4 propagates over the library's own minutes since the element-set epoch, which the
        # library holds to the 0.3 us of its epoch arithmetic; the direction is what is compared here.
        error, r, v = sat.sgp4_tsince(((DAY - epoch_days) * 86400.0 + (k * 1e9 - epoch_ns) * 1e-9) / 60.0)
        assert error == 0
        r, v = np.array(r), np.array(v)
        xp, yp, dut1 = (cubic(finals, mjd, c) for c in range(3))
        rz = erfa.rz(erfa.gmst82(2400000.5, mjd + dut1 / 86400.0), np.eye(3))  # two-part UT1 date
        pom = erfa.pom00(xp, yp, 0.0)
        if frame == "TEME":
            o = rz.T @ (pom.T @ r_site)
            vo = np.cross(OMEGA, o)
        else:
            r_pef = rz @ r
            v = pom @ (rz @ v - np.cross(OMEGA, r_pef))
            r, o, vo = pom @ r_pef, r_site, np.zeros(3)
        d = r - o
        # python-sgp4 and the library run the same SGP4; the site geometry differs only by rounding.
        assert abs(rng - np.linalg.norm(d)) < 2e-6
        assert abs(ra - math.atan2(d[1], d[0])) < 5e-9 and abs(dec - math.atan2(d[2], math.hypot(d[0], d[1]))) < 5e-9
        assert abs(rate - np.dot(v - vo, d) / np.linalg.norm(d)) < 1e-8
        assert ra_rate is None and dec_rate is None


# ---- the Python faces: signatures, argument and failure texts ---------------------------------

from velunor.bodies import Satellite, SensorConstraints  # noqa: E402
from velunor.elements import (  # noqa: E402
    CartesianState, CartesianVector, GeodeticPosition, HorizonElements, HorizonState, TopocentricElements,
    TopocentricState)
from velunor.enums import PerformancePriority, ReferenceFrame, TimeSystem  # noqa: E402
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


ZERO = TimeSpan.from_seconds(0.0)
ELEVATION_TEXT = "min_elevation must be finite and within [-pi/2, pi/2] rad; got "


def horizon_calls():
    """The three horizon-access entries, each taking (satellite, min_elevation, min_duration)."""
    from velunor.bodies import Constellation

    return {
        "site": lambda s, e, d: SITE.get_horizon_access_report(s, T0, T1, e, d),
        "satellite": lambda s, e, d: s.get_horizon_access_report([SITE], T0, T1, e, d),
        "no sites": lambda s, e, d: s.get_horizon_access_report([], T0, T1, e, d),
        "constellation": lambda s, e, d: Constellation().get_horizon_access_report([SITE], T0, T1, e, d),
    }


@pytest.mark.parametrize("entry", ["site", "satellite", "no sites", "constellation"])
@pytest.mark.parametrize("elevation, duration, message", [
    (math.nan, ZERO, ELEVATION_TEXT + "NaN"),
    (2.0, ZERO, ELEVATION_TEXT + "2"),
    (-1.6, ZERO, ELEVATION_TEXT + "-1.6"),
    (math.inf, ZERO, ELEVATION_TEXT + "inf"),
    (0.1, TimeSpan.from_seconds(-60.0), "min_duration must be >= 0 s; got -60 s"),
    (0.1, TimeSpan.from_seconds(-1e-9), "min_duration must be >= 0 s; got -0.000000001 s"),
    (math.nan, TimeSpan.from_seconds(-60.0), ELEVATION_TEXT + "NaN"),
])
def test_horizon_access_refuses_thresholds_that_find_nothing(entry, elevation, duration, message):
    # Refused before the satellite is asked anything: the bare satellite would fail otherwise.
    with pytest.raises(ValueError) as raised:
        horizon_calls()[entry](bare_satellite(), elevation, duration)
    assert str(raised.value) == message


@pytest.mark.parametrize("entry", ["site", "satellite"])
@pytest.mark.parametrize("elevation", [math.pi / 2, -math.pi / 2, 0.0])
def test_horizon_access_takes_the_bounds_of_its_thresholds(entry, elevation):
    # The thresholds pass: the call goes on to ask the bare satellite for its states.
    with pytest.raises(ValueError) as raised:
        horizon_calls()[entry](bare_satellite(), elevation, ZERO)
    assert str(raised.value) == "Satellite sat-9 has neither a TLE nor a Cartesian state"


def cached_satellite():
    """A satellite whose cached ephemeris is a straight line 700 km above the site, moving east
    (a sensor on the ground sees nothing below its horizon)."""
    import math

    from velunor.elements import Ephemeris

    site = ORIGIN.to_reference_frame(ReferenceFrame.TEME, PerformancePriority.Balanced).position
    norm = math.hypot(site.x, site.y, site.z)
    up = (site.x / norm, site.y / norm, site.z / norm)
    east = (-up[1] / math.hypot(up[0], up[1]), up[0] / math.hypot(up[0], up[1]), 0.0)
    states = [CartesianState(ModifiedJulianDate(57745, k * 60_000_000_000, TimeSystem.UTC), ReferenceFrame.TEME,
                             CartesianVector(*(7078.0 * u + (-300.0 + 1.0 * k) * e for u, e in zip(up, east))),
                             CartesianVector(*(e / 60.0 for e in east)))
              for k in range(11)]
    return bare_satellite().with_ephemeris(Ephemeris.from_teme_states("line", states))


@pytest.mark.parametrize("observer, start, end, message", [
    (1, T0, T1, "inertial bore requires right_ascension and declination"),
    (0, T1, T0, "start epoch must be <= end epoch"),
    (1, T1, T0, "start epoch must be <= end epoch"),
])
def test_access_to_a_cached_satellite_passes_on_the_access_computations_texts(observer, start, end, message):
    with pytest.raises(ValueError) as raised:
        observers()[observer].get_sensor_access_to_satellite(cached_satellite(), start, end, SensorConstraints())
    assert str(raised.value) == message


def test_access_to_a_cached_satellite_reports_its_windows():
    report = observers()[0].get_sensor_access_to_satellite(cached_satellite(), T0, T1, SensorConstraints(),
                                                           tracking_ephemeris=None)
    assert (report.start, report.end) == (T0, T1)
    assert len(report) >= 1 and report.target_ids == ["line"] * len(report)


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


# ---- the satellite's horizon access over several sites ----------------------------------------

SATELLITE_HORIZON_CHILD = """
    import json, math, sys
    from velunor.bodies import Satellite
    from velunor.elements import GeodeticPosition, TLE
    from velunor.enums import TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    lines = [line.rstrip() for line in open(sys.argv[1], encoding="utf-8").read().splitlines()]
    i = [line.strip() for line in lines].index("ISS (ZARYA)")
    satellite = Satellite.from_tle(TLE(lines[i + 1], lines[i + 2]))
    sites = [GeodeticPosition(math.radians(lat), math.radians(lon), 0.1) for lat, lon in
             ((-35.40, 148.98), (40.43, -4.25), (35.34, -116.89))]
    for k, site in enumerate(sites):
        site.id = "site-%d" % k
    start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61190, 43_200 * 10**9, TimeSystem.UTC)
    minimum = TimeSpan.from_seconds(120.0)
    key = lambda a: [a.observer_id, a.start.epoch.days, a.start.epoch.nanoseconds, a.end.epoch.nanoseconds,
                     a.start.elements.elevation]
    together = satellite.get_horizon_access_report(sites, start, end, 0.2, minimum)
    apart = [a for site in sites for a in site.get_horizon_access_report(satellite, start, end, 0.2, minimum).accesses]
    try:
        satellite.get_horizon_access_report(sites, end, start, 0.2, minimum)
        failure = None
    except ValueError as error:
        failure = str(error)
    print(json.dumps({
        "together": [key(a) for a in together.accesses],
        "apart": [key(a) for a in apart],
        "report": [together.elevation_threshold, together.start.nanoseconds, together.end.nanoseconds],
        "none": satellite.get_horizon_access_report([], start, end, 0.2, minimum) is None,
        "failure": failure,
    }))
"""


def test_satellite_horizon_access_over_sites_equals_the_sites_own_reports(tmp_path):
    got = run_child(SATELLITE_HORIZON_CHILD, tmp_path)
    assert len(got["together"]) >= 3
    assert got["together"] == got["apart"]
    assert [k[0] for k in got["together"]] == sorted(k[0] for k in got["together"])
    assert got["report"] == [0.2, 0, 43_200 * 10**9]
    assert got["none"] is True
    assert got["failure"] == "start epoch must be <= end epoch"
