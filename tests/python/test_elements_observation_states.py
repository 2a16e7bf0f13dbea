"""TopocentricState and HorizonState: the Python surface, the geometry against an independent
east-north-up build, every rate against central differences, the GCRS -> J2000 re-expression
against pyerfa's frame bias, and real element sets through python-sgp4.

In-process checks use the 2016-2017 excerpt of the finals in tests/data/eop (conftest.py). The
real sets (the 2026-05-30 CelesTrak station file of tests/data/tle) run in a child process whose
data directory holds the 2026 finals.1980 rows of tests/data/ephemeris; the peer chain there is
python-sgp4 for TEME, pyerfa gmst82 at UT1 and pom00 polar motion for ITRF, and numpy for the
site's east-north-up axes.
"""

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
from velunor.elements import (CartesianState, CartesianVector, HorizonElements, HorizonState, TopocentricElements,
                              TopocentricState)
from velunor.enums import PerformancePriority, ReferenceFrame, TimeSystem
from velunor.time import ModifiedJulianDate

NS = 1_000_000_000
DATA = pathlib.Path(__file__).resolve().parents[1] / "data"
TEME, ITRF, PEF, J2000, GCRS, RIC = (ReferenceFrame.TEME, ReferenceFrame.ITRF, ReferenceFrame.PEF,
                                     ReferenceFrame.J2000, ReferenceFrame.GCRS, ReferenceFrame.RIC)
EARTH_RATE = 7.2921158553e-5  # rad/s
WGS84_A, WGS84_F = 6378.137, 1.0 / 298.257223563
E2 = WGS84_F * (2.0 - WGS84_F)
TWO_PI = 2.0 * math.pi
BALANCED = PerformancePriority.Balanced

try:
    TopocentricState(ModifiedJulianDate(1, 0, TimeSystem.UTC), TopocentricElements(None, None), TEME,
                     CartesianState(ModifiedJulianDate(1, 0, TimeSystem.TAI), TEME, CartesianVector(1, 0, 0), None))
except BaseException as error:  # noqa: B902 - the internal-failure class is what we want
    InternalError = type(error)


def utc(seconds=0.0, days=57745):
    return ModifiedJulianDate(days, 25_000 * NS + round(seconds * NS), TimeSystem.UTC)


EPOCH = utc()  # 2016-12-23 06:56:40 UTC, inside the finals excerpts


def state(frame, position, velocity=None, epoch=EPOCH):
    return CartesianState(epoch, frame, CartesianVector(*position),
                          None if velocity is None else CartesianVector(*velocity))


def site_itrf(latitude, longitude, height):
    n = WGS84_A / math.sqrt(1.0 - E2 * math.sin(latitude) ** 2)
    return np.array([(n + height) * math.cos(latitude) * math.cos(longitude),
                     (n + height) * math.cos(latitude) * math.sin(longitude),
                     ((1.0 - E2) * n + height) * math.sin(latitude)])


def enu_matrix(latitude, longitude):
    sl, cl, so, co = math.sin(latitude), math.cos(latitude), math.sin(longitude), math.cos(longitude)
    return np.array([[-so, co, 0.0], [-sl * co, -sl * so, cl], [cl * co, cl * so, sl]])


def look(latitude, longitude, relative, relative_velocity=None):
    """(azimuth, elevation, range[, range rate, azimuth rate, elevation rate]) in the site's ENU axes."""
    e, n, u = enu_matrix(latitude, longitude) @ relative
    rho = math.sqrt(e * e + n * n + u * u)
    out = [math.atan2(e, n) % TWO_PI, math.asin(u / rho), rho]
    if relative_velocity is not None:
        de, dn, du = enu_matrix(latitude, longitude) @ relative_velocity
        h2 = e * e + n * n
        out += [(e * de + n * dn + u * du) / rho, (n * de - e * dn) / h2,
                (math.sqrt(h2) * du - u * (e * de + n * dn) / math.sqrt(h2)) / (rho * rho)]
    return out


def angle_diff(a, b):
    return abs((a - b + math.pi) % TWO_PI - math.pi)


def vec(v):
    return np.array([v.x, v.y, v.z])


def elements(ra, dec, rng=None, rng_rate=None, ra_rate=None, dec_rate=None):
    e = TopocentricElements(ra, dec)
    e.range, e.range_rate, e.right_ascension_rate, e.declination_rate = rng, rng_rate, ra_rate, dec_rate
    return e


