"""velunor.propagation and velunor.elements: maneuver targeting on Clohessy-Wiltshire dynamics.

Peers: scipy's DOP853 integrator (the HCW equations, and two-body motion of chief and chaser),
the two-impulse rendezvous formulas of Curtis, Orbital Mechanics for Engineering Students, §7.5,
and numpy's pseudo-inverse for minimum-norm plans. Hashes are checked against CPython's own
SipHash-1-3 with a zero key (a child interpreter started with PYTHONHASHSEED=0).
"""

import math
import os
import struct
import subprocess
import sys

import numpy as np
import pytest
from scipy.integrate import solve_ivp
from carried_vectors import carried_vector

from velunor.elements import (CartesianState, CartesianVector, RelativeVelocityConstraint,
                              RelativeWaypointTarget)
import velunor.elements as elements
from velunor.enums import ReferenceFrame, TimeSystem
import velunor.propagation as propagation
from velunor.propagation import (BurnSchedule, BurnScheduleTemplate, ClohessyWiltshireModel, ManeuverPlan,
                                 ManeuverPlanAssembler, hill_velocity_from_ric, next_relative_node_epoch,
                                 next_relative_tangent_epoch, ric_velocity_from_hill)
from velunor.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
R_CHIEF = 7000.0
N = math.sqrt(MU / R_CHIEF**3)
MODEL = ClohessyWiltshireModel(N)
RIC = ReferenceFrame.RIC
T0 = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
SUBTRACTION_TEXT = (
    "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded and "
    "to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables before "
    "subtracting mixed-system epochs")


def at(seconds, system=TimeSystem.UTC):
    return ModifiedJulianDate(60000, 0, system) + TimeSpan.from_seconds(seconds)


def vec(v):
    return np.array([v.x, v.y, v.z])


def ric_state(position, velocity, seconds=0.0, frame=RIC):
    v = None if velocity is None else carried_vector(*velocity)
    return CartesianState(at(seconds), frame, carried_vector(*position), v)


def cpython_siphash13(data):
    code = "import sys; print(hash(bytes.fromhex(sys.argv[1])))"
    env = dict(os.environ, PYTHONHASHSEED="0")
    out = subprocess.run([sys.executable, "-c", code, data.hex()], env=env, capture_output=True, text=True, check=True)
    return int(out.stdout)


def hill(position, static_velocity):
    x, y, z = position
    u, v, w = static_velocity
    return np.array([x, y, z, u + N * y, v - N * x, w])


# ---- relative dynamics -------------------------------------------------------------------------


def hcw(_, s):
    x, y, z, u, v, w = s
    return [u, v, w, 3 * N * N * x + 2 * N * v, -2 * N * u, -N * N * z]


@pytest.mark.parametrize("elapsed", [250.0, 2900.0, -1700.0])
def test_transition_matrix_matches_integrated_hcw_equations(elapsed):
    phi = np.array(MODEL.get_state_transition_matrix(elapsed))
    for j in range(6):
        unit = np.eye(6)[j]
        sol = solve_ivp(hcw, (0.0, elapsed), unit, method="DOP853", rtol=1e-12, atol=1e-15)
        column = sol.y[:, -1]
        np.testing.assert_allclose(phi[:, j], column, rtol=1e-9, atol=1e-9 * np.abs(column).max())
    back = np.array(MODEL.get_state_transition_matrix(-elapsed))
    np.testing.assert_allclose(back @ phi, np.eye(6), atol=1e-9)
    assert MODEL.get_state_transition_matrix(0.0) == [list(r) for r in np.eye(6)]


def two_body(_, s):
    r = s[:3]
    return np.concatenate([s[3:], -MU * r / np.linalg.norm(r) ** 3])


def ric_axes(r, v):
    rhat = r / np.linalg.norm(r)
    chat = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
    return np.array([rhat, np.cross(chat, rhat), chat])


def chief_state():
    return np.array([R_CHIEF, 0.0, 0.0, 0.0, math.sqrt(MU / R_CHIEF) * math.cos(0.9),
                     math.sqrt(MU / R_CHIEF) * math.sin(0.9)])


