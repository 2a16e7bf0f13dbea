"""Observations of and from a Satellite: the truth observation, the seeded simulation pair, and the
residuals and fit statistics of observations against a satellite.

The real check: the ISS and CSS (Tianhe) element sets of the CelesTrak stations file of 2026-05-30
(tests/data/tle/stations_2026-05-30.tle) propagated by python-sgp4 2.27 (independent peer, the
same float64 SGP4 in AFSPC mode, so the states agree within 1e-6 km). From the peer's TEME states
the tests compute the expected geometry themselves: the light-time-retarded line of sight
rho = R - V*tau with |rho| = c*tau solved by fixed-point iteration, the angles as atan2. A
position error of 1e-6 km at 7000 km moves an angle by ~1e-10 rad, hence the 1e-8 rad tolerances.
"""

import logging
import math
from pathlib import Path

import pytest
from sgp4.api import Satrec

import velunor

from velunor.bodies import Satellite, Sensor, SensorConstraints
from velunor.elements import (CartesianState, CartesianVector, Ephemeris, GeodeticPosition, TLE,
                              TopocentricElements, TopocentricState)
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.estimation import Observation
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data"
C = 299792.458
DAY = 61190  # 2026-05-30, the day of both element sets


def station_lines(name):
    lines = (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    i = next(k for k, line in enumerate(lines) if line.strip() == name)
    return lines[i + 1], lines[i + 2]


ISS = station_lines("ISS (ZARYA)")
CSS = station_lines("CSS (TIANHE)")


def epoch_at(hours, seconds=0.0):
    return ModifiedJulianDate(DAY, int(round((hours * 3600.0 + seconds) * 1e9)), TimeSystem.UTC)


def peer_state(lines, epoch):
    """TEME position [km] and velocity [km/s] of python-sgp4 at a UTC epoch."""
    sat = Satrec.twoline2rv(*lines)
    error, r, v = sat.sgp4(2400000.5 + epoch.days, epoch.nanoseconds / 86400e9)
    assert error == 0
    return r, v


def sub(a, b):
    return [x - y for x, y in zip(a, b)]


def norm(a):
    return math.sqrt(sum(x * x for x in a))


def vec(v):
    return [v.x, v.y, v.z]


def measured(obs):
    e = obs.topocentric_state.elements
    return (e.right_ascension, e.declination, e.range, e.range_rate, e.right_ascension_rate, e.declination_rate)


def angles(p):
    return math.atan2(p[1], p[0]), math.atan2(p[2], math.hypot(p[0], p[1]))


def retarded(R, V):
    """rho = R - V*tau with |rho| = c*tau (target moving straight at V while the light travels)."""
    tau = 0.0
    for _ in range(10):
        tau = norm([r - v * tau for r, v in zip(R, V)]) / C
    return [r - v * tau for r, v in zip(R, V)]


def satellite(lines, sat_id=None):
    s = Satellite.from_tle(TLE(*lines))
    if sat_id is not None:
        s.id = sat_id
    return s


def geocentric_observation(epoch, ra, dec, rng=None, sensor=None):
    elements = TopocentricElements(ra, dec)
    elements.range = rng
    origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(0.0, 0.0, 0.0), CartesianVector(0.0, 0.0, 0.0))
    return Observation(sensor or Sensor(), TopocentricState(epoch, elements, ReferenceFrame.TEME, origin))


def offset_observation(epoch, d_ra=1e-4, d_dec=-2e-4, d_range=1.0, sensor=None):
    """A geocentric observation of the ISS whose angles and range are off the peer's truth by the
    given amounts, so that the expected residual is exactly those amounts."""
    r, v = peer_state(ISS, epoch)
    ra, dec = angles(retarded(r, v))
    return geocentric_observation(epoch, ra + d_ra, dec + d_dec, norm(r) + d_range, sensor)


