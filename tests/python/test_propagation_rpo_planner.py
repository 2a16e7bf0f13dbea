"""velunor.propagation: RPOProfile, RPOPlanner and what solve hands back (RPOPlanSet, RPOPlan,
RPOReport, RPOFamilyRejection).

The solves run in a child process whose data directory is tests/data/rpo/tables (the 2026
Earth-orientation, leap-second, space-weather and Sun and Moon tables): a circular geostationary target with the chaser 1 km behind, and 500 km
behind for a far field. Peers: scipy's DOP853 (two-body + J2) flies every returned transfer from
the initial states and must reach the plan's insertion state within the transfer's 0.05 km; the
far-field leg, flown two-body, ends on a circular drift orbit near the target's radius, and
lamberthub's izzo2015 gives its departure burn. A second child plans against the ISS of the
2026-05-30 element set from starts up to 20 km away, where the best plan is priced against a
Clohessy-Wiltshire two-burn transfer computed here with numpy.
"""

import json
import math
import re

import numpy as np
import pytest
from scipy.integrate import solve_ivp

from child_process import DATA, data_directory, run_json_child
from velunor.bodies import Satellite
from velunor.elements import CartesianVector
import velunor.propagation as propagation
from velunor.enums import ManeuverObjective, TimeSystem
from velunor.propagation import (InspectionWaypoint, RPOConstraints, RPODispersion, RPOFamilyRejection,
                                 RPONavigationSigmas, RPOPhaseClassifier, RPOPlan, RPOPlanner, RPOPlanSet,
                                 RPOProfile, RPOReport)
from velunor.time import ModifiedJulianDate, TimeSpan

MU, RE, J2 = 398600.4418, 6378.1363, 1.08262668e-3
RADIUS = 42164.17
NAN, INF = math.nan, math.inf


def at(seconds, system=TimeSystem.UTC):
    return ModifiedJulianDate(57750, 0, system) + TimeSpan.from_seconds(seconds)


DEADLINE = at(86400.0)


def profile(boundary=10.0):
    return RPOProfile(boundary, DEADLINE)


# ---- RPOProfile ----------------------------------------------------------------------------------

@pytest.mark.parametrize("boundary, shown", [(0.0, "0"), (-0.0, "-0"), (-1.0, "-1"), (INF, "inf"), (NAN, "NaN")])
def test_profile_refuses_a_boundary_that_is_not_positive_and_finite(boundary, shown):
    with pytest.raises(ValueError) as raised:
        RPOProfile(boundary, DEADLINE)
    assert str(raised.value) == f"range_boundary must be finite and strictly positive, got {shown}"


def test_profile_converts_its_arguments_before_validating():
    assert RPOProfile(5e-324, DEADLINE).range_boundary == 5e-324
    assert RPOProfile(range_boundary=3, deadline=DEADLINE).range_boundary == 3.0
    with pytest.raises(TypeError, match="deadline"):
        RPOProfile(0.0, 60000.0)
    with pytest.raises(TypeError, match="range_boundary"):
        RPOProfile("10", DEADLINE)


def test_fresh_profile_and_repr():
    p = profile()
    assert (p.dwell_ratio, p.execution_error_fraction, p.minimum_success_probability) == (0.5, 0.01, 0.0)
    assert (p.dwell_ratio, p.execution_error_fraction, p.minimum_success_probability) == (
        propagation.DEFAULT_DWELL_RATIO, propagation.DEFAULT_EXECUTION_ERROR_FRACTION,
        propagation.DEFAULT_MINIMUM_SUCCESS_PROBABILITY)
    assert p.waypoints == [] and p.declared_earliest_start is None and p.navigation_sigmas is None
    assert p.deadline == DEADLINE
    for gates in (p.phasing_constraints, p.rendezvous_constraints, p.proximity_operations_constraints):
        assert gates == RPOConstraints()
    waypoint = InspectionWaypoint(CartesianVector(0.0, -2.0, 0.0))
    assert repr(p.with_waypoints([waypoint, waypoint])) == "RPOProfile(range_boundary=10, waypoints=2, dwell_ratio=0.5)"


BUILDER_CASES = [
    ("with_dwell_ratio", "dwell_ratio", -0.5, 0.5),
    ("with_dwell_ratio", "dwell_ratio", INF, 0.5),
    ("with_dwell_ratio", "dwell_ratio", NAN, 0.5),
    ("with_dwell_ratio", "dwell_ratio", 0.0, 0.0),
    ("with_dwell_ratio", "dwell_ratio", 5e-324, 5e-324),
    ("with_execution_error_fraction", "execution_error_fraction", -0.1, 0.01),
    ("with_execution_error_fraction", "execution_error_fraction", NAN, 0.01),
    ("with_execution_error_fraction", "execution_error_fraction", 0.05, 0.05),
    ("with_minimum_success_probability", "minimum_success_probability", 1.5, 1.0),
    ("with_minimum_success_probability", "minimum_success_probability", -0.2, 0.0),
    ("with_minimum_success_probability", "minimum_success_probability", NAN, 0.0),
    ("with_minimum_success_probability", "minimum_success_probability", 0.9, 0.9),
]