# Mixed offsets; a purely in-track or cross-track one reaches about 10 rho^2 / r, the error of
# linearising in rectilinear axes.
@pytest.mark.parametrize("offset", [(0.3, 0.0, 0.0), (-1.0, 2.0, 0.5), (2.0, -4.0, 1.0)])
def test_cw_states_follow_two_body_relative_motion(offset):
    rho = np.array(offset)
    chief = chief_state()
    axes = ric_axes(chief[:3], chief[3:])
    # Bounded relative motion (ydot_rot = -2 n x), so the separation stays of the order of rho.
    static_v = np.array([0.5 * N * rho[0] - N * rho[1], -N * rho[0], 0.3 * N * rho[2] + 1e-5])
    chaser = np.concatenate([chief[:3] + axes.T @ rho, chief[3:] + axes.T @ static_v])
    half = math.pi / N
    times = np.linspace(0.0, half, 7)
    truth_chief = solve_ivp(two_body, (0, half), chief, method="DOP853", rtol=1e-12, atol=1e-12, t_eval=times).y
    truth_chaser = solve_ivp(two_body, (0, half), chaser, method="DOP853", rtol=1e-12, atol=1e-12, t_eval=times).y
    h0 = hill(rho, static_v)
    relative = []
    for k, t in enumerate(times):
        c = truth_chief[:, k]
        relative.append(ric_axes(c[:3], c[3:]) @ (truth_chaser[:3, k] - c[:3]))
    separation = max(np.linalg.norm(r) for r in relative)
    for t, truth_rel in zip(times, relative):
        cw = np.array(MODEL.get_state_transition_matrix(t)) @ h0
        assert np.linalg.norm(truth_rel - cw[:3]) <= 5 * separation**2 / R_CHIEF


def test_velocity_conventions_and_frame_rate():
    omega = MODEL.get_frame_angular_velocity(123.0)
    assert vec(omega).tolist() == [0.0, 0.0, N]
    p, v = CartesianVector(1.0, -2.0, 0.5), CartesianVector(1e-3, 2e-3, -3e-4)
    rot = hill_velocity_from_ric(p, v, omega)
    np.testing.assert_allclose(vec(rot), hill([1.0, -2.0, 0.5], [1e-3, 2e-3, -3e-4])[3:], rtol=0, atol=1e-18)
    back = ric_velocity_from_hill(p, rot, omega)
    np.testing.assert_allclose(vec(back), vec(v), rtol=0, atol=1e-18)


def test_model_faces():
    assert MODEL.name == "Clohessy-Wiltshire"
    assert MODEL.relative_period == 6.283185307179586 / N
    assert ClohessyWiltshireModel.from_semi_major_axis(R_CHIEF, MU) == MODEL
    assert MODEL.get_in_plane_determinant(math.pi / N) == pytest.approx(16 / N**2, rel=1e-12)
    assert repr(ClohessyWiltshireModel(0.25)) == "ClohessyWiltshireModel(mean_motion=0.25)"
    assert hash(MODEL) == cpython_siphash13(struct.pack("<d", N))
    assert (MODEL == 3) is False and (MODEL != 3) is True
    with pytest.raises(TypeError):
        MODEL < MODEL
    chief = chief_state()
    from_state = ClohessyWiltshireModel.from_chief_state(
        CartesianState(T0, ReferenceFrame.TEME, CartesianVector(*chief[:3]), CartesianVector(*chief[3:])), MU)
    assert from_state.mean_motion == pytest.approx(N, rel=1e-12)


