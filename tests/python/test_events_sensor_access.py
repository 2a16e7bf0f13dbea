"""Sensor access over ephemerides: SensorConstraints, SensorAccess, SensorAccessReport,
TopocentricElements, HorizonElements and the three access methods of Ephemeris.

The geometry checks run over one real day: the ISS and two other objects of the CelesTrak
"stations" group of 2026-05-30 (tests/data/tle) propagated by python-sgp4 into 60-second TEME
knots, seen from a ground site at Canberra (35.4 S, in local winter) turned into TEME knots with
the IAU-82 sidereal time, UT1 and polar motion of the IERS finals (tests/data/access). Every window
edge must lie within 0.1 s of the crossing computed independently (access_geometry.py) from the
exact SGP4 states and the exact site position, not from the knots.
"""

import math

import numpy as np
import pytest

import access_geometry as geo
from velunor.bodies import SensorConstraints
from velunor.elements import CartesianState, CartesianVector, Ephemeris, HorizonElements, TopocentricElements
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.events import SensorAccess, SensorAccessReport
from velunor.time import ModifiedJulianDate, TimeSpan

NS = 1_000_000_000
DAY = 61190  # 2026-05-30 UTC
EDGE_TOLERANCE = 0.1  # s
SITE = (math.radians(-35.40), math.radians(148.98), 0.69)  # Canberra, geodetic rad, rad, km


def utc(seconds, day=DAY, system=TimeSystem.UTC):
    return ModifiedJulianDate(day, round(seconds * NS), system)


def mjd(epoch):
    return epoch.days + epoch.nanoseconds / 8.64e13


def ephemeris(name, state_at, knots=1441, day=DAY, system=TimeSystem.UTC):
    states = []
    for k in range(knots):
        r, v = state_at(day + k * 60.0 / 86400.0)
        states.append(CartesianState(utc(k * 60.0, day, system), ReferenceFrame.TEME, CartesianVector(*r),
                                     CartesianVector(*v)))
    return Ephemeris.from_teme_states(name, states)


@pytest.fixture(scope="module")
def world():
    rows = geo.read_finals(geo.DATA / "access" / "finals_2026-05-29.all")
    r_itrf = geo.site_itrf(*SITE)
    sats = geo.satellites(geo.DATA / "tle" / "stations_2026-05-30.tle")

    def site(t):
        return geo.site_teme(rows, r_itrf, t)[0]

    def sat(name):
        return lambda t: geo.sat_teme(sats[name], t)[0]

    return {
        "site": site, "iss": sat("ISS (ZARYA)"), "duplex": sat("DUPLEX"),
        "host": ephemeris("canberra", lambda t: geo.site_teme(rows, r_itrf, t)),
        "iss_eph": ephemeris("ISS (ZARYA)", lambda t: geo.sat_teme(sats["ISS (ZARYA)"], t)),
        "duplex_eph": ephemeris("DUPLEX", lambda t: geo.sat_teme(sats["DUPLEX"], t)),
    }


def elevation(world, t, target="iss"):
    o = world["site"](t)
    return math.pi / 2.0 - geo.angle(world[target](t) - o, o)


def holds_a_sample(window):
    """Whether a window contains one of the 60-second samples; one that falls between two samples
    is invisible to the grid by design (edges are refined, the grid is not made finer)."""
    start, end = ((w - DAY) * 86400.0 for w in window)
    return math.floor(end / 60.0) * 60.0 >= start


def assert_windows_match(report, expected, observer_id, target_id):
    got = [(mjd(a.start_epoch), mjd(a.end_epoch)) for a in report.accesses]
    assert all((e - s) * 86400.0 < 60.0 for s, e in expected if not holds_a_sample((s, e)))
    expected = [w for w in expected if holds_a_sample(w)]
    assert len(got) == len(expected), (got, expected)
    for (s, e), (xs, xe) in zip(got, expected, strict=True):
        assert abs(s - xs) * 86400.0 < EDGE_TOLERANCE and abs(e - xe) * 86400.0 < EDGE_TOLERANCE, (s, e, xs, xe)
    assert report.observer_ids == [observer_id] * len(got)
    assert report.target_ids == [target_id] * len(got)
    return got


