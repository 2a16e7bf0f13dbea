"""ARBounds, AdmissibleRegion and UCTCandidateSpan from Python: defaults, omitted and None gate,
stored values, texts, and the argument errors with their exact messages."""

import pytest

from velunor.elements import AdmissibleRegion, ARBounds, UCTCandidateSpan
from velunor.enums import TimeSystem
from velunor.time import ModifiedJulianDate

EPOCH = ModifiedJulianDate(57750, 1_500_000_000, TimeSystem.UTC)
EPOCH_TEXT = "ModifiedJulianDate { days: 57750, nanoseconds: 1500000000, time_system: UTC }"


def fields(bounds):
    return (bounds.perigee_altitude_min, bounds.apogee_altitude_max, bounds.eccentricity_max,
            bounds.curvature_k_sigma)


def test_bounds_defaults_and_the_curvature_gate():
    assert fields(ARBounds.default()) == (150.0, 50000.0, 0.99, 5.0)
    assert fields(ARBounds(150.0, 50000.0, 0.99)) == fields(ARBounds.default())
    assert ARBounds(1, 2, 3, None).curvature_k_sigma is None
    assert ARBounds(1, 2, 3, curvature_k_sigma=3).curvature_k_sigma == 3.0
    assert type(ARBounds(1, 2, 3).perigee_altitude_min) is float
    # Values are stored as given, out-of-range ones included.
    assert fields(ARBounds(-5.0, -10.0, 1.5, -1.0)) == (-5.0, -10.0, 1.5, -1.0)


@pytest.mark.parametrize("bounds, text", [
    (ARBounds.default(), "ARBounds(perigee_altitude_min=150, apogee_altitude_max=50000, eccentricity_max=0.99)"),
    (ARBounds(0.5, 1e-7, float("nan"), None),
     "ARBounds(perigee_altitude_min=0.5, apogee_altitude_max=0.0000001, eccentricity_max=NaN)"),
])
def test_bounds_repr(bounds, text):
    assert repr(bounds) == text


def test_region_copies_its_values():
    particles = [(7000.0, 0.5, 1.0), (8000.0, -0.25, 0.0)]
    bounds = ARBounds(200.0, 1000.0, 0.1, None)
    region = AdmissibleRegion(EPOCH, bounds, particles)
    particles.append((1.0, 2.0, 3.0))
    assert region.particles == [(7000.0, 0.5, 1.0), (8000.0, -0.25, 0.0)]
    assert region.particles is not region.particles
    assert len(region) == 2 and not region.is_empty()
    assert region.fit_epoch == EPOCH
    assert fields(region.bounds) == (200.0, 1000.0, 0.1, None)
    assert region.bounds is not region.bounds
    assert repr(region) == f"AdmissibleRegion(fit_epoch={EPOCH_TEXT}, n_particles=2)"
    # Any sequence of triples; negative weights are kept.
    assert AdmissibleRegion(EPOCH, bounds, ((1, 2, -3),)).particles == [(1.0, 2.0, -3.0)]


def test_empty_region():
    region = AdmissibleRegion(fit_epoch=EPOCH, bounds=ARBounds.default(), particles=[])
    assert len(region) == 0 and region.is_empty()
    assert region.particles == []
    assert repr(region).endswith("n_particles=0)")


@pytest.mark.parametrize("call, error, text", [
    (lambda: AdmissibleRegion(EPOCH, ARBounds.default(), "abc"), TypeError,
     "argument 'particles': Can't extract `str` to `Vec`"),
    (lambda: AdmissibleRegion(EPOCH, ARBounds.default(), [[1.0, 2.0, 3.0]]), TypeError,
     "argument 'particles': 'list' object cannot be cast as 'tuple'"),
    (lambda: AdmissibleRegion(EPOCH, ARBounds.default(), [(1.0, 2.0)]), ValueError,
     "expected tuple of length 3, but got tuple of length 2"),
    (lambda: AdmissibleRegion(EPOCH, ARBounds.default(), [(1.0, 2.0, 3.0, 4.0)]), ValueError,
     "expected tuple of length 3, but got tuple of length 4"),
    (lambda: AdmissibleRegion(EPOCH, ARBounds.default(), [(1.0, "x", 3.0)]), TypeError,
     "argument 'particles': must be real number, not str"),
    (lambda: AdmissibleRegion(EPOCH, ARBounds.default(), 5), TypeError,
     "argument 'particles': 'int' object cannot be cast as 'Sequence'"),
    (lambda: AdmissibleRegion(57750, ARBounds.default(), []), TypeError,
     "argument 'fit_epoch': 'int' object cannot be cast as 'ModifiedJulianDate'"),
    (lambda: AdmissibleRegion(EPOCH, None, []), TypeError,
     "argument 'bounds': 'NoneType' object cannot be cast as 'ARBounds'"),
    (lambda: AdmissibleRegion(EPOCH, ARBounds.default()), TypeError,
     "AdmissibleRegion.__new__() missing 1 required positional argument: 'particles'"),
    (lambda: ARBounds(1.0, 2.0, "x"), TypeError, "argument 'eccentricity_max': must be real number, not str"),
    (lambda: ARBounds(1.0, 2.0, 3.0, "x"), TypeError, "argument 'curvature_k_sigma': must be real number, not str"),
    (lambda: ARBounds(None, 2.0, 3.0), TypeError,
     "argument 'perigee_altitude_min': must be real number, not NoneType"),
    (lambda: UCTCandidateSpan(), TypeError, "cannot create 'velunor.elements.UCTCandidateSpan' instances"),
])
def test_errors(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text