@pytest.mark.parametrize("call, kind, text", [
    (lambda: ClohessyWiltshireModel(-0.001), ValueError,
     "mean motion -1.000000e-3 rad/s must be finite and strictly positive"),
    (lambda: ClohessyWiltshireModel(float("nan")), ValueError,
     "mean motion NaN rad/s must be finite and strictly positive"),
    (lambda: ClohessyWiltshireModel.from_semi_major_axis(-7000.0, MU), ValueError,
     "mean motion NaN rad/s must be finite and strictly positive"),
    (lambda: ClohessyWiltshireModel.from_chief_state(CartesianState(T0, RIC, CartesianVector(7000, 0, 0), None), MU),
     ValueError, "the relative-dynamics layer requires a state carrying a velocity"),
    (lambda: next_relative_node_epoch(MODEL, ric_state((1, 0, 0), None, frame=ReferenceFrame.TEME)), ValueError,
     "targeting requires a chief-relative state tagged RIC, got TEME"),
    (lambda: next_relative_node_epoch(MODEL, ric_state((1, 0, 0), (0, 0, 0))), ValueError,
     "this relative motion has no next relative node: the condition holds at every epoch, so there is nothing for "
     "a schedule to anchor to. Anchor the schedule on the other relative event, or on an epoch of the caller's "
     "choosing"),
    (lambda: next_relative_tangent_epoch(MODEL, ric_state((1, 0, 0), (0, -0.5 * N, 0))), ValueError,
     "this relative motion has no next relative tangent: the condition holds at every epoch, so there is nothing "
     "for a schedule to anchor to. Anchor the schedule on the other relative event, or on an epoch of the "
     "caller's choosing"),
])
def test_failures_raise_their_texts(call, kind, text):
    with pytest.raises(kind) as raised:
        call()
    assert type(raised.value) is kind
    assert str(raised.value) == text


def test_relative_events():
    node = next_relative_node_epoch(MODEL, ric_state((1.0, 0.0, 0.0), (0.0, 0.0, 1e-3)))
    assert node == at((6.283185307179586 / N) * 0.5)
    state = ric_state((0.5, -1.0, 0.1), (0.0003, 0.0002, 0.0))
    tangent = next_relative_tangent_epoch(MODEL, state)
    dt = (tangent.days - T0.days) * 86400 + tangent.nanoseconds * 1e-9
    radial_rate = (np.array(MODEL.get_state_transition_matrix(dt)) @ hill([0.5, -1.0, 0.1], [0.0003, 0.0002, 0.0]))[3]
    assert 0.0 < dt < math.pi / N and abs(radial_rate) < 1e-12


# ---- waypoints ---------------------------------------------------------------------------------


def test_waypoint_acceptance_and_faces():
    target = RelativeWaypointTarget(CartesianVector(0.0, 0.0, 0.0))
    assert target.constraint_count == 3 and target.velocity is None
    assert vec(target.position_tolerance).tolist() == [0.05, 0.05, 0.05]
    with_v = target.with_velocity(CartesianVector(0.0, 0.0, 0.0))
    assert with_v.constraint_count == 6 and target.velocity is None
    assert vec(with_v.velocity.tolerance).tolist() == [5e-05] * 3
    cases = [((0.0, 0.0, 0.0), True), ((0.05, 0.0, 0.0), True), ((0.03, 0.03, 0.0), True), ((0.04, 0.04, 0.0), False)]
    for position, accepted in cases:
        assert target.accepts(ric_state(position, (0.0, 0.0, 0.0))) is accepted
    assert not with_v.accepts(ric_state((0.0, 0.0, 0.0), None))
    assert elements.DEFAULT_WAYPOINT_POSITION_TOLERANCE == 0.05
    assert elements.DEFAULT_WAYPOINT_VELOCITY_TOLERANCE == 5e-05
    assert repr(RelativeWaypointTarget(CartesianVector(1.0, -2.5, 0.0))) == \
        "RelativeWaypointTarget(center=(1, -2.5, 0), constraint_count=3)"
    assert repr(RelativeVelocityConstraint(CartesianVector(0.0, 1e-7, -0.0))) == \
        "RelativeVelocityConstraint(center=(0, 0.0000001, -0), tolerance=(0.00005, 0.00005, 0.00005))"
    assert (target == RelativeVelocityConstraint(CartesianVector(0, 0, 0))) is False
    assert not hasattr(propagation, "RelativeWaypointTarget")