ZENITH = HorizonElements(0.0, math.pi / 2.0)
MASK_10 = math.radians(100.0)  # minimum_earth_angle: 90 deg + a 10 deg elevation mask


# ---- geometry against independent crossings ----------------------------------------------------

def test_horizon_access_matches_ten_degree_elevation_crossings(world):
    report = world["host"].get_horizon_sensor_access(ZENITH, world["iss_eph"],
                                                     SensorConstraints(minimum_earth_angle=MASK_10))
    expected = geo.windows(lambda t: elevation(world, t) - math.radians(10.0), DAY, DAY + 1)
    assert len(expected) >= 4
    assert_windows_match(report, expected, "canberra", "ISS (ZARYA)")
    assert (report.start, report.end) == (utc(0.0), utc(86400.0))
    assert len(report) == len(report.accesses) == len(report.start_epochs) == len(report.end_epochs)


def test_target_eclipse_windows_open_where_the_satellite_leaves_the_shadow(world):
    constraints = SensorConstraints(minimum_earth_angle=MASK_10, allow_target_eclipse=False)
    report = world["host"].get_horizon_sensor_access(ZENITH, world["iss_eph"], constraints)

    def lit_and_up(t):
        return min(elevation(world, t) - math.radians(10.0), geo.shadow_distance(world["iss"](t), geo.analytic_sun(t)))

    expected = geo.windows(lit_and_up, DAY, DAY + 1)
    got = assert_windows_match(report, expected, "canberra", "ISS (ZARYA)")
    # One pass (about 19:52 UTC, local dawn) is entered in shadow: its window opens mid-pass, at
    # the shadow exit, with the ISS already well above the mask.
    mid_pass = [s for s, _ in got if elevation(world, s) > math.radians(12.0)]
    assert len(mid_pass) == 1
    assert abs(geo.shadow_distance(world["iss"](mid_pass[0]), geo.analytic_sun(mid_pass[0]))) < 1.0  # km


def test_sensor_eclipse_keeps_only_the_sites_daylight(world):
    constraints = SensorConstraints(minimum_earth_angle=MASK_10, allow_sensor_eclipse=False)
    report = world["host"].get_horizon_sensor_access(ZENITH, world["iss_eph"], constraints)

    def up_over_lit_site(t):
        return min(elevation(world, t) - math.radians(10.0), geo.shadow_distance(world["site"](t), geo.analytic_sun(t)))

    assert_windows_match(report, geo.windows(up_over_lit_site, DAY, DAY + 1), "canberra", "ISS (ZARYA)")


def test_range_gate_and_minimum_duration(world):
    def up_and_near(t):
        return min(elevation(world, t) - math.radians(10.0), 1000.0 - np.linalg.norm(world["iss"](t) - world["site"](t)))

    expected = geo.windows(up_and_near, DAY, DAY + 1)
    constraints = SensorConstraints(minimum_earth_angle=MASK_10, maximum_range=1000.0)
    got = assert_windows_match(world["host"].get_horizon_sensor_access(ZENITH, world["iss_eph"], constraints),
                               expected, "canberra", "ISS (ZARYA)")
    lengths = sorted((e - s) * 86400.0 for s, e in got)
    assert lengths[0] < lengths[-1] - 2.0
    threshold = 0.5 * (lengths[0] + lengths[-1])
    constraints.minimum_duration = TimeSpan.from_seconds(threshold)
    kept = world["host"].get_horizon_sensor_access(ZENITH, world["iss_eph"], constraints).accesses
    assert [(mjd(a.start_epoch), mjd(a.end_epoch)) for a in kept] == [w for w in got if (w[1] - w[0]) * 86400.0 >= threshold]
    constraints.minimum_duration = TimeSpan.from_seconds(lengths[-1] + 1.0)
    assert len(world["host"].get_horizon_sensor_access(ZENITH, world["iss_eph"], constraints)) == 0