@pytest.mark.parametrize("method, field, value, stored", BUILDER_CASES)
def test_builders_ignore_or_clamp_refused_values(method, field, value, stored):
    p = profile()
    changed = getattr(p, method)(value)
    assert getattr(changed, field) == stored
    assert getattr(p, field) == getattr(profile(), field)  # the receiver is unchanged


def test_negative_zero_dwell_ratio_keeps_its_sign():
    assert math.copysign(1.0, profile().with_dwell_ratio(-0.0).dwell_ratio) == -1.0


def test_earliest_start_resolution():
    p = profile()
    plan_epoch = at(100.0)
    assert p.get_earliest_start(plan_epoch) == plan_epoch
    assert p.with_earliest_start(at(200.0)).get_earliest_start(plan_epoch) == at(200.0)
    assert p.with_earliest_start(at(50.0)).get_earliest_start(plan_epoch) == plan_epoch
    assert p.with_earliest_start(plan_epoch).get_earliest_start(plan_epoch) == plan_epoch
    tai = ModifiedJulianDate(57750, 0, TimeSystem.TAI)
    utc = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
    assert p.with_earliest_start(tai).get_earliest_start(utc) == tai
    assert p.with_earliest_start(utc).get_earliest_start(tai) == tai
    assert p.with_earliest_start(at(50.0)).declared_earliest_start == at(50.0)


def test_gate_sets_sigmas_and_classifier_are_copies():
    rendezvous = RPOConstraints()
    rendezvous.maximum_range = 7.0
    proximity = RPOConstraints()
    p = (profile().with_rendezvous_constraints(rendezvous).with_proximity_operations_constraints(proximity)
         .with_phasing_constraints(rendezvous))
    assert p.get_governing_constraints(False) == rendezvous and p.phasing_constraints == rendezvous
    assert p.get_governing_constraints(True) == proximity
    same = p.with_rendezvous_constraints(proximity)
    assert same.get_governing_constraints(True) is not same.get_governing_constraints(False)
    handed_out = p.rendezvous_constraints
    handed_out.maximum_range = 1.0
    rendezvous.maximum_range = 2.0
    assert p.rendezvous_constraints.maximum_range == 7.0
    with pytest.raises(TypeError, match="proximity_operations"):
        p.get_governing_constraints(1)
    sigmas = RPONavigationSigmas(0.1, 0.2, 0.3)
    assert p.with_navigation_sigmas(sigmas).navigation_sigmas == sigmas
    classifier = p.with_dwell_ratio(2.0).get_classifier(86164.0)
    assert isinstance(classifier, RPOPhaseClassifier)
    assert (classifier.range_boundary, classifier.target_period, classifier.dwell_ratio) == (10.0, 86164.0, 2.0)


def test_profile_equality_and_waypoint_order():
    a, b = InspectionWaypoint(CartesianVector(0.0, -2.0, 0.0)), InspectionWaypoint(CartesianVector(1.0, 0.0, 0.0))
    p = profile()
    assert p == profile() and not p != profile()
    assert p.with_waypoints([a, b]) != p.with_waypoints([b, a])
    assert p.with_waypoints([a, b]).waypoints == [a, b]
    assert p != RPOProfile(10.0, at(86400.0, TimeSystem.TAI))
    assert p.with_dwell_ratio(0.0) == p.with_dwell_ratio(-0.0)
    assert p != p.with_earliest_start(at(0.0))
    assert (p == 1) is False
    with pytest.raises(TypeError):
        hash(p)
    with pytest.raises(TypeError):
        p < p
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        p.with_waypoints("ab")


def test_dispersion_from_profile():
    sigmas = RPONavigationSigmas(0.1, 0.2, 0.3)
    d = RPODispersion.from_profile(profile().with_navigation_sigmas(sigmas).with_execution_error_fraction(0.02))
    assert d == RPODispersion(sigmas, 0.02)
    assert RPODispersion.from_profile(profile()) == RPODispersion(None, 0.01)
    assert RPODispersion.from_profile.__text_signature__ == "(profile)"
    with pytest.raises(TypeError, match="profile"):
        RPODispersion.from_profile(RPOConstraints())


# ---- RPOPlanner, constructed without solving ------------------------------------------------------

