"""The light-curve stability methods of Satellite: a tumbling light curve gives its rotation
period by all three methods, a constant one none; argument handling and the result class."""

import math
import random

import pytest

from velunor.bodies import Satellite, Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.estimation import Observation
from velunor.signatures import AttitudeCharacterization
from velunor.time import ModifiedJulianDate, TimeSpan

NS = 1_000_000_000
TEME = ReferenceFrame.TEME


def photometry(seconds, magnitude):
    epoch = ModifiedJulianDate(60000, int(round(seconds * NS)), TimeSystem.UTC)
    # Without angles there is no solar phase angle: the magnitudes are only brought to 1000 km.
    elements = TopocentricElements(0.1, 0.2)
    elements.right_ascension = None
    elements.declination = None
    elements.range = 1000.0
    origin = CartesianState(epoch, TEME, CartesianVector(6378.0, 0.0, 0.0), None)
    observation = Observation(Sensor(), TopocentricState(epoch, elements, TEME, origin))
    observation.visual_magnitude = magnitude
    return observation


def tumbler(n, period=600.0, noise=0.02):
    rng = random.Random(5)
    out = []
    for _ in range(n):
        t = rng.uniform(0.0, 7200.0)
        phase = 2 * math.pi * t / period
        out.append(photometry(t, 8.0 + 0.6 * math.sin(phase) + 0.3 * math.cos(2 * phase) + rng.gauss(0.0, noise)))
    return out


@pytest.mark.parametrize("method, has_log_odds", [
    ("characterize_stability", False),
    ("characterize_stability_gregory_loredo", True),
    ("characterize_stability_quasi_periodic_gp", True),
])
def test_tumbler_and_constant_light_curve(method, has_log_odds):
    satellite = Satellite()
    result = getattr(satellite, method)(tumbler(150), 300.0, 1200.0)
    assert isinstance(result, AttitudeCharacterization)
    assert result.is_stable is False
    assert isinstance(result.period, TimeSpan)
    assert abs(result.period.in_seconds() - 600.0) < 6.0
    assert (result.log_odds is not None) == has_log_odds
    flat = getattr(satellite, method)([photometry(37.0 * i, 9.0) for i in range(30)], 100.0, 1000.0)
    assert flat.is_stable is True and flat.period is None


def test_arguments_and_defaults():
    satellite = Satellite()
    few = satellite.characterize_stability_gregory_loredo(tumbler(13), 300.0, 1200.0)
    assert (few.is_stable, few.period, few.log_odds) == (True, None, 0.0)
    empty = satellite.characterize_stability_gregory_loredo(tumbler(30), 0.0, 1200.0)
    assert empty.log_odds == -math.inf
    with pytest.raises(TypeError, match="observations"):
        satellite.characterize_stability("abc", 1.0, 2.0)
    with pytest.raises(TypeError, match="min_period"):
        satellite.characterize_stability([], "x", 2.0)
    with pytest.raises(TypeError, match="threshold_odds_ratio"):
        satellite.characterize_stability([], 1.0, 2.0, threshold_odds_ratio=None)
    assert Satellite.characterize_stability.__text_signature__ == (
        "($self, observations, min_period, max_period, max_fractional_error=0.001, threshold_odds_ratio=2.0)")
    assert Satellite.characterize_stability.__doc__.startswith("Characterize stability via phase-folding string length.")
    with pytest.raises(TypeError):
        AttitudeCharacterization()


@pytest.mark.parametrize("method", [
    "characterize_stability", "characterize_stability_gregory_loredo", "characterize_stability_quasi_periodic_gp"])
def test_detected_period_agrees_with_astropy_lomb_scargle(method):
    # A synthetic light curve (no real one is at hand): astropy's Lomb-Scargle periodogram of the same
    # points, on a fine frequency grid over the same period range, sets the reference period.
    from astropy.timeseries import LombScargle

    observations = tumbler(150, period=437.0)
    times = [(o.topocentric_state.epoch.nanoseconds) * 1e-9 for o in observations]
    magnitudes = [o.visual_magnitude for o in observations]
    frequency = [1.0 / 1200.0 + k * (1.0 / 300.0 - 1.0 / 1200.0) / 20000 for k in range(20001)]
    power = LombScargle(times, magnitudes, nterms=2).power(frequency)
    reference = 1.0 / frequency[max(range(len(power)), key=power.__getitem__)]
    result = getattr(Satellite(), method)(observations, 300.0, 1200.0)
    assert result.is_stable is False
    assert abs(result.period.in_seconds() - reference) < 0.01 * reference