def test_inertial_bore_matches_the_cone_crossings(world):
    # Point at where the ISS stood 17:00 UTC (mid-pass) from the site, a 15 degree cone above the
    # bare horizon.
    t_aim = DAY + 0.7
    line = world["iss"](t_aim) - world["site"](t_aim)
    ra, dec = math.atan2(line[1], line[0]), math.asin(line[2] / np.linalg.norm(line))
    bore = np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])
    half_angle = math.radians(15.0)

    def in_cone(t):
        return min(half_angle - geo.angle(world["iss"](t) - world["site"](t), bore), elevation(world, t))

    expected = geo.windows(in_cone, DAY, DAY + 1)
    assert expected
    constraints = SensorConstraints(maximum_target_angle=half_angle, minimum_earth_angle=math.pi / 2.0)
    report = world["host"].get_inertial_sensor_access(TopocentricElements(ra, dec), world["iss_eph"], constraints)
    assert_windows_match(report, expected, "canberra", "ISS (ZARYA)")


def test_target_bore_matches_the_separation_crossings(world):
    # The sensor follows the ISS; DUPLEX, a cubesat released from it, is reported while it stays
    # within 20 degrees of the boresight and above the horizon.
    half_angle = math.radians(20.0)

    def near_iss(t):
        o = world["site"](t)
        return min(half_angle - geo.angle(world["duplex"](t) - o, world["iss"](t) - o), elevation(world, t, "duplex"))

    expected = geo.windows(near_iss, DAY, DAY + 1)
    assert expected
    constraints = SensorConstraints(maximum_target_angle=half_angle, minimum_earth_angle=math.pi / 2.0)
    report = world["host"].get_target_sensor_access(world["iss_eph"], world["duplex_eph"], constraints)
    assert_windows_match(report, expected, "canberra", "DUPLEX")


@pytest.mark.parametrize("gate", ["minimum_sun_angle", "minimum_moon_angle"])
def test_an_exclusion_gate_that_never_binds_leaves_every_edge_bit_for_bit(world, gate):
    # A declared Sun or Moon gate takes its body from elsewhere than the grid (the table, else a
    # series with the gate widened); where it does not bind, the elevation edges keep their bits.
    mask_only = SensorConstraints(minimum_earth_angle=MASK_10)
    gated = SensorConstraints(minimum_earth_angle=MASK_10, **{gate: math.radians(1.0)})
    plain = world["host"].get_horizon_sensor_access(ZENITH, world["iss_eph"], mask_only).accesses
    assert len(plain) >= 4
    got = world["host"].get_horizon_sensor_access(ZENITH, world["iss_eph"], gated).accesses
    assert [(a.start_epoch, a.end_epoch) for a in got] == [(a.start_epoch, a.end_epoch) for a in plain]


def test_windows_in_progress_at_the_range_ends_touch_them(world):
    # A bare-horizon mask with no other gate: with the host clipped to a pass, the window spans it.
    constraints = SensorConstraints(minimum_earth_angle=math.pi / 2.0)
    first = world["host"].get_horizon_sensor_access(ZENITH, world["iss_eph"], constraints).accesses[0]
    s = (mjd(first.start_epoch) - DAY) * 86400.0
    e = (mjd(first.end_epoch) - DAY) * 86400.0
    knots = [k for k in range(1441) if s + 60.0 < k * 60.0 < e - 60.0]
    clipped = Ephemeris.from_teme_states("clip", [world["host"].get_state_at_epoch(utc(k * 60.0)) for k in knots])
    report = clipped.get_horizon_sensor_access(ZENITH, world["iss_eph"], constraints)
    assert [(a.start_epoch, a.end_epoch) for a in report.accesses] == [(utc(knots[0] * 60.0), utc(knots[-1] * 60.0))]


# ---- errors and degenerate ranges ---------------------------------------------------------------

def line_ephemeris(name, seconds, day=DAY, system=TimeSystem.UTC):
    states = [CartesianState(utc(t, day, system), ReferenceFrame.TEME, CartesianVector(7000.0 + t, 0.0, 100.0),
                             CartesianVector(1.0, 0.0, 0.0)) for t in seconds]
    return Ephemeris.from_teme_states(name, states)


@pytest.mark.parametrize("call, message", [
    (lambda h, t, c: h.get_inertial_sensor_access(TopocentricElements(1.0, None), t, c),
     "inertial bore requires right_ascension and declination"),
])
def test_inertial_bore_needs_both_angles(call, message):
    host = line_ephemeris("host", [0.0, 60.0])
    with pytest.raises(ValueError) as error:
        call(host, host, SensorConstraints())
    assert str(error.value) == message


