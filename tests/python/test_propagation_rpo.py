"""velunor.propagation: the proximity-operations classes, functions and constants.

Peers: scipy's DOP853 integration of the HCW equations (closed-form coasts), pyerfa's Sun
(illumination), numpy (covariances), and CPython's own SipHash-1-3 with a zero key (a child
interpreter started with PYTHONHASHSEED=0) for the hashes.
"""

import math
import os
import struct
import subprocess
import sys

import numpy as np
import pytest

from velunor.elements import CartesianState, CartesianVector
from velunor.enums import ReferenceFrame, TimeSystem
import velunor.propagation as propagation
from velunor.propagation import (ClohessyWiltshireModel, ClosedFormTrajectory, RPOConstraints, RPODispersion,
                                 RPOEffectVerdict, RPOIllumination, RPONavigationSigmas, RPOStay, RPOWindow,
                                 evaluate_rpo_margin)
from velunor.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
R_CHIEF = 42164.0
N = math.sqrt(MU / R_CHIEF**3)
MODEL = ClohessyWiltshireModel(N)
RIC = ReferenceFrame.RIC
INF = math.inf
NAN = math.nan
SUBTRACTION_TEXT = (
    "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded and "
    "to cover the epoch")


def at(seconds, system=TimeSystem.UTC):
    return ModifiedJulianDate(60000, 0, system) + TimeSpan.from_seconds(seconds)


def ric_state(position, velocity=None, seconds=0.0, frame=RIC):
    v = None if velocity is None else CartesianVector(*velocity)
    return CartesianState(at(seconds), frame, CartesianVector(*position), v)


def cpython_siphash13(data):
    code = "import sys; print(hash(bytes.fromhex(sys.argv[1])))"
    env = dict(os.environ, PYTHONHASHSEED="0")
    out = subprocess.run([sys.executable, "-c", code, data.hex()], env=env, capture_output=True, text=True, check=True)
    return int(out.stdout)


def vec(v):
    return np.array([v.x, v.y, v.z])


# ---- registration --------------------------------------------------------------------------------

CONSTANTS = [
    ("DEFAULT_DWELL_RATIO", float, 0.5),
    ("DEFAULT_MINIMUM_SUCCESS_PROBABILITY", float, 0.0),
    ("DEFAULT_VISIT_DWELL_SECONDS", float, 300.0),
    ("DEFAULT_TOLERANCE_FRACTION", float, 0.1),
    ("DEFAULT_HOP_PERIOD_FRACTION", float, 0.25),
    ("MAXIMUM_ORDERED_WAYPOINTS", int, 8),
    ("DEFAULT_HANDOFF_SEPARATION_RATIO", float, 0.001),
    ("DEFAULT_REAIM_ITERATIONS", int, 6),
    ("DEFAULT_REAIM_TOLERANCE", float, 0.001),
    ("DEFAULT_SCAN_STEP_SECONDS", float, 60.0),
    ("DEFAULT_ARC_STEP_SECONDS", float, 600.0),
    ("DEFAULT_TIME_BISECTION_STEPS", int, 20),
    ("GATE_MINIMUM_RANGE", str, "minimum range"),
    ("GATE_MAXIMUM_RANGE", str, "maximum range"),
    ("GATE_MAXIMUM_RANGE_RATE", str, "maximum range rate"),
    ("GATE_MINIMUM_SUN_ANGLE", str, "minimum sun angle"),
    ("GATE_TARGET_ECLIPSE", str, "target eclipse"),
    ("GATE_SENSOR_ECLIPSE", str, "sensor eclipse"),
    ("GATE_VISIT_TOLERANCE", str, "visit tolerance"),
]
RPO_CLASSES = ["RPOConstraints", "RPOIllumination", "RPOWindow", "ClosedFormTrajectory", "PropagatedTrajectory",
               "RPOStay", "RPOPhaseClassifier", "FamilyRejection", "FamilyInsertion", "NMCParameters",
               "PerchParameters", "DriftParameters", "FMCParameters", "InspectionWaypoint", "WaypointVisit", "VisitPlan", "DriftOrbit",
               "LambertLeg", "Handoff", "ReAimedLeg", "RPONavigationSigmas", "RPOProfile", "RPODispersion",
               "RPOGateMargin", "RPORequirement", "RPOSuccess", "RPOSuccessModel", "RPOEffectVerdict", "RPOReport",
               "RPOFamilyRejection", "RPOPlan", "RPOPlanSet", "RPOPlanner"]
