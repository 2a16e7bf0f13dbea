"""Observation, SignalMeasurement and Sensor: the Python surface (types, copies, setters, errors),
the solar phase angle against the low-precision Sun series computed here, and the readers of the
maker's observation payloads. Epochs lie inside the finals excerpt of tests/data/eop (conftest.py).
"""

import math
import re

import pytest

from velunor.bodies import Sensor, SensorConstraints, SensorSteeringConstraints
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.estimation import Observation, SignalMeasurement
from velunor.time import ModifiedJulianDate

NS = 1_000_000_000
TEME = ReferenceFrame.TEME
EPOCH = ModifiedJulianDate(57745, 25_000 * NS, TimeSystem.UTC)  # 2016-12-23 06:56:40 UTC
EPOCH_TEXT = "2016-12-23T06:56:40Z"
UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def origin(position=(6378.0, 0.0, 0.0), velocity=(0.0, 0.465, 0.0)):
    return CartesianState(EPOCH, TEME, CartesianVector(*position), CartesianVector(*velocity))


def topocentric(ra=0.3, dec=0.2, rng=None, position=(6378.0, 0.0, 0.0)):
    elements = TopocentricElements(ra, dec)
    if rng is not None:
        elements.range = rng
    return TopocentricState(EPOCH, elements, TEME, origin(position))


def observation(**kwargs):
    sensor = Sensor(1e-5).with_id("scope-1")
    return Observation(sensor, topocentric(**kwargs))


# ---- Sensor and SensorSteeringConstraints ---------------------------------------------------------

def test_sensor_defaults_setters_and_copies():
    a, b = Sensor(), Sensor(2)
    assert UUID4.match(a.id) and a.id != b.id
    assert a.angular_noise is None and b.angular_noise == 2.0 and isinstance(b.angular_noise, float)
    for name in ("name", "range_noise", "range_rate_noise", "angular_rate_noise", "tdoa_noise", "fdoa_noise",
                 "steering_constraints", "angular_resolution"):
        assert getattr(a, name) is None, name
    assert a.constraints.maximum_target_angle == math.pi and a.constraints.maximum_range == math.inf
    a.range_noise = 0.1
    a.name = "dish"
    assert (a.range_noise, a.name) == (0.1, "dish")
    a.range_noise = None
    assert a.range_noise is None
    a.constraints.maximum_range = 10.0  # a copy: the sensor keeps its own
    assert a.constraints.maximum_range == math.inf
    a.steering_constraints = SensorSteeringConstraints(0.5)
    assert a.steering_constraints.slew_rate == 0.5
    c = a.with_id("")
    assert (c.id, a.id != "", c.name) == ("", True, "dish")


@pytest.mark.parametrize("action, error, text", [
    (lambda s: setattr(s, "id", 3), TypeError, "argument 'id'"),
    (lambda s: setattr(s, "name", 3), TypeError, "argument 'name'"),
    (lambda s: setattr(s, "range_noise", "x"), TypeError, "argument 'value'"),
    (lambda s: setattr(s, "constraints", None), TypeError, "argument 'value'"),
    (lambda s: delattr(s, "range_noise"), AttributeError, "can't delete attribute"),
    (lambda s: s.with_id(1), TypeError, "argument 'id'"),
    (lambda s: Sensor("x"), TypeError, "argument 'angular_noise'"),
])
def test_sensor_refusals(action, error, text):
    with pytest.raises(error, match=re.escape(text)):
        action(Sensor())


NOISES = ["angular_noise", "range_noise", "range_rate_noise", "angular_rate_noise", "tdoa_noise", "fdoa_noise"]


@pytest.mark.parametrize("name", NOISES)
@pytest.mark.parametrize("value, shown", [(-1e-5, "-0.00001"), (math.nan, "NaN"), (math.inf, "inf"),
                                          (-math.inf, "-inf")])
def test_a_noise_that_is_no_sigma_is_refused_and_changes_nothing(name, value, shown):
    sensor = Sensor(1e-5)
    setattr(sensor, name, 0.25)
    with pytest.raises(ValueError) as caught:
        setattr(sensor, name, value)
    assert str(caught.value) == f"{name} must be finite and >= 0; got {shown}"
    assert getattr(sensor, name) == 0.25
    setattr(sensor, name, 0.0)  # an exact measurement is a sigma of zero
    setattr(sensor, name, None)
    assert getattr(sensor, name) is None


