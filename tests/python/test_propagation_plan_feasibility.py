"""velunor.propagation: ManeuverPlanFeasibility and AchievableErrorFloor.

Durations are checked against the rocket equation written out here; the error floor against the
Frobenius norms of blocks of the Clohessy-Wiltshire transition exp(A t), taken from scipy's matrix
exponential of the Hill equations rather than from the closed form."""

import math
import os
import struct
import subprocess
import sys

import numpy as np
import pytest
from carried_vectors import carried_vector
from scipy.linalg import expm

from velunor.bodies import ManeuverLimits, Thruster
from velunor.elements import CartesianVector, RelativeWaypointTarget
from velunor.enums import TargetDirection, TimeSystem
from velunor.propagation import (AchievableErrorFloor, ClohessyWiltshireModel, ManeuverLimitViolation, ManeuverPlan,
                                 ManeuverPlanFeasibility)
from velunor.time import ModifiedJulianDate

NS = 1_000_000_000
INF = float("inf")
N = 0.0011


def at(seconds, system=TimeSystem.UTC):
    return ModifiedJulianDate(61000, int(seconds * NS), system)


def plan(burns):
    return ManeuverPlan([at(t) for t, _ in burns], [carried_vector(*dv) for _, dv in burns], "Clohessy-Wiltshire",
                        True)


def test_durations_follow_the_rocket_equation_in_flight_order():
    # Listed out of order: the 2 m/s burn at t = 0 flies first.
    p = plan([(600.0, (0.0, 0.001, 0.0)), (0.0, (0.002, 0.0, 0.0))])
    verdict = ManeuverPlanFeasibility.evaluate(p, ManeuverLimits(INF, INF, 0.0), Thruster("main", 20.0, 220.0), 500.0)
    ve, flow = 220.0 * 0.00980665, 20.0 / (220.0 * 9.80665)
    m1 = 500.0 * math.exp(-0.002 / ve)
    m2 = m1 * math.exp(-0.001 / ve)
    assert verdict.burn_durations == pytest.approx([(m1 - m2) / flow, (500.0 - m1) / flow], rel=1e-12)
    assert verdict.is_feasible and str(verdict) == "feasible"
    assert repr(verdict) == "ManeuverPlanFeasibility(is_feasible=True, violations=0)"


# A thrust or isp that is not finite and > 0 is refused by Thruster itself (test_record_value_checks).
@pytest.mark.parametrize("thrust, isp, mass", [
    (20.0, 220.0, 0.0), (20.0, 220.0, float("nan")),
])
def test_a_vehicle_or_engine_that_cannot_burn_misses_every_duration_and_spacing(thrust, isp, mass):
    p = plan([(0.0, (0.001, 0.0, 0.0)), (600.0, (0.0, 0.0, 0.0))])
    verdict = ManeuverPlanFeasibility.evaluate(p, ManeuverLimits(INF, 100.0, 10.0), Thruster("main", thrust, isp),
                                               mass)
    assert verdict.burn_durations == [INF, INF]
    assert [v.kind for v in verdict.violations] == ["BurnDuration", "BurnDuration", "BurnSpacing"]
    assert verdict.violations[2].spacing == -INF
    assert not verdict.is_feasible