RPO_FUNCTIONS = ["evaluate_rpo_margin", "find_condition_windows", "find_v_bar_crossings", "find_r_bar_crossings",
                 "requires_v_bar_crossing_permission", "requires_r_bar_crossing_permission", "reachable_families",
                 "judge_insertion", "find_visits",
                 "covers_naturally", "tour_delta_v", "plan_hop_order", "default_hop_duration", "dwell_coast",
                 "sweep_lambert_legs", "reaim_leg"]
SIGNATURES = {
    "find_condition_windows": "(trajectory, chief, constraints, step)",
    "covers_naturally": "(waypoints, trajectory, chief, constraints, step)",
    "tour_delta_v": "(waypoints, order, model, start_position, leg_duration)",
    "sweep_lambert_legs": "(chaser, target, drift, earliest_departure, deadline, departure_step, "
                          "time_of_flight_step, mean_motion, mu)",
    "reaim_leg": "(chaser, leg, desired_arrival, mu, maximum_iterations, tolerance)",
}


def test_rpo_names_close_the_submodule_in_table_order():
    names = propagation.__all__
    first = names.index("RPOConstraints")
    assert (len(RPO_CLASSES), len(RPO_FUNCTIONS), len(CONSTANTS)) == (33, 16, 19)
    assert names[first:] == RPO_CLASSES + RPO_FUNCTIONS + [name for name, _, _ in CONSTANTS]
    assert all(getattr(propagation, name).__module__ == "velunor.propagation" for name in RPO_CLASSES)
    for name, signature in SIGNATURES.items():
        function = getattr(propagation, name)
        assert function.__text_signature__ == signature


@pytest.mark.parametrize("name, kind, value", CONSTANTS, ids=[c[0] for c in CONSTANTS])
def test_constants_have_their_types_and_values(name, kind, value):
    constant = getattr(propagation, name)
    assert type(constant) is kind and constant == value


def test_function_signature_keywords_and_missing_argument():
    assert evaluate_rpo_margin.__text_signature__ == "(relative_state, illumination, constraints)"
    state = ric_state((1.0, 0.0, 0.0))
    assert evaluate_rpo_margin(relative_state=state, illumination=None, constraints=RPOConstraints()) == 1.0
    with pytest.raises(TypeError):
        evaluate_rpo_margin(state, None)
    with pytest.raises(TypeError, match="constraints"):
        evaluate_rpo_margin(state, None, 1.0)


@pytest.mark.parametrize("cls", [RPOIllumination, ClosedFormTrajectory])
def test_result_classes_refuse_construction(cls):
    with pytest.raises(TypeError, match=f"cannot create 'velunor.propagation.{cls.__name__}' instances"):
        cls()


# ---- RPOConstraints ------------------------------------------------------------------------------

FRESH_CONSTRAINTS = ("RPOConstraints(minimum_range=0, maximum_range=inf, maximum_range_rate=inf, minimum_sun_angle=0, "
                     "allow_target_eclipse=True, allow_sensor_eclipse=True, allow_v_bar_crossing=True, "
                     "allow_r_bar_crossing=True, minimum_duration=0 s)")


def test_constraints_defaults_repr_and_setters():
    c = RPOConstraints()
    assert repr(c) == FRESH_CONSTRAINTS and c == RPOConstraints()
    c.maximum_range = 2.5
    c.minimum_sun_angle = 1
    c.maximum_range_rate = 1e-7
    c.allow_r_bar_crossing = False
    c.minimum_duration = TimeSpan(1, 500_000_000)
    assert (c.maximum_range, c.minimum_sun_angle, c.allow_r_bar_crossing) == (2.5, 1.0, False)
    assert repr(c) == ("RPOConstraints(minimum_range=0, maximum_range=2.5, maximum_range_rate=0.0000001, "
                       "minimum_sun_angle=1, allow_target_eclipse=True, allow_sensor_eclipse=True, "
                       "allow_v_bar_crossing=True, allow_r_bar_crossing=False, minimum_duration=86400.5 s)")
    span = c.minimum_duration
    assert repr(span) == "TimeSpan(days=1, nanoseconds=500000000)" and span is not c.minimum_duration


