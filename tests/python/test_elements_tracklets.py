"""Tracklet and TrackletFit from Python: content ids (the published examples), the common satellite id,
first and last epochs and the duration with its internal failure, deep copies, the fit's stored values
and text, and the tuple and argument errors with their exact messages."""

import pytest

from velunor.bodies import Sensor
from velunor.elements import (CartesianState, CartesianVector, TopocentricElements, TopocentricState, Tracklet,
                              TrackletFit)
from velunor.enums import ReferenceFrame, TimeSystem, TrackletModality
from velunor.estimation import Observation
from velunor.time import ModifiedJulianDate, TimeSpan

# The library's internal-failure class, taken from the failure of a broken epoch promise.
InternalError = type(None)
try:
    TopocentricState(ModifiedJulianDate(1, 0, TimeSystem.UTC), TopocentricElements(None, None), ReferenceFrame.TEME,
                     CartesianState(ModifiedJulianDate(1, 0, TimeSystem.TAI), ReferenceFrame.TEME,
                                    CartesianVector(1, 0, 0), None))
except BaseException as error:  # noqa: B902 - the internal-failure class is what we want
    InternalError = type(error)

SUBTRACTION_TEXT = (
    "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded and "
    "to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables before "
    "subtracting mixed-system epochs")

EPOCH = ModifiedJulianDate(57750, 43_200_000_000_000, TimeSystem.UTC)
EPOCH_TEXT = "ModifiedJulianDate { days: 57750, nanoseconds: 43200000000000, time_system: UTC }"
OBSERVER = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(6000.0, 100.0, 1000.0),
                          CartesianVector(-0.1, 0.4, 0.0))
OPTIONAL_FIELDS = ("right_ascension_acceleration", "declination_acceleration", "right_ascension_covariance",
                   "declination_covariance", "observer_acceleration")


def fit(angles=(0.1, 0.2), rates=(1e-4, -2e-4), range_=None, modality=TrackletModality.OpticalAngles):
    return TrackletFit(modality, EPOCH, angles, rates, range_, OBSERVER)


def test_fit_reads_back_its_values():
    f = fit()
    assert f.modality == TrackletModality.OpticalAngles
    assert f.epoch == EPOCH
    assert (f.right_ascension, f.declination, f.right_ascension_rate, f.declination_rate) == (0.1, 0.2, 1e-4, -2e-4)
    assert f.range is None
    state = f.observer_state
    assert (state.epoch, state.reference_frame) == (EPOCH, ReferenceFrame.TEME)
    assert (state.position.x, state.position.y, state.position.z) == (6000.0, 100.0, 1000.0)
    assert (state.velocity.x, state.velocity.y, state.velocity.z) == (-0.1, 0.4, 0.0)
    assert all(getattr(f, name) is None for name in OPTIONAL_FIELDS)


def test_range_and_unchecked_values():
    f = TrackletFit(modality=TrackletModality.Radar, epoch=EPOCH, angles=(7.0, -1.5), angle_rates=(0, 0),
                    range=(36000.0, 0.5), observer_state=OBSERVER)
    assert f.range == (36000.0, 0.5)
    assert (f.right_ascension, f.declination) == (7.0, -1.5)
    assert f.modality == TrackletModality.Radar
    assert fit(range_=(0, -2)).range == (0.0, -2.0)


@pytest.mark.parametrize("angles, text", [
    ((1.0, -0.5), f"TrackletFit(modality=OpticalAngles, epoch={EPOCH_TEXT}, ra=1.000000, dec=-0.500000)"),
    ((0.1234565, 3e-7), f"TrackletFit(modality=OpticalAngles, epoch={EPOCH_TEXT}, ra=0.123456, dec=0.000000)"),
])
def test_repr(angles, text):
    assert repr(fit(angles=angles)) == text