def test_violations_and_their_texts():
    p = plan([(20.0, (0.001, 0.0, 0.0)), (0.0, (0.0, 0.0003, 0.0))])
    verdict = ManeuverPlanFeasibility.evaluate(p, ManeuverLimits(0.0005, INF, 30.0))
    first, spacing = verdict.violations
    assert (first.kind, first.index, first.earlier_index, first.delta_v, first.duration) == (
        "DeltaVPerBurn", 0, None, 0.001, None)
    assert first.overage == pytest.approx(0.0005)
    assert str(first) == ("burn 0 commands 1.000 m/s, 0.500 m/s over the 0.500 m/s per-burn limit; add a burn so "
                          "the solve can spread the Δv")
    assert (spacing.index, spacing.earlier_index, spacing.later_index, spacing.spacing, spacing.limit) == (
        None, 1, 0, 20.0, 30.0)
    assert repr(spacing) == "ManeuverLimitViolation('BurnSpacing', overage=10)"
    assert str(verdict) == "infeasible: " + str(first) + "; " + str(spacing)
    assert verdict.delta_v_overage == pytest.approx(0.0005)
    assert verdict == ManeuverPlanFeasibility.evaluate(p, ManeuverLimits(0.0005, INF, 30.0))
    assert hash(verdict) == hash(ManeuverPlanFeasibility.evaluate(p, ManeuverLimits(0.0005, INF, 30.0)))
    assert verdict != ManeuverPlanFeasibility.evaluate(p, ManeuverLimits(0.0005, INF, 25.0))
    with pytest.raises(ValueError, match=r"^max_delta_v_per_burn must be >= 0 \(float\('inf'\) allowed\); got NaN$"):
        ManeuverLimits(float("nan"), INF, 0.0)


def test_bad_input():
    p = plan([(0.0, (0.001, 0.0, 0.0))])
    with pytest.raises(ValueError) as missing:
        ManeuverPlanFeasibility.evaluate(p, ManeuverLimits(INF, INF, 0.0), Thruster("main", 1.0, 300.0))
    assert str(missing.value) == ("initial_mass is required when thruster is given: pass the vehicle's total mass "
                                  "at the first burn [kg]")
    assert ManeuverPlanFeasibility.evaluate(p, ManeuverLimits(INF, INF, 0.0), None, None).burn_durations == [0.0]
    with pytest.raises(TypeError, match="initial_mass"):
        ManeuverPlanFeasibility.evaluate(p, ManeuverLimits(INF, INF, 0.0), None, "heavy")
    mixed = ManeuverPlan([at(0.0), at(60.0, TimeSystem.UT1)], [CartesianVector(0, 0, 0)] * 2, "x", True)
    with pytest.raises(ValueError, match="^ModifiedJulianDate subtraction across time systems"):
        ManeuverPlanFeasibility.evaluate(mixed, ManeuverLimits(INF, INF, 0.0))
    for cls in (ManeuverPlanFeasibility, ManeuverLimitViolation, AchievableErrorFloor):
        with pytest.raises(TypeError, match="cannot create"):
            cls()


def hill_blocks(tau):
    a = np.zeros((6, 6))
    a[0:3, 3:6] = np.eye(3)
    a[3, 0], a[3, 4] = 3 * N * N, 2 * N
    a[4, 3] = -2 * N
    a[5, 2] = -N * N
    phi = expm(a * tau)
    return np.linalg.norm(phi[0:3, 3:6]), np.linalg.norm(phi[3:6, 3:6])


def test_error_floor_against_the_matrix_exponential():
    arrival = at(3600.0)
    burns = [(0.0, (0.0, 0.002, 0.0)), (1800.0, (0.0003, 0.0, 0.0004)), (3600.0, (0.0, 0.0, 0.001))]
    floor = AchievableErrorFloor.estimate(plan(burns), ClohessyWiltshireModel(N), arrival, -0.02)
    position = velocity = 0.0
    for t, dv in burns:
        rv, vv = hill_blocks(3600.0 - t)
        position += 0.02 * np.linalg.norm(dv) * rv
        velocity += 0.02 * np.linalg.norm(dv) * vv
    assert floor.position == pytest.approx(position, rel=1e-9)
    assert floor.velocity == pytest.approx(velocity + N * position, rel=1e-9)
    assert floor.execution_fraction == 0.02
    doubled = AchievableErrorFloor.estimate(plan(burns), ClohessyWiltshireModel(N), arrival, 0.04)
    assert (doubled.position, doubled.velocity) == (2 * floor.position, 2 * floor.velocity)
    assert floor == AchievableErrorFloor.estimate(plan(burns), ClohessyWiltshireModel(N), arrival, 0.02)
    assert hash(floor) == hash(AchievableErrorFloor.estimate(plan(burns), ClohessyWiltshireModel(N), arrival, 0.02))