@pytest.mark.parametrize("field, value, error, text", [
    ("minimum_range", "1", TypeError, "value"),
    ("allow_target_eclipse", 1, TypeError, "value"),
    ("minimum_duration", 60.0, TypeError, "value"),
])
def test_constraints_setters_refuse_other_types(field, value, error, text):
    c = RPOConstraints()
    with pytest.raises(error, match=text):
        setattr(c, field, value)
    assert c == RPOConstraints()


def test_constraints_equality_hash_and_deletion():
    a, b = RPOConstraints(), RPOConstraints()
    b.minimum_duration = TimeSpan(0, 1)
    assert a != b
    with pytest.raises(ValueError, match=r"^minimum_range must be finite and >= 0; got NaN$"):
        a.minimum_range = NAN
    b = RPOConstraints()
    b.minimum_range = 0.5
    assert a != b and a == a
    assert (RPOConstraints() == 1) is False
    with pytest.raises(TypeError):
        hash(RPOConstraints())
    with pytest.raises(TypeError):
        RPOConstraints() < RPOConstraints()
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del a.maximum_range
    with pytest.raises(TypeError):
        RPOConstraints(1.0)


# ---- RPOWindow -----------------------------------------------------------------------------------

@pytest.mark.parametrize("start, end, text, seconds", [
    (at(0.0), at(0.0), "RPOWindow(duration=0 s)", 0.0),
    (at(0.0), at(3600.0), "RPOWindow(duration=3600 s)", 3600.0),
    (at(90.5), at(0.0), "RPOWindow(duration=-90.5 s)", -90.5),
])
def test_window_duration_and_repr(start, end, text, seconds):
    window = RPOWindow(start_epoch=start, end_epoch=end)
    assert repr(window) == text and window.duration.in_seconds() == seconds
    assert window.start_epoch == start and window.end_epoch == end


def test_window_across_time_systems_without_tables_raises_the_subtraction_text():
    window = RPOWindow(at(0.0, TimeSystem.UT1), at(60.0))
    for read in (lambda: window.duration, lambda: repr(window)):
        with pytest.raises(ValueError, match=SUBTRACTION_TEXT):
            read()


def window_bytes(start, end):
    return b"".join(struct.pack("<qqB", e.days, e.nanoseconds, e.time_system.get_value()) for e in (start, end))


def test_window_equality_and_hash_match_cpython_siphash():
    a = RPOWindow(at(0.0), at(3600.0))
    b = RPOWindow(at(0.0), at(3600.0))
    tai = RPOWindow(at(0.0, TimeSystem.TAI), at(3600.0))
    assert a == b and hash(a) == hash(b)
    assert a != tai
    assert hash(a) == cpython_siphash13(window_bytes(at(0.0), at(3600.0)))
    assert hash(tai) == cpython_siphash13(window_bytes(at(0.0, TimeSystem.TAI), at(3600.0)))


# ---- RPOStay ------------------------------------------------------------------------------------

def test_stay_dwell_repr_and_equality():
    stay = RPOStay(at(0.0), at(300.0), True)
    assert stay.dwell.in_seconds() == 300.0 and not stay.is_rendezvous and stay.is_proximity_operations
    assert repr(stay) == "RPOStay(dwell=300 s, proximity_operations=True)"
    backwards = RPOStay(start_epoch=at(60.0), end_epoch=at(0.0), proximity_operations=False)
    assert backwards.dwell.in_seconds() == -60.0 and backwards.is_rendezvous
    assert stay == RPOStay(at(0.0), at(300.0), True) and stay != RPOStay(at(0.0, TimeSystem.TAI), at(300.0), True)
    with pytest.raises(TypeError, match="proximity_operations"):
        RPOStay(at(0.0), at(300.0), 1)
    with pytest.raises(TypeError):
        hash(stay)
    mixed = RPOStay(at(0.0, TimeSystem.UT1), at(300.0), True)
    for read in (lambda: mixed.dwell, lambda: repr(mixed)):
        with pytest.raises(ValueError, match=SUBTRACTION_TEXT):
            read()