@pytest.mark.parametrize("value, shown", [(-0.001, "-0.001"), (math.nan, "NaN"), (math.inf, "inf")])
def test_the_constructor_refuses_an_angular_noise_that_is_no_sigma(value, shown):
    with pytest.raises(ValueError) as caught:
        Sensor(value)
    assert str(caught.value) == f"angular_noise must be finite and >= 0; got {shown}"
    assert Sensor(0.0).angular_noise == 0.0 and Sensor(None).angular_noise is None


@pytest.mark.parametrize("args, text", [
    ((0.0,), "slew_rate must be > 0 rad/s (float('inf') allowed); got 0"),
    ((1.0, -1.0), "settle_time must be finite and >= 0; got -1"),
    ((1.0, 0.0, math.inf), "setup_time must be finite and >= 0; got inf"),
])
def test_steering_constraints_validation(args, text):
    assert SensorSteeringConstraints().slew_rate == math.inf
    with pytest.raises(ValueError) as caught:
        SensorSteeringConstraints(*args)
    assert str(caught.value) == text
    steering = SensorSteeringConstraints()
    with pytest.raises(ValueError):
        steering.setup_time = -2.0
    assert steering.setup_time == 0.0


# ---- Observation ------------------------------------------------------------------------------------

def test_fresh_observations_and_their_attributes():
    sensor, state = Sensor(1e-5), topocentric()
    a, b = Observation(sensor, state), Observation(sensor=sensor, topocentric_state=state)
    assert UUID4.match(a.id) and UUID4.match(b.id) and a.id != b.id
    assert a.epoch == EPOCH and a.topocentric_state.elements.right_ascension == 0.3
    assert a.light_time_correction is True and a.sensor.id == sensor.id
    for name in ("observed_satellite_id", "expected_satellite_id", "signal_measurement", "tdoa", "fdoa",
                 "visual_magnitude", "radar_cross_section"):
        assert getattr(a, name) is None, name
    assert Observation.__text_signature__ == "(sensor, topocentric_state)"
    assert SignalMeasurement.__text_signature__ == (
        "(second_origin_state, tdoa=None, fdoa=None, transmission_frequency=None)")


def test_setters_store_values_and_refuse_wrong_types():
    o = observation()
    o.visual_magnitude = 3
    assert o.visual_magnitude == 3.0 and isinstance(o.visual_magnitude, float)
    with pytest.raises(TypeError, match="argument 'value'"):
        o.visual_magnitude = "bright"
    assert o.visual_magnitude == 3.0
    o.visual_magnitude = None
    assert o.visual_magnitude is None
    o.radar_cross_section = -1.5  # any finite value, as a stored observation row takes
    assert o.radar_cross_section == -1.5
    with pytest.raises(TypeError, match="argument 'value'"):
        o.light_time_correction = 1
    assert o.light_time_correction is True
    o.light_time_correction = False
    assert o.light_time_correction is False
    o.id, o.observed_satellite_id, o.expected_satellite_id = "obs-7", "25544", "25545"
    assert (o.id, o.observed_satellite_id, o.expected_satellite_id) == ("obs-7", "25544", "25545")
    o.observed_satellite_id = None
    assert o.observed_satellite_id is None
    with pytest.raises(TypeError, match="argument 'value'"):
        o.id = 5
    for name in ("id", "visual_magnitude", "light_time_correction", "observed_satellite_id"):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(o, name)
    for name in ("epoch", "sensor", "tdoa", "phase_angle", "signal_measurement"):
        with pytest.raises(AttributeError):
            setattr(o, name, None)


def test_getters_return_copies():
    o = observation()
    sensor = o.sensor
    sensor.range_noise = 5.0
    assert o.sensor.range_noise is None
    o.sensor.id = "other"
    assert o.sensor.id == "scope-1"