def test_single_burn_at_arrival_and_the_unachievable_axis():
    floor = AchievableErrorFloor.estimate(plan([(0.0, (0.001, 0.0, 0.0))]), ClohessyWiltshireModel(N), at(0.0), 0.01)
    assert floor.position == 0.0
    assert floor.velocity == pytest.approx(math.sqrt(3.0) * 1e-5, rel=1e-15)
    assert repr(floor).startswith("AchievableErrorFloor(position=0, velocity=0.0000173205")
    target = RelativeWaypointTarget(CartesianVector(0.0, -0.1, 0.0))
    assert floor.find_unachievable_axis(target) is None  # a position target is never judged on velocity
    tight = target.with_velocity(CartesianVector(0.0, 0.0, 0.0))
    assert floor.find_unachievable_axis(tight) is None
    tighter = target.with_velocity_constraint(tight.velocity.with_tolerance(CartesianVector(1e-4, 1e-6, 1e-6)))
    assert floor.find_unachievable_axis(tighter) == TargetDirection.IN_TRACK_RATE
    wide = AchievableErrorFloor.estimate(plan([(0.0, (0.01, 0.0, 0.0))]), ClohessyWiltshireModel(N), at(1800.0), 0.5)
    assert wide.find_unachievable_axis(target.with_position_tolerance(CartesianVector(100.0, 0.001, 0.001))) == \
        TargetDirection.IN_TRACK
    broken = AchievableErrorFloor.estimate(plan([(0.0, (float("nan"), 0.0, 0.0))]), ClohessyWiltshireModel(N),
                                           at(60.0), 0.01)
    assert broken.find_unachievable_axis(target) == TargetDirection.RADIAL
    with pytest.raises(TypeError, match="model"):
        AchievableErrorFloor.estimate(plan([]), N, at(0.0), 0.01)


def cpython_siphash13(blobs):
    """SipHash-1-3 with key (0, 0) of each blob: CPython's bytes hash under PYTHONHASHSEED=0."""
    code = "import sys; print(' '.join(str(hash(bytes.fromhex(h))) for h in sys.argv[1:]))"
    env = dict(os.environ, PYTHONHASHSEED="0")
    out = subprocess.run([sys.executable, "-c", code, *(b.hex() for b in blobs)], env=env, capture_output=True,
                         text=True, check=True)
    return [int(v) for v in out.stdout.split()]


def test_hashes_are_siphash13_of_the_documented_fields():
    p = plan([(20.0, (0.001, 0.0, 0.0)), (0.0, (0.0, -0.0, 0.0))])
    verdict = ManeuverPlanFeasibility.evaluate(p, ManeuverLimits(0.0005, INF, 30.0))
    feasible = ManeuverPlanFeasibility.evaluate(p, ManeuverLimits(INF, INF, 0.0))
    per_burn, spacing = verdict.violations
    floor = AchievableErrorFloor.estimate(p, ClohessyWiltshireModel(N), at(60.0), -0.01)
    f64 = lambda *values: b"".join(struct.pack("<d", v + 0.0) for v in values)
    u64 = lambda *values: b"".join(struct.pack("<Q", v) for v in values)
    expected = cpython_siphash13([
        b"\x00" + u64(2) + f64(0.0, 0.0) + u64(2),
        b"\x01" + u64(2) + f64(0.0, 0.0) + u64(0),
        u64(0, 0) + f64(0.001, 0.0005),
        u64(2, 1, 0) + f64(20.0, 30.0),
        f64(floor.position, floor.velocity, 0.01),
    ])
    assert [hash(verdict), hash(feasible), hash(per_burn), hash(spacing), hash(floor)] == expected