# ---- RPONavigationSigmas, RPODispersion, RPOEffectVerdict ----------------------------------------

@pytest.mark.parametrize("make, text", [
    (lambda: RPONavigationSigmas(0.1, -0.1, 0.1), "navigation sigmas must be finite and non-negative, got 0.1, -0.1, 0.1 km"),
    (lambda: RPONavigationSigmas(NAN, 0.0, INF), "navigation sigmas must be finite and non-negative, got NaN, 0, inf km"),
    (lambda: RPONavigationSigmas.isotropic(INF), "a navigation sigma must be finite and non-negative, got inf km"),
    (lambda: RPONavigationSigmas.isotropic(NAN), "a navigation sigma must be finite and non-negative, got NaN km"),
    (lambda: RPODispersion(None, NAN), "execution_fraction must be finite, got NaN"),
    (lambda: RPODispersion(RPONavigationSigmas(0.1, 0.1, 0.1), -INF), "execution_fraction must be finite, got -inf"),
])
def test_invalid_dispersion_values_raise(make, text):
    with pytest.raises(ValueError) as raised:
        make()
    assert str(raised.value) == text


def test_conversion_errors_come_before_value_errors():
    with pytest.raises(TypeError, match="cross_track"):
        RPONavigationSigmas(-1.0, 0.0, "x")
    with pytest.raises(TypeError, match="navigation_sigmas"):
        RPODispersion(0.1, 0.02)


def test_sigmas_values_equality_and_hash():
    s = RPONavigationSigmas(0.1, 0.2, 0.3)
    assert s.variances == (0.1 * 0.1, 0.2 * 0.2, 0.3 * 0.3)
    assert repr(s) == "RPONavigationSigmas(radial=0.1, in_track=0.2, cross_track=0.3)"
    assert not s.is_exact and not RPONavigationSigmas(0.0, 5e-324, 0.0).is_exact
    zero, negative_zero = RPONavigationSigmas(0.0, 0.0, 0.0), RPONavigationSigmas(-0.0, 0.0, 0.0)
    assert negative_zero.is_exact and zero == negative_zero and hash(zero) == hash(negative_zero)
    assert hash(s) == cpython_siphash13(struct.pack("<ddd", 0.1, 0.2, 0.3))
    assert hash(negative_zero) == cpython_siphash13(bytes(24))
    assert RPONavigationSigmas.isotropic(0.5) == RPONavigationSigmas(radial=0.5, in_track=0.5, cross_track=0.5)


@pytest.mark.parametrize("sigmas, fraction, deterministic", [
    (None, 0.0, True),
    (RPONavigationSigmas(0.0, 0.0, 0.0), 0.0, True),
    (RPONavigationSigmas(0.0, 0.0, 1e-9), 0.0, False),
    (None, 1e-12, False),
])
def test_dispersion_is_deterministic(sigmas, fraction, deterministic):
    d = RPODispersion(sigmas, fraction)
    assert d.is_deterministic is deterministic
    assert repr(d).endswith(f"deterministic={deterministic})")