def test_planner_repr_builders_and_copies():
    p = RPOProfile(50.0, DEADLINE)
    planner = RPOPlanner(Satellite(), Satellite(), p, ManeuverObjective.MINIMUM_DELTA_V)
    assert repr(planner) == "RPOPlanner(objective=minimum \u0394v, range_boundary=50)"
    assert planner.objective == ManeuverObjective.MINIMUM_DELTA_V
    assert planner.profile == p and planner.profile is not planner.profile
    for step in (TimeSpan(0, 0), TimeSpan.from_seconds(-60.0)):
        assert isinstance(planner.with_scan_step(step).with_arc_step(arc_step=step), RPOPlanner)
    assert repr(planner.with_truth_verification(False)) == repr(planner)
    with pytest.raises(TypeError, match="verify_with_truth"):
        planner.with_truth_verification(1)
    with pytest.raises(TypeError, match="scan_step"):
        planner.with_scan_step(60.0)
    with pytest.raises(TypeError, match="profile"):
        RPOPlanner(Satellite(), Satellite(), RPOConstraints(), ManeuverObjective.MINIMUM_TIME)
    with pytest.raises(TypeError, match="objective"):
        RPOPlanner(Satellite(), Satellite(), p, 1)
    assert RPOPlanner.solve.__text_signature__ == "($self)"
    assert RPOPlanner.__text_signature__ == "(chaser, target, profile, objective)"


def test_a_satellite_without_a_state_is_refused_by_solve():
    planner = RPOPlanner(Satellite(), Satellite(), profile(), ManeuverObjective.MINIMUM_TIME)
    with pytest.raises(ValueError) as raised:
        planner.solve()
    assert str(raised.value) == "the chaser carries no Cartesian state to plan from"


@pytest.mark.parametrize("cls", [RPOReport, RPOFamilyRejection, RPOPlan, RPOPlanSet])
def test_result_classes_refuse_construction(cls):
    with pytest.raises(TypeError, match=f"cannot create 'velunor.propagation.{cls.__name__}' instances"):
        cls()


# ---- solves of a geostationary pair, in a child with the 2026 tables -------------------------------