@pytest.mark.parametrize("call, error, text", [
    (lambda: fit(angles=[0.1, 0.2]), TypeError, "argument 'angles': 'list' object cannot be cast as 'tuple'"),
    (lambda: fit(angles=(0.1, 0.2, 0.3)), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (lambda: fit(rates=(0.1,)), ValueError, "expected tuple of length 2, but got tuple of length 1"),
    (lambda: fit(range_=[1.0, 2.0]), TypeError, "argument 'range': 'list' object cannot be cast as 'tuple'"),
    (lambda: fit(range_=(1.0,)), ValueError, "expected tuple of length 2, but got tuple of length 1"),
    (lambda: fit(angles=("a", 0.2)), TypeError, "argument 'angles': must be real number, not str"),
    (lambda: fit(modality="OpticalAngles"), TypeError,
     "argument 'modality': 'str' object cannot be cast as 'TrackletModality'"),
    (lambda: TrackletFit(TrackletModality.Radar, 57750, (0, 0), (0, 0), None, OBSERVER), TypeError,
     "argument 'epoch': 'int' object cannot be cast as 'ModifiedJulianDate'"),
    (lambda: TrackletFit(TrackletModality.Radar, EPOCH, (0, 0), (0, 0), None, EPOCH), TypeError,
     "argument 'observer_state': 'ModifiedJulianDate' object cannot be cast as 'CartesianState'"),
    (lambda: TrackletFit(TrackletModality.Radar, EPOCH, (0, 0), (0, 0), OBSERVER), TypeError,
     "TrackletFit.__new__() missing 1 required positional argument: 'observer_state'"),
])
def test_fit_errors(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text


# ---- Tracklet ----------------------------------------------------------------------------------

def observation(obs_id, epoch=EPOCH, satellite=None):
    observer = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(6000.0, 100.0, 1000.0), None)
    o = Observation(Sensor(), TopocentricState(epoch, TopocentricElements(0.1, 0.2), ReferenceFrame.TEME, observer))
    o.id = obs_id
    o.observed_satellite_id = satellite
    return o


def test_empty_tracklet():
    t = Tracklet("abc", [], TrackletModality.OpticalAngles)
    assert (t.id, t.sensor_id, t.satellite_id, t.observations, t.modality) == (
        "e71fa2190541574b", "abc", None, [], TrackletModality.OpticalAngles)
    assert len(t) == 0 and t.is_empty()
    assert (t.start_epoch, t.end_epoch, t.duration) == (None, None, None)
    assert Tracklet("", (), TrackletModality.Radar).id == "cbf29ce484222325"


def test_one_observation():
    t = Tracklet(sensor_id="abc", observations=[observation("x")], modality=TrackletModality.Radar)
    assert t.id == "63c6b02d768e860c"
    assert len(t) == 1 and not t.is_empty()
    assert t.start_epoch == EPOCH and t.end_epoch == EPOCH
    assert repr(t.duration) == "TimeSpan(days=0, nanoseconds=0)"


def test_order_enters_the_id_and_is_kept():
    later = EPOCH + TimeSpan.from_seconds(30.0)
    a, b = observation("a", later), observation("b")
    forward = Tracklet("S", [a, b], TrackletModality.OpticalAngles)
    backward = Tracklet("S", [b, a], TrackletModality.OpticalAngles)
    assert forward.id != backward.id
    assert [o.id for o in forward.observations] == ["a", "b"]
    # The first listed epoch starts the tracklet; the duration is then negative.
    assert forward.start_epoch == later and forward.end_epoch == EPOCH
    assert repr(forward.duration) == "TimeSpan(days=-1, nanoseconds=86370000000000)"
    assert repr(backward.duration) == "TimeSpan(days=0, nanoseconds=30000000000)"
    # Neither the modality nor any observation field other than the id enters the id.
    assert Tracklet("S", [observation("a", satellite="X"), observation("b", later)], TrackletModality.Radar).id == \
        forward.id


def test_observations_are_deep_copies():
    source = observation("a", satellite="A")
    t = Tracklet("S", [source], TrackletModality.OpticalAngles)
    source.id = "changed"
    copy = t.observations[0]
    copy.observed_satellite_id = "B"
    assert [(o.id, o.observed_satellite_id) for o in t.observations] == [("a", "A")]
    assert t.observations[0] is not t.observations[0]


@pytest.mark.parametrize("satellites, expected", [
    (["A", None, "A"], "A"),
    (["A", "B"], None),
    ([None, None], None),
])
def test_common_satellite_id(satellites, expected):
    observations = [observation(f"o{i}", satellite=s) for i, s in enumerate(satellites)]
    assert Tracklet("S", observations, TrackletModality.OpticalAngles).satellite_id == expected


def test_minimum_coverage_half_angle():
    assert Tracklet.MINIMUM_COVERAGE_HALF_ANGLE == 0.017453292519943295
    assert type(Tracklet.MINIMUM_COVERAGE_HALF_ANGLE) is float


def test_duration_across_systems_without_tables_is_an_internal_failure():
    # UTC to UT1 needs the finals table, whose excerpt stops at MJD 57780.
    utc = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
    ut1 = ModifiedJulianDate(60000, 0, TimeSystem.UT1)
    t = Tracklet("S", [observation("a", utc), observation("b", ut1)], TrackletModality.OpticalAngles)
    with pytest.raises(BaseException) as raised:
        t.duration  # noqa: B018 - the read is the call under test
    assert type(raised.value) is InternalError and not isinstance(raised.value, Exception)
    assert str(raised.value) == SUBTRACTION_TEXT
    # TT and TAI differ by a constant: no table is needed.
    tai = ModifiedJulianDate(60000, 0, TimeSystem.TAI)
    tt = ModifiedJulianDate(60000, 32_184_000_000, TimeSystem.TT)
    assert repr(Tracklet("S", [observation("a", tai), observation("b", tt)], TrackletModality.Radar).duration) == \
        "TimeSpan(days=0, nanoseconds=0)"


@pytest.mark.parametrize("call, text", [
    (lambda: Tracklet("S", "abc", TrackletModality.Radar), "argument 'observations': Can't extract `str` to `Vec`"),
    (lambda: Tracklet("S", [observation("a"), 1], TrackletModality.Radar),
     "argument 'observations': 'int' object cannot be cast as 'Observation'"),
    (lambda: Tracklet(1, [], TrackletModality.Radar), "argument 'sensor_id': 'int' object cannot be cast as 'str'"),
    (lambda: Tracklet("S", [], "Radar"), "argument 'modality': 'str' object cannot be cast as 'TrackletModality'"),
    (lambda: Tracklet("S", []), "Tracklet.__new__() missing 1 required positional argument: 'modality'"),
])
def test_tracklet_errors(call, text):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == text
