"""ObservationResidual and ObservationCollection: the Python surface, the boresight and field of
view against numpy, and the grouping order of get_list."""

import logging
import math
import re

import numpy as np
import pytest
from carried_vectors import carried_vector

from velunor.bodies import Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.estimation import Observation, ObservationCollection, ObservationResidual
from velunor.time import ModifiedJulianDate

NS = 1_000_000_000
TEME = ReferenceFrame.TEME
EPOCH = ModifiedJulianDate(57745, 25_000 * NS, TimeSystem.UTC)

RESIDUAL_FIELDS = ("epoch", "cross_line_of_sight", "time", "radial", "in_track", "cross_track", "velocity",
                   "radial_velocity", "in_track_velocity", "cross_track_velocity", "beta", "height")
CHANNEL_FIELDS = ("right_ascension", "declination", "range", "range_rate", "right_ascension_rate",
                  "declination_rate", "tdoa", "fdoa", "angle", "angular_rate")


def test_residual_constructor_and_getters():
    values = [EPOCH, 1.5] + [i / 10 for i in range(10)]
    r = ObservationResidual(*values)
    assert [getattr(r, name) for name in RESIDUAL_FIELDS] == values
    assert all(getattr(r, name) is None for name in CHANNEL_FIELDS)
    assert ObservationResidual(EPOCH, None, *range(8), 1, 9).cross_line_of_sight is None
    assert ObservationResidual.__text_signature__ == "(" + ", ".join(RESIDUAL_FIELDS) + ")"
    with pytest.raises(AttributeError):
        r.radial = 2.0


@pytest.mark.parametrize("index, name", [(0, "epoch"), (1, "cross_line_of_sight"), (2, "time"), (11, "height")])
def test_residual_constructor_names_the_wrong_argument(index, name):
    values = [EPOCH, 1.5] + [0.0] * 10
    values[index] = "x"
    with pytest.raises(TypeError, match=re.escape(f"argument '{name}'")):
        ObservationResidual(*values)
    with pytest.raises(TypeError):
        ObservationResidual(EPOCH)


def obs(ra=None, dec=None, rng=None, sensor_id="s", epoch=EPOCH, position=(6378.0, 0.0, 0.0)):
    elements = TopocentricElements(ra, dec)
    elements.range = rng
    origin = CartesianState(epoch, TEME, carried_vector(*position), CartesianVector(0.0, 0.465, 0.0))
    return Observation(Sensor().with_id(sensor_id), TopocentricState(epoch, elements, TEME, origin))


def unit(ra, dec):
    return np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])


def test_collection_boresight_and_field_of_view():
    c = ObservationCollection([obs(0.0, 0.0), obs(0.02, 0.0), obs(-0.02, 0.0)])
    assert tuple(c.sensor_direction) == pytest.approx((1.0, 0.0, 0.0), abs=1e-15)
    assert c.field_of_view == pytest.approx(0.04, abs=1e-12)
    assert c.epoch == EPOCH and tuple(c.sensor_position) == (6378.0, 0.0, 0.0)
    assert [o.topocentric_state.elements.right_ascension for o in c.observations] == [0.0, 0.02, -0.02]

    looks = [(0.3, 0.1), (0.35, 0.12), (0.28, 0.2), (0.4, 0.05)]
    c = ObservationCollection([obs(ra, dec) for ra, dec in looks] + [obs(rng=900.0)])
    mean = sum(unit(*look) for look in looks) / len(looks)
    boresight = mean / np.linalg.norm(mean)
    assert tuple(c.sensor_direction) == pytest.approx(tuple(boresight), abs=1e-15)
    widest = max(math.acos(min(1.0, float(boresight @ unit(*look)))) for look in looks)
    assert c.field_of_view == pytest.approx(2.0 * widest, abs=1e-12)

    # No line of sight: no boresight and no field of view, so no field-of-view limit.
    ranges = ObservationCollection([obs(rng=700.0), obs(rng=710.0)])
    assert ranges.sensor_direction is None and ranges.field_of_view is None


