"""velunor.propagation.BurnScheduleSearch: evenly spaced schedules searched under four objectives.

The winners are checked against this test's own enumeration: the minimum-norm impulses of each
evenly spaced schedule from numpy's pseudo-inverse of the stacked Clohessy-Wiltshire blocks."""

import math
import os
import struct
import subprocess
import sys

import numpy as np
import pytest
from carried_vectors import carried_vector

from velunor.bodies import ManeuverLimits, Thruster
from velunor.elements import CartesianState, CartesianVector, RelativeWaypointTarget
from velunor.enums import ManeuverObjective, ReferenceFrame, TimeSystem
from velunor.propagation import (BurnScheduleRejection, BurnScheduleSearch, BurnScheduleSearchError,
                                 BurnScheduleSearchResult, ClohessyWiltshireModel)
from velunor.time import ModifiedJulianDate

NS = 1_000_000_000
N = 0.0011
INF = float("inf")
RHO, RHO_DOT = np.array([0.3, -2.0, 0.2]), np.array([0.0, 0.0004, -0.0001])
CENTER = np.array([0.0, -0.2, 0.0])


def at(seconds):
    return ModifiedJulianDate(61000, int(round(seconds * NS)), TimeSystem.UTC)


def seconds(epoch):
    return (epoch.days - 61000) * 86400.0 + epoch.nanoseconds / NS


def search(objective, latest=2400.0, limits=None, target=None):
    initial = CartesianState(at(0.0), ReferenceFrame.RIC, CartesianVector(*RHO), CartesianVector(*RHO_DOT))
    s = BurnScheduleSearch(ClohessyWiltshireModel(N), initial,
                           target or RelativeWaypointTarget(CartesianVector(*CENTER)), objective, at(latest))
    return s.with_limits(limits) if limits is not None else s


def phi(t):
    s, c, th = math.sin(N * t), math.cos(N * t), N * t
    return np.array([
        [4 - 3 * c, 0, 0, s / N, 2 * (1 - c) / N, 0],
        [6 * (s - th), 1, 0, -2 * (1 - c) / N, (4 * s - 3 * th) / N, 0],
        [0, 0, c, 0, 0, s / N],
        [3 * N * s, 0, 0, c, 2 * s, 0],
        [-6 * N * (1 - c), 0, 0, -2 * s, 4 * c - 3, 0],
        [0, 0, -N * s, 0, 0, c]])


def enumerate_plan(count, arrival):
    """Minimum-norm impulses of `count` evenly spaced burns onto the position target (km/s, RIC)."""
    hill = np.concatenate([RHO, RHO_DOT - np.cross([0, 0, N], RHO)])
    need = CENTER - (phi(arrival) @ hill)[:3]
    step = arrival / count
    taus = [arrival - round(step * i * NS) / NS for i in range(count)]
    blocks = np.hstack([phi(tau)[:3, 3:] for tau in taus])
    return np.linalg.pinv(blocks) @ need


def totals(count, arrival):
    dv = enumerate_plan(count, arrival).reshape(count, 3)
    return sum(np.linalg.norm(v) for v in dv), max(np.linalg.norm(v) for v in dv)


def test_minimum_delta_v_equals_the_enumeration():
    result = search(ManeuverObjective.MINIMUM_DELTA_V).solve()
    expected = min(range(1, 5), key=lambda k: totals(k, 2400.0)[0])
    assert result.plan.burn_count == expected
    assert result.plan.total_delta_v == pytest.approx(totals(expected, 2400.0)[0], rel=1e-9)
    assert result.plan.feasibility.is_feasible
    assert (result.rejections, result.arrival_epoch, result.latest_infeasible_arrival) == ([], at(2400.0), None)
    success = search(ManeuverObjective.MAXIMUM_SUCCESS).solve()
    assert success.plan == result.plan and success.objective == ManeuverObjective.MAXIMUM_SUCCESS
    assert repr(result) == f"BurnScheduleSearchResult(objective='minimum Δv', burn_count={expected}, rejections=0)"


