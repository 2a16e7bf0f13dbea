"""ARBounds, AdmissibleRegion, Hypothesis, HypothesisCloud and UCTCandidateSpan from Python:
defaults, omitted and None gate, stored values and copies, column reads, texts, and the argument
errors with their exact messages."""

import math

import pytest

from velunor.elements import (AdmissibleRegion, ARBounds, CartesianState, CartesianVector, Hypothesis,
                              HypothesisCloud, UCTCandidateSpan)
from velunor.enums import CovarianceType, ReferenceFrame, TimeSystem
from velunor.estimation import CovarianceMatrix
from velunor.time import ModifiedJulianDate

EPOCH = ModifiedJulianDate(57750, 1_500_000_000, TimeSystem.UTC)
EPOCH_TEXT = "ModifiedJulianDate { days: 57750, nanoseconds: 1500000000, time_system: UTC }"
OTHER_EPOCH = ModifiedJulianDate(57751, 0, TimeSystem.TT)
COVARIANCE = CovarianceMatrix([1.0, 2.0, 3.0, 0.1, 0.2, 0.3], CovarianceType.Inertial(ReferenceFrame.TEME))


def state(position, velocity=None, epoch=EPOCH):
    return CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*position),
                          None if velocity is None else CartesianVector(*velocity))


def fields(bounds):
    return (bounds.perigee_altitude_min, bounds.apogee_altitude_max, bounds.eccentricity_max,
            bounds.curvature_k_sigma)


def test_bounds_defaults_and_the_curvature_gate():
    assert fields(ARBounds.default()) == (150.0, 50000.0, 0.99, 5.0)
    assert fields(ARBounds(150.0, 50000.0, 0.99)) == fields(ARBounds.default())
    assert ARBounds(1, 2, 0.5, None).curvature_k_sigma is None
    assert ARBounds(1, 2, 0.5, curvature_k_sigma=3).curvature_k_sigma == 3.0
    assert type(ARBounds(1, 2, 1).perigee_altitude_min) is float
    # The edges of each range are stored as given.
    assert fields(ARBounds(0.0, 1e-9, 1.0, 1e-9)) == (0.0, 1e-9, 1.0, 1e-9)