def topo_fields(t):
    e = t.elements
    return (e.right_ascension, e.declination, e.range, e.range_rate, e.right_ascension_rate, e.declination_rate)


SITES = [(math.radians(-35.40), math.radians(148.98), 0.69), (math.radians(51.5), math.radians(-0.12), 0.05),
         (math.radians(89.9), math.radians(10.0), 2.0), (0.0, 0.0, 0.0)]

# ---- the Python surface ------------------------------------------------------------------------


def test_signatures_and_module():
    for cls in (TopocentricState, HorizonState):
        assert cls.__module__ == "velunor.elements"
    assert TopocentricState.__text_signature__ == "(epoch, elements, reference_frame, origin_state)"
    assert HorizonState.__text_signature__ == "(epoch, elements, origin_state)"
    assert TopocentricState.to_frame.__text_signature__ == "($self, reference_frame)"
    assert TopocentricState.from_horizon_state.__text_signature__ == "(state, reference_frame)"
    assert HorizonState.from_cartesian.__text_signature__ == "(observer_state, target_state)"
    assert HorizonState.from_topocentric_state.__text_signature__ == "(state)"


def test_constructors_store_copies_and_convert_the_observer():
    observer = state(ITRF, site_itrf(*SITES[0]), (0.0, 0.0, 0.0))
    e = elements(-0.1, 0.5, rng=700.0)
    t = TopocentricState(epoch=EPOCH, elements=e, reference_frame=TEME, origin_state=observer)
    assert t.reference_frame == TEME and t.origin_state.reference_frame == TEME
    expected = observer.to_reference_frame(TEME, BALANCED)
    assert t.origin_state.position.as_tuple() == expected.position.as_tuple()
    assert topo_fields(t) == (-0.1, 0.5, 700.0, None, None, None)  # stored unchanged, not wrapped
    copy = t.elements
    copy.range = 1.0
    assert t.elements.range == 700.0 and copy is not t.elements
    assert repr(t) == "TopocentricState(epoch=2016-12-23T06:56:40.000000000Z, reference_frame=TEME)"
    h = HorizonState(EPOCH, HorizonElements(0.5, -0.25), state(TEME, (6000.0, 1000.0, 500.0)))
    assert h.origin_state.reference_frame == ITRF
    assert (h.elements.azimuth, h.elements.elevation) == (0.5, -0.25)
    assert repr(h) == "HorizonState(epoch=2016-12-23T06:56:40.000000000Z)"
    gcrs = TopocentricState(ModifiedJulianDate(60310, 0, TimeSystem.UTC), TopocentricElements(None, None), GCRS,
                            CartesianState(ModifiedJulianDate(60310, 0, TimeSystem.UTC), GCRS,
                                           CartesianVector(7000.0, 0.0, 0.0), None))
    assert repr(gcrs) == "TopocentricState(epoch=2024-01-01T00:00:00.000000000Z, reference_frame=GCRS)"


def test_states_are_immutable():
    h = HorizonState.from_cartesian(state(ITRF, site_itrf(*SITES[1])), state(ITRF, (7000.0, 0.0, 0.0)))
    for name in ("epoch", "elements", "origin_state"):
        with pytest.raises(AttributeError):
            setattr(h, name, None)
        with pytest.raises(AttributeError):
            delattr(h, name)


OBSERVER = state(ITRF, (6378.137, 0.0, 0.0), (0.0, 0.0, 0.0))
TARGET = state(ITRF, (7000.0, 100.0, 50.0), (0.0, 7.5, 0.1))
TAI_TARGET = CartesianState(ModifiedJulianDate(57745, 25_000 * NS, TimeSystem.TAI), ITRF,
                            CartesianVector(7000.0, 0.0, 0.0), None)
HORIZON = HorizonState.from_cartesian(OBSERVER, TARGET)
UNSUPPORTED = "Unsupported reference frame transformation from RIC to ITRF"
AFTER = ModifiedJulianDate(57800, 0, TimeSystem.UTC)  # after the finals excerpts
TOPO = TopocentricState(EPOCH, elements(1.0, 0.2), TEME, state(TEME, (6000.0, 0.0, 1000.0)))