CHILD = """
import json, math, sys
from velunor.bodies import Satellite
from velunor.elements import CartesianState, CartesianVector, Ephemeris
from velunor.enums import ManeuverObjective, ReferenceFrame, TimeSystem
from velunor.propagation import (DriftOrbit, RPOConstraints, RPOPlanner, RPOProfile, reaim_leg,
                                 sweep_lambert_legs)
from velunor.time import ModifiedJulianDate, TimeSpan

MU, RADIUS = 398600.4418, 42164.17
START = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
NS = 10 ** 9

def at(seconds):
    return START + TimeSpan.from_seconds(seconds)

def seconds(epoch):
    return (epoch.days - START.days) * 86400.0 + (epoch.nanoseconds - START.nanoseconds) * 1e-9

def xyz(v):
    return [v.x, v.y, v.z]

def circular(phase, speed_factor=1.0):
    speed = speed_factor * math.sqrt(MU / RADIUS)
    return [RADIUS * math.cos(phase), RADIUS * math.sin(phase), 0.0,
            -speed * math.sin(phase), speed * math.cos(phase), 0.0]

def satellite(y):
    return Satellite().with_cartesian_state(
        CartesianState(START, ReferenceFrame.TEME, CartesianVector(*y[:3]), CartesianVector(*y[3:])))

def planner(chaser_phase, days, target=None, objective=ManeuverObjective.MINIMUM_DELTA_V):
    profile = RPOProfile(5.0, START + TimeSpan(days, 0))
    chaser = satellite(circular(chaser_phase))
    target = satellite(circular(0.0)) if target is None else target
    return (RPOPlanner(chaser, target, profile, objective).with_scan_step(TimeSpan.from_seconds(120.0))
            .with_truth_verification(False)), chaser

def failure(call):
    try:
        call()
    except (ValueError, RuntimeError) as error:
        return type(error).__name__ + ": " + str(error)
    return None

def text_of(report):
    longest = report.longest_window
    hours = 0.0 if longest is None else (longest.end_epoch - longest.start_epoch).in_seconds() / 3600.0
    return (f"{report.family} under {report.governing_phase}: {hours:.2f} h window, {len(report.visits)} visits, "
            f"P(success) {report.success_probability:.3f} \u2014 {report.verdict}")

def describe(plan):
    report = plan.report
    transfer = plan.transfer
    return {"family": str(plan.family), "repr": repr(plan), "total": plan.total_delta_v, "burns": plan.burn_count,
            "family_burns": len(plan.family_burn_epochs), "hop_burns": len(plan.hop_delta_vs),
            "insertion_time": seconds(plan.insertion_state.epoch), "insertion": xyz(plan.insertion_state.position),
            "transfer_times": [seconds(e) for e in transfer.burn_epochs] if transfer else [],
            "transfer_dvs": [xyz(d) for d in transfer.delta_vs] if transfer else [],
            "far_times": [seconds(b.epoch) for b in plan.far_field_burns],
            "far_dvs": [xyz(b.delta_v) for b in plan.far_field_burns],
            "handoff": None if plan.handoff is None else plan.handoff.separation_ratio,
            "report_str": str(report), "report_text": text_of(report), "report_repr": repr(report), "report_twice": [report == plan.report,
                                                                                        report is plan.report],
            "probability": [plan.success_probability, report.success_probability],
            "completion": [plan.effect_completion == report.effect_completion],
            "verdict": [report.is_satisfied, report.verdict.is_satisfied], "phase": report.governing_phase,
            "binding": None if report.binding_gate is None else report.binding_gate == report.gate_margins[0],
            "unflown": [report.correction is None, report.truth_agreement is None,
                        report.truth_disagreement is None],
            "longest": None if report.longest_window is None else report.longest_window in report.windows}

near, near_chaser = planner(-1.0 / RADIUS, 2)
# The planner holds its own copy: moving the caller's chaser 500 km away changes nothing.
near_chaser.cartesian_state = satellite(circular(-500.0 / RADIUS)).cartesian_state
solved = near.solve()
plans = solved.plans
found = {"near": [describe(p) for p in plans], "set_repr": repr(solved),
         "best_first": repr(solved.best) == repr(plans[0]) and len(plans) == len(solved.alternatives) + 1,
         "rejections": [[str(r), repr(r), str(r.family), r.reason] for r in solved.rejections],
         "rejections_equal": solved.rejections == solved.rejections}

v_bar_only, r_bar_only = RPOConstraints(), RPOConstraints()
v_bar_only.allow_r_bar_crossing = False
r_bar_only.allow_v_bar_crossing = False
mixed = RPOPlanner(satellite(circular(-1.0 / RADIUS)), satellite(circular(0.0)),
                   RPOProfile(5.0, at(2 * 86400.0)).with_rendezvous_constraints(v_bar_only)
                   .with_proximity_operations_constraints(r_bar_only), ManeuverObjective.MINIMUM_DELTA_V)
mixed = mixed.with_scan_step(TimeSpan.from_seconds(120.0)).with_truth_verification(False).solve()
first = mixed.rejections[0]
def refused(call):
    try:
        call()
    except TypeError:
        return True
    return False
found["mixed"] = {"repr": repr(mixed), "first": [str(first), repr(first), first.reason, str(first.family)],
                  "equal": [first == mixed.rejections[0], first != mixed.rejections[0], first == first.reason],
                  "refused": [refused(lambda: first < first), refused(lambda: hash(first))],
                  "families": [str(p.family) for p in mixed.plans]}

verified = near.with_truth_verification(True).solve().plans
found["verified"] = [[str(p.family), type(p.report.correction).__name__, type(p.report.truth_agreement).__name__]
                     for p in verified]

far, far_chaser = planner(-500.0 / RADIUS, 6)
far_plans = far.solve().plans
found["far"] = [describe(p) for p in far_plans]
departure = far_chaser.get_state_at_epoch(far_plans[0].far_field_burns[0].epoch)
found["far_departure"] = xyz(departure.position) + xyz(departure.velocity)

no_state, _ = planner(0.0, 2, target=Satellite())
hour_early = RPOPlanner(satellite(circular(-1.0 / RADIUS)), satellite(circular(0.0)),
                        RPOProfile(5.0, at(-3600.0)), ManeuverObjective.MINIMUM_TIME)
unbound, _ = planner(-1.0 / RADIUS, 2, target=satellite(circular(0.0, 1.5)))
closed = RPOConstraints()
closed.allow_v_bar_crossing = False
closed.allow_r_bar_crossing = False
fenced, _ = planner(-1.0 / RADIUS, 2)
fenced = RPOPlanner(satellite(circular(-1.0 / RADIUS)), satellite(circular(0.0)),
                    RPOProfile(5.0, at(2 * 86400.0)).with_rendezvous_constraints(closed)
                    .with_proximity_operations_constraints(closed), ManeuverObjective.MINIMUM_DELTA_V)
v_bar_short = RPOPlanner(satellite(circular(-1.0 / RADIUS)), satellite(circular(0.0)),
                         RPOProfile(5.0, at(86164.0 / 4)).with_rendezvous_constraints(v_bar_only)
                         .with_proximity_operations_constraints(v_bar_only), ManeuverObjective.MINIMUM_DELTA_V)
found["refusals"] = [failure(no_state.solve), failure(hour_early.solve),
                     failure(near.with_scan_step(TimeSpan(0, 1000000)).solve), failure(unbound.solve),
                     failure(fenced.solve), failure(v_bar_short.with_truth_verification(False).solve)]

# Another thread runs while solve does: with a switch interval far longer than any solve, the
# waiting thread gets the interpreter only if solve releases it (the tables are loaded by now).
import threading
go, ran = threading.Event(), []
def waiting():
    go.wait()
    ran.append(True)
other = threading.Thread(target=waiting)
other.start()
quiet, _ = planner(-1.0 / RADIUS, 2)
interval = sys.getswitchinterval()
sys.setswitchinterval(1000.0)
go.set()
quiet.solve()
ran_during_solve = list(ran)
sys.setswitchinterval(interval)
other.join()
found["ran_during_solve"] = ran_during_solve

# A Lambert leg between two-body arcs, re-aimed against the chaser's own force model.
def arc(name, phase, radius, days):
    n = math.sqrt(MU / radius ** 3)
    states = []
    for k in range(int(days * 144) + 1):
        a, t = phase + n * 600.0 * k, 600.0 * k
        states.append(CartesianState(at(t), ReferenceFrame.TEME,
                                     CartesianVector(radius * math.cos(a), radius * math.sin(a), 0.0),
                                     CartesianVector(-radius * n * math.sin(a), radius * n * math.cos(a), 0.0)))
    return Ephemeris.from_teme_states(name, states)

chaser_arc = arc("chaser", -0.05, RADIUS - 300.0, 1)
leg = sweep_lambert_legs(chaser_arc, arc("target", 0.0, RADIUS, 1), DriftOrbit(20.0, 30.0), at(0.0), at(43200.0),
                         TimeSpan.from_hours(2.0), TimeSpan.from_hours(2.0), math.sqrt(MU / RADIUS ** 3), MU)
start = chaser_arc.get_state_at_epoch(leg.departure_epoch)
reaimed = reaim_leg(Satellite().with_cartesian_state(start), leg, leg.aim_point, MU, 6, 0.001)
found["reaim"] = {"iterations": reaimed.iterations, "final": reaimed.final_miss, "misses": list(reaimed.misses),
                  "departure": seconds(reaimed.leg.departure_epoch) == seconds(leg.departure_epoch)}
print(json.dumps(found))
"""