@pytest.mark.parametrize("name, signature", [
    ("add_sensor", "($self, sensor)"),
    ("get_observation_at_epoch", "($self, sensor, epoch, observer=None, reference_frame=None)"),
    ("get_simulated_observation_at_epoch", "($self, sensor_id, target, epoch, reference_frame, seed)"),
    ("get_simulated_observations", "($self, sensor_id, target, epochs, constraints, seed)"),
    ("get_residuals", "($self, observations)"),
    ("get_residuals_per_observation", "($self, observations)"),
    ("get_rms", "($self, observations)"),
    ("get_weighted_rms", "($self, observations)"),
])
def test_text_signatures(name, signature):
    assert getattr(Satellite, name).__text_signature__ == signature


def test_hosted_sensors_are_copies_in_insertion_order():
    s = Satellite()
    a, b = Sensor(1e-5), Sensor(2e-5)
    s.add_sensor(a)
    s.add_sensor(b)
    s.add_sensor(a)
    assert [x.id for x in s.sensors] == [a.id, b.id, a.id]
    s.sensors[0].id = "changed"
    a.id = "changed too"
    assert s.sensors[0].id != "changed" and s.sensors[0].id != "changed too"
    assert Satellite().sensors == []


# ---- residuals against a real satellite ---------------------------------------------------------

def test_residuals_of_the_iss_against_the_peer_in_input_order():
    offsets = [(1e-4, -2e-4, 1.0), (-3e-5, 5e-5, -0.25), (2e-4, 1e-5, 0.5)]
    hours = [14.0, 13.0, 15.5]  # out of epoch order
    observations = [offset_observation(epoch_at(h), *o) for h, o in zip(hours, offsets)]
    residuals = satellite(ISS).get_residuals(observations)
    assert [r.epoch for r in residuals] == [epoch_at(h) for h in hours]
    for residual, (d_ra, d_dec, d_range) in zip(residuals, offsets):
        assert residual.right_ascension == pytest.approx(d_ra, abs=1e-8)
        assert residual.declination == pytest.approx(d_dec, abs=1e-8)
        assert residual.range == pytest.approx(d_range, abs=1e-5)
        assert residual.cross_line_of_sight is not None


def test_equal_epochs_keep_their_input_order_and_empty_input():
    iss = satellite(ISS)
    observations = [offset_observation(epoch_at(13.0), d_range=d) for d in (0.3, -0.7, 0.1)]
    observations.insert(1, offset_observation(epoch_at(12.9), d_range=2.0))
    ranges = [r.range for r in iss.get_residuals(observations)]
    assert ranges == pytest.approx([0.3, 2.0, -0.7, 0.1], abs=1e-5)
    assert iss.get_residuals([]) == []
    assert iss.get_residuals_per_observation([]) == []


def test_per_observation_scores_agree_with_the_batch():
    observations = [offset_observation(epoch_at(h)) for h in (13.5, 13.0)]
    iss = satellite(ISS)
    batch = iss.get_residuals(observations)
    single = iss.get_residuals_per_observation(observations)
    assert [r.range for r in single] == pytest.approx([r.range for r in batch], abs=1e-9)
    assert [r.right_ascension for r in single] == pytest.approx([r.right_ascension for r in batch], abs=1e-12)


def test_a_covering_cache_answers_and_is_left_unchanged():
    iss = satellite(ISS)
    iss.cache_ephemeris(epoch_at(13.0), epoch_at(14.0), TimeSpan.from_seconds(60.0))
    before = iss.ephemeris_epochs
    # Epochs on the cache's grid: the interpolant returns the stored SGP4 states.
    observations = [offset_observation(epoch_at(13.0, 120.0)), offset_observation(epoch_at(13.0, 1800.0))]
    residuals = iss.get_residuals(observations)
    assert [r.range for r in residuals] == pytest.approx([1.0, 1.0], abs=1e-5)
    assert iss.ephemeris_epochs == before