@pytest.mark.parametrize("observations, text", [
    ([], "observations list cannot be empty"),
    ([obs(0.1, 0.1), obs(0.1, 0.1, epoch=ModifiedJulianDate(57745, 25_036 * NS, TimeSystem.TAI))],
     "all observations in a collection must share an epoch"),
    ([obs(0.1, 0.1), obs(0.1, 0.1, sensor_id="t")], "all observations in a collection must share a sensor"),
    ([obs(0.1, 0.1, position=(math.nan, 0.0, 0.0))],
     "all observations in a collection must share an observer position"),
    ([obs(0.1, 0.1), obs(0.1, 0.1, position=(6378.0 + 1e-12 * 6378.0, 0.0, 0.0))],
     "all observations in a collection must share an observer position"),
])
def test_collection_refusals(observations, text):
    with pytest.raises(ValueError) as caught:
        ObservationCollection(observations)
    assert str(caught.value) == text


@pytest.mark.parametrize("argument", ["abc", 5, [1]])
def test_collection_argument_types(argument):
    with pytest.raises(TypeError, match="observations"):
        ObservationCollection(argument)


def test_get_list_groups_in_key_order_and_splits_by_observer_position(caplog):
    day9 = ModifiedJulianDate(9, 0, TimeSystem.UTC)
    day10 = ModifiedJulianDate(10, 0, TimeSystem.UTC)
    tai = ModifiedJulianDate(57745, 25_036 * NS, TimeSystem.TAI)  # the same instant as EPOCH
    moved = (6378.000000000001, 0.0, 0.0)
    lost = obs(0.7, 0.1, sensor_id="c", position=(math.nan, 0.0, 0.0))
    observations = [
        obs(0.1, 0.1, sensor_id="b"), obs(0.2, 0.1, sensor_id="a"), obs(0.3, 0.1, sensor_id="ab"),
        obs(0.1, 0.1, sensor_id="a", epoch=day10), obs(0.1, 0.1, sensor_id="a", epoch=day9),
        obs(0.4, 0.1, sensor_id="a", epoch=tai),
        obs(0.1, 0.1, sensor_id="c"), obs(0.2, 0.1, sensor_id="c", position=moved), lost,
        obs(0.3, 0.1, sensor_id="c"), obs(0.5, 0.1, sensor_id="a"),
    ]
    with caplog.at_level(logging.WARNING, logger="velunor.estimation.observation_collection"):
        groups = ObservationCollection.get_list(observations)
    keys = [(c.epoch.days, c.epoch.time_system, c.observations[0].sensor.id, len(c.observations)) for c in groups]
    assert keys == [(9, TimeSystem.UTC, "a", 1), (10, TimeSystem.UTC, "a", 1), (57745, TimeSystem.UTC, "a", 2),
                    (57745, TimeSystem.UTC, "ab", 1), (57745, TimeSystem.UTC, "b", 1),
                    (57745, TimeSystem.UTC, "c", 2), (57745, TimeSystem.UTC, "c", 1),
                    (57745, TimeSystem.TAI, "a", 1)]
    assert [o.topocentric_state.elements.right_ascension for o in groups[2].observations] == [0.2, 0.5]
    # Sensor c is split by observer position, first appearance first; the observation whose
    # position is not a number is left out with a warning naming it.
    assert [o.topocentric_state.elements.right_ascension for o in groups[5].observations] == [0.1, 0.3]
    assert tuple(groups[6].sensor_position) == moved
    assert sum(len(c.observations) for c in groups) == len(observations) - 1
    warnings = [r for r in caplog.records if r.name == "velunor.estimation.observation_collection"]
    assert [r.levelno for r in warnings] == [logging.WARNING]
    assert lost.id in warnings[0].getMessage()
    assert ObservationCollection.get_list([]) == []
    with pytest.raises(TypeError, match="observations"):
        ObservationCollection.get_list("abc")


# ---- against a satellite ------------------------------------------------------------------------------

from velunor.bodies import Satellite  # noqa: E402
from velunor.enums import AssociationConfidence  # noqa: E402
from velunor.estimation import ObservationAssociation  # noqa: E402

C_KM_S = 299792.458
SITE = np.array([5000.0, 3000.0, 2500.0])
SITE_V = np.array([-0.22, 0.36, 0.0])
SAT_R = np.array([6200.0, 3400.0, 3300.0])
SAT_V = np.array([-3.1, 5.2, 3.4])