@pytest.fixture(scope="module")
def found(tmp_path_factory):
    tables = DATA / "rpo" / "tables"
    directory = data_directory(tmp_path_factory.mktemp("planner"), sorted(tables.iterdir()))
    return run_json_child(CHILD, directory, timeout=600)


def accel(_, y):
    r = y[:3]
    rn = np.linalg.norm(r)
    z2 = (r[2] / rn) ** 2
    k = 1.5 * J2 * MU * RE * RE / rn ** 5
    a = -MU * r / rn ** 3 + k * r * np.array([5 * z2 - 1, 5 * z2 - 1, 5 * z2 - 3])
    return np.concatenate([y[3:], a])


def two_body(_, y):
    r = y[:3]
    return np.concatenate([y[3:], -MU * r / np.linalg.norm(r) ** 3])


def fly(y, t0, t1, field=accel):
    if t1 == t0:
        return y.copy()
    return solve_ivp(field, (t0, t1), y, method="DOP853", rtol=1e-12, atol=1e-12).y[:, -1]


def triad(y):
    """Rows: the radial, in-track and cross-track unit vectors of a state."""
    r, v = y[:3], y[3:]
    radial = r / np.linalg.norm(r)
    cross = np.cross(r, v)
    cross /= np.linalg.norm(cross)
    return np.array([radial, np.cross(cross, radial), cross])


def circular(phase):
    speed = math.sqrt(MU / RADIUS)
    return np.array([RADIUS * math.cos(phase), RADIUS * math.sin(phase), 0.0,
                     -speed * math.sin(phase), speed * math.cos(phase), 0.0])


def test_every_near_plan_reaches_its_insertion_under_two_body_and_j2(found):
    plans = found["near"]
    assert plans and len(plans) + len(found["rejections"]) == 4
    for plan in plans:
        assert plan["transfer_times"] and plan["far_times"] == [] and plan["handoff"] is None
        order = sorted(range(len(plan["transfer_times"])), key=lambda i: plan["transfer_times"][i])
        target, chaser, t = circular(0.0), circular(-1.0 / RADIUS), 0.0
        for i in order:
            tb = plan["transfer_times"][i]
            target, chaser, t = fly(target, t, tb), fly(chaser, t, tb), tb
            chaser[3:] += triad(target).T @ np.array(plan["transfer_dvs"][i])
        tf = plan["insertion_time"]
        target, chaser = fly(target, t, tf), fly(chaser, t, tf)
        relative = triad(target) @ (chaser[:3] - target[:3])
        assert np.linalg.norm(relative - np.array(plan["insertion"])) < 0.05, plan["family"]