def test_nan_is_never_accepted():
    target = RelativeWaypointTarget(CartesianVector(0.0, 0.0, 0.0)).with_velocity(CartesianVector(0.0, 0.0, 0.0))
    # The NaN comes from the library's own arithmetic (inf - inf), not from a constructor.
    big = CartesianVector(1e308, 0.0, 0.0) + CartesianVector(1e308, 0.0, 0.0)
    state = CartesianState(at(0.0), RIC, big + (-big), CartesianVector(0.0, 0.0, 0.0))
    with pytest.raises(ValueError, match=r"^state\.position must be finite; got NaN$"):
        target.accepts(state)
    with pytest.raises(ValueError, match=r"^tolerance must be finite and > 0; got 0$"):
        RelativeVelocityConstraint(CartesianVector(0.0, 0.0, 0.0)).with_tolerance(CartesianVector(0.0, 5e-5, 5e-5))


def test_waypoint_hash_is_siphash13_of_its_fields():
    target = RelativeWaypointTarget(CartesianVector(1.0, -0.0, 2.0))
    data = struct.pack("<6d", 1.0, 0.0, 2.0, 0.05, 0.05, 0.05)
    assert hash(target) == cpython_siphash13(data + b"\x00")
    with_v = target.with_velocity(CartesianVector(1e-3, 0.0, 0.0))
    assert hash(with_v) == cpython_siphash13(data + b"\x01" + struct.pack("<6d", 1e-3, 0, 0, 5e-5, 5e-5, 5e-5))
    assert hash(target) == hash(RelativeWaypointTarget(CartesianVector(1.0, 0.0, 2.0)))


# ---- plans and assembly ------------------------------------------------------------------------


def test_plan_faces():
    empty = ManeuverPlan([], [], "x", True)
    assert empty.burn_count == 0 and math.copysign(1.0, empty.total_delta_v) == -1.0
    assert repr(empty) == "ManeuverPlan(burn_count=0, total_delta_v=-0, dynamics_model='x')"
    plan = ManeuverPlan([T0, at(60.0)], [CartesianVector(3, 4, 0), CartesianVector(0, 0, 1)], "m", False)
    assert plan.total_delta_v == 6.0
    data = struct.pack("<Q", 2) + struct.pack("<qq", 60000, 0) + struct.pack("<qq", 60000, 60_000_000_000)
    data += struct.pack("<6d", 3, 4, 0, 0, 0, 1) + b"m\xff" + b"\x00"
    assert hash(plan) == cpython_siphash13(data)
    assert plan == ManeuverPlan([T0, at(60.0)], [CartesianVector(3, 4, -0.0), CartesianVector(0, 0, 1)], "m", False)
    assert plan != ManeuverPlan([at(0.0, TimeSystem.TAI), at(60.0)], plan.delta_vs, "m", False)
    nan_plan = ManeuverPlan([T0], [carried_vector(float("nan"), 0, 0)], "m", False)
    assert nan_plan != nan_plan
    with pytest.raises(ValueError, match=r"^burn_epochs and delta_vs must be index-aligned: 2 epochs against 1 "
                                         r"impulses$"):
        ManeuverPlan([T0, T0], [CartesianVector(0, 0, 0)], "m", True)
    for bad in (lambda: ManeuverPlan("ab", [], "m", True), lambda: ManeuverPlan([], [], "m", 1)):
        with pytest.raises(TypeError):
            bad()


START = ric_state((0.4, -2.0, 0.15), (0.0001, 0.0002, -0.0001))


def curtis_two_impulse(r0, v0_static, rf, vf_static, t):
    """Curtis §7.5: the departure and arrival impulses of a two-impulse rendezvous."""
    phi = np.array(MODEL.get_state_transition_matrix(t))
    rr, rv, vr, vv = phi[:3, :3], phi[:3, 3:], phi[3:, :3], phi[3:, 3:]
    x0 = hill(r0, v0_static)
    xf = hill(rf, vf_static)
    dv0_plus = np.linalg.solve(rv, np.array(rf) - rr @ np.array(r0))
    dvf_minus = vr @ np.array(r0) + vv @ dv0_plus
    return dv0_plus - x0[3:], xf[3:] - dvf_minus