@pytest.mark.parametrize("call, error, text", [
    (lambda: TopocentricState(EPOCH, TopocentricElements(1, 0), TEME, TAI_TARGET), InternalError,
     "topocentric epoch must match origin_state epoch"),
    (lambda: HorizonState(EPOCH, HorizonElements(0, 0), TAI_TARGET), InternalError,
     "horizon epoch must match origin_state epoch"),
    (lambda: HorizonState.from_cartesian(OBSERVER, TAI_TARGET), ValueError,
     "observer and target must share the same epoch"),
    (lambda: HorizonState.from_cartesian(OBSERVER, state(ITRF, (6378.137, 0.0, 0.0))), ValueError,
     "observer and target positions coincide"),
    (lambda: HorizonState.from_topocentric_state(
        TopocentricState(EPOCH, TopocentricElements(1.0, None), ITRF, OBSERVER)), ValueError,
     "right_ascension and declination are required"),
    (lambda: HorizonState.from_cartesian(state(RIC, (1.0, 0.0, 0.0)), TARGET), ValueError, UNSUPPORTED),
    (lambda: HorizonState(EPOCH, HorizonElements(0, 0), state(RIC, (1.0, 0.0, 0.0))), ValueError, UNSUPPORTED),
    (lambda: TopocentricState(EPOCH, TopocentricElements(1, 0), RIC, OBSERVER), ValueError,
     "Unsupported reference frame transformation from ITRF to RIC"),
    (lambda: TOPO.to_frame(RIC), ValueError, "Unsupported reference frame transformation from TEME to RIC"),
    (lambda: TopocentricState.from_horizon_state(HORIZON, RIC), ValueError,
     "Unsupported reference frame transformation from ITRF to RIC"),
    (lambda: HorizonState.from_cartesian(state(TEME, (7000.0, 0.0, 0.0), epoch=AFTER),
                                         state(TEME, (8000.0, 0.0, 0.0), epoch=AFTER)), ValueError,
     "Stale or limited finals data in finals.1980 cannot support 57800. MJD must be between 57731 and 57779, or exactly 57730 or 57780."),
])
def test_failures(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text
    if error is InternalError:
        assert not isinstance(raised.value, Exception)


@pytest.mark.parametrize("call, name", [
    (lambda: TopocentricState(1.0, TopocentricElements(1, 0), TEME, OBSERVER), "epoch"),
    (lambda: TopocentricState(EPOCH, HorizonElements(1, 0), TEME, OBSERVER), "elements"),
    (lambda: TopocentricState(EPOCH, TopocentricElements(1, 0), "TEME", OBSERVER), "reference_frame"),
    (lambda: TopocentricState(EPOCH, TopocentricElements(1, 0), TEME, EPOCH), "origin_state"),
    (lambda: HorizonState(EPOCH, TopocentricElements(1, 0), OBSERVER), "elements"),
    (lambda: HorizonState.from_cartesian(OBSERVER, None), "target_state"),
    (lambda: HorizonState.from_topocentric_state(HORIZON), "state"),
    (lambda: TopocentricState.from_horizon_state(TOPO, TEME), "state"),
    (lambda: TopocentricState.from_horizon_state(HORIZON, 3), "reference_frame"),
    (lambda: TOPO.to_frame(reference_frame=None), "reference_frame"),
])
def test_argument_errors_name_the_argument(call, name):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value).startswith(f"argument '{name}': ")


# ---- geometry in ITRF against an independent east-north-up build --------------------------------


@pytest.mark.parametrize("site", SITES)
def test_look_angles_against_east_north_up(site):
    r_site = site_itrf(*site)
    up = enu_matrix(site[0], site[1]).T
    directions = [(0.3, 0.2, 0.9), (-0.7, 0.1, 0.2), (0.0, -1.0, -0.3), (0.5, 0.5, -0.1)]
    for k, d in enumerate(directions):
        relative = up @ (np.array(d) * (500.0 + 9000.0 * k))
        velocity = np.array([1.5, -6.0, 2.5])
        h = HorizonState.from_cartesian(state(ITRF, r_site, (0.0, 0.0, 0.0)), state(ITRF, r_site + relative, velocity))
        az, el, rng, rng_rate, az_rate, el_rate = look(site[0], site[1], relative, velocity)
        e = h.elements
        assert angle_diff(e.azimuth, az) < 1e-12 and 0.0 <= e.azimuth < TWO_PI
        assert abs(e.elevation - el) < 1e-12
        assert abs(e.range - rng) < 1e-9
        assert abs(e.range_rate - rng_rate) < 1e-12
        assert abs(e.azimuth_rate - az_rate) < 1e-12 and abs(e.elevation_rate - el_rate) < 1e-12
        assert h.origin_state.position.as_tuple() == tuple(r_site)