def test_plans_and_reports_read_as_printed(found):
    plans = found["near"]
    totals = [p["total"] for p in plans]
    assert totals == sorted(totals)  # ranked by delta-v
    assert found["set_repr"] == f"RPOPlanSet(plans={len(plans)}, rejections={len(found['rejections'])})"
    assert found["best_first"]
    for plan in plans:
        total = np.format_float_positional(plan["total"], trim="-")
        assert plan["repr"] == f"RPOPlan(family={plan['family']}, total_delta_v={total}, burns={plan['burns']})"
        assert plan["burns"] == len(plan["transfer_times"]) + plan["family_burns"] + plan["hop_burns"]
        assert plan["family_burns"] == 0 or plan["family"] == "FMC"
        assert plan["report_str"] == plan["report_text"]
        assert plan["report_repr"] == f"RPOReport('{plan['report_str']}')"
        assert plan["report_str"].startswith(f"{plan['family']} under {plan['phase']}: ")
        assert " h window, 0 visits, P(success) " in plan["report_str"]
        assert re.fullmatch(r"\w+ under (rendezvous|proximity operations): \d+\.\d\d h window, 0 visits, "
                            r"P\(success\) [01]\.\d{3} \u2014 effect (achieved|not achieved: .+)", plan["report_str"])
        assert plan["report_twice"] == [True, False]
        assert plan["probability"][0] == plan["probability"][1] and plan["completion"] == [True]
        assert plan["verdict"][0] == plan["verdict"][1]
        assert plan["binding"] in (None, True) and plan["longest"] in (None, True)
        assert plan["unflown"] == [True, True, True]  # verification off: nothing corrected, compared or doubted
    for text, representation, family, reason in found["rejections"]:
        assert text == f"{family}: {reason}" and representation == f"RPOFamilyRejection('{text}')"
    assert found["rejections_equal"]


def test_a_family_excluded_by_the_permissions_is_rejected_first(found):
    mixed = found["mixed"]
    reason = ("excluded by the crossing permissions of both the rendezvous and the proximity-operations gate sets")
    assert mixed["first"] == [f"FMC: {reason}", f"RPOFamilyRejection('FMC: {reason}')", reason, "FMC"]
    assert mixed["equal"] == [True, False, False] and mixed["refused"] == [True, True]
    assert "FMC" not in mixed["families"]
    assert mixed["repr"] == f"RPOPlanSet(plans={len(mixed['families'])}, rejections={4 - len(mixed['families'])})"


def test_verified_plans_carry_their_correction_and_truth_agreement(found):
    assert found["verified"]
    for family, correction, agreement in found["verified"]:
        assert (correction, agreement) == ("ManeuverPlanCorrection", "TimeSpan"), family


def test_other_threads_run_while_solve_does(found):
    assert found["ran_during_solve"] == [True]


def test_refusals_raise_their_exceptions(found):
    assert found["refusals"] == [
        "ValueError: the target carries no Cartesian state to plan from",
        "ValueError: the deadline leaves no horizon: -3600 s from the earliest start; a profile's deadline must be "
        "after the epoch planning may begin",
        "ValueError: scan_step of 0.001 s samples the 172800 s horizon more than 10000000 times; use a coarser step",
        "ValueError: the target's orbit is not bound (specific energy 1.1816918304095623 km\u00b2/s\u00b2); planning "
        "needs a closed orbit",
        "ValueError: no relative-orbit family is reachable: both crossing permissions are withdrawn, and every "
        "natural geometry crosses or occupies one axis or the other",
        "RuntimeError: no feasible plan: FMC: excluded by the crossing permissions of both the rendezvous and the "
        "proximity-operations gate sets; Drift: excluded by the crossing permissions of both the rendezvous and the "
        "proximity-operations gate sets; NMC: no parameterization in the search grid fits inside the deadline; "
        "Perch: no parameterization in the search grid fits inside the deadline",
    ]