def test_rms_and_weighted_rms_of_known_offsets():
    sigma = 1e-4
    sensor = Sensor(sigma)  # angular noise only: range counts with weight 1
    offsets = [(1e-4, -2e-4, 1.0), (-3e-5, 5e-5, -0.25)]
    observations = [offset_observation(epoch_at(13.0 + k), *o, sensor=sensor) for k, o in enumerate(offsets)]
    iss = satellite(ISS)
    closures = [r.cross_line_of_sight for r in iss.get_residuals(observations)]
    assert iss.get_rms(observations) == pytest.approx(math.sqrt(sum(c * c for c in closures) / 2), rel=1e-12)

    total = 0.0
    for obs, (d_ra, d_dec, d_range) in zip(observations, offsets):
        s = max(abs(math.cos(obs.topocentric_state.elements.declination)), 1e-6)
        total += (d_ra * s / sigma) ** 2 + (d_dec / sigma) ** 2 + d_range ** 2
    assert iss.get_weighted_rms(observations) == pytest.approx(math.sqrt(total / 6), rel=1e-5)


def test_range_rate_only_observations_have_no_closure():
    epoch = epoch_at(13.0)
    r, v = peer_state(ISS, epoch)
    origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(0.0, 0.0, 0.0), CartesianVector(0.0, 0.0, 0.0))
    elements = TopocentricElements(None, None).with_range_rate(sum(a * b for a, b in zip(r, v)) / norm(r))
    obs = Observation(Sensor(), TopocentricState(epoch, elements, ReferenceFrame.TEME, origin))
    iss = satellite(ISS)
    assert iss.get_residuals([obs])[0].cross_line_of_sight is None
    with pytest.raises(ValueError) as e:
        iss.get_rms([obs])
    assert str(e.value) == "no observation constrained position (no cross-line-of-sight closure)"


@pytest.mark.parametrize("method", ["get_rms", "get_weighted_rms"])
def test_statistics_of_an_empty_list(method):
    with pytest.raises(ValueError) as e:
        getattr(satellite(ISS), method)([])
    assert str(e.value) == "no observations provided"


def test_state_failures_batch_versus_per_observation(caplog):
    iss = satellite(ISS)
    cache = iss.cache_ephemeris(epoch_at(13.0), epoch_at(14.0), TimeSpan.from_seconds(60.0))
    ephemeris_only = Satellite().with_ephemeris(cache)
    outside = epoch_at(15.0)
    with pytest.raises(ValueError) as state_error:
        Satellite().with_ephemeris(cache).get_state_at_epoch(outside)
    inside = offset_observation(epoch_at(13.5))
    late = offset_observation(outside)
    with pytest.raises(ValueError) as e:
        ephemeris_only.get_residuals([late, inside])
    assert str(e.value) == str(state_error.value)

    previous = velunor.get_native_log_level()
    velunor.set_native_log_level("debug")
    try:
        with caplog.at_level(logging.DEBUG, logger="velunor.bindings.bodies.satellite"):
            scored = ephemeris_only.get_residuals_per_observation([late, inside])
    finally:
        velunor.set_native_log_level(previous)
    assert scored[0] is None and scored[1].range == pytest.approx(1.0, abs=1e-5)
    messages = [r.getMessage() for r in caplog.records if r.name == "velunor.bindings.bodies.satellite"]
    assert messages == [f"get_residuals_per_observation: observation {late.id} scored None: {state_error.value}"]


