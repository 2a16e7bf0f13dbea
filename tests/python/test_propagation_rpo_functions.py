"""velunor.propagation: the proximity-operations functions over trajectories, the propagated
trajectory, the phase classifier, inspection waypoints and tours, and the far field.

Peers: lamberthub's izzo2015 solver (the Lambert sweep's impulses) and closed-form circular motion
(the arcs the propagated trajectory and the sweep read).
"""

import math

import numpy as np
import pytest
from carried_vectors import carried_vector

from velunor.elements import CartesianState, CartesianVector, Ephemeris
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.propagation import (ClohessyWiltshireModel, ClosedFormTrajectory, DriftOrbit, Handoff,
                                 InspectionWaypoint, PropagatedTrajectory, RPOConstraints, RPOPhaseClassifier,
                                 RPOStay, VisitPlan, WaypointVisit, covers_naturally, default_hop_duration,
                                 dwell_coast, find_condition_windows, find_r_bar_crossings, find_v_bar_crossings,
                                 find_visits, plan_hop_order, requires_r_bar_crossing_permission,
                                 requires_v_bar_crossing_permission, sweep_lambert_legs, tour_delta_v)
from velunor.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
R_GEO = 42164.0
N = math.sqrt(MU / R_GEO**3)
PERIOD = 2 * math.pi / N
MODEL = ClohessyWiltshireModel(N)
RIC = ReferenceFrame.RIC
MINUTE = TimeSpan.from_seconds(60.0)


def at(seconds, system=TimeSystem.UTC):
    return ModifiedJulianDate(60000, 0, system) + TimeSpan.from_seconds(seconds)


def circular_arc(name, radius, phase, seconds, step=60.0):
    n = math.sqrt(MU / radius**3)
    speed = radius * n
    states = []
    for k in range(int(seconds / step) + 1):
        t = k * step
        a = phase + n * t
        states.append(CartesianState(at(t), ReferenceFrame.TEME,
                                     CartesianVector(radius * math.cos(a), radius * math.sin(a), 0.0),
                                     CartesianVector(-speed * math.sin(a), speed * math.cos(a), 0.0)))
    return Ephemeris.from_teme_states(name, states)


CHIEF = circular_arc("chief", R_GEO, 0.0, 7200.0)


def nmc(amplitude=5.0, phase=0.3, span=PERIOD):
    """A natural-motion circumnavigation centred on the chief, starting at angle `phase`."""
    x, y = amplitude * math.cos(phase), -2 * amplitude * math.sin(phase)
    xdot, ydot = -N * amplitude * math.sin(phase), -2 * N * amplitude * math.cos(phase)
    state = CartesianState(at(0.0), RIC, CartesianVector(x, y, 0.0), CartesianVector(xdot - N * y, ydot + N * x, 0.0))
    return ClosedFormTrajectory.coast(MODEL, state, at(span))


def perch(in_track=-10.0, span=PERIOD / 2):
    # At rest in the rotating frame: the static velocity is -omega x rho = (-n y, n x, 0).
    state = CartesianState(at(0.0), RIC, CartesianVector(0.0, in_track, 0.0), CartesianVector(-N * in_track, 0.0, 0.0))
    return ClosedFormTrajectory.coast(MODEL, state, at(span))


def seconds_of(epoch):
    return (epoch.days - 60000) * 86400.0 + epoch.nanoseconds * 1e-9


# ---- the trajectory argument -------------------------------------------------------------------

def test_trajectory_argument_names_both_alternatives():
    with pytest.raises(TypeError) as raised:
        find_v_bar_crossings(5, MINUTE)
    assert str(raised.value) == (
        "argument 'trajectory': failed to extract enum TrajectoryArg ('ClosedForm | Propagated')\n"
        "- variant ClosedForm (ClosedForm): TypeError: failed to extract field TrajectoryArg::ClosedForm.0, caused "
        "by TypeError: 'int' object cannot be cast as 'ClosedFormTrajectory'\n"
        "- variant Propagated (Propagated): TypeError: failed to extract field TrajectoryArg::Propagated.0, caused "
        "by TypeError: 'int' object cannot be cast as 'PropagatedTrajectory'")
    with pytest.raises(TypeError, match="step"):
        find_v_bar_crossings(nmc(), 60.0)
    with pytest.raises(TypeError):
        find_r_bar_crossings(trajectory=nmc())


# ---- crossings and windows ----------------------------------------------------------------------