def test_far_field_leg_ends_on_a_circular_drift_orbit_and_matches_izzo(found):
    plans = found["far"]
    assert plans
    for plan in plans:
        assert plan["handoff"] is not None and plan["handoff"] <= 1e-3
        assert len(plan["far_times"]) == 2 and plan["far_times"][0] < plan["far_times"][1] < plan["insertion_time"]
    plan = plans[0]
    (t1, t2), (dv1, dv2) = plan["far_times"], plan["far_dvs"]
    start = np.array(found["far_departure"])
    departed = start.copy()
    departed[3:] += dv1
    arrived = fly(departed, t1, t2, two_body)
    r2, v2 = arrived[:3], arrived[3:] + np.array(dv2)
    radius = np.linalg.norm(r2)
    assert abs(np.linalg.norm(v2) - math.sqrt(MU / radius)) < 1e-6
    assert abs(np.dot(r2, v2)) / radius < 1e-6
    assert abs(radius - RADIUS) < 0.0009 * RADIUS
    lamberthub = pytest.importorskip("lamberthub")
    v1, _ = lamberthub.izzo2015(MU, start[:3], r2, t2 - t1, M=0, prograde=True, low_path=True)
    assert np.max(np.abs((v1 - start[3:]) - np.array(dv1))) < 1e-6


def test_reaim_leg_converges_against_the_force_model(found):
    reaim = found["reaim"]
    assert reaim["final"] <= 0.001 and reaim["misses"][-1] == reaim["final"]
    assert 1 <= reaim["iterations"] <= 6 and reaim["departure"]


# ---- the station as target: the best plan against a Clohessy-Wiltshire two-burn --------------------
# The target is the ISS of the 2026-05-30 element set (its SGP4 state at the set's epoch, flown by
# the default force model), the chaser on a circular orbit in the same plane, below and behind (or
# ahead), a 1 km range boundary and a one-day deadline. For each start the child hands back both
# inertial states and every plan; the test prices, with its own Clohessy-Wiltshire transition, the
# two-burn transfer from the start to each plan's insertion state over the same span.

# (km below the target, km behind it): the station case first, then starts up to 20 km away.
NEAR_STARTS = [(1.0, 8.0), (0.0, 3.0), (2.0, 19.8), (-1.0, 12.0), (1.0, -15.0)]
FAR_START = (1.0, 100.0)