def test_ranges_that_do_not_overlap_give_no_windows():
    host = line_ephemeris("host", [0.0, 60.0, 120.0])
    later = line_ephemeris("later", [180.0, 240.0])
    touching = line_ephemeris("touching", [120.0, 180.0])
    c = SensorConstraints()
    for target, start, end in ((later, utc(180.0), utc(120.0)), (touching, utc(120.0), utc(120.0))):
        report = host.get_horizon_sensor_access(ZENITH, target, c)
        assert (len(report), report.start, report.end) == (0, start, end)
    # An empty tracked ephemeris is not an error: the sensor is never pointed.


def test_time_systems_that_cannot_be_related_fail_with_the_subtraction_text():
    host = line_ephemeris("host", [0.0, 60.0, 120.0])
    target = line_ephemeris("ut1", [0.0, 60.0, 120.0], system=TimeSystem.UT1)
    with pytest.raises(ValueError, match="^ModifiedJulianDate subtraction across time systems requires the EOP"):
        host.get_horizon_sensor_access(ZENITH, target, SensorConstraints())


def test_a_window_too_long_to_sample_is_refused():
    states = [CartesianState(utc(0.0, day), ReferenceFrame.TEME, CartesianVector(7000.0, 0.0, 0.0), None)
              for day in (DAY, DAY + 100_000)]
    host = Ephemeris.from_teme_states("long", states)
    with pytest.raises(ValueError, match="too long to sample"):
        host.get_horizon_sensor_access(ZENITH, host, SensorConstraints())


@pytest.mark.parametrize("method, args, name", [
    ("get_horizon_sensor_access", (TopocentricElements(0.0, 0.0), "T", "C"), "bore"),
    ("get_inertial_sensor_access", (HorizonElements(0.0, 0.0), "T", "C"), "bore"),
    ("get_horizon_sensor_access", ("B", 1, "C"), "target"),
    ("get_target_sensor_access", (ZENITH, "T", "C"), "primary_target"),
    ("get_horizon_sensor_access", ("B", "T", None), "constraints"),
])
def test_arguments_of_the_wrong_class_raise_type_error_naming_them(method, args, name):
    host = line_ephemeris("host", [0.0, 60.0])
    values = {"B": ZENITH, "T": host, "P": host, "C": SensorConstraints()}
    resolved = [values.get(a, a) if isinstance(a, str) else a for a in args]
    with pytest.raises(TypeError, match=name):
        getattr(host, method)(*resolved)


def test_method_signatures_and_docs():
    for name, signature in (("get_target_sensor_access", "($self, primary_target, secondary_target, constraints)"),
                            ("get_horizon_sensor_access", "($self, bore, target, constraints)"),
                            ("get_inertial_sensor_access", "($self, bore, target, constraints)")):
        method = getattr(Ephemeris, name)
        assert method.__text_signature__ == signature
        assert "velunor.bodies.SensorConstraints" in method.__doc__


# ---- the classes ---------------------------------------------------------------------------------

def test_sensor_constraints_defaults_and_validation():
    c = SensorConstraints()
    assert (c.maximum_target_angle, c.minimum_sun_angle, c.minimum_earth_angle, c.minimum_moon_angle,
            c.maximum_range, c.allow_target_eclipse, c.allow_sensor_eclipse) == (
        math.pi, 0.0, 0.0, 0.0, math.inf, True, True)
    assert c.minimum_duration.in_seconds() == 0.0
    assert SensorConstraints(maximum_target_angle=0.0).maximum_target_angle == 0.0
    assert SensorConstraints(minimum_sun_angle=1.0, maximum_range=1e-9).maximum_range == 1e-9
    assert SensorConstraints(maximum_range=math.inf).maximum_range == math.inf  # no limit