@pytest.mark.parametrize("rf, vf", [((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)), ((0.1, -0.5, 0.05), (1e-5, 0.0, -2e-5))])
def test_two_burn_plan_equals_curtis_and_flies_onto_the_waypoint(rf, vf):
    t = 2400.0
    target = RelativeWaypointTarget(CartesianVector(*rf)).with_velocity(CartesianVector(*vf))
    plan = ManeuverPlanAssembler(MODEL, START, [T0, at(t)], target, at(t)).solve()
    assert plan.is_determined and plan.dynamics_model == "Clohessy-Wiltshire"
    dv0, dvf = curtis_two_impulse([0.4, -2.0, 0.15], [0.0001, 0.0002, -0.0001], rf, vf, t)
    np.testing.assert_allclose(vec(plan.delta_vs[0]), dv0, rtol=0, atol=1e-12)
    np.testing.assert_allclose(vec(plan.delta_vs[1]), dvf, rtol=0, atol=1e-12)
    # Flown under two-body motion of both satellites, the first burn lands near the waypoint.
    chief = chief_state()
    axes = ric_axes(chief[:3], chief[3:])
    rho0 = np.array([0.4, -2.0, 0.15])
    static_v = np.array([0.0001, 0.0002, -0.0001]) + vec(plan.delta_vs[0])
    chaser = np.concatenate([chief[:3] + axes.T @ rho0, chief[3:] + axes.T @ static_v])
    c = solve_ivp(two_body, (0, t), chief, method="DOP853", rtol=1e-12, atol=1e-12).y[:, -1]
    d = solve_ivp(two_body, (0, t), chaser, method="DOP853", rtol=1e-12, atol=1e-12).y[:, -1]
    arrival = ric_axes(c[:3], c[3:]) @ (d[:3] - c[:3])
    assert np.linalg.norm(arrival - np.array(rf)) <= 5 * np.dot(rho0, rho0) / R_CHIEF


def blocks(taus, m):
    rows = []
    for tau in taus:
        phi = np.array(MODEL.get_state_transition_matrix(tau))
        rows.append(np.vstack([phi[:3, 3:], phi[3:, 3:]])[:m])
    return np.hstack(rows)


@pytest.mark.parametrize("burns, velocity", [((0.0, 700.0, 1400.0), False), ((0.0, 800.0, 1600.0, 2400.0), True)])
def test_minimum_norm_plan_equals_pseudo_inverse(burns, velocity):
    t = 3000.0
    target = RelativeWaypointTarget(CartesianVector(0.0, -0.5, 0.0))
    if velocity:
        target = target.with_velocity(CartesianVector(0.0, 0.0, 0.0))
    m = 6 if velocity else 3
    plan = ManeuverPlanAssembler.from_schedule(MODEL, START, BurnSchedule([at(s) for s in burns], at(t)),
                                               target).solve()
    assert not plan.is_determined
    drift = np.array(MODEL.get_state_transition_matrix(t)) @ hill([0.4, -2.0, 0.15], [0.0001, 0.0002, -0.0001])
    wanted = np.concatenate([[0.0, -0.5, 0.0], hill([0.0, -0.5, 0.0], [0, 0, 0])[3:]])[:m] - drift[:m]
    expected = np.linalg.pinv(blocks([t - s for s in burns], m)) @ wanted
    got = np.concatenate([vec(dv) for dv in plan.delta_vs])
    np.testing.assert_allclose(got, expected, rtol=1e-12, atol=1e-12 * np.abs(expected).max())