def test_overhead_west_and_missing_velocities():
    # On the equator at longitude 0 the local axes are exact: up is +x, east +y, north +z.
    r_site = np.array([WGS84_A, 0.0, 0.0])
    site = state(ITRF, r_site, (0.0, 0.0, 0.0))
    overhead = HorizonState.from_cartesian(site, state(ITRF, r_site + (800.0, 0.0, 0.0), (1.0, 2.0, 3.0)))
    e = overhead.elements
    assert (e.azimuth, e.elevation) == (0.0, math.pi / 2.0)
    assert e.azimuth_rate is None and e.elevation_rate is None and e.range_rate is not None
    west = HorizonState.from_cartesian(site, state(ITRF, r_site + (0.0, -800.0, 0.0)))
    assert abs(west.elements.azimuth - 1.5 * math.pi) < 1e-12
    one_velocity = HorizonState.from_cartesian(state(ITRF, r_site), state(ITRF, r_site + 500.0, (1.0, 0.0, 0.0)))
    e = one_velocity.elements
    assert e.range is not None and (e.range_rate, e.azimuth_rate, e.elevation_rate) == (None, None, None)


# ---- rates against central differences ---------------------------------------------------------


def central(f, h):
    return [(p - m) / (2.0 * h) for p, m in zip(f(h), f(-h))]


def richardson(f, h):
    """Central differences over h and 2h combined past their h² term."""
    d1, d2 = central(f, h), central(f, 2.0 * h)
    return [(4.0 * a - b) / 3.0 for a, b in zip(d1, d2)]


def test_horizon_rates_against_central_differences():
    # A low pass over a fixed ITRF site; positions only, no change of frame.
    lat, lon, height = SITES[0]
    r_site = site_itrf(lat, lon, height)
    r0 = r_site + enu_matrix(lat, lon).T @ np.array([300.0, -400.0, 900.0])
    v0, a0 = np.array([3.1, 6.2, -1.4]), np.array([-0.004, 0.002, -0.006])
    site = state(ITRF, r_site, (0.0, 0.0, 0.0))

    def at(tau):
        e = HorizonState.from_cartesian(site, state(ITRF, r0 + v0 * tau + 0.5 * a0 * tau * tau, v0 + a0 * tau)).elements
        return [e.range, e.azimuth, e.elevation]

    e = HorizonState.from_cartesian(site, state(ITRF, r0, v0)).elements
    d_range, d_az, d_el = richardson(at, 0.01)
    assert abs(e.range_rate - d_range) < 1e-10
    assert abs(e.azimuth_rate - d_az) < 1e-10 and abs(e.elevation_rate - d_el) < 1e-10

    # Line-of-sight rates through from_horizon_state into ITRF itself: right ascension and declination.
    def topo_at(tau):
        h = HorizonState.from_cartesian(site, state(ITRF, r0 + v0 * tau + 0.5 * a0 * tau * tau, v0 + a0 * tau))
        t = TopocentricState.from_horizon_state(h, ITRF).elements
        return [t.range, t.right_ascension, t.declination]

    t = TopocentricState.from_horizon_state(HorizonState.from_cartesian(site, state(ITRF, r0, v0)), ITRF).elements
    d_range, d_ra, d_dec = richardson(topo_at, 0.01)
    assert abs(t.range_rate - d_range) < 1e-10
    assert abs(t.right_ascension_rate - d_ra) < 1e-10 and abs(t.declination_rate - d_dec) < 1e-10


def near_geostationary(tau, drift=2e-6):
    """A target on a 42,164 km circle turning at the Earth rate plus `drift`, in TEME, at EPOCH + tau."""
    w = EARTH_RATE + drift
    angle = 2.2 + w * tau
    r = 42164.0 * np.array([math.cos(angle), math.sin(angle), 0.0])
    return r, w * np.array([-r[1], r[0], 0.0])