def test_dispersion_fraction_covariances_and_equality():
    d = RPODispersion(navigation_sigmas=None, execution_fraction=-0.02)
    assert d.execution_fraction == 0.02 and d.navigation_sigmas is None
    assert repr(d) == "RPODispersion(execution_fraction=0.02, deterministic=False)"
    sigmas = RPONavigationSigmas(0.1, 0.2, 0.3)
    e = RPODispersion(sigmas, 0.03)
    assert e.navigation_sigmas == sigmas
    assert e.get_initial_covariance() == np.diag([0.1 * 0.1, 0.2 * 0.2, 0.3 * 0.3, 0, 0, 0]).tolist()
    assert np.array(RPODispersion(None, 0.1).get_initial_covariance()).tolist() == np.zeros((6, 6)).tolist()
    burn = np.array(e.get_burn_covariance(-1.0))
    assert burn.tolist() == e.get_burn_covariance(1.0)
    assert np.allclose(burn, 0.0003 * np.eye(3), rtol=1e-15, atol=0) and burn[0, 1] == 0.0
    assert np.trace(np.array(e.get_burn_covariance(2.0))) == pytest.approx((0.03 * 2.0) ** 2, rel=1e-15)
    assert e == RPODispersion(RPONavigationSigmas(0.1, 0.2, 0.3), 0.03)
    assert e != RPODispersion(None, 0.03) and (e == 0.03) is False
    with pytest.raises(TypeError):
        hash(e)


def test_verdict_texts():
    achieved = RPOEffectVerdict(True, True, True, True)
    assert str(achieved) == "effect achieved" and achieved.is_satisfied
    missed = RPOEffectVerdict(window_satisfied=False, visits_satisfied=True, deadline_satisfied=True,
                              success_floor_satisfied=False)
    text = ("effect not achieved: no condition window of the required length; "
            "success probability below the floor")
    assert str(missed) == text and repr(missed) == f"RPOEffectVerdict('{text}')"
    assert (missed.is_window_satisfied, missed.are_visits_satisfied, missed.is_deadline_satisfied,
            missed.is_success_floor_satisfied, missed.is_satisfied) == (False, True, True, False, False)
    assert missed == RPOEffectVerdict(False, True, True, False) and missed != achieved
    with pytest.raises(TypeError):
        RPOEffectVerdict(1, True, True, True)


# ---- RPOIllumination and evaluate_rpo_margin -----------------------------------------------------

def test_illumination_from_geometry_edges():
    origin = CartesianVector(0.0, 0.0, 0.0)
    chaser, target = CartesianVector(R_CHIEF, 1.0, 0.0), CartesianVector(R_CHIEF, 0.0, 0.0)
    unlit = RPOIllumination.from_geometry(chaser, target, origin)
    assert unlit.target_eclipse_margin == INF and unlit.sensor_eclipse_margin == INF
    assert unlit.is_target_lit and unlit.is_sensor_lit
    sun = CartesianVector(1.496e8, 0.0, 0.0)
    same = RPOIllumination.from_geometry(target, target, sun)
    assert math.isnan(same.sun_angle) and same != same
    behind = RPOIllumination.from_geometry(CartesianVector(R_CHIEF + 10.0, 0.0, 0.0), target, sun)
    assert behind.sun_angle == pytest.approx(math.pi, abs=1e-12)
    assert repr(behind).startswith("RPOIllumination(sun_angle=3.14") and repr(behind).endswith(
        "target_lit=True, sensor_lit=True)")
    assert behind == RPOIllumination.from_geometry(CartesianVector(R_CHIEF + 10.0, 0.0, 0.0), target, sun)


def test_illumination_at_epoch_refuses_a_state_without_velocity():
    chief = CartesianState(at(0.0), ReferenceFrame.TEME, CartesianVector(R_CHIEF, 0.0, 0.0), None)
    with pytest.raises(ValueError, match="illumination could not be resolved: the chief state has no velocity"):
        RPOIllumination.at_epoch(at(0.0), chief, CartesianVector(1.0, 0.0, 0.0))