def test_assembler_faces_and_failures():
    target = RelativeWaypointTarget(CartesianVector(0.0, -0.5, 0.0))
    assembler = ManeuverPlanAssembler(MODEL, START, [T0, at(100.0)], target.with_velocity(CartesianVector(0, 0, 0)),
                                      at(3000.0))
    assert repr(assembler) == "ManeuverPlanAssembler(burn_count=2, constraint_count=6)"
    assert assembler.model == MODEL and assembler.arrival_epoch == at(3000.0)
    assert assembler.burn_epochs == [T0, at(100.0)]
    assert vec(assembler.initial_state.position).tolist() == [0.4, -2.0, 0.15]
    assert assembler.target == target.with_velocity(CartesianVector(0, 0, 0))
    period = 6.283185307179586 / N
    teme = ric_state((0.4, -2.0, 0.15), None, frame=ReferenceFrame.TEME)
    cases = [
        (ManeuverPlanAssembler(MODEL, START, [], target, T0),
         "the arrival epoch must be strictly after the initial epoch; span is 0.000000e0 s"),
        (ManeuverPlanAssembler(MODEL, teme, [T0], target.with_velocity(CartesianVector(0, 0, 0)), at(60.0)),
         "6 constraints against 3 unknowns is overdetermined; add a burn or drop the velocity constraint"),
        (ManeuverPlanAssembler(MODEL, START, [at(period - math.pi / N)], target, at(period)),
         "no burn at these epochs can reach this target's cross-track position: a \u0394v applied at any epoch in "
         "this schedule produces no change in it by arrival, so adding more burns at the same epochs will not "
         "help. The usual cause is a schedule spaced by whole half relative periods, where relative nodes recur "
         "\u2014 move a burn off the node, or shift the arrival epoch"),
        (ManeuverPlanAssembler(MODEL, START, [T0], target, at(period)),
         "no burn at these epochs can reach this target's radial position and cross-track position: a \u0394v "
         "applied at any epoch in this schedule produces no change in them by arrival, so adding more burns at "
         "the same epochs will not help. The usual cause is a schedule spaced by whole half relative periods, "
         "where relative nodes recur \u2014 move a burn off the node, or shift the arrival epoch"),
        (ManeuverPlanAssembler(MODEL, START, [T0], target, at(60.0, TimeSystem.UT1)), SUBTRACTION_TEXT),
        # non-finite inputs, and a finite target no burn reaches
        (ManeuverPlanAssembler(MODEL, ric_state((0.4, math.nan, 0.15), (0.0001, 0.0002, -0.0001)), [T0], target,
                               at(3000.0)), "initial in-track position NaN km must be finite"),
        (ManeuverPlanAssembler(MODEL, START, [T0, at(100.0)], target.with_velocity(carried_vector(0, math.inf, 0)),
                               at(3000.0)), "target in-track velocity inf km/s must be finite"),
        (ManeuverPlanAssembler(MODEL, START, [T0], RelativeWaypointTarget(CartesianVector(0.0, 1e300, 0.0)),
                               at(3000.0)), "burn 0 would need an impulse of "),
    ]
    for assembler, text in cases:
        with pytest.raises(ValueError) as raised:
            assembler.solve()
        assert type(raised.value) is ValueError and str(raised.value).startswith(text)
    with pytest.raises(TypeError, match="burn_epochs"):
        ManeuverPlanAssembler(MODEL, START, "ab", target, T0)


# ---- schedules and templates -------------------------------------------------------------------


def test_evenly_spaced_schedules():
    four = BurnSchedule.evenly_spaced(T0, at(3600.0), 4)
    assert four.burn_epochs == [T0, at(900.0), at(1800.0), at(2700.0)] and four.arrival_epoch == at(3600.0)
    thirds = BurnSchedule.evenly_spaced(T0, at(1.0), 3)
    assert [e.nanoseconds for e in thirds.burn_epochs] == [0, 333_333_333, 666_666_667]
    with pytest.raises(ValueError, match=r"span is 0\.000000e0 s$"):
        BurnSchedule.evenly_spaced(T0, T0, 0)
    with pytest.raises(ValueError, match=r"^the burn schedule is empty; at least one burn epoch is required$"):
        BurnSchedule.evenly_spaced(T0, at(60.0), 0)
    with pytest.raises(ValueError, match="^burn_count must be a non-negative integer, got -1$"):
        BurnSchedule.evenly_spaced(T0, at(60.0), -1)
    with pytest.raises(ValueError) as raised:
        BurnSchedule.evenly_spaced(T0, at(60.0, TimeSystem.UT1), 2)
    assert str(raised.value).startswith(SUBTRACTION_TEXT)
    given = BurnSchedule([at(10.0), at(5.0)], at(60.0))
    assert given.burn_epochs == [at(10.0), at(5.0)] and given.burn_count == 2
    assert repr(given) == "BurnSchedule(burn_count=2, arrival_epoch='2023-02-25T00:01:00.000000000Z')"
    data = struct.pack("<Q", 2) + struct.pack("<qqqqqq", 60000, 10**10, 60000, 5 * 10**9, 60000, 6 * 10**10)
    assert hash(given) == cpython_siphash13(data)
    with pytest.raises(TypeError):
        BurnSchedule("ab", T0)