def satellite(r=SAT_R, v=SAT_V):
    return Satellite().with_cartesian_state(CartesianState(EPOCH, TEME, CartesianVector(*r), CartesianVector(*v)))


def site_obs(ra, dec, rng=None, rate=None, light_time=True):
    elements = TopocentricElements(ra, dec)
    elements.range = rng
    elements.range_rate = rate
    origin = CartesianState(EPOCH, TEME, CartesianVector(*SITE), CartesianVector(*SITE_V))
    o = Observation(Sensor().with_id("site"), TopocentricState(EPOCH, elements, TEME, origin))
    return o.with_light_time_correction(light_time)


def retarded(d, v):
    # |d - v tau| = c tau by fixed-point iteration, independent of the library's closed form.
    tau = 0.0
    for _ in range(50):
        tau = np.linalg.norm(d - v * tau) / C_KM_S
    return d - v * tau


@pytest.mark.parametrize("light_time", [False, True])
def test_get_residual_against_numpy_geometry(light_time):
    d, w = SAT_R - SITE, SAT_V - SITE_V
    rho = np.linalg.norm(d)
    p = retarded(d, SAT_V) if light_time else d
    ra_e, dec_e = math.atan2(p[1], p[0]), math.atan2(p[2], math.hypot(p[0], p[1]))
    r = site_obs(ra_e + 2e-4, dec_e - 1e-4, rng=rho + 0.5, rate=0.1, light_time=light_time).get_residual(satellite())
    assert r.right_ascension == pytest.approx(2e-4, abs=1e-12)
    assert r.declination == pytest.approx(-1e-4, abs=1e-12)
    assert r.range == pytest.approx(0.5, abs=1e-9)
    assert r.range_rate == pytest.approx(0.1 - d @ w / rho, abs=1e-12)
    assert r.epoch == EPOCH and r.velocity == 0.0 and r.tdoa is None and r.angular_rate is None
    # The closure: the pseudo-position at the observed range along the observed direction (plus
    # the aberration term with light time), in the expected state's RIC axes.
    u_obs = np.array([math.cos(dec_e - 1e-4) * math.cos(ra_e + 2e-4), math.cos(dec_e - 1e-4) * math.sin(ra_e + 2e-4),
                      math.sin(dec_e - 1e-4)])
    u_exp = np.array([math.cos(dec_e) * math.cos(ra_e), math.cos(dec_e) * math.sin(ra_e), math.sin(dec_e)])
    q = (rho + 0.5) * (u_obs + (d / rho - u_exp))
    miss = SITE + q - SAT_R
    rhat = SAT_R / np.linalg.norm(SAT_R)
    chat = np.cross(SAT_R, SAT_V) / np.linalg.norm(np.cross(SAT_R, SAT_V))
    ihat = np.cross(chat, rhat)
    assert (r.radial, r.in_track, r.cross_track) == pytest.approx((miss @ rhat, miss @ ihat, miss @ chat), abs=1e-8)
    assert r.cross_line_of_sight == pytest.approx(np.linalg.norm(miss), abs=1e-8)
    # The chord form is exact here; an arccosine near 1 keeps only about 1e-12 rad.
    assert r.angle == pytest.approx(2.0 * math.asin(np.linalg.norm(u_obs - u_exp) / 2.0), abs=1e-11)


def test_get_residual_failures():
    bare = Satellite()
    with pytest.raises(ValueError):
        site_obs(0.5, 0.3).get_residual(bare)
    assert bare.cartesian_state is None
    with pytest.raises(TypeError, match="argument 'sat'"):
        site_obs(0.5, 0.3).get_residual(1)
    with pytest.raises(ValueError, match="^expected observation range is non-positive"):
        site_obs(0.5, 0.3).get_residual(satellite(r=SITE))