def test_frame_rates_against_central_differences():
    # The direction rate crossing between TEME and ITRF carries the Earth's rotation. The Earth
    # rotation angle of the library is formed from a one-double Julian date (steps of ~40 us, so
    # ~3e-9 rad), so the differences are taken over 120 s and extrapolated (Richardson) past their
    # h² term; the near-geostationary target keeps the higher derivatives small.
    site = SITES[0]
    r_site = site_itrf(*site)

    def topocentric(tau):
        observer = state(ITRF, r_site, (0.0, 0.0, 0.0), epoch=utc(tau)).to_reference_frame(TEME, BALANCED)
        r, v = near_geostationary(tau)
        rel, w = r - vec(observer.position), v - vec(observer.velocity)
        h2 = rel[0] ** 2 + rel[1] ** 2
        rng = float(np.linalg.norm(rel))
        e = elements(math.atan2(rel[1], rel[0]) % TWO_PI, math.atan2(rel[2], math.sqrt(h2)), rng, rel @ w / rng,
                     (rel[0] * w[1] - rel[1] * w[0]) / h2,
                     (math.sqrt(h2) * w[2] - (rel[0] * w[0] + rel[1] * w[1]) * rel[2] / math.sqrt(h2)) / rng ** 2)
        return TopocentricState(utc(tau), e, TEME, observer)

    fixed = topocentric(0.0).to_frame(ITRF).elements
    d_ra, d_dec = richardson(lambda tau: topo_fields(topocentric(tau).to_frame(ITRF))[:2], 120.0)
    assert abs(fixed.right_ascension_rate - d_ra) < 1e-10 and abs(fixed.declination_rate - d_dec) < 1e-10
    assert abs(fixed.right_ascension_rate) < 1e-5  # not the inertial rate near 7.29e-5 rad/s
    assert fixed.range_rate == topocentric(0.0).elements.range_rate

    # The range rate is the same in every frame (the ground site's TEME positions carry the
    # rotation-angle steps, ~2e-5 km, so the range itself is not differenced here).
    horizon = HorizonState.from_topocentric_state(topocentric(0.0)).elements
    d_az, d_el = richardson(lambda tau: [(e := HorizonState.from_topocentric_state(topocentric(tau)).elements)
                                         .azimuth, e.elevation], 120.0)
    assert abs(horizon.azimuth_rate - d_az) < 1e-10 and abs(horizon.elevation_rate - d_el) < 1e-10
    assert abs(horizon.range_rate - topocentric(0.0).elements.range_rate) < 1e-12

    # And back: a horizon state from the site, re-expressed in TEME with its rates.
    def horizon_at(tau):
        r, v = near_geostationary(tau)
        return HorizonState.from_cartesian(state(ITRF, r_site, (0.0, 0.0, 0.0), epoch=utc(tau)),
                                           state(TEME, r, v, epoch=utc(tau)))

    inertial = TopocentricState.from_horizon_state(horizon_at(0.0), TEME).elements
    d_ra, d_dec = richardson(lambda tau: topo_fields(TopocentricState.from_horizon_state(horizon_at(tau), TEME))[:2],
                             120.0)
    assert abs(inertial.right_ascension_rate - d_ra) < 1e-10 and abs(inertial.declination_rate - d_dec) < 1e-10
    assert abs(inertial.right_ascension_rate - (EARTH_RATE + 2e-6)) < 2e-6


def test_geostationary_satellite_does_not_drift_over_the_ground():
    # A satellite fixed over the ground: seen from a site, its TEME right ascension turns at about
    # the Earth rate, while in ITRF (and in azimuth and elevation) it stands still.
    site = state(ITRF, site_itrf(*SITES[0]), (0.0, 0.0, 0.0))
    geo = state(ITRF, (42164.0 * math.cos(2.6), 42164.0 * math.sin(2.6), 0.0), (0.0, 0.0, 0.0))
    horizon = HorizonState.from_cartesian(site, geo)
    teme = TopocentricState.from_horizon_state(horizon, TEME)
    assert abs(teme.elements.right_ascension_rate - EARTH_RATE) < 2e-6
    back = teme.to_frame(ITRF).elements
    assert abs(back.right_ascension_rate) < 1e-15 and abs(back.declination_rate) < 1e-15
    again = HorizonState.from_topocentric_state(teme).elements
    assert abs(again.azimuth_rate) < 1e-15 and abs(again.elevation_rate) < 1e-15
    assert abs(again.range_rate) < 1e-12
    assert angle_diff(again.azimuth, horizon.elements.azimuth) < 1e-12
    assert abs(again.elevation - horizon.elements.elevation) < 1e-12


