"""velunor.propagation: the success model from Python. Peer: numpy's Psi P0 Psi^T for the
propagated navigation covariance (Clohessy-Wiltshire transition on static-convention states)."""

import math

import numpy as np
import pytest

from velunor.elements import CartesianState, CartesianVector, Ephemeris
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.propagation import (GATE_MAXIMUM_RANGE, ClohessyWiltshireModel, ClosedFormTrajectory,
                                 InspectionWaypoint, RPOConstraints, RPODispersion, RPOGateMargin,
                                 RPONavigationSigmas, RPORequirement, RPOSuccess, RPOSuccessModel, RPOWindow,
                                 find_visits)
from velunor.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
R = 42164.0
N = math.sqrt(MU / R**3)
MODEL = ClohessyWiltshireModel(N)
MINUTE = TimeSpan.from_seconds(60.0)


def at(seconds):
    return ModifiedJulianDate(60000, 0, TimeSystem.UTC) + TimeSpan.from_seconds(seconds)


def chief_arc(seconds=90000.0, step=600.0):
    v = R * N
    states = [CartesianState(at(t), ReferenceFrame.TEME, CartesianVector(R * math.cos(N * t), R * math.sin(N * t), 0.0),
                             CartesianVector(-v * math.sin(N * t), v * math.cos(N * t), 0.0))
              for t in np.arange(0.0, seconds + step, step)]
    return Ephemeris.from_teme_states("chief", states)


CHIEF = chief_arc()


def model(dispersion=RPODispersion(None, 0.0)):
    return RPOSuccessModel(MODEL, CHIEF, dispersion, at(0.0), MINUTE)


def psi(dt):
    s, c, t = math.sin(N * dt), math.cos(N * dt), N * dt
    phi = np.array([
        [4 - 3 * c, 0, 0, s / N, 2 * (1 - c) / N, 0],
        [6 * (s - t), 1, 0, -2 * (1 - c) / N, (4 * s - 3 * t) / N, 0],
        [0, 0, c, 0, 0, s / N],
        [3 * N * s, 0, 0, c, 2 * s, 0],
        [-6 * N * (1 - c), 0, 0, -2 * s, 4 * c - 3, 0],
        [0, 0, -N * s, 0, 0, c]])
    to_hill = np.eye(6)
    to_hill[3, 1], to_hill[4, 0] = N, -N
    to_static = np.eye(6)
    to_static[3, 1], to_static[4, 0] = -N, N
    return to_static @ phi @ to_hill


def test_model_texts_and_burns():
    m = model()
    assert repr(m) == "RPOSuccessModel(burns=0, deterministic=True)"
    twice = m.with_burns([at(60.0), at(120.0)], [CartesianVector(0.001, 0, 0)] * 2).with_burns(
        [at(30.0)], [CartesianVector(0.0, 0.001, 0.0)])
    assert repr(twice) == "RPOSuccessModel(burns=1, deterministic=True)" and repr(m).startswith(
        "RPOSuccessModel(burns=0")
    with pytest.raises(ValueError) as raised:
        m.with_burns([at(60.0)], [])
    assert str(raised.value) == "burn_epochs has 1 entries and delta_vs has 0"
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        m.with_burns("ab", [])
    sigmas = RPONavigationSigmas(0.1, 0.2, 0.3)
    noisy = model(RPODispersion(sigmas, 0.01))
    assert noisy.dispersion == RPODispersion(sigmas, 0.01) and noisy.reference_epoch == at(0.0)
    assert repr(noisy) == "RPOSuccessModel(burns=0, deterministic=False)"
    with pytest.raises(TypeError, match="cannot create 'velunor.propagation.RPOSuccess' instances"):
        RPOSuccess()


@pytest.mark.parametrize("elapsed", [0.0, 1800.0, 30000.0])
def test_covariance_matches_numpy(elapsed):
    sigmas = RPONavigationSigmas(0.1, 0.2, 0.3)
    p0 = np.diag([0.01, 0.04, 0.09, 0.0, 0.0, 0.0])
    expected = psi(elapsed) @ p0 @ psi(elapsed).T
    got = np.array(model(RPODispersion(sigmas, 0.0)).get_covariance_at(at(elapsed)))
    assert got.shape == (6, 6)
    assert np.max(np.abs(got - expected)) <= 1e-12 * np.max(np.abs(expected))


def nmc(amplitude=5.0, span=86164.0):
    state = CartesianState(at(0.0), ReferenceFrame.RIC, CartesianVector(amplitude, 0.0, 0.0),
                           CartesianVector(0.0, -2 * N * amplitude + N * amplitude, 0.0))
    return ClosedFormTrajectory.coast(MODEL, state, at(span))


def test_requirements_and_evaluation():
    gates = RPOConstraints()
    gates.maximum_range = 20.0
    gates.minimum_duration = TimeSpan.from_hours(1.0)
    window = RPOWindow(at(0.0), at(20000.0))
    requirement = RPORequirement.condition_window(window, gates, "hold")
    assert repr(requirement) == "RPORequirement(label='hold', required_duration=3600 s)"
    assert requirement.waypoint is None and requirement == RPORequirement.condition_window(window, gates, "hold")
    assert requirement != RPORequirement.condition_window(window, gates, "other")
    empty = model().evaluate(nmc(), gates, [])
    assert (empty.probability, empty.gates, empty.binding_gate) == (1.0, [], None)
    assert repr(empty) == "RPOSuccess(probability=1, gates=0)"
    noisy = model(RPODispersion(RPONavigationSigmas.isotropic(1.0), 0.0))
    scored = noisy.evaluate(trajectory=nmc(), constraints=gates, requirements=[requirement])
    assert 0.0 < scored.probability <= 1.0
    binding = scored.binding_gate
    assert isinstance(binding, RPOGateMargin) and binding == scored.gates[0]
    assert binding.gate == GATE_MAXIMUM_RANGE and binding.requirement == "hold" and binding.sigma > 0.0
    assert binding.z_score == pytest.approx(binding.margin / binding.sigma, rel=1e-12)
    assert repr(binding).startswith("RPOGateMargin(gate='maximum range', z_score=")
    placement = noisy.get_placement(nmc(), gates, requirement)
    assert isinstance(placement, RPOWindow)
    assert placement.duration.in_seconds() == pytest.approx(3600.0, abs=60.0)
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        noisy.evaluate(nmc(), gates, "ab")


def test_visit_requirement_carries_the_waypoint_dwell():
    waypoint = InspectionWaypoint(CartesianVector(5.0, 0.0, 0.0)).with_tolerance(1.0)
    visit = find_visits(waypoint, nmc(), CHIEF, RPOConstraints(), MINUTE)[0]
    requirement = RPORequirement.visit(visit=visit, label="look")
    assert requirement.waypoint == waypoint and requirement.required_duration.in_seconds() == 300.0
    assert (requirement.start_epoch, requirement.end_epoch) == (visit.start_epoch, visit.end_epoch)
    scored = model().evaluate(nmc(), RPOConstraints(), [requirement])
    assert scored.probability == 1.0 and [g.gate for g in scored.gates] == ["visit tolerance"]