def test_templates():
    h = (6.283185307179586 / N) * 0.5
    chaser = ric_state((0.5, -1.0, 0.0), (0.0, 0.0, 1e-4))
    with pytest.raises(ValueError, match="reach this target's cross-track position: "):
        BurnScheduleTemplate.node_to_node(TimeSpan.from_seconds(0.0)).build(MODEL, chaser, at(2.5 * h))
    shifted = BurnScheduleTemplate.node_to_node(TimeSpan.from_seconds(60.0)).build(MODEL, chaser, at(2.5 * h))
    node = at(h)
    assert shifted.burn_epochs == [node + TimeSpan.from_seconds(60.0)]
    assert shifted.arrival_epoch == node + TimeSpan.from_seconds(2 * h)
    shape = BurnScheduleTemplate.PHASE_RECIRCULARIZE_MATCH
    assert shape is not BurnScheduleTemplate.PHASE_RECIRCULARIZE_MATCH
    assert (shape.kind, shape.offset, shape.burn_count) == ("PhaseRecircularizeMatch", None, 3)
    assert BurnScheduleTemplate.PHASE_RECIRCULARIZE_INGRESS_MATCH.burn_count == 4
    assert repr(shape) == "BurnScheduleTemplate('PhaseRecircularizeMatch')"
    thirty = BurnScheduleTemplate.node_to_node(TimeSpan.from_seconds(30.0))
    assert repr(thirty) == "BurnScheduleTemplate('NodeToNode', offset=30 s)"
    assert thirty == BurnScheduleTemplate.node_to_node(TimeSpan.from_seconds(30.0))
    assert hash(thirty) == cpython_siphash13(struct.pack("<Qd", 2, 30.0))
    assert (thirty == BurnSchedule([], T0)) is False
    teme = ric_state((0.5, -1.0, 0.0), None, frame=ReferenceFrame.TEME)
    with pytest.raises(ValueError, match="got TEME$"):
        shape.build(MODEL, teme, at(3 * h))
    with pytest.raises(ValueError, match="span is"):
        shape.build(MODEL, teme, T0)
    with pytest.raises(TypeError, match=r"cannot create 'velunor\.propagation\.BurnScheduleTemplate' instances"):
        BurnScheduleTemplate()
    phasing = ric_state((0.5, -1.0, 0.1), (0.0003, 0.0002, 0.0))
    tangent = next_relative_tangent_epoch(MODEL, phasing)
    tp = (tangent.days - T0.days) * 86400 + tangent.nanoseconds * 1e-9
    with pytest.raises(ValueError, match="^burn 2 would fall .* move the arrival .* s later"):
        BurnScheduleTemplate.PHASE_RECIRCULARIZE_INGRESS_MATCH.build(MODEL, phasing, at(tp + 1.5 * h))
    built = shape.build(MODEL, phasing, at(tp + 1.3 * h))
    assert built.burn_epochs[0] == tangent and built.arrival_epoch == at(tp + 1.3 * h)
    plan = ManeuverPlanAssembler.from_schedule(MODEL, phasing, built, RelativeWaypointTarget(
        CartesianVector(0.0, -0.2, 0.0)).with_velocity(CartesianVector(0, 0, 0))).solve()
    assert plan.burn_count == 3 and not plan.is_determined


def test_registration():
    for name in ("ClohessyWiltshireModel", "BurnSchedule", "BurnScheduleTemplate", "ManeuverPlan",
                 "ManeuverPlanAssembler", "next_relative_tangent_epoch", "next_relative_node_epoch",
                 "hill_velocity_from_ric", "ric_velocity_from_hill"):
        assert hasattr(propagation, name)
    assert issubclass(propagation.BurnScheduleSearchError, RuntimeError)
