"""TrackletFit from Python: stored values, absent fitted-only fields, its text, and the tuple and
argument errors with their exact messages."""

import pytest

from velunor.elements import CartesianState, CartesianVector, TrackletFit
from velunor.enums import ReferenceFrame, TimeSystem, TrackletModality
from velunor.time import ModifiedJulianDate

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
    f = TrackletFit(modality=TrackletModality.Radar, epoch=EPOCH, angles=(7.0, -3), angle_rates=(0, 0),
                    range=(36000.0, 0.5), observer_state=OBSERVER)
    assert f.range == (36000.0, 0.5)
    assert (f.right_ascension, f.declination) == (7.0, -3.0)
    assert f.modality == TrackletModality.Radar
    assert fit(range_=(-1, 2)).range == (-1.0, 2.0)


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