def test_a_later_state_failure_wins_over_an_earlier_residual_failure():
    iss = satellite(ISS)
    cache = iss.cache_ephemeris(epoch_at(13.0), epoch_at(14.0), TimeSpan.from_seconds(60.0))
    ephemeris_only = Satellite().with_ephemeris(cache)
    template = offset_observation(epoch_at(13.5))
    # The observer sits on the expected position itself: no line of sight, no residual.
    expected = ephemeris_only.get_state_at_epoch(epoch_at(13.5))
    early = Observation(template.sensor, TopocentricState(
        epoch_at(13.5), template.topocentric_state.elements, ReferenceFrame.TEME,
        CartesianState(epoch_at(13.5), ReferenceFrame.TEME, expected.position, CartesianVector(0.0, 0.0, 0.0))))
    with pytest.raises(ValueError) as residual_error:
        ephemeris_only.get_residuals([early])
    with pytest.raises(ValueError) as state_error:
        ephemeris_only.get_state_at_epoch(epoch_at(15.0))
    with pytest.raises(ValueError) as e:
        ephemeris_only.get_residuals([offset_observation(epoch_at(15.0)), early])
    assert str(e.value) == str(state_error.value) != str(residual_error.value)
    assert ephemeris_only.get_residuals_per_observation([early]) == [None]


@pytest.mark.parametrize("method", ["get_residuals", "get_rms", "get_weighted_rms", "get_residuals_per_observation"])
@pytest.mark.parametrize("bad", ["abc", 3, [1.0]])
def test_residual_methods_refuse_non_observations(method, bad):
    with pytest.raises(TypeError):
        getattr(satellite(ISS), method)(bad)


# ---- the truth observation ----------------------------------------------------------------------

def test_geocentric_truth_observation_against_the_peer():
    epoch = epoch_at(13.25)
    sensor = Sensor(0.5)
    obs = satellite(ISS).get_observation_at_epoch(sensor, epoch)
    r, v = peer_state(ISS, epoch)
    ra, dec = angles(retarded(r, v))
    e = obs.topocentric_state.elements
    assert e.right_ascension == pytest.approx(ra, abs=1e-8)
    assert e.declination == pytest.approx(dec, abs=1e-8)
    assert e.range == pytest.approx(norm(r), abs=1e-5)
    assert e.range_rate == pytest.approx(sum(a * b for a, b in zip(r, v)) / norm(r), abs=1e-8)
    assert (e.right_ascension_rate, e.declination_rate) == (None, None)
    state = obs.topocentric_state
    assert (state.epoch, state.reference_frame) == (epoch, ReferenceFrame.TEME)
    assert vec(state.origin_state.position) == [0.0, 0.0, 0.0]
    assert vec(state.origin_state.velocity) == [0.0, 0.0, 0.0]
    assert (obs.sensor.id, obs.sensor.angular_noise, obs.light_time_correction, len(obs.id)) == (sensor.id, 0.5, True, 36)
    assert obs.visual_magnitude is None and obs.observed_satellite_id is None


def test_truth_observation_from_a_site_at_the_state_epoch():
    # Inside the Earth-orientation fixture tables; a Cartesian satellite asked at its own epoch.
    epoch = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
    sat = Satellite().with_cartesian_state(CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(6778.0, 0.0, 0.0),
                                                          CartesianVector(0.0, 5.0, 5.8)))
    site = GeodeticPosition(0.3, 0.2, 0.1)
    obs = sat.get_observation_at_epoch(Sensor(), epoch, observer=site, reference_frame=ReferenceFrame.TEME)
    origin = obs.topocentric_state.origin_state
    R = sub([6778.0, 0.0, 0.0], [origin.position.x, origin.position.y, origin.position.z])
    W = sub([0.0, 5.0, 5.8], [origin.velocity.x, origin.velocity.y, origin.velocity.z])
    e = obs.topocentric_state.elements
    ra, dec = angles(retarded(R, [0.0, 5.0, 5.8]))
    assert e.range == pytest.approx(norm(R), abs=1e-9)
    assert e.range_rate == pytest.approx(sum(a * b for a, b in zip(R, W)) / norm(R), abs=1e-12)
    assert (e.right_ascension, e.declination) == pytest.approx((ra, dec), abs=1e-12)
    assert norm([origin.position.x, origin.position.y, origin.position.z]) == pytest.approx(6378.0, abs=30.0)