def test_visibility_and_association_with_a_satellite():
    d = SAT_R - SITE
    ra, dec = math.atan2(d[1], d[0]), math.atan2(d[2], math.hypot(d[0], d[1]))
    c = ObservationCollection([site_obs(ra + 1e-4, dec, light_time=False), site_obs(ra + 3e-4, dec, light_time=False)])
    sat = satellite()
    sat.id = "sat-1"
    assert c.get_visibility(sat) is True
    assert c.get_visibility(satellite(r=SITE + 5000.0 * np.array([0.0, 0.0, -1.0]))) is False
    assert c.get_visibility(Satellite()) is False  # no state: not visible, no error
    a = c.get_association(sat)
    assert isinstance(a, ObservationAssociation)
    assert a.satellite_id == "sat-1" and a.observation_id == c.observations[0].id
    assert a.confidence == AssociationConfidence.High
    assert a.residual.angle == pytest.approx(1e-4 * math.cos(dec), rel=1e-6)
    assert c.get_association(satellite(r=SITE + 5000.0 * np.array([0.0, 0.0, -1.0]))) is None
    with pytest.raises(ValueError):
        c.get_association(Satellite())
    with pytest.raises(TypeError, match="argument 'satellite'"):
        c.get_visibility(None)


def test_range_only_collection_sees_every_computable_satellite():
    rho = float(np.linalg.norm(SAT_R - SITE))
    c = ObservationCollection([site_obs(None, None, rng=rho + 0.5, light_time=False)])
    assert c.sensor_direction is None and c.field_of_view is None
    sat = satellite()
    sat.id = "sat-1"
    below = satellite(r=SITE + 5000.0 * np.array([0.0, 0.0, -1.0]))  # far from any direction
    assert c.get_visibility(sat) is True and c.get_visibility(below) is True
    assert c.get_visibility(Satellite()) is False
    a = c.get_association(sat)
    assert a.satellite_id == "sat-1" and a.confidence == AssociationConfidence.High
    assert a.residual.range == pytest.approx(0.5, abs=1e-9)


def test_get_residual_re_expresses_an_earth_fixed_observation_in_teme():
    d = SAT_R - SITE
    ra, dec = math.atan2(d[1], d[0]) + 1e-4, math.atan2(d[2], math.hypot(d[0], d[1]))
    teme = site_obs(ra, dec, rng=float(np.linalg.norm(d)) + 0.25)
    itrf_state = teme.topocentric_state.to_frame(ReferenceFrame.ITRF)
    itrf = Observation(teme.sensor, itrf_state)
    assert itrf.topocentric_state.reference_frame == ReferenceFrame.ITRF
    a, b = teme.get_residual(satellite()), itrf.get_residual(satellite())
    for name in ("right_ascension", "declination", "range", "radial", "in_track", "cross_track"):
        assert getattr(b, name) == pytest.approx(getattr(a, name), abs=1e-9), name


def test_get_residual_of_an_sgp4_satellite_against_python_sgp4():
    """The expected state of a TLE satellite, python-sgp4 2.27 as the peer (WGS-72, TEME)."""
    from sgp4.api import WGS72, Satrec

    from velunor.elements import TLE

    line1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998"
    line2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014"
    peer = Satrec.twoline2rv(line1, line2, WGS72)
    # 2026-05-30 12:40:00 UTC, about 14 minutes after the element-set epoch.
    mjd, seconds = 61190, 12 * 3600 + 40 * 60
    epoch = ModifiedJulianDate(mjd, seconds * NS, TimeSystem.UTC)
    error, r, v = peer.sgp4(2400000.5 + mjd, seconds / 86400.0)
    assert error == 0
    r, v = np.array(r), np.array(v)
    site = r + np.array([300.0, -900.0, 400.0])  # an observer in TEME, 1,030 km away
    origin = CartesianState(epoch, TEME, CartesianVector(*site), CartesianVector(0.0, 0.0, 0.0))
    elements = TopocentricElements(None, None)
    elements.range = 1000.0
    elements.range_rate = 0.0
    o = Observation(Sensor(), TopocentricState(epoch, elements, TEME, origin))
    residual = o.get_residual(Satellite.from_tle(TLE(line1, line2)))
    d = r - site
    # The two SGP4 states agree to about 2e-6 km and 2e-9 km/s here; the range rate also carries the
    # direction error (2e-9 rad at 1,030 km) times the 7.7 km/s speed, some 2e-8 km/s.
    assert residual.range == pytest.approx(1000.0 - np.linalg.norm(d), abs=1e-5)
    assert residual.range_rate == pytest.approx(-(d @ v) / np.linalg.norm(d), abs=1e-7)