def test_illumination_at_epoch_matches_pyerfa_sun():
    erfa = pytest.importorskip("erfa")
    v = math.sqrt(MU / R_CHIEF)
    cases = [(0.3, (1.0, 2.0, 0.5)), (2.0, (-3.0, 0.5, 1.0)), (4.4, (0.2, -5.0, -2.0))]
    for phase, offset in cases:
        epoch = ModifiedJulianDate(60310, 0, TimeSystem.UTC) + TimeSpan.from_hours(7.0 * phase)
        r = np.array([math.cos(phase), math.sin(phase), 0.0]) * R_CHIEF
        vel = np.array([-math.sin(phase), math.cos(phase), 0.0]) * v
        chief = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*r), CartesianVector(*vel))
        light = RPOIllumination.at_epoch(epoch, chief, CartesianVector(*offset))
        # The Sun of date in TEME: geocentric BCRS-aligned Sun, then bias-precession-nutation to the
        # true equator and equinox, then the equation of the equinoxes to the mean equinox.
        jd = 2400000.5 + epoch.days + epoch.nanoseconds / 8.64e13
        pvh, _ = erfa.epv00(jd, 0.0)
        sun = -np.asarray(pvh[0]) * 1.495978707e8
        sun_tod = np.asarray(erfa.pnm06a(jd, 0.0)) @ sun
        ee = erfa.ee06a(jd, 0.0)
        c, s = math.cos(ee), math.sin(ee)
        sun_teme = np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]]) @ sun_tod
        radial = r / np.linalg.norm(r)
        cross = np.cross(r, vel) / np.linalg.norm(np.cross(r, vel))
        in_track = np.cross(cross, radial)
        chaser = r + np.column_stack([radial, in_track, cross]) @ np.array(offset)
        to_target, to_sun = r - chaser, sun_teme - chaser
        expected = math.acos(np.dot(to_target, to_sun) / np.linalg.norm(to_target) / np.linalg.norm(to_sun))
        assert math.degrees(abs(light.sun_angle - expected)) < 0.02


MARGIN_CASES = [
    ("origin", (0.0, 0.0, 0.0), None, {}, None, -INF),
    ("range-rate cap without velocity", (1.0, 0.0, 0.0), None, {"maximum_range_rate": 1.0}, None, -INF),
    ("eclipse gate without illumination", (1.0, 0.0, 0.0), (0.0, 0.0, 0.0), {"allow_target_eclipse": False}, None, -INF),
    ("range floor binds", (3.0, 4.0, 0.0), None, {"minimum_range": 6.0}, None, -1.0),
    ("range ceiling binds", (3.0, 4.0, 0.0), None, {"maximum_range": 5.5}, None, 0.5),
    ("range rate binds", (3.0, 4.0, 0.0), (0.3, 0.4, 0.0), {"maximum_range_rate": 0.25}, None, -0.25),
    ("sun angle binds", (3.0, 4.0, 0.0), None, {"minimum_sun_angle": 1.0}, 0.75, -0.25),
    ("sun angle off still enters", (3.0, 4.0, 0.0), None, {}, 0.75, 0.75),
]


@pytest.mark.parametrize("position, velocity, gates, light, expected", [c[1:] for c in MARGIN_CASES],
                         ids=[c[0] for c in MARGIN_CASES])
def test_evaluate_rpo_margin(position, velocity, gates, light, expected):
    constraints = RPOConstraints()
    for name, value in gates.items():
        setattr(constraints, name, value)
    illumination = None if light is None else illumination_at_angle(light)
    margin = evaluate_rpo_margin(ric_state(position, velocity), illumination, constraints)
    assert margin == pytest.approx(expected, abs=1e-12) if math.isfinite(expected) else margin == expected


def illumination_at_angle(sun_angle):
    """A sunlit pair 1 km apart whose Sun direction makes `sun_angle` with the line of sight."""
    target = np.array([R_CHIEF, 0.0, 0.0])
    chaser = target - np.array([1.0, 0.0, 0.0])
    sun = chaser + 1.496e8 * np.array([math.cos(sun_angle), math.sin(sun_angle), 0.0])
    light = RPOIllumination.from_geometry(CartesianVector(*chaser), CartesianVector(*target), CartesianVector(*sun))
    assert light.sun_angle == pytest.approx(sun_angle, abs=1e-9) and light.is_target_lit
    return light