@pytest.mark.parametrize("bounds, text", [
    (ARBounds.default(), "ARBounds(perigee_altitude_min=150, apogee_altitude_max=50000, eccentricity_max=0.99)"),
    (ARBounds(1e-7, 0.5, 0.25, None),
     "ARBounds(perigee_altitude_min=0.0000001, apogee_altitude_max=0.5, eccentricity_max=0.25)"),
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
    assert AdmissibleRegion(EPOCH, bounds, ((1, -2, 3),)).particles == [(1.0, -2.0, 3.0)]


def test_empty_region():
    region = AdmissibleRegion(fit_epoch=EPOCH, bounds=ARBounds.default(), particles=[])
    assert len(region) == 0 and region.is_empty()
    assert region.particles == []
    assert repr(region).endswith("n_particles=0)")


def test_hypothesis_copies_its_values():
    h = Hypothesis(OTHER_EPOCH, state((7000.0, 1.0, 2.0), (0.0, 7.5, 0.0)), COVARIANCE, weight=2)
    assert h.epoch == OTHER_EPOCH and h.weight == 2.0
    assert h.state.position.x == 7000.0 and h.state.velocity.y == 7.5 and h.state.epoch == EPOCH
    covariance = h.covariance
    assert covariance is not h.covariance
    assert covariance.matrix == COVARIANCE.matrix
    assert covariance.covariance_type == COVARIANCE.covariance_type


@pytest.mark.parametrize("weight, ending", [(0.5, "weight=0.5000)"), (12.0, "weight=12.0000)"),
                                            (0.123456, "weight=0.1235)")])
def test_hypothesis_repr(weight, ending):
    assert repr(Hypothesis(EPOCH, state((1, 2, 3)), COVARIANCE, weight)) == f"Hypothesis(epoch={EPOCH_TEXT}, {ending}"


def test_cloud_columns_stay_aligned():
    members = [Hypothesis(EPOCH, state((7000.0, 1.0, 2.0), (0.1, 7.5, 0.2)), COVARIANCE, 0.25),
               Hypothesis(OTHER_EPOCH, state((8000.0, 3.0, 4.0)), COVARIANCE, 0.75)]
    cloud = HypothesisCloud(EPOCH, members)
    assert len(cloud) == 2 and not cloud.is_empty()
    assert cloud.epoch == EPOCH
    assert cloud.epochs == [EPOCH, OTHER_EPOCH]
    assert cloud.weights == [0.25, 0.75]
    assert cloud.positions == [7000.0, 1.0, 2.0, 8000.0, 3.0, 4.0]
    velocities = cloud.velocities
    assert velocities[:3] == [0.1, 7.5, 0.2] and len(velocities) == 6
    assert all(math.isnan(v) for v in velocities[3:])
    copies = cloud.hypotheses
    assert [h.weight for h in copies] == [0.25, 0.75]
    assert copies[1].covariance.matrix == COVARIANCE.matrix
    assert copies[0] is not cloud.hypotheses[0]
    assert repr(cloud) == f"HypothesisCloud(epoch={EPOCH_TEXT}, n_hypotheses=2)"


def test_cloud_from_any_iterable_and_empty():
    member = Hypothesis(EPOCH, state((1, 2, 3)), COVARIANCE, 1.0)
    assert len(HypothesisCloud(EPOCH, (member, member))) == 2
    assert HypothesisCloud(EPOCH, range(0)).is_empty()
    empty = HypothesisCloud(EPOCH, [])
    assert len(empty) == 0 and empty.is_empty()
    assert (empty.hypotheses, empty.weights, empty.epochs, empty.positions, empty.velocities) == ([], [], [], [], [])
    assert repr(empty) == f"HypothesisCloud(epoch={EPOCH_TEXT}, n_hypotheses=0)"


class Failing:
    """A sequence whose iteration fails after one item."""

    def __init__(self, item):
        self.item = item

    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, index):
        if index == 0:
            return self.item
        raise KeyError("broken")


def test_cloud_iteration_errors_propagate():
    member = Hypothesis(EPOCH, state((1, 2, 3)), COVARIANCE, 1.0)
    with pytest.raises(KeyError, match="broken"):
        HypothesisCloud(EPOCH, Failing(member))


HYPOTHESIS = Hypothesis(EPOCH, state((1, 2, 3)), COVARIANCE, 1.0)


@pytest.mark.parametrize("call, error, text", [
    (lambda: HypothesisCloud(EPOCH, "abc"), TypeError, "argument 'hypotheses': Can't extract `str` to `Vec`"),
    (lambda: HypothesisCloud(EPOCH, 3), TypeError, "argument 'hypotheses': 'int' object cannot be cast as 'Sequence'"),
    (lambda: HypothesisCloud(EPOCH, [HYPOTHESIS, 1.0]), TypeError,
     "argument 'hypotheses': 'float' object cannot be cast as 'Hypothesis'"),
    (lambda: HypothesisCloud(None, []), TypeError,
     "argument 'epoch': 'NoneType' object cannot be cast as 'ModifiedJulianDate'"),
    (lambda: Hypothesis(EPOCH, state((1, 2, 3)), COVARIANCE, "x"), TypeError,
     "argument 'weight': must be real number, not str"),
    (lambda: Hypothesis(EPOCH, state((1, 2, 3)), [1.0], 1.0), TypeError,
     "argument 'covariance': 'list' object cannot be cast as 'CovarianceMatrix'"),
    (lambda: Hypothesis(EPOCH, EPOCH, COVARIANCE, 1.0), TypeError,
     "argument 'state': 'ModifiedJulianDate' object cannot be cast as 'CartesianState'"),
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
    (lambda: ARBounds(1.0, 2.0, 0.3, "x"), TypeError, "argument 'curvature_k_sigma': must be real number, not str"),
    (lambda: ARBounds(None, 2.0, 3.0), TypeError,
     "argument 'perigee_altitude_min': must be real number, not NoneType"),
    (lambda: UCTCandidateSpan(), TypeError, "cannot create 'velunor.elements.UCTCandidateSpan' instances"),
])
def test_errors(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text