# ---- to_frame ----------------------------------------------------------------------------------


def test_gcrs_to_j2000_against_pyerfa_frame_bias():
    bias = erfa.bp00(2451545.0, 0.0)[0]  # GCRS -> mean J2000
    observer = state(GCRS, (-4000.0, 3000.0, 3500.0), (0.1, -0.2, 0.3))
    for ra, dec, rng in [(0.3, 0.4, 36000.0), (5.9, -1.2, None), (3.0, 1.5, 800.0)]:
        t = TopocentricState(EPOCH, elements(ra, dec, rng), GCRS, observer).to_frame(J2000)
        d = bias @ np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])
        assert angle_diff(t.elements.right_ascension, math.atan2(d[1], d[0])) < 1e-12
        assert abs(t.elements.declination - math.asin(d[2])) < 1e-12
        assert np.max(np.abs(vec(t.origin_state.position) - bias @ vec(observer.position))) < 1e-9
        assert (t.elements.range is None) == (rng is None)


def test_to_frame_keeps_what_it_cannot_rotate():
    observer = state(TEME, (6000.0, 500.0, 1000.0))
    lone = TopocentricState(EPOCH, elements(1.0, None, 700.0, 0.1, 1e-3, None), TEME, observer)
    assert topo_fields(lone.to_frame(TEME)) == topo_fields(lone)
    moved = lone.to_frame(ITRF)
    assert topo_fields(moved) == topo_fields(lone) and moved.reference_frame == ITRF
    assert moved.origin_state.reference_frame == ITRF
    # Both angles with a lone rate: the angles turn, the rates stay as given.
    one_rate = TopocentricState(EPOCH, elements(-0.1, 0.0, None, 0.25, 1e-3, None), J2000, observer)
    out = one_rate.to_frame(GCRS).elements
    assert out.range is None and (out.range_rate, out.right_ascension_rate, out.declination_rate) == (0.25, 1e-3, None)
    assert abs(out.right_ascension - (TWO_PI - 0.1)) < 1e-6  # wrapped into [0, 2π)
    # Own frame: an exact copy.
    full = TopocentricState(EPOCH, elements(4.0, 1.5, 1.0, 2.0, 3.0, 4.0), TEME, observer)
    assert topo_fields(full.to_frame(TEME)) == (4.0, 1.5, 1.0, 2.0, 3.0, 4.0)


def test_from_topocentric_state_edges():
    observer = state(ITRF, site_itrf(*SITES[1]))
    angles_only = HorizonState.from_topocentric_state(TopocentricState(EPOCH, elements(0.3, 0.4), ITRF, observer))
    assert angles_only.elements.range is None and angles_only.elements.range_rate is None
    unit = HorizonState.from_topocentric_state(
        TopocentricState(EPOCH, elements(0.3, 0.4, None, 0.5, 1e-3, 2e-3), ITRF, observer)).elements
    assert unit.range is None and None not in (unit.range_rate, unit.azimuth_rate, unit.elevation_rate)
    assert abs(unit.range_rate - 0.5) < 1e-12
    pole = HorizonState.from_topocentric_state(
        TopocentricState(EPOCH, elements(0.3, math.pi / 2.0, 100.0, 0.5, 1e-3, 2e-3), ITRF, observer)).elements
    assert pole.range_rate == 0.5 and pole.azimuth_rate is None and pole.elevation_rate is None


def test_from_horizon_state_edges():
    site = state(ITRF, site_itrf(*SITES[1]), (0.0, 0.0, 0.0))
    base = HorizonState.from_cartesian(site, state(ITRF, vec(site.position) + 900.0, (1.0, 2.0, 0.5)))
    zenith = HorizonState(EPOCH, HorizonElements(0.0, math.pi / 2.0).with_range(500.0).with_range_rate(0.7)
                          .with_azimuth_rate(1e-3).with_elevation_rate(1e-3), site)
    t = TopocentricState.from_horizon_state(zenith, TEME).elements
    assert None not in (t.right_ascension, t.declination)
    assert t.range_rate == 0.7 and t.right_ascension_rate is None and t.declination_rate is None
    angles = TopocentricState.from_horizon_state(HorizonState(EPOCH, HorizonElements(1.0, 0.5), site), TEME).elements
    assert (angles.range, angles.range_rate, angles.right_ascension_rate, angles.declination_rate) == (None,) * 4
    still = HorizonState(EPOCH, base.elements, state(ITRF, vec(site.position)))  # observer without velocity
    t = TopocentricState.from_horizon_state(still, TEME).elements
    assert t.range_rate == base.elements.range_rate and t.right_ascension_rate is None
    # Round trip through TEME gives the horizon look back.
    back = HorizonState.from_topocentric_state(TopocentricState.from_horizon_state(base, TEME)).elements
    for name in ("azimuth", "elevation", "range", "range_rate", "azimuth_rate", "elevation_rate"):
        assert abs(getattr(back, name) - getattr(base.elements, name)) < 1e-9 * max(1.0, abs(getattr(back, name)))


