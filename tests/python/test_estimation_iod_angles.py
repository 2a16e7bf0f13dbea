"""The angles-only IOD classes: construction and properties, solve() on exact sightings of a
two-body orbit (flown here with scipy), and the errors and their texts. Everything is in TEME, so
no Earth-orientation data is needed.
"""

import math

import numpy as np
import pytest
from scipy.integrate import solve_ivp

from velunor.bodies import Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.estimation import (
    DoubleRIOD,
    GaussIOD,
    GoodingIOD,
    KarimiMortariIOD,
    LaplaceIOD,
    MultiRevGaussIOD,
    Observation,
)
from velunor.time import ModifiedJulianDate

MU = 398600.4418
NS = 1_000_000_000
TEME = ReferenceFrame.TEME
R2 = np.array([6778.0, 1200.0, 800.0])
V2 = np.array([-1.5, 6.2, 3.8])
OFFSETS = (-240.0, 0.0, 260.0)


def epoch(seconds):
    return ModifiedJulianDate(60000, 43_200 * NS + int(round(seconds * NS)), TimeSystem.UTC)


def fly(seconds):
    if seconds == 0.0:
        return R2

    def rhs(_, y):
        return np.r_[y[3:], -MU * y[:3] / np.linalg.norm(y[:3]) ** 3]

    return solve_ivp(rhs, (0.0, seconds), np.r_[R2, V2], rtol=1e-12, atol=1e-12).y[:3, -1]


def site(seconds):
    theta = 0.7 + 7.2921158553e-5 * seconds
    lat = math.radians(40.0)
    return np.array([6378.0 * math.cos(lat) * math.cos(theta), 6378.0 * math.cos(lat) * math.sin(theta),
                     6356.0 * math.sin(lat)])


def sighting(seconds, with_declination=True):
    observer = site(seconds)
    rho = fly(seconds) - observer
    elements = TopocentricElements(math.atan2(rho[1], rho[0]), math.atan2(rho[2], math.hypot(rho[0], rho[1])))
    if not with_declination:
        elements.declination = None
    origin = CartesianState(epoch(seconds), TEME, CartesianVector(*observer), None)
    return Observation(Sensor(1e-5), TopocentricState(epoch(seconds), elements, TEME, origin))


@pytest.fixture(scope="module")
def triplet():
    return [sighting(t) for t in OFFSETS]


def position(state):
    return np.array([state.position.x, state.position.y, state.position.z])


def test_gauss_recovers_the_middle_state(triplet):
    problem = GaussIOD(triplet, MU)
    assert problem.max_iterations == 50 and problem.mu == MU
    state = problem.solve()
    assert state.reference_frame == TEME
    assert state.epoch == epoch(0.0)
    assert np.linalg.norm(position(state) - R2) < 0.01
    velocity = np.array([state.velocity.x, state.velocity.y, state.velocity.z])
    assert np.linalg.norm(velocity - V2) < 1e-3


@pytest.mark.parametrize("cls, tolerance", [(DoubleRIOD, 0.01), (GoodingIOD, 0.01), (LaplaceIOD, 50.0)])
def test_other_methods_land_near_the_truth(triplet, cls, tolerance):
    state = cls(triplet, MU).solve()
    assert state.epoch == epoch(0.0)
    assert np.linalg.norm(position(state) - R2) < tolerance


def test_multi_revolution_list_and_karimi_mortari(triplet):
    (only,) = MultiRevGaussIOD(triplet, MU).solve()
    gauss = GaussIOD(triplet, MU).solve()
    assert position(only).tolist() == position(gauss).tolist()
    with pytest.raises(ValueError, match="^multi-revolution Gauss for positive revolution counts is not implemented"):
        MultiRevGaussIOD(triplet, MU, max_revs=1).solve()
    problem = KarimiMortariIOD(triplet, [None, 7.0, None], MU)
    assert problem.ranges == [None, 7.0, None]
    with pytest.raises(ValueError, match="^range2 must be positive$"):
        KarimiMortariIOD(triplet, [None, 0, None], MU).solve()
    state = KarimiMortariIOD(triplet, [None, None, None], MU).solve()
    assert np.linalg.norm(position(state) - R2) < 1.0


def test_observations_are_copies_and_the_setter_keeps_them_on_failure(triplet):
    problem = GaussIOD(triplet, MU, max_iterations=7)
    first = problem.observations
    assert len(first) == 3 and first[0] is not triplet[0]
    with pytest.raises(ValueError, match="^GaussIOD requires exactly 3 observations, got 2$"):
        problem.observations = triplet[:2]
    assert len(problem.observations) == 3
    problem.mu = 398600
    problem.max_iterations = 0
    assert (problem.mu, problem.max_iterations) == (398600.0, 0)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del problem.mu
    with pytest.raises(AttributeError):
        LaplaceIOD(triplet, MU).mu = 1.0


@pytest.mark.parametrize("make, error, text", [
    (lambda t: GaussIOD(t[:2], MU), ValueError, "GaussIOD requires exactly 3 observations, got 2"),
    (lambda t: GaussIOD(t + t[:1], MU), ValueError, "GaussIOD requires exactly 3 observations, got 4"),
    (lambda t: GaussIOD(t[:2], "mu"), TypeError, "mu"),
    (lambda t: GoodingIOD(t[:2], MU), ValueError, "GoodingIOD requires exactly 3 observations, got 2"),
    (lambda t: KarimiMortariIOD(t, [None, None], MU), ValueError,
     "KarimiMortariIOD requires exactly 3 range entries, got 2"),
    (lambda t: KarimiMortariIOD(t[:2], [None, None], MU), ValueError,
     "KarimiMortariIOD requires exactly 3 observations, got 2"),
    (lambda t: KarimiMortariIOD(t, "abc", MU), TypeError, "ranges"),
    (lambda t: LaplaceIOD("abc", MU), TypeError, "observations"),
])
def test_construction_errors(triplet, make, error, text):
    with pytest.raises(error, match=text):
        make(triplet)


def test_solve_errors(triplet):
    without_declination = [triplet[0], sighting(OFFSETS[1], with_declination=False), triplet[2]]
    for cls in (GaussIOD, LaplaceIOD, DoubleRIOD, GoodingIOD, MultiRevGaussIOD):
        with pytest.raises(ValueError, match="^angles-only IOD requires declination on every observation$"):
            cls(without_declination, MU).solve()
    with pytest.raises(ValueError, match="^gravitational parameter must be positive$"):
        GaussIOD(triplet, 0.0).solve()
    with pytest.raises(ValueError, match="^observation epochs must be strictly increasing$"):
        DoubleRIOD([triplet[1], triplet[0], triplet[2]], MU).solve()