def test_truth_observation_without_velocity_has_no_range_rate_and_geometric_angles():
    epoch = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
    position = [3000.0, 4000.0, 5000.0]
    sat = Satellite().with_ephemeris(
        Ephemeris("x", CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*position), None)))
    e = sat.get_observation_at_epoch(Sensor(), epoch).topocentric_state.elements
    assert e.range_rate is None
    assert (e.right_ascension, e.declination) == angles(position)
    assert e.range == norm(position)


# ---- the simulation pair ------------------------------------------------------------------------

def noiseless_sensor(sensor_id="cam"):
    s = Sensor(0.0)
    s.id = sensor_id
    s.range_noise = 0.0
    s.range_rate_noise = 0.0
    s.angular_rate_noise = 0.0
    return s


def host_with(sensor):
    host = satellite(ISS)
    host.add_sensor(sensor)
    return host


def test_noiseless_simulation_reproduces_the_peer_geometry():
    epoch = epoch_at(13.1)
    host = host_with(noiseless_sensor())
    obs = host.get_simulated_observation_at_epoch("cam", satellite(CSS), epoch, ReferenceFrame.TEME, 7)
    rh, vh = peer_state(ISS, epoch)
    rt, vt = peer_state(CSS, epoch)
    R, W = sub(rt, rh), sub(vt, vh)
    ra, dec = angles(retarded(R, vt))
    e = obs.topocentric_state.elements
    assert (e.right_ascension, e.declination) == pytest.approx((ra, dec), abs=1e-8)
    assert e.range == pytest.approx(norm(R), abs=1e-5)
    assert e.range_rate == pytest.approx(sum(a * b for a, b in zip(R, W)) / norm(R), abs=1e-8)
    assert e.right_ascension_rate is not None and e.declination_rate is not None
    assert obs.topocentric_state.origin_state.position.x == pytest.approx(rh[0], abs=1e-5)
    assert obs.sensor.id == "cam" and host.sensors[0].id == "cam"
    # Residuals of the noiseless truth against the target are zero.
    residual = satellite(CSS).get_residuals([obs])[0]
    assert (residual.range, residual.right_ascension, residual.declination) == pytest.approx((0, 0, 0), abs=1e-12)


def test_simulation_noise_is_a_pure_function_of_seed_epoch_sensor_and_target():
    sensor = noiseless_sensor()
    sensor.angular_noise, sensor.range_noise = 1e-4, 0.05
    host = host_with(sensor)
    epoch = epoch_at(13.1)

    def simulate(target_id="CSS", seed=42):
        obs = host.get_simulated_observation_at_epoch("cam", satellite(CSS, target_id), epoch, ReferenceFrame.TEME,
                                                      seed)
        return obs

    a, b = simulate(), simulate()
    assert measured(a) == measured(b) and a.id != b.id
    for other in (simulate(target_id="CSS-2"), simulate(seed=43)):
        assert other.topocentric_state.elements.range != a.topocentric_state.elements.range
        assert other.topocentric_state.elements.right_ascension != a.topocentric_state.elements.right_ascension
    truth = host_with(noiseless_sensor()).get_simulated_observation_at_epoch("cam", satellite(CSS), epoch,
                                                                              ReferenceFrame.TEME, 42)
    assert a.topocentric_state.elements.range == pytest.approx(truth.topocentric_state.elements.range, abs=1.0)


def test_angular_only_sensor_reports_angles_only():
    host = host_with(Sensor(1e-5))
    sensor_id = host.sensors[0].id
    e = host.get_simulated_observation_at_epoch(sensor_id, satellite(CSS), epoch_at(13.0), ReferenceFrame.TEME,
                                                1).topocentric_state.elements
    assert e.right_ascension is not None and e.declination is not None
    assert (e.range, e.range_rate, e.right_ascension_rate, e.declination_rate) == (None, None, None, None)