def python_margin(position, velocity, light, c):
    r = np.array(position)
    rho = math.sqrt(r @ r)
    if not math.isfinite(rho) or r @ r == 0.0:
        return -INF
    m = min(rho - c.minimum_range, c.maximum_range - rho)
    if not c.maximum_range_rate >= INF:
        if velocity is None:
            return -INF
        m = min(m, c.maximum_range_rate - abs(r @ np.array(velocity)) / rho)
    if light is not None:
        lit = light.sun_angle - c.minimum_sun_angle
        if not c.allow_target_eclipse:
            lit = min(light.target_eclipse_margin, lit)
        if not c.allow_sensor_eclipse:
            lit = min(light.sensor_eclipse_margin, lit)
        return -INF if math.isnan(m) or math.isnan(lit) else min(m, lit)
    if c.minimum_sun_angle <= 0 and c.allow_target_eclipse and c.allow_sensor_eclipse and not math.isnan(m):
        return m
    return -INF


def test_evaluate_rpo_margin_matches_the_formula_on_random_states():
    rng = np.random.default_rng(7)
    c = RPOConstraints()
    c.minimum_range, c.maximum_range, c.maximum_range_rate, c.minimum_sun_angle = 2.0, 40.0, 0.01, 0.4
    c.allow_target_eclipse = False
    for _ in range(200):
        position = rng.normal(0.0, 20.0, 3)
        velocity = rng.normal(0.0, 0.005, 3)
        light = RPOIllumination.from_geometry(CartesianVector(*(np.array([R_CHIEF, 0, 0]) + position)),
                                              CartesianVector(R_CHIEF, 0.0, 0.0),
                                              CartesianVector(*rng.normal(0.0, 1.5e8, 3)))
        got = evaluate_rpo_margin(ric_state(position, velocity), light, c)
        assert got == pytest.approx(python_margin(position, velocity, light, c), rel=1e-12, abs=1e-12)


# ---- ClosedFormTrajectory ------------------------------------------------------------------------

def hcw_static(position, velocity, elapsed):
    """The static-convention relative state after `elapsed` seconds, by scipy integration."""
    from scipy.integrate import solve_ivp

    def f(_, s):
        x, y, z, u, v, w = s
        return [u, v, w, 3 * N * N * x + 2 * N * v, -2 * N * u, -N * N * z]

    x, y, z = position
    u, v, w = velocity
    start = [x, y, z, u + N * y, v - N * x, w]
    sol = solve_ivp(f, (0.0, elapsed), start, method="DOP853", rtol=1e-13, atol=1e-14)
    x, y, z, u, v, w = sol.y[:, -1]
    return np.array([x, y, z]), np.array([u - N * y, v + N * x, w])


def test_polygonal_trajectory_matches_integrated_hcw():
    pytest.importorskip("scipy")
    initial = ric_state((2.0, -5.0, 1.0), (0.0004, -0.0003, 0.0002))
    burn_at, kick = 3000.0, np.array([0.001, -0.0005, 0.0002])
    t = ClosedFormTrajectory.polygonal(MODEL, initial, [at(burn_at)], [CartesianVector(*kick)], at(20000.0))
    assert (t.segment_count, repr(t)) == (2, "ClosedFormTrajectory(segments=2, burns=1)")
    assert t.burn_epochs == [at(burn_at)] and t.model == MODEL
    p, v = hcw_static((2.0, -5.0, 1.0), (0.0004, -0.0003, 0.0002), burn_at)
    for elapsed in (800.0, 14000.0):
        state = t.get_relative_state(1, at(burn_at + elapsed))
        q, w = hcw_static(p, v + kick, elapsed)
        assert np.max(np.abs(vec(state.position) - q)) < 1e-9
        assert np.max(np.abs(vec(state.velocity) - w)) < 1e-12
        assert state.reference_frame == RIC and state.epoch == at(burn_at + elapsed)
    before, after = t.get_relative_state(0, at(burn_at)), t.get_relative_state(1, at(burn_at))
    assert np.max(np.abs(vec(before.position) - vec(after.position))) < 1e-12
    assert np.allclose(vec(after.velocity) - vec(before.velocity), kick, rtol=0, atol=1e-15)