# ---- real element sets through python-sgp4 -----------------------------------------------------

SETS = ["ISS (ZARYA)", "CSS (TIANHE)", "HMU-SAT2"]
SITE = SITES[0]  # Canberra
STEP_MINUTES = 7
CHILD = textwrap.dedent("""
    import json, sys
    from velunor.elements import TLE, CartesianState, CartesianVector, HorizonState, TopocentricState
    from velunor.enums import ReferenceFrame
    from velunor.propagation import SGP4
    from velunor.time import TimeSpan
    lines = [line.rstrip() for line in open(sys.argv[1], encoding="utf-8").read().splitlines()]
    site = [float(x) for x in sys.argv[2].split(",")]
    out = []
    for name in sys.argv[3:]:
        i = [line.strip() for line in lines].index(name)
        tle = TLE(lines[i + 1], lines[i + 2])
        sgp4 = SGP4(tle)
        for k in range(0, 1440, %d):
            epoch = tle.epoch + TimeSpan.from_seconds(60.0 * k)
            target = sgp4.get_state_at_epoch(epoch)
            observer = CartesianState(epoch, ReferenceFrame.ITRF, CartesianVector(*site), CartesianVector(0, 0, 0))
            h = HorizonState.from_cartesian(observer, target)
            t = TopocentricState.from_horizon_state(h, ReferenceFrame.TEME)
            e, te = h.elements, t.elements
            out.append({"set": name, "minutes": k, "days": epoch.days, "ns": epoch.nanoseconds,
                        "look": [e.azimuth, e.elevation, e.range, e.range_rate, e.azimuth_rate, e.elevation_rate],
                        "teme": [te.right_ascension, te.declination, te.range],
                        "back": [(b := HorizonState.from_topocentric_state(t).elements).azimuth, b.elevation]})
    print(json.dumps(out))
""" % STEP_MINUTES)