def test_minimum_burn_count_and_structural_rejections():
    result = search(ManeuverObjective.MINIMUM_BURN_COUNT).solve()
    assert result.plan.burn_count == 1 and result.rejections == []
    with_velocity = RelativeWaypointTarget(CartesianVector(*CENTER)).with_velocity(CartesianVector(0.0, 0.0, 0.0))
    two = search(ManeuverObjective.MINIMUM_BURN_COUNT, target=with_velocity).solve()
    assert two.plan.burn_count == 2
    [rejection] = two.rejections
    assert (rejection.burn_count, rejection.reason.kind, rejection.reason.feasibility) == (1, "Unreachable", None)
    assert str(rejection) == ("1 burn: 6 constraints against 3 unknowns is overdetermined; add a burn or drop the "
                              "velocity constraint")
    assert rejection == two.rejections[0] and hash(rejection) == hash(two.rejections[0])


def test_result_and_rejection_hashes_are_siphash13_of_their_fields():
    with_velocity = RelativeWaypointTarget(CartesianVector(*CENTER)).with_velocity(CartesianVector(0.0, 0.0, 0.0))
    result = search(ManeuverObjective.MINIMUM_BURN_COUNT, target=with_velocity).solve()
    [rejection] = result.rejections
    arrival = at(2400.0)
    blobs = [struct.pack("<qqQQ", arrival.days, arrival.nanoseconds, 0, 1),
             struct.pack("<Qqq", 1, arrival.days, arrival.nanoseconds) + struct.pack("<Q", 0),
             struct.pack("<Q", 0)]
    code = "import sys; print(' '.join(str(hash(bytes.fromhex(h))) for h in sys.argv[1:]))"
    out = subprocess.run([sys.executable, "-c", code, *(b.hex() for b in blobs)],
                         env=dict(os.environ, PYTHONHASHSEED="0"), capture_output=True, text=True, check=True)
    assert [hash(result), hash(rejection), hash(rejection.reason)] == [int(v) for v in out.stdout.split()]
    assert repr(rejection) == ("BurnScheduleRejection(burn_count=1, reason='6 constraints against 3 unknowns is "
                               "overdetermined; add a burn or drop the velocity constraint')")
    assert repr(rejection.reason) == "BurnScheduleRejectionReason('Unreachable')"
    assert rejection.reason.error == str(rejection.reason)


def test_minimum_time_bisects_onto_the_first_feasible_arrival():
    limit = 0.0012
    result = search(ManeuverObjective.MINIMUM_TIME, latest=3000.0, limits=ManeuverLimits(limit, INF, 0.0)).solve()
    hi, lo = seconds(result.arrival_epoch), seconds(result.latest_infeasible_arrival)
    assert 0.0 < hi - lo <= 1.0
    assert any(totals(k, hi)[1] <= limit for k in range(1, 5))
    assert all(totals(k, lo)[1] > limit for k in range(1, 5))
    assert result.plan.burn_count == next(k for k in range(1, 5) if totals(k, hi)[1] <= limit)
    assert [r.burn_count for r in result.rejections] == [1, 2, 3, 4]
    assert all(r.arrival_epoch == result.latest_infeasible_arrival for r in result.rejections)
    assert all(str(r.reason).startswith("infeasible: ") for r in result.rejections)
    early = search(ManeuverObjective.MINIMUM_TIME).with_earliest_arrival(at(2000.0)).solve()
    assert (early.arrival_epoch, early.rejections, early.latest_infeasible_arrival) == (at(2000.0), [], None)