def test_simulation_failures():
    sensor = noiseless_sensor()
    host = host_with(sensor)
    epoch = epoch_at(13.0)
    iss_id = host.id
    cases = [
        ("nope", host.with_id(iss_id),
         f"observer satellite '{iss_id}' cannot observe itself: observer.id == target.id"),
        # The host object itself as its own target: the same text, before the sensor is looked up.
        ("cam", host, f"observer satellite '{iss_id}' cannot observe itself: observer.id == target.id"),
        ("nope", satellite(CSS), "no sensor with id 'nope' is hosted on this observer satellite"),
    ]
    for sensor_id, target, message in cases:
        with pytest.raises(ValueError) as e:
            host.get_simulated_observation_at_epoch(sensor_id, target, epoch, ReferenceFrame.TEME, 0)
        assert str(e.value) == message
        with pytest.raises(ValueError) as e:
            host.get_simulated_observations(sensor_id, target, [epoch], SensorConstraints(), 0)
        assert str(e.value) == message
    # A twin at the host's own position: no line of sight.
    with pytest.raises(ValueError) as e:
        host.get_simulated_observation_at_epoch("cam", host.with_id("twin"), epoch, ReferenceFrame.TEME, 0)
    assert str(e.value) == "observer and target positions coincide: there is no line of sight"
    tdoa = noiseless_sensor("radar")
    tdoa.tdoa_noise = 1e-9
    host.add_sensor(tdoa)
    with pytest.raises(ValueError) as e:
        host.get_simulated_observation_at_epoch("radar", satellite(CSS), epoch, ReferenceFrame.TEME, 0)
    assert str(e.value) == ("sensor 'radar' declares tdoa_noise, but TDOA synthesis is out of scope for simulated "
                            "observations")
    with pytest.raises(ValueError, match="^seed must be a non-negative integer, got -1$"):
        host.get_simulated_observation_at_epoch("cam", satellite(CSS), epoch, ReferenceFrame.TEME, -1)
    with pytest.raises(TypeError):
        host.get_simulated_observations("cam", satellite(CSS), "abc", SensorConstraints(), 0)


def test_gated_simulations_refuse_a_coincident_twin():
    # A twin caching the host's orbit stands where the host does at the cache's samples: there is no
    # line of sight to gate, and the many-epoch call refuses it as the one-epoch call does, rather
    # than letting the gates drop the epoch (and an epoch the gates dropped before it changes nothing).
    host = host_with(noiseless_sensor())
    twin = host.with_id("twin")
    twin.cache_ephemeris(epoch_at(13.0), epoch_at(14.0), TimeSpan.from_seconds(60.0))
    sample, between = epoch_at(13.0, 600.0), epoch_at(13.0, 630.0)
    text = "observer and target positions coincide: there is no line of sight"
    with pytest.raises(ValueError) as e:
        host.get_simulated_observation_at_epoch("cam", twin, sample, ReferenceFrame.TEME, 0)
    assert str(e.value) == text
    for epochs in ([sample], [between, sample]):
        with pytest.raises(ValueError) as e:
            host.get_simulated_observations("cam", twin, epochs, SensorConstraints(), 0)
        assert str(e.value) == text