def test_circumnavigation_crosses_both_axes_twice_per_period():
    t = nmc(phase=0.3)
    v_bar = [seconds_of(e) for e in find_v_bar_crossings(t, MINUTE)]
    r_bar = [seconds_of(e) for e in find_r_bar_crossings(trajectory=t, step=MINUTE)]
    # Radial zero at n t + 0.3 = pi/2, 3pi/2; in-track zero at pi, 2pi.
    assert np.allclose(v_bar, [(math.pi / 2 - 0.3) / N, (3 * math.pi / 2 - 0.3) / N], atol=1e-3)
    assert np.allclose(r_bar, [(math.pi - 0.3) / N, (2 * math.pi - 0.3) / N], atol=1e-3)
    assert requires_v_bar_crossing_permission(t, MINUTE) and requires_r_bar_crossing_permission(t, MINUTE)


@pytest.mark.parametrize("trajectory, step, v_bar, r_bar", [
    (perch(), MINUTE, True, False),           # on the v-bar: radial identically zero
    (nmc(), TimeSpan(0, 0), True, True),      # a zero step evaluates nothing: fail closed
])
def test_permission_questions(trajectory, step, v_bar, r_bar):
    assert requires_v_bar_crossing_permission(trajectory, step) is v_bar
    assert requires_r_bar_crossing_permission(trajectory, step) is r_bar
    if step.in_seconds() == 0.0:
        assert find_v_bar_crossings(trajectory, step) == [] and find_r_bar_crossings(trajectory, step) == []
        assert find_condition_windows(trajectory, CHIEF, RPOConstraints(), step) == []
    else:
        assert find_v_bar_crossings(trajectory, step) == []


def test_condition_windows_of_a_range_ceiling():
    t = nmc(amplitude=5.0, phase=0.3)
    gates = RPOConstraints()
    gates.maximum_range = 7.5  # range 5 sqrt(1 + 3 sin^2): inside while sin^2 <= 5/12
    windows = find_condition_windows(t, CHIEF, gates, MINUTE)
    edge = math.asin(math.sqrt(5.0 / 12.0))
    expected = [(0.0, (edge - 0.3) / N), ((math.pi - edge - 0.3) / N, (math.pi + edge - 0.3) / N),
                ((2 * math.pi - edge - 0.3) / N, PERIOD)]
    got = [(seconds_of(w.start_epoch), seconds_of(w.end_epoch)) for w in windows]
    assert np.allclose(got, expected, atol=1e-3)
    gates.maximum_range = 1e9
    assert len(find_condition_windows(t, CHIEF, gates, MINUTE)) == 1
    gates.allow_v_bar_crossing = False
    assert find_condition_windows(t, CHIEF, gates, MINUTE) == []


# ---- PropagatedTrajectory ----------------------------------------------------------------------

def propagated(burns=None, start=0.0, end=3600.0):
    chaser = circular_arc("chaser", R_GEO - 2.0, -1e-4, 3600.0)
    return PropagatedTrajectory(CHIEF, chaser, at(start), at(end), burns)


def test_propagated_trajectory_boundaries_and_coverage():
    t = propagated([at(1800.0), at(600.0), at(1800.0), at(5000.0)])
    assert repr(t) == "PropagatedTrajectory(segments=3, burns=2)"
    assert t.burn_epochs == [at(600.0), at(1800.0)] and t.segment_count == 3
    assert t.segment_boundaries == [at(0.0), at(600.0), at(1800.0), at(3600.0)]
    assert (t.start_epoch, t.end_epoch) == (at(0.0), at(3600.0))
    state = t.get_relative_state(0, at(3600.0))
    assert state.reference_frame == RIC and abs(state.position.x + 2.0) < 0.01
    with pytest.raises(ValueError, match="neither arc covers this epoch"):
        t.get_relative_state(0, at(3601.0))
    with pytest.raises(ValueError, match="^segment must be a non-negative integer, got -1$"):
        t.get_relative_state(-1, at(60.0))
    with pytest.raises(ValueError, match="the arrival epoch must be strictly after the initial epoch; span is "
                                         "0.000000e0 s"):
        propagated(end=0.0)
    assert repr(propagated()) == "PropagatedTrajectory(segments=1, burns=0)"
    # The functions read it through the same argument as the closed form.
    assert find_v_bar_crossings(t, MINUTE) == [] and not requires_v_bar_crossing_permission(t, MINUTE)