@pytest.mark.parametrize("kwargs, error, message", [
    ({"maximum_target_angle": -0.1}, ValueError, "maximum_target_angle must be >= 0 rad (float('inf') allowed); got -0.1"),
    ({"maximum_target_angle": math.nan}, ValueError, "maximum_target_angle must be >= 0 rad (float('inf') allowed); got NaN"),
    ({"maximum_range": math.nan}, ValueError, "maximum_range must be a real number, not NaN"),
    ({"maximum_range": 0.0}, ValueError, "maximum_range must be > 0 km (float('inf') allowed); got 0"),
    ({"maximum_range": -0.0}, ValueError, "maximum_range must be > 0 km (float('inf') allowed); got -0"),
    ({"maximum_range": -1000.0}, ValueError, "maximum_range must be > 0 km (float('inf') allowed); got -1000"),
    ({"maximum_range": -math.inf}, ValueError, "maximum_range must be > 0 km (float('inf') allowed); got -inf"),
    ({"maximum_target_angle": -1.0, "minimum_sun_angle": math.nan}, ValueError,
     "maximum_target_angle must be >= 0 rad (float('inf') allowed); got -1"),
    ({"minimum_moon_angle": math.nan, "maximum_range": math.nan}, ValueError,
     "minimum_moon_angle must be finite and within [0, pi] rad; got NaN"),
    ({"minimum_earth_angle": math.nan, "allow_target_eclipse": 1}, TypeError, None),
    ({"maximum_target_angle": None}, TypeError, None),
])
def test_sensor_constraints_refusals(kwargs, error, message):
    with pytest.raises(error) as raised:
        SensorConstraints(**kwargs)
    if message is not None:
        assert str(raised.value) == message
    else:
        assert list(kwargs)[-1] in str(raised.value)


def test_sensor_constraints_setters():
    c = SensorConstraints()
    with pytest.raises(ValueError, match="^maximum_target_angle must be >= 0"):
        c.maximum_target_angle = -2.0
    assert c.maximum_target_angle == math.pi
    with pytest.raises(ValueError, match=r"^minimum_earth_angle must be finite and within \[0, pi\] rad; got NaN$"):
        c.minimum_earth_angle = math.nan
    with pytest.raises(TypeError):
        c.minimum_duration = None
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del c.maximum_range
    for refused in (0.0, -5.0, math.nan):
        with pytest.raises(ValueError, match="^maximum_range must be "):
            c.maximum_range = refused
        assert c.maximum_range == math.inf
    c.maximum_range = 10.0
    c.minimum_duration = TimeSpan(0, 5 * NS)
    d = c.minimum_duration
    assert (c.maximum_range, d.in_seconds()) == (10.0, 5.0)


def test_sensor_access_and_report_classes():
    access = SensorAccess("obs", "tgt", utc(10.0), utc(5.0))
    assert (access.observer_id, access.target_id, access.start_epoch, access.end_epoch) == (
        "obs", "tgt", utc(10.0), utc(5.0))
    c = SensorConstraints(maximum_range=5.0)
    report = SensorAccessReport(utc(0.0), utc(60.0), c)
    c.maximum_range = 7.0
    assert report.constraints.maximum_range == 5.0
    report.constraints.maximum_range = 9.0
    assert report.constraints.maximum_range == 5.0
    assert (len(report), bool(report), report.accesses, report.observer_ids, report.start, report.end) == (
        0, False, [], [], utc(0.0), utc(60.0))
    with pytest.raises(TypeError):
        report[0]
    with pytest.raises(TypeError):
        iter(report)
    with pytest.raises(TypeError, match="constraints"):
        SensorAccessReport(utc(0.0), utc(1.0), None)


def test_topocentric_and_horizon_elements():
    t = TopocentricElements(None, None)
    assert repr(t) == "TopocentricElements(right_ascension=None, declination=None)"
    assert t.observed_direction is None and t.range is None
    t = TopocentricElements(1, 0)
    assert repr(t) == "TopocentricElements(right_ascension=1, declination=0)"
    assert tuple(t.observed_direction) == (math.cos(1.0), math.sin(1.0), 0.0)
    t.declination = -1.5
    assert t.declination == -1.5
    u = t.with_range(7.5)
    assert (u.range, t.range, t.with_range(None).range) == (7.5, None, None)
    with pytest.raises(TypeError, match="range"):
        t.range = "far"
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del t.declination
    h = HorizonElements(0.5, -0.25)
    assert repr(h) == "HorizonElements(azimuth=0.5, elevation=-0.25)"
    assert h.with_elevation_rate(0.1).elevation_rate == 0.1 and h.elevation_rate is None
    with pytest.raises(TypeError):
        HorizonElements(None, 0.0)
    with pytest.raises(TypeError):
        h.azimuth = None
    h.range = 3.0
    h.range = None
    assert h.range is None
    assert TopocentricElements(1.0, 1.5) != TopocentricElements(1.0, 1.5)