def test_burns_at_the_edges_and_summed_burns():
    initial = ric_state((1.0, 0.0, 0.0), (0.0, 0.0, 0.0))
    kick = CartesianVector(0.001, 0.0, 0.0)
    first = ClosedFormTrajectory.polygonal(MODEL, initial, [at(0.0)], [kick], at(600.0))
    assert first.segment_count == 1 and first.burn_epochs == []
    assert first.get_segment_state(0).velocity.x == 0.001
    last = ClosedFormTrajectory.polygonal(MODEL, initial, [at(600.0)], [kick], at(600.0))
    plain = ClosedFormTrajectory.coast(MODEL, initial, at(600.0))
    assert last.segment_count == 1
    assert vec(last.get_relative_state(0, at(600.0)).velocity).tolist() == vec(
        plain.get_relative_state(0, at(600.0)).velocity).tolist()
    twice = ClosedFormTrajectory.polygonal(MODEL, initial, [at(300.0), at(300.0)], [kick, kick], at(600.0))
    once = ClosedFormTrajectory.polygonal(MODEL, initial, [at(300.0)], [CartesianVector(0.002, 0.0, 0.0)], at(600.0))
    assert twice.segment_boundaries == [at(0.0), at(300.0), at(600.0)]
    assert vec(twice.get_segment_state(1).velocity).tolist() == vec(once.get_segment_state(1).velocity).tolist()
    assert (twice.start_epoch, twice.end_epoch) == (at(0.0), at(600.0))
    assert repr(plain) == "ClosedFormTrajectory(segments=1, burns=0)"


@pytest.mark.parametrize("make, error, text", [
    (lambda: ClosedFormTrajectory.coast(MODEL, ric_state((1.0, 0, 0), (0, 0, 0)), at(0.0)), ValueError,
     "the arrival epoch must be strictly after the initial epoch; span is 0.000000e0 s"),
    (lambda: ClosedFormTrajectory.polygonal(MODEL, ric_state((1.0, 0, 0), (0, 0, 0)), [at(601.0)],
                                            [CartesianVector(0, 0, 0)], at(600.0)), ValueError,
     "burn 0 falls 1.000000e0 s outside the transfer span [initial, arrival]"),
    (lambda: ClosedFormTrajectory.polygonal(MODEL, ric_state((1.0, 0, 0), (0, 0, 0)), [at(1.0)], [], at(600.0)),
     ValueError, "burn_epochs has 1 entries and delta_vs has 0; a burn with no impulse (or an impulse with no "
                 "epoch) is ill-formed"),
    (lambda: ClosedFormTrajectory.coast(MODEL, ric_state((1.0, 0, 0), None), at(60.0)), ValueError,
     "the relative-dynamics layer requires a state carrying a velocity"),
    (lambda: ClosedFormTrajectory.coast(MODEL, ric_state((1.0, 0, 0), (0, 0, 0), frame=ReferenceFrame.TEME),
                                        at(60.0)), ValueError,
     "targeting requires a chief-relative state tagged RIC, got TEME"),
    (lambda: ClosedFormTrajectory.coast(MODEL, ric_state((1.0, 0, 0), (0, 0, 0)), at(60.0)).get_relative_state(
        1, at(30.0)), ValueError, "coast segment 1 does not exist"),
    (lambda: ClosedFormTrajectory.coast(MODEL, ric_state((1.0, 0, 0), (0, 0, 0)), at(60.0)).get_segment_state(1),
     ValueError, "coast segment 1 does not exist"),
    (lambda: ClosedFormTrajectory.coast(MODEL, ric_state((1.0, 0, 0), (0, 0, 0)), at(60.0)).get_relative_state(
        -1, at(30.0)), ValueError, "segment must be a non-negative integer, got -1"),
    (lambda: ClosedFormTrajectory.polygonal(MODEL, ric_state((1.0, 0, 0), (0, 0, 0)), "ab", [], at(60.0)),
     TypeError, "Can't extract `str` to `Vec`"),
])
def test_trajectory_errors(make, error, text):
    with pytest.raises(error) as raised:
        make()
    if text is not None:
        assert text in str(raised.value)


def test_trajectory_evaluation_across_time_systems_without_tables():
    t = ClosedFormTrajectory.coast(MODEL, ric_state((1.0, 0, 0), (0, 0, 0)), at(60.0))
    with pytest.raises(ValueError, match=SUBTRACTION_TEXT):
        t.get_relative_state(0, at(30.0, TimeSystem.UT1))