def test_propagated_trajectory_keeps_its_own_arcs():
    chaser = circular_arc("chaser", R_GEO - 2.0, -1e-4, 3600.0)
    t = PropagatedTrajectory(CHIEF, chaser, at(0.0), at(3600.0))
    before = t.get_relative_state(0, at(1200.0))
    count = chaser.number_of_states
    chaser.add_state(circular_arc("more", R_GEO - 2.0, -1e-4, 3660.0).get_state_at_epoch(at(3660.0)))
    assert chaser.number_of_states == count + 1 and t.chaser.number_of_states == count
    assert repr(t.get_relative_state(0, at(1200.0))) == repr(before)


# ---- RPOPhaseClassifier ------------------------------------------------------------------------

def test_classifier_dwell_threshold():
    span = RPOPhaseClassifier(10.0, 86400.0).dwell_threshold
    assert repr(span) == "TimeSpan(days=0, nanoseconds=43200000000000)"


@pytest.mark.parametrize("period", [-3600.0, 0.0, math.nan, math.inf])
def test_classifier_refuses_a_period_that_is_not_a_duration(period):
    with pytest.raises(ValueError, match=r"^target_period must be finite and > 0; got "):
        RPOPhaseClassifier(10.0, period)


def test_classifier_stays_and_texts():
    c = RPOPhaseClassifier(range_boundary=10.0, target_period=PERIOD)
    assert repr(c) == "RPOPhaseClassifier(range_boundary=10, dwell_ratio=0.5)" and c.dwell_ratio == 0.5
    for ratio in (math.nan, -1.0):
        with pytest.raises(ValueError, match=r"^dwell_ratio must be finite and >= 0; got "):
            c.with_dwell_ratio(ratio)
    assert c.dwell_ratio == 0.5 and c != RPOPhaseClassifier(10.0, PERIOD)
    stays = c.classify(nmc(amplitude=3.0), CHIEF, MINUTE)
    assert stays == [RPOStay(at(0.0), at(PERIOD), True)]
    assert c.with_dwell_ratio(2.0).classify(nmc(amplitude=3.0), CHIEF, MINUTE)[0].is_rendezvous
    assert RPOPhaseClassifier(0.0, PERIOD).classify(nmc(), CHIEF, MINUTE) == []
    assert c.classify(nmc(), CHIEF, TimeSpan(0, 0)) == []


# ---- inspection waypoints, visits and tours ------------------------------------------------------

def test_waypoint_defaults_repr_and_builders():
    w = InspectionWaypoint(CartesianVector(0.0, -18.0, 0.0))
    assert (w.range, w.tolerance, w.dwell.in_seconds()) == (18.0, math.sqrt(324.0) * 0.1, 300.0)
    assert repr(w) == f"InspectionWaypoint(range=18, tolerance={math.sqrt(324.0) * 0.1!r}, dwell=300 s)"
    for refused in (0.0, -1.0, math.inf, math.nan):
        assert w.with_tolerance(refused) == w
    assert w.with_tolerance(2.5).tolerance == 2.5 and w.tolerance != 2.5
    assert w.with_dwell(TimeSpan(0, 0)) == w and w.with_dwell(TimeSpan.from_seconds(-5.0)) == w
    assert w.with_dwell(TimeSpan.from_seconds(60.0)) != w
    edge = CartesianVector(w.tolerance, -18.0, 0.0)
    assert w.margin(edge) == 0.0 and w.contains(edge)
    with pytest.raises(TypeError):
        w < w
    with pytest.raises(TypeError):
        hash(w)


@pytest.mark.parametrize("viewpoint", [(0.0, 0.0, 0.0), (math.inf, 0.0, 0.0), (1.0, math.nan, 0.0)])
def test_waypoint_refuses_a_degenerate_viewpoint(viewpoint):
    with pytest.raises(ValueError, match="a viewpoint must have a finite, non-zero range from the target"):
        InspectionWaypoint(carried_vector(*viewpoint))


def test_visits_and_natural_coverage():
    t = nmc(amplitude=5.0, phase=0.0)
    near = InspectionWaypoint(CartesianVector(5.0, 0.0, 0.0)).with_tolerance(1.0)
    far = InspectionWaypoint(CartesianVector(50.0, 0.0, 0.0))
    visits = find_visits(near, t, CHIEF, RPOConstraints(), MINUTE)
    assert len(visits) == 2 and all(isinstance(v, WaypointVisit) for v in visits)
    assert visits[0].waypoint == near and visits[0].dwell.in_seconds() >= 300.0
    assert repr(visits[0]).startswith("WaypointVisit(dwell=")
    assert find_visits(far, t, CHIEF, RPOConstraints(), MINUTE) == []
    assert covers_naturally([], t, CHIEF, RPOConstraints(), MINUTE) == []
    assert covers_naturally([near, far], t, CHIEF, RPOConstraints(), MINUTE) is None
    assert covers_naturally([near], t, CHIEF, RPOConstraints(), MINUTE) == visits[:1]
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        covers_naturally("ab", t, CHIEF, RPOConstraints(), MINUTE)