def test_real_sets_through_python_sgp4(tmp_path):
    from sgp4.api import WGS72, Satrec

    data = tmp_path / "data"
    data.mkdir()
    shutil.copy(DATA / "ephemeris" / "finals.1980", data / "finals.1980")
    shutil.copy(DATA / "eop" / "tai-utc.dat", data / "tai-utc.dat")
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data), VELUNOR_DATA_AUTO_UPDATE="false")
    r_site = site_itrf(*SITE)
    tle_path = DATA / "tle" / "stations_2026-05-30.tle"
    site_text = ",".join(repr(float(x)) for x in r_site)
    result = subprocess.run([sys.executable, "-c", CHILD, str(tle_path), site_text, *SETS],
                            capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    rows = finals_1980(data / "finals.1980")
    lines = [line.rstrip() for line in tle_path.read_text().splitlines()]
    names = [line.strip() for line in lines]
    satellites = {name: Satrec.twoline2rv(lines[names.index(name) + 1], lines[names.index(name) + 2], WGS72)
                  for name in SETS}
    samples = json.loads(result.stdout)
    assert len(samples) == len(SETS) * len(range(0, 1440, STEP_MINUTES))
    omega = np.array([0.0, 0.0, EARTH_RATE])
    enu = enu_matrix(SITE[0], SITE[1])
    worst = [0.0, 0.0, 0.0]
    for sample in samples:
        mjd = sample["days"] + sample["ns"] / 8.64e13
        # Minutes since the element-set epoch, exact: python-sgp4's split Julian dates of the
        # element-set epoch and the sample carry their own rounding (~1e-7 s, 2e-6 km in low orbit).
        error, r, v = satellites[sample["set"]].sgp4_tsince(float(sample["minutes"]))
        assert error == 0
        xp, yp, dut1 = (cubic(rows, mjd, c) for c in range(3))
        # Two-part UT1 date (2400000.5 and the MJD), as the library evaluates the sidereal time.
        rz = erfa.rz(erfa.gmst82(2400000.5, mjd + dut1 / 86400.0), np.eye(3))
        pom = erfa.pom00(xp, yp, 0.0)
        r_pef = rz @ np.array(r)
        r_itrf = pom @ r_pef
        v_itrf = pom @ (rz @ np.array(v) - np.cross(omega, r_pef))
        az, el, rng, rng_rate, az_rate, el_rate = look(SITE[0], SITE[1], r_itrf - r_site, v_itrf)
        got = sample["look"]
        worst = [max(worst[0], angle_diff(got[0], az) * math.cos(el)), max(worst[1], abs(got[1] - el)),
                 max(worst[2], abs(got[2] - rng))]
        assert abs(got[3] - rng_rate) < 1e-8
        assert abs(got[4] - az_rate) < 1e-9 / max(math.cos(el), 1e-3) and abs(got[5] - el_rate) < 1e-9
        # Through TEME and back: the look survives the round trip.
        assert angle_diff(sample["back"][0], got[0]) * math.cos(el) < 1e-11 and abs(sample["back"][1] - got[1]) < 1e-11
        # The TEME right ascension and declination of the line of sight, against the python-sgp4 state
        # and the site taken to TEME by the same pyerfa chain.
        r_site_teme = rz.T @ (pom.T @ r_site)
        rel = np.array(r) - r_site_teme
        ra, dec = math.atan2(rel[1], rel[0]) % TWO_PI, math.atan2(rel[2], math.hypot(rel[0], rel[1]))
        assert angle_diff(sample["teme"][0], ra) * math.cos(dec) < 5e-9 and abs(sample["teme"][1] - dec) < 5e-9
        assert abs(sample["teme"][2] - np.linalg.norm(rel)) < 2e-6
    assert worst[0] < 5e-9 and worst[1] < 5e-9 and worst[2] < 2e-6, worst


# ---- sensor access over candidate ephemerides --------------------------------------------------


def test_sensor_access_report_over_candidates():
    from velunor.bodies import SensorConstraints
    from velunor.elements import Ephemeris

    site = state(ITRF, site_itrf(*SITES[1]), (0.0, 0.0, 0.0))
    zenith = HorizonState(EPOCH, HorizonElements(0.0, math.pi / 2.0), site)
    inertial = TopocentricState(EPOCH, elements(1.0, 0.5), TEME, site)
    later = utc(600.0)
    constraints = SensorConstraints()
    for observer in (zenith, inertial):
        assert observer.get_sensor_access_report.__text_signature__ == (
            "($self, candidates, start, end, constraints, tracking_ephemeris=None)")
        report = observer.get_sensor_access_report([], EPOCH, later, constraints)
        assert len(report.accesses) == 0
        assert len(observer.get_sensor_access_report([], EPOCH, later, constraints, tracking_ephemeris=None)) == 0
        with pytest.raises(ValueError, match="^start epoch must be <= end epoch$"):
            observer.get_sensor_access_report([], later, EPOCH, constraints)
        with pytest.raises(TypeError, match="^argument 'constraints': "):
            observer.get_sensor_access_report([], EPOCH, later, None)
    no_declination = TopocentricState(EPOCH, elements(1.0, None), TEME, site)
    with pytest.raises(ValueError, match="^inertial bore requires right_ascension and declination$"):
        no_declination.get_sensor_access_report([], EPOCH, later, constraints)
    # A target straight over the site the whole time is in view of the zenith sensor throughout;
    # candidates are reported in list order.
    r_site = vec(site.position)
    over = [state(ITRF, r_site * (1.0 + 600.0 / 6378.0), (0.0, 0.0, 0.0), epoch=utc(60.0 * k)).to_reference_frame(
        TEME, BALANCED) for k in range(11)]
    away = [CartesianState(s.epoch, TEME, CartesianVector(-s.position.x, -s.position.y, -s.position.z), None)
            for s in over]
    candidates = [Ephemeris.from_teme_states("away", away), Ephemeris.from_teme_states("over", over)]
    report = zenith.get_sensor_access_report(candidates, EPOCH, later, SensorConstraints(maximum_target_angle=0.2))
    assert [a.target_id for a in report.accesses] == ["over"]