def test_failures_carry_every_rejection():
    s = search(ManeuverObjective.MINIMUM_TIME, limits=ManeuverLimits(1e-9, INF, 0.0)).with_burn_count_range(0, 4)
    with pytest.raises(BurnScheduleSearchError) as failed:
        s.solve()
    rejections = failed.value.rejections
    assert [r.burn_count for r in rejections] == [0, 1, 2, 3, 4]
    assert str(rejections[0]) == "0 burns: the burn schedule is empty; at least one burn epoch is required"
    assert str(failed.value) == "no feasible schedule: " + "; ".join(str(r) for r in rejections)
    assert isinstance(failed.value, RuntimeError)
    for objective in (ManeuverObjective.MINIMUM_BURN_COUNT, ManeuverObjective.MINIMUM_DELTA_V,
                      ManeuverObjective.MINIMUM_TIME, ManeuverObjective.MAXIMUM_SUCCESS):
        with pytest.raises(BurnScheduleSearchError) as empty:
            search(objective).with_burn_count_range(3, 2).solve()
        assert str(empty.value) == "no feasible schedule: no candidate was even attempted"
        assert empty.value.rejections == []
    thruster = search(ManeuverObjective.MINIMUM_BURN_COUNT, limits=ManeuverLimits(INF, 100.0, 0.0)).with_propulsion(
        Thruster("main", 20.0, 220.0), 0.0)
    with pytest.raises(BurnScheduleSearchError, match="runs inf s"):
        thruster.solve()


@pytest.mark.parametrize("center, text", [
    ((0.0, math.nan, 0.0), "target in-track position NaN km must be finite"),
    # finite, but every schedule asks ~1e296 km/s of its burns: once a "solved" plan
    ((0.0, 1e300, 0.0), "would need an impulse of "),
])
def test_targets_no_burn_reaches_are_rejected_not_solved(center, text):
    with pytest.raises(BurnScheduleSearchError) as failed:
        search(ManeuverObjective.MINIMUM_DELTA_V, target=RelativeWaypointTarget(carried_vector(*center))).solve()
    assert failed.value.rejections and all(text in str(r) for r in failed.value.rejections)


def test_published_defaults():
    import velunor.propagation as propagation
    assert (propagation.DEFAULT_EXECUTION_ERROR_FRACTION, propagation.DEFAULT_STALL_CONTRACTION,
            propagation.DEFAULT_ARRIVAL_TOLERANCE) == (0.01, 0.9, 1.0)
    assert (propagation.DEFAULT_MAXIMUM_CORRECTOR_ITERATIONS, propagation.DEFAULT_MAXIMUM_BURN_COUNT) == (12, 4)
    assert type(propagation.DEFAULT_MAXIMUM_BURN_COUNT) is int
    assert type(propagation.DEFAULT_MAXIMUM_CORRECTOR_ITERATIONS) is int
    assert issubclass(BurnScheduleSearchError, RuntimeError)


def test_getters_and_bad_input():
    s = search(ManeuverObjective.MINIMUM_TIME)
    assert repr(s) == "BurnScheduleSearch(objective='minimum time', burn_count_range=(1, 4))"
    assert s.burn_count_range == (1, 4)
    assert s.arrival_window == (at(0.0), at(2400.0))
    assert s.with_earliest_arrival(at(9000.0)).arrival_window == (at(9000.0), at(2400.0))
    assert s.model.mean_motion == N and s.objective == ManeuverObjective.MINIMUM_TIME
    with pytest.raises(ValueError, match="^minimum must be a non-negative integer, got -1$"):
        s.with_burn_count_range(-1, 4)
    # A budget reaching above 1000 burns is refused before any search tries it count by count.
    assert s.with_burn_count_range(1000, 1000).burn_count_range == (1000, 1000)
    assert s.with_burn_count_range(5000, 1000).burn_count_range == (5000, 1000)
    for maximum in (1001, 10**6, 2**64 - 1):
        with pytest.raises(ValueError) as refused:
            s.with_burn_count_range(1, maximum)
        assert str(refused.value) == (f"the maximum burn count {maximum} exceeds the 1000 burns a search can try; "
                                      "narrow the burn-count range")
    initial = CartesianState(at(0.0), ReferenceFrame.RIC, CartesianVector(*RHO), CartesianVector(*RHO_DOT))
    with pytest.raises(TypeError, match="objective"):
        BurnScheduleSearch(ClohessyWiltshireModel(N), initial, RelativeWaypointTarget(CartesianVector(*CENTER)), 2,
                           at(1.0))
    for cls in (BurnScheduleSearchResult, BurnScheduleRejection):
        with pytest.raises(TypeError, match="cannot create"):
            cls()