def test_tours():
    points = [InspectionWaypoint(CartesianVector(*p)) for p in [(0.0, 10.0, 0.0), (5.0, 0.0, 0.0), (0.0, -10.0, 0.0)]]
    leg = default_hop_duration(MODEL)
    start = CartesianVector(0.0, 20.0, 0.0)
    assert tour_delta_v(points, [], MODEL, start, leg) == 0.0
    plan = plan_hop_order(points, MODEL, start, leg)
    assert isinstance(plan, VisitPlan) and sorted(plan.order) == [0, 1, 2]
    assert plan.total_delta_v == tour_delta_v(points, plan.order, MODEL, start, leg)
    assert sum(plan.hop_costs) == pytest.approx(plan.total_delta_v, rel=1e-12)
    for order in ([0, 1, 2], [2, 1, 0], [1, 0, 2]):
        assert plan.total_delta_v <= tour_delta_v(points, order, MODEL, start, leg)
    assert repr(plan_hop_order([], MODEL, start, leg)) == "VisitPlan(order=[], total_delta_v=0)"
    same = plan_hop_order([points[0], points[0]], MODEL, start, leg)
    assert same.order == [0, 1]
    with pytest.raises(ValueError, match="span is 0.000000e0 s"):
        tour_delta_v(points, [0], MODEL, start, TimeSpan(0, 0))
    with pytest.raises(ValueError, match="no burn at these epochs can reach this target"):
        tour_delta_v(points, [0], MODEL, start, TimeSpan.from_seconds(math.pi / N))
    with pytest.raises(ValueError):
        tour_delta_v(points, [3], MODEL, start, leg)
    with pytest.raises(ValueError):
        plan_hop_order(points * 3, MODEL, start, leg)


# ---- far field ---------------------------------------------------------------------------------

def test_hop_duration_and_dwell_coast():
    assert default_hop_duration(ClohessyWiltshireModel(0.001)).in_seconds() == pytest.approx(1570.796327, abs=5e-7)
    assert repr(default_hop_duration(model=MODEL)) == repr(TimeSpan.from_seconds(math.pi / (2 * N)))
    coast = dwell_coast(MODEL, CartesianVector(0.0, -10.0, 0.0), at(0.0), TimeSpan.from_seconds(600.0))
    assert repr(coast) == "ClosedFormTrajectory(segments=1, burns=0)"
    assert coast.get_relative_state(0, at(600.0)).position.y == pytest.approx(-10.0, abs=1e-12)
    with pytest.raises(ValueError, match="span is 0.000000e0 s"):
        dwell_coast(MODEL, CartesianVector(0.0, -10.0, 0.0), at(0.0), TimeSpan(0, 0))


def test_drift_orbit():
    d = DriftOrbit(5.0, -100.0)
    assert repr(d) == "DriftOrbit(semi_major_axis_offset=5, in_track_gap=-100)"
    assert d == DriftOrbit(semi_major_axis_offset=5.0, in_track_gap=-100.0)
    assert DriftOrbit(10.0, 150.0).get_gap_closure_duration(0.001).in_seconds() == 10000.0
    assert DriftOrbit(10.0, -150.0).get_gap_closure_duration(0.001) is None
    assert DriftOrbit(10.0, 150.0).get_drift_rate(0.001) == pytest.approx(-0.015, rel=1e-15)
    assert DriftOrbit(5e-324, 1.0).semi_major_axis_offset == 5e-324
    for offset, gap in [(0.0, 1.0), (-0.0, 1.0), (1.0, math.inf), (math.nan, 1.0)]:
        with pytest.raises(ValueError, match="a drift orbit needs a finite non-zero offset and gap, got "):
            DriftOrbit(offset, gap)
    target = CHIEF.get_state_at_epoch(at(0.0))
    arrival = DriftOrbit(10.0, 0.5).arrival_state(target, MU)
    assert math.hypot(arrival.position.x, arrival.position.y) == pytest.approx(R_GEO + 10.0, abs=1e-9)