def test_with_methods_keep_the_identifier_and_the_original():
    o = observation()
    second = CartesianState(EPOCH, TEME, CartesianVector(6000.0, 1000.0, 0.0), None)
    signal = SignalMeasurement(second, tdoa=1e-4, fdoa=2.5)
    cases = [
        (o.with_visual_magnitude(4), "visual_magnitude", 4.0),
        (o.with_light_time_correction(False), "light_time_correction", False),
        (o.with_signal_measurement(signal), "tdoa", 1e-4),
    ]
    for copy, name, value in cases:
        assert copy.id == o.id and getattr(copy, name) == value
    assert (o.visual_magnitude, o.light_time_correction, o.signal_measurement) == (None, True, None)
    with_signal = cases[2][0]
    assert with_signal.fdoa == 2.5 and with_signal.signal_measurement.transmission_frequency is None
    assert with_signal.with_signal_measurement(None).signal_measurement is None
    assert o.with_visual_magnitude(None).visual_magnitude is None
    geometry_only = o.with_signal_measurement(SignalMeasurement(second))
    assert geometry_only.tdoa is None and geometry_only.fdoa is None
    assert geometry_only.signal_measurement.second_origin_state.position.x == 6000.0


@pytest.mark.parametrize("call, text", [
    (lambda: Observation(1, topocentric()), "argument 'sensor'"),
    (lambda: Observation(Sensor(), origin()), "argument 'topocentric_state'"),
    (lambda: Observation(Sensor()), "topocentric_state"),
    (lambda: observation().with_visual_magnitude("x"), "argument 'vismag'"),
    (lambda: observation().with_signal_measurement(1), "argument 'signal_measurement'"),
    (lambda: observation().with_light_time_correction(1), "argument 'enabled'"),
    (lambda: SignalMeasurement(1), "argument 'second_origin_state'"),
    (lambda: SignalMeasurement(origin(), "x"), "argument 'tdoa'"),
    (lambda: SignalMeasurement(origin(), None, "x"), "argument 'fdoa'"),
    (lambda: SignalMeasurement(origin(), transmission_frequency="x"), "argument 'transmission_frequency'"),
])
def test_argument_errors(call, text):
    with pytest.raises(TypeError, match=re.escape(text)):
        call()


def sun_position(epoch_mjd_tt):
    # The low-precision solar series (Astronomical Almanac), d in days from J2000 TT.
    d = epoch_mjd_tt + 2400000.5 - 2451545.0
    g = math.radians((357.528 + 0.9856003 * d) % 360.0)
    lam = math.radians((280.46 + 0.9856474 * d + 1.915 * math.sin(g) + 0.020 * math.sin(2 * g)) % 360.0)
    eps = math.radians(23.439 - 0.0000004 * d)
    r = (1.00014 - 0.01671 * math.cos(g) - 0.00014 * math.cos(2 * g)) * 149597870.7
    return (r * math.cos(lam), r * math.cos(eps) * math.sin(lam), r * math.sin(eps) * math.sin(lam))


@pytest.mark.parametrize("ra, dec", [(0.3, 0.2), (4.0, -0.7), (1.7, 1.2)])
def test_phase_angle_against_the_solar_series(ra, dec):
    o = observation(ra=ra, dec=dec)
    # 2016-12-23: TAI - UTC = 36 s, TT = TAI + 32.184 s.
    tt = 57745 + (25_000 + 36 + 32.184) / 86400.0
    sun = sun_position(tt)
    u = (math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec))
    d = (sun[0] - 6378.0, sun[1], sun[2])
    c = sum(a * b for a, b in zip(u, d)) / math.sqrt(sum(b * b for b in d))
    expected = math.pi - math.acos(max(-1.0, min(1.0, c)))
    if u[0] * d[1] < u[1] * d[0]:
        expected = -expected
    assert o.phase_angle == pytest.approx(expected, abs=1e-12)


def test_phase_angle_absent_without_both_angles():
    assert observation(ra=None, dec=None, rng=700.0).phase_angle is None
    assert observation(ra=0.3, dec=None).phase_angle is None


# ---- the maker's payloads ----------------------------------------------------------------------------

def rf(**changes):
    payload = {"id": "rf-1", "satellite_id": "25544", "antenna_id": "ant-3", "epoch": EPOCH_TEXT,
               "sensor_latitude": 32.9, "sensor_longitude": -105.5, "sensor_altitude": 2.2}
    payload.update(changes)
    return payload