def iss_lines():
    lines = (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    k = next(i for i, line in enumerate(lines) if line.startswith("ISS (ZARYA)"))
    return lines[k + 1].strip(), lines[k + 2].strip()


LEO_CHILD = """
import json, math, sys
import numpy as np
from velunor.bodies import Satellite
from velunor.elements import TLE, CartesianState, CartesianVector
from velunor.enums import ManeuverObjective, ReferenceFrame
from velunor.propagation import RPOPlanner, RPOProfile
from velunor.time import TimeSpan

MU = 398600.4418
tle = TLE(sys.argv[1], sys.argv[2])
START = tle.epoch
station = Satellite.from_tle(tle).get_state_at_epoch(START, ReferenceFrame.TEME)
TARGET = [station.position.x, station.position.y, station.position.z,
          station.velocity.x, station.velocity.y, station.velocity.z]

def seconds(epoch):
    return (epoch.days - START.days) * 86400.0 + (epoch.nanoseconds - START.nanoseconds) * 1e-9

def xyz(v):
    return [v.x, v.y, v.z]

def chaser_state(below, behind):
    # Circular, in the target's plane, `below` km under its radius and `behind` km of arc behind it.
    r, v = np.array(TARGET[:3]), np.array(TARGET[3:])
    normal = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
    radial = r / np.linalg.norm(r)
    angle = -behind / np.linalg.norm(r)
    direction = math.cos(angle) * radial + math.sin(angle) * np.cross(normal, radial)
    radius = np.linalg.norm(r) - below
    return list(radius * direction) + list(math.sqrt(MU / radius) * np.cross(normal, direction))

def satellite(y):
    return Satellite().with_cartesian_state(
        CartesianState(START, ReferenceFrame.TEME, CartesianVector(*y[:3]), CartesianVector(*y[3:])))

def solve(below, behind, verify):
    chaser = chaser_state(below, behind)
    planner = RPOPlanner(satellite(chaser), satellite(TARGET), RPOProfile(1.0, START + TimeSpan(1, 0)),
                         ManeuverObjective.MINIMUM_DELTA_V).with_scan_step(TimeSpan.from_seconds(60.0))
    solved = planner.with_truth_verification(verify).solve()
    plans = [{"family": str(p.family), "total": p.total_delta_v, "burns": p.burn_count,
              "insertion_time": seconds(p.insertion_state.epoch),
              "insertion": xyz(p.insertion_state.position) + xyz(p.insertion_state.velocity),
              "far_times": [seconds(b.epoch) for b in p.far_field_burns],
              "far_dvs": [xyz(b.delta_v) for b in p.far_field_burns]} for p in solved.plans]
    out = {"chaser": chaser, "target": TARGET, "plans": plans, "best": repr(solved.best) == repr(solved.plans[0])}
    if plans[0]["far_times"]:
        departure = satellite(chaser).get_state_at_epoch(solved.best.far_field_burns[0].epoch)
        out["far_departure"] = xyz(departure.position) + xyz(departure.velocity)
    return out

starts = json.loads(sys.argv[3])
print(json.dumps({"near": [solve(b, a, False) for b, a in starts["near"]],
                  "verified": [solve(b, a, True) for b, a in [starts["near"][0], starts["far"]]],
                  "far": solve(*starts["far"], False)}))
"""


@pytest.fixture(scope="module")
def leo(tmp_path_factory):
    tables = DATA / "rpo" / "tables"
    directory = data_directory(tmp_path_factory.mktemp("leo"), sorted(tables.iterdir()))
    return run_json_child(LEO_CHILD, directory, *iss_lines(), json.dumps({"near": NEAR_STARTS, "far": FAR_START}),
                          timeout=600)


def cw_transition(n, t):
    """The Clohessy-Wiltshire transition over t: position and velocity rows, rotating-frame velocity."""
    s, c = math.sin(n * t), math.cos(n * t)
    return (np.array([[4 - 3 * c, 0, 0], [6 * (s - n * t), 1, 0], [0, 0, c]]),
            np.array([[s / n, 2 * (1 - c) / n, 0], [2 * (c - 1) / n, (4 * s - 3 * n * t) / n, 0], [0, 0, s / n]]),
            np.array([[3 * n * s, 0, 0], [6 * n * (c - 1), 0, 0], [0, 0, -n * s]]),
            np.array([[c, 2 * s, 0], [-2 * s, 4 * c - 3, 0], [0, 0, c]]))


def cw_two_burn(chaser, target, insertion, span):
    """Delta-v [km/s] of the two-burn transfer from the chaser's start to a static-convention RIC
    insertion state after `span` seconds, about the target's orbit (mean motion from vis-viva)."""
    chaser, target = np.asarray(chaser), np.asarray(target)
    energy = np.dot(target[3:], target[3:]) / 2.0 - MU / np.linalg.norm(target[:3])
    n = math.sqrt(MU / (-MU / (2.0 * energy)) ** 3)
    omega = np.array([0.0, 0.0, n])
    axes = triad(target)
    r0 = axes @ (chaser[:3] - target[:3])
    v0 = axes @ (chaser[3:] - target[3:]) - np.cross(omega, r0)
    rf = np.asarray(insertion[:3])
    vf = np.asarray(insertion[3:]) - np.cross(omega, rf)
    rr, rv, vr, vv = cw_transition(n, span)
    departure = np.linalg.solve(rv, rf - rr @ r0)
    arrival = vr @ r0 + vv @ departure
    return np.linalg.norm(departure - v0) + np.linalg.norm(vf - arrival)


def test_the_best_plan_is_the_cheapest_and_close_to_a_two_burn_transfer(leo):
    for (below, behind), start in zip(NEAR_STARTS, leo["near"]):
        plans = start["plans"]
        totals = [p["total"] for p in plans]
        assert start["best"] and totals == sorted(totals), (below, behind)
        best = plans[0]
        # Inside the near field's reach the chaser is planned from where it is: no far-field detour.
        assert best["far_times"] == [], (below, behind)
        two_burn = cw_two_burn(start["chaser"], start["target"], best["insertion"], best["insertion_time"])
        assert best["total"] <= 2.0 * two_burn, (below, behind, best["total"], two_burn)


def test_verified_plans_are_ranked_on_what_will_be_flown(leo):
    # Correction against truth changes each plan's burns; the order must follow the flown totals.
    for start in leo["verified"]:
        totals = [p["total"] for p in start["plans"]]
        assert start["best"] and len(totals) > 1 and totals == sorted(totals)


def test_a_distant_chaser_gets_a_far_field_leg_matching_izzo(leo):
    far = leo["far"]
    plan = far["plans"][0]
    (t1, t2), (dv1, dv2) = plan["far_times"], plan["far_dvs"]
    start = np.array(far["far_departure"])
    departed = start.copy()
    departed[3:] += dv1
    arrived = fly(departed, t1, t2, two_body)
    lamberthub = pytest.importorskip("lamberthub")
    v1, v2 = lamberthub.izzo2015(MU, start[:3], arrived[:3], t2 - t1, M=0, prograde=True, low_path=True)
    assert np.max(np.abs((v1 - start[3:]) - np.array(dv1))) < 1e-6
    # The arrival burn puts the chaser on a circular drift orbit.
    radius, v = np.linalg.norm(arrived[:3]), v2 + np.array(dv2)
    assert abs(np.linalg.norm(v) - math.sqrt(MU / radius)) < 1e-6 and abs(np.dot(arrived[:3], v)) / radius < 1e-6