def test_handoff():
    target = CHIEF.get_state_at_epoch(at(600.0))
    chaser = circular_arc("chaser", R_GEO - 2.0, -1e-4, 3600.0).get_state_at_epoch(at(600.0))
    h = Handoff(target_state=target, chaser_state=chaser)
    assert h.epoch == at(600.0) and h.relative_state.reference_frame == RIC
    rho = math.sqrt(sum(c * c for c in (h.relative_state.position.x, h.relative_state.position.y,
                                          h.relative_state.position.z)))
    assert h.separation_ratio == pytest.approx(rho / R_GEO, rel=1e-12)
    assert h.is_within_envelope(0.001) and not h.is_within_envelope(0) and h.is_within_envelope(math.inf)
    assert repr(h).startswith("Handoff(separation_ratio=0.0001") and h == Handoff(target, chaser)
    with pytest.raises(ValueError):
        Handoff(target, CHIEF.get_state_at_epoch(at(660.0)))


def test_sweep_matches_lamberthub():
    lamberthub = pytest.importorskip("lamberthub")
    day = 86400.0
    target = circular_arc("target", R_GEO, 0.0, 2 * day, step=600.0)
    chaser = circular_arc("chaser", R_GEO - 300.0, -0.05, 2 * day, step=600.0)
    drift = DriftOrbit(20.0, 30.0)
    leg = sweep_lambert_legs(chaser, target, drift, at(0.0), at(day), TimeSpan.from_hours(2.0),
                             TimeSpan.from_hours(2.0), N, MU)
    assert leg.time_of_flight.in_seconds() > 0.0 and leg.total_delta_v > 0.0
    departure = chaser.get_state_at_epoch(leg.departure_epoch)
    r1 = np.array([departure.position.x, departure.position.y, departure.position.z])
    r2 = np.array([leg.aim_point.x, leg.aim_point.y, leg.aim_point.z])
    v1, v2 = lamberthub.izzo2015(MU, r1, r2, leg.time_of_flight.in_seconds(), M=0, prograde=True, low_path=True)
    chaser_v = np.array([departure.velocity.x, departure.velocity.y, departure.velocity.z])
    wanted = np.array([leg.arrival_velocity.x, leg.arrival_velocity.y, leg.arrival_velocity.z])
    got_departure = np.array([leg.departure_delta_v.x, leg.departure_delta_v.y, leg.departure_delta_v.z])
    got_arrival = np.array([leg.arrival_delta_v.x, leg.arrival_delta_v.y, leg.arrival_delta_v.z])
    assert np.max(np.abs(got_departure - (v1 - chaser_v))) < 1e-9
    assert np.max(np.abs(got_arrival - (wanted - v2))) < 1e-9
    burns = leg.get_trial_burns()
    assert [b.epoch for b in burns] == [leg.departure_epoch, leg.arrival_epoch]
    assert repr(leg).startswith("LambertLeg(time_of_flight=") and leg == leg
    with pytest.raises(ValueError):
        sweep_lambert_legs(chaser, target, drift, at(day), at(0.0), TimeSpan.from_hours(2.0),
                           TimeSpan.from_hours(2.0), N, MU)


def test_reaim_leg_converts_its_arguments_first():
    from velunor.bodies import Satellite
    from velunor.propagation import LambertLeg, reaim_leg
    day = 86400.0
    target = circular_arc("target", R_GEO, 0.0, day, step=600.0)
    chaser = circular_arc("chaser", R_GEO - 300.0, -0.05, day, step=600.0)
    leg = sweep_lambert_legs(chaser, target, DriftOrbit(20.0, 30.0), at(0.0), at(day / 2), TimeSpan.from_hours(2.0),
                             TimeSpan.from_hours(2.0), N, MU)
    assert isinstance(leg, LambertLeg)
    with pytest.raises(TypeError, match="chaser"):
        reaim_leg(chaser, leg, leg.aim_point, MU, 6, 0.001)
    with pytest.raises(TypeError, match="leg"):
        reaim_leg(Satellite(), leg.aim_point, leg.aim_point, MU, 6, 0.001)
    with pytest.raises(ValueError, match="^maximum_iterations must be a non-negative integer, got -1$"):
        reaim_leg(Satellite(), leg, leg.aim_point, MU, -1, 0.001)
    with pytest.raises(TypeError):
        reaim_leg(Satellite(), leg, leg.aim_point, MU, 6)
    with pytest.raises(TypeError, match="cannot create 'velunor.propagation.LambertLeg' instances"):
        LambertLeg()