def doa(**changes):
    payload = {"id": "doa-1", "primary_antenna_id": "p", "secondary_antenna_id": "s", "epoch": EPOCH_TEXT,
               "tdoa": 1.5e-4, "tdoa_noise": 1e-7, "fdoa": 12.0, "frequency": 2.2e9,
               "primary_sensor_latitude": 10.0, "primary_sensor_longitude": 20.0, "primary_sensor_altitude": 0.1,
               "secondary_sensor_latitude": 11.0, "secondary_sensor_longitude": 21.0,
               "secondary_sensor_altitude": 0}
    payload.update(changes)
    return payload


def radar(**changes):
    payload = {"id": "radar-1", "antenna_id": "dish", "epoch": EPOCH_TEXT, "range": 1200.0,
               "right_ascension": 30.0, "declination": 10.0,
               "sensor_latitude": -35.4, "sensor_longitude": 149.0, "sensor_altitude": 0.7}
    payload.update(changes)
    return payload


def optical(**changes):
    payload = {"id": "opt-1", "telescope_id": "scope-9", "epoch": EPOCH_TEXT, "right_ascension": 180.0,
               "declination": -30.0, "angular_noise": 0.001,
               "sensor_latitude": 32.9, "sensor_longitude": -105.5, "sensor_altitude": 2.2}
    payload.update(changes)
    return payload


def elements_of(o):
    e = o.topocentric_state.elements
    return {name: getattr(e, name) for name in ("range", "range_rate", "right_ascension", "declination",
                                                 "right_ascension_rate", "declination_rate")}


def test_rf_records():
    bare = Observation.from_tamro_rf_observation(rf())
    assert bare.id == "rf-1" and bare.observed_satellite_id == "25544" and bare.sensor.id == "ant-3"
    assert set(elements_of(bare).values()) == {None}
    sensor = bare.sensor
    assert all(getattr(sensor, n) is None for n in ("angular_noise", "range_noise", "range_rate_noise",
                                                     "angular_rate_noise", "tdoa_noise", "fdoa_noise"))
    measured = Observation.from_tamro_rf_observation(rf(range_rate=-1.25, snr=3, frequency=None))
    assert measured.topocentric_state.elements.range_rate == -1.25 and measured.sensor.range_rate_noise == 0.001
    noisy = Observation.from_tamro_rf_observation(rf(range_rate_noise=0.02))
    assert noisy.sensor.range_rate_noise == 0.02
    assert bare.topocentric_state.reference_frame == TEME and bare.light_time_correction is True
    assert bare.expected_satellite_id is None and bare.visual_magnitude is None


def test_doa_records():
    o = Observation.from_tamro_doa_observation(doa())
    assert set(elements_of(o).values()) == {None}
    assert (o.tdoa, o.fdoa, o.signal_measurement.transmission_frequency) == (1.5e-4, 12.0, 2.2e9)
    assert o.sensor.tdoa_noise == 1e-7 and o.sensor.fdoa_noise is None and o.sensor.id == "p"
    second = o.signal_measurement.second_origin_state
    assert second.reference_frame == TEME and second.epoch == o.epoch
    assert Observation.from_tamro_doa_observation(doa(fdoa_noise=0.5)).sensor.fdoa_noise == 0.5


def test_radar_records():
    o = Observation.from_tamro_radar_observation(radar())
    e = elements_of(o)
    assert e["range"] == 1200.0 and e["right_ascension"] == 30.0 * 0.017453292519943295
    assert e["declination"] == 10.0 * 0.017453292519943295 and e["range_rate"] is None
    assert o.sensor.range_noise == 0.1 and o.sensor.angular_noise == 8.726646259971648e-06
    assert o.sensor.range_rate_noise is None and o.sensor.angular_rate_noise is None
    assert Observation.from_tamro_radar_observation(radar(angular_noise=0.01)).sensor.angular_noise == \
        0.01 * 0.017453292519943295
    partial = Observation.from_tamro_radar_observation(radar(secondary_sensor_latitude=1.0,
                                                             secondary_sensor_longitude=2.0))
    assert partial.signal_measurement is None
    bistatic = Observation.from_tamro_radar_observation(radar(secondary_sensor_latitude=1.0,
                                                              secondary_sensor_longitude=2.0,
                                                              secondary_sensor_altitude=0))
    assert bistatic.signal_measurement is not None and bistatic.tdoa is None and bistatic.fdoa is None
    rates = Observation.from_tamro_radar_observation(radar(range_rate=1.0, right_ascension_rate=0.01,
                                                           angular_rate_noise=0.001))
    assert rates.sensor.range_rate_noise == 0.001 and rates.sensor.angular_rate_noise == 0.001 * 0.017453292519943295
    assert rates.topocentric_state.elements.right_ascension_rate == 0.01 * 0.017453292519943295