def test_gated_simulations_from_the_target_cache():
    sensor = noiseless_sensor()
    sensor.angular_noise = 1e-5
    host = host_with(sensor)
    target = satellite(CSS)
    target.cache_ephemeris(epoch_at(13.0), epoch_at(14.0), TimeSpan.from_seconds(60.0))
    epochs = [epoch_at(13.0, 600.0), epoch_at(13.0, 60.0), epoch_at(13.0, 600.0), epoch_at(13.0, 1200.0)]
    observations = host.get_simulated_observations("cam", target, epochs, SensorConstraints(), 9)
    assert [o.topocentric_state.epoch for o in observations] == epochs
    assert measured(observations[0]) == measured(observations[2])
    for obs in observations:
        single = host.get_simulated_observation_at_epoch("cam", target, obs.topocentric_state.epoch,
                                                         ReferenceFrame.TEME, 9)
        assert obs.topocentric_state.elements.range == pytest.approx(single.topocentric_state.elements.range,
                                                                     abs=1e-6)
        assert obs.topocentric_state.elements.right_ascension == pytest.approx(
            single.topocentric_state.elements.right_ascension, abs=1e-9)

    ranges = [o.topocentric_state.elements.range for o in observations]
    gate = SensorConstraints(maximum_range=sorted(ranges)[1] + 1e-3)
    kept = host.get_simulated_observations("cam", target, epochs, gate, 9)
    assert [o.topocentric_state.elements.range for o in kept] == [r for r in ranges if r <= gate.maximum_range]
    assert host.get_simulated_observations("cam", target, epochs, SensorConstraints(maximum_range=1.0), 9) == []
    assert host.get_simulated_observations("cam", target, [], SensorConstraints(), 9) == []

    with pytest.raises(ValueError) as e:
        host.get_simulated_observations("cam", satellite(CSS), [epoch_at(13.0)], SensorConstraints(), 9)
    assert str(e.value) == ("target '48274' has no stored state at ModifiedJulianDate { days: 61190, "
                            "nanoseconds: 46800000000000, time_system: UTC }")


# ---- independence of the worker count -----------------------------------------------------------

_POOL_SCRIPT = """
import sys
sys.path.insert(0, {test_dir!r})
import velunor
velunor.set_thread_count({threads})
import test_satellite_observations as t
from velunor.enums import ReferenceFrame
from velunor.time import TimeSpan
observations = [t.offset_observation(t.epoch_at(13.0, 37.0 * ((k * 7919) % 97))) for k in range(97)]
residuals = t.satellite(t.ISS).get_residuals(observations)
print([(r.range, r.right_ascension, r.declination, r.cross_line_of_sight) for r in residuals])
# J2000 observations outside the Earth-orientation fixture tables: each fails with its own epoch
# in the text, and the one first in epoch order is reported.
j2000 = [t.CartesianState(o.topocentric_state.epoch, ReferenceFrame.J2000, t.CartesianVector(0.0, 0.0, 0.0), None)
         for o in observations[40:60]]
bad = [t.Observation(o.sensor, t.TopocentricState(o.topocentric_state.epoch, o.topocentric_state.elements,
       ReferenceFrame.J2000, origin)) for o, origin in zip(observations[40:60], j2000)]
try:
    t.satellite(t.ISS).get_residuals(observations + bad)
except ValueError as e:
    print(e)
"""


def test_residuals_and_their_failure_do_not_depend_on_the_worker_count():
    import os
    import subprocess
    import sys
    outputs = []
    for threads in (1, 4):
        code = _POOL_SCRIPT.format(test_dir=str(Path(__file__).parent), threads=threads)
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ.copy(),
                              timeout=120)
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1]
    assert outputs[0].count("\n") == 2


def test_a_rate_against_a_velocity_free_target_is_refused():
    epoch = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
    host = Satellite().with_cartesian_state(CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(7000.0, 0.0, 0.0),
                                                           CartesianVector(0.0, 7.5, 0.0)))
    host.id = "host"
    sensor = Sensor()
    sensor.id = "rates"
    sensor.angular_rate_noise = 1e-6
    host.add_sensor(sensor)
    target = Satellite().with_ephemeris(
        Ephemeris("t", CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(0.0, 42164.0, 0.0), None)))
    target.id = "t"
    with pytest.raises(ValueError) as e:
        host.get_simulated_observation_at_epoch("rates", target, epoch, ReferenceFrame.TEME, 3)
    assert str(e.value) == ("sensor 'rates' declares noise for 'right_ascension_rate', but the truth geometry has no "
                            "right_ascension_rate (e.g. a rate against a velocity-free or pole-singular target state)")