def test_optical_records_and_epochs():
    o = Observation.from_tamro_optical_observation(optical())
    assert o.topocentric_state.elements.right_ascension == math.pi and o.sensor.id == "scope-9"
    assert o.sensor.angular_noise == 0.001 * 0.017453292519943295 and o.sensor.angular_rate_noise is None
    assert o.phase_angle is not None
    again = Observation.from_tamro_optical_observation(optical())
    assert again.id == o.id == "opt-1"
    plain = Observation.from_tamro_optical_observation(optical(epoch="2016-12-23T06:56:40"))
    assert plain.epoch == o.epoch == EPOCH
    tai = Observation.from_tamro_optical_observation(optical(epoch="2016-12-23T06:56:40 TAI"))
    assert tai.epoch.time_system == TimeSystem.TAI
    origin_state = o.topocentric_state.origin_state
    assert origin_state.reference_frame == TEME
    # The site at 2.2 km above the ellipsoid at latitude 32.9 deg sits about 6374 km from the centre.
    radius = math.sqrt(sum(c * c for c in (origin_state.position.x, origin_state.position.y,
                                           origin_state.position.z)))
    assert 6372.0 < radius < 6376.0


@pytest.mark.parametrize("reader, payload, error, text", [
    ("from_tamro_optical_observation", {"telescope_id": "t"}, KeyError, "'id'"),
    ("from_tamro_optical_observation", optical(epoch=None), TypeError, "cannot be cast as 'str'"),
    ("from_tamro_optical_observation", optical(right_ascension="1"), TypeError, "must be real number"),
    ("from_tamro_optical_observation", optical(creation_epoch=5), TypeError, "cannot be cast as 'str'"),
    ("from_tamro_optical_observation", optical(angular_noise=None), TypeError, "must be real number"),
    ("from_tamro_rf_observation", rf(bandwidth="wide"), TypeError, "must be real number"),
    ("from_tamro_rf_observation", {k: v for k, v in rf().items() if k != "sensor_altitude"}, KeyError,
     "'sensor_altitude'"),
    ("from_tamro_doa_observation", {k: v for k, v in doa().items() if k != "tdoa_noise"}, KeyError,
     "'tdoa_noise'"),
    ("from_tamro_radar_observation", radar(satellite_id=7), TypeError, "cannot be cast as 'str'"),
    ("from_tamro_radar_observation", [("id", "x")], TypeError, "argument 'payload'"),
    ("from_tamro_radar_observation", radar(epoch="not a date"), ValueError, ""),
])
def test_reader_failures(reader, payload, error, text):
    with pytest.raises(error) as caught:
        getattr(Observation, reader)(payload)
    assert text in (repr(caught.value.args[0]) if error is KeyError else str(caught.value))


def test_reader_accepts_dict_subclasses_and_integers_and_leaves_the_payload_alone():
    class Payload(dict):
        pass

    payload = Payload(optical(sensor_altitude=0, right_ascension=90))
    before = dict(payload)
    o = Observation.from_tamro_optical_observation(payload=payload)
    assert o.topocentric_state.elements.right_ascension == 90 * 0.017453292519943295
    assert dict(payload) == before
    assert Observation.from_tamro_optical_observation(optical(satellite_id=None)).observed_satellite_id is None


def test_reader_signatures():
    for name in ("rf", "doa", "radar", "optical"):
        method = getattr(Observation, f"from_tamro_{name}_observation")
        assert method.__text_signature__ == "(payload)"
