"""NaN passed to the float arguments of estimation and propagation functions and methods.

A NaN that cannot mean anything (a gate, a scale, a bound, a tolerance, a mass, a coefficient, a
search's start) is refused with a ValueError naming the argument; a pure computation carries it
through to a NaN result. No row may come back as a finite answer.
"""

import math
from pathlib import Path

import pytest

from velunor.elements import CartesianState, CartesianVector, Ephemeris, RelativeWaypointTarget, Tracklet
from velunor.enums import ReferenceFrame, TrackletModality
from velunor.estimation import ProcessNoise
from velunor.propagation import (AchievableErrorFloor, ClohessyWiltshireModel, DriftOrbit, Handoff,
                                 InspectionWaypoint, ManeuverPlanAssembler, ManeuverPlanCorrector, PropagatedTrajectory,
                                 RPOConstraints, RPOIllumination, RPOPhaseClassifier,
                                 b_star_to_drag_coefficient, covers_naturally, default_hop_duration, dwell_coast,
                                 find_condition_windows, find_r_bar_crossings, find_visits, next_relative_node_epoch,
                                 next_relative_tangent_epoch, plan_hop_order, propagate_two_body, reaim_leg,
                                 requires_v_bar_crossing_permission, sweep_lambert_legs, tour_delta_v)
from velunor.enums import ManeuverObjective
from velunor.events import InsertionConfig
from velunor.time import TimeSpan

import test_class_arguments as fixtures
from child_process import data_directory, run_json_child
import test_propagation_rpo_functions as rpo
import test_propagation_schedule_search as schedule

NAN = math.nan


def nan_vector(x=None, y=0.0, z=0.0):
    """(x, y, z) with NaN where None is given, made by arithmetic as a computation makes it
    (inf - inf): the vector's constructor itself takes finite components only."""
    out = CartesianVector(*(0.0 if c is None else c for c in (x, y, z)))
    for axis, c in enumerate((x, y, z)):
        if c is None:
            unit = [0.0, 0.0, 0.0]
            unit[axis] = 1e308
            infinite = CartesianVector(*unit) + CartesianVector(*unit)
            out = out + (infinite - infinite)
    return out


NAN_VECTOR = nan_vector()


def has_nan(value):
    if isinstance(value, float):
        return math.isnan(value)
    if isinstance(value, (list, tuple)):
        return any(has_nan(v) for v in value)
    if isinstance(value, CartesianVector):
        return has_nan([value.x, value.y, value.z])
    raise AssertionError(f"no NaN reading for {value!r}")


def check(call, expected):
    """`expected` is "nan" (the result carries NaN) or the start of the ValueError's text."""
    if expected == "nan":
        assert has_nan(call())
    else:
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value).startswith(expected), str(raised.value)


# ---- propagation -------------------------------------------------------------------------------

def two_body_state():
    return rpo.CHIEF.get_state_at_epoch(rpo.at(0.0))


def far_leg():
    target = rpo.circular_arc("target", rpo.R_GEO, 0.0, 43200.0, step=600.0)
    chaser = rpo.circular_arc("chaser", rpo.R_GEO - 300.0, -0.05, 43200.0, step=600.0)
    return chaser, target


def sweep(mean_motion=rpo.N, mu=rpo.MU):
    chaser, target = far_leg()
    two_hours = TimeSpan.from_hours(2.0)
    return sweep_lambert_legs(chaser, target, DriftOrbit(20.0, 30.0), rpo.at(0.0), rpo.at(43200.0), two_hours,
                              two_hours, mean_motion, mu)


def reaim(desired=CartesianVector(rpo.R_GEO, 0.0, 0.0), mu=rpo.MU, tolerance=1e-3):
    return reaim_leg(fixtures.satellite(), fixtures.lambert_leg(), desired, mu, 5, tolerance)


WAYPOINTS = [InspectionWaypoint(CartesianVector(*p)) for p in [(0.0, 10.0, 0.0), (5.0, 0.0, 0.0)]]
LEG = default_hop_duration(rpo.MODEL)


def handoff():
    target = rpo.CHIEF.get_state_at_epoch(rpo.at(600.0))
    chaser = rpo.circular_arc("chaser", rpo.R_GEO - 2.0, -1e-4, 3600.0).get_state_at_epoch(rpo.at(600.0))
    return Handoff(target, chaser)


def plan():
    return fixtures.make("ManeuverPlan")


def corrector():
    target = RelativeWaypointTarget(CartesianVector(0.0, -0.5, 0.0))
    assembler = ManeuverPlanAssembler(ClohessyWiltshireModel(0.001), fixtures.relative_state(), [fixtures.epoch()],
                                      target, fixtures.epoch(600.0))
    return ManeuverPlanCorrector(assembler, fixtures.state_satellite(), fixtures.state_satellite())


def nan_coast():
    """A closed-form coast from a NaN viewpoint: every sample of it is NaN."""
    return dwell_coast(rpo.MODEL, NAN_VECTOR, rpo.at(0.0), TimeSpan.from_seconds(rpo.PERIOD))


NAN_TRAJECTORY = "trajectory position NaN km must be finite"


def nan_propagated():
    """A propagated trajectory whose chaser arc holds one NaN knot (at 600 s of 3600 s)."""
    arc = rpo.circular_arc("chaser", rpo.R_GEO - 2.0, -1e-4, 3600.0)
    states = [arc.get_state_at_epoch(rpo.at(60.0 * k)) for k in range(61)]
    bad = states[10]
    states[10] = CartesianState(bad.epoch, bad.reference_frame, bad.position + NAN_VECTOR, bad.velocity)
    return PropagatedTrajectory(rpo.CHIEF, Ephemeris.from_teme_states("chaser", states), rpo.at(0.0), rpo.at(3600.0))


def relative_state(position=CartesianVector(1.0, 0.0, 0.5), velocity=CartesianVector(0.0, 0.001, 0.0)):
    return CartesianState(rpo.at(0.0), ReferenceFrame.RIC, position, velocity)


def nan_chief():
    state = two_body_state()
    return CartesianState(state.epoch, state.reference_frame, state.position, state.velocity + NAN_VECTOR)


SUN = CartesianVector(1.5e8, 0.0, 0.0)
TARGET = CartesianVector(7000.0, 0.0, 0.0)
CHASER = CartesianVector(7000.0, 1.0, 0.0)

PROPAGATION = [
    # refused: each of these answered with a finite value or blamed something else before
    ("two_body dt", lambda: propagate_two_body(two_body_state(), NAN, rpo.MU, 50), "dt must be finite; got NaN"),
    ("two_body mu at dt 0", lambda: propagate_two_body(two_body_state(), 0.0, NAN, 50),
     "mu must be finite and > 0; got NaN"),
    ("sweep mean_motion", lambda: sweep(mean_motion=NAN), "mean motion NaN rad/s must be finite and strictly positive"),
    ("sweep mu", lambda: sweep(mu=NAN), "gravitational parameter mu NaN km^3/s^2 must be finite"),
    ("reaim mu", lambda: reaim(mu=NAN), "gravitational parameter mu NaN km^3/s^2 must be finite"),
    ("reaim tolerance", lambda: reaim(tolerance=NAN), "tolerance NaN km must be finite"),
    ("reaim desired_arrival", lambda: reaim(desired=nan_vector(rpo.R_GEO, None, 0.0)),
     "desired arrival y NaN km must be finite"),
    ("gap closure mean_motion", lambda: DriftOrbit(10.0, 150.0).get_gap_closure_duration(NAN),
     "mean_motion must be finite; got NaN"),
    ("handoff maximum_ratio", lambda: handoff().is_within_envelope(NAN),
     "maximum_ratio must be >= 0 (float('inf') allowed); got NaN"),
    ("waypoint contains", lambda: WAYPOINTS[0].contains(NAN_VECTOR), "relative_position must be finite; got NaN"),
    ("error floor execution_fraction",
     lambda: AchievableErrorFloor.estimate(plan(), ClohessyWiltshireModel(0.001), fixtures.epoch(600.0), NAN),
     "execution_fraction must be finite; got NaN"),
    ("hop order start_position", lambda: plan_hop_order(WAYPOINTS, rpo.MODEL, NAN_VECTOR, LEG),
     "start position radial NaN km must be finite"),
    ("profile classifier target_period", lambda: fixtures.make("RPOProfile").get_classifier(NAN),
     "target_period must be finite and > 0; got NaN"),
    ("schedule search arrival_tolerance",
     lambda: schedule.search(ManeuverObjective.MINIMUM_TIME).with_arrival_tolerance(NAN),
     "arrival_tolerance must be finite and >= 0; got NaN"),
    # scans of a NaN trajectory found nothing and answered [] (or True, or None)
    ("r-bar crossings", lambda: find_r_bar_crossings(nan_coast(), rpo.MINUTE), NAN_TRAJECTORY),
    ("v-bar permission", lambda: requires_v_bar_crossing_permission(nan_coast(), rpo.MINUTE), NAN_TRAJECTORY),
    ("condition windows", lambda: find_condition_windows(nan_coast(), rpo.CHIEF, RPOConstraints(), rpo.MINUTE),
     NAN_TRAJECTORY),
    ("visits", lambda: find_visits(WAYPOINTS[1], nan_coast(), rpo.CHIEF, RPOConstraints(), rpo.MINUTE),
     NAN_TRAJECTORY),
    ("phase classification", lambda: RPOPhaseClassifier(1.0, rpo.PERIOD).classify(nan_coast(), rpo.CHIEF, rpo.MINUTE),
     NAN_TRAJECTORY),
    # the event searches read NaN terms as "no event" and blamed the motion; the node, which reads
    # the cross-track components only, answered an epoch for a NaN in-plane velocity
    ("node epoch of a NaN position", lambda: next_relative_node_epoch(rpo.MODEL, relative_state(position=NAN_VECTOR)),
     "state must be finite; got NaN"),
    ("node epoch of a NaN in-plane velocity",
     lambda: next_relative_node_epoch(rpo.MODEL, relative_state(velocity=nan_vector(0.0, None, 0.0))),
     "state must be finite; got NaN"),
    ("tangent epoch of a NaN velocity",
     lambda: next_relative_tangent_epoch(rpo.MODEL, relative_state(velocity=nan_vector(0.0, None, 0.0))),
     "state must be finite; got NaN"),
    # a propagated trajectory over an arc with a NaN knot: [], True, None or windows through the NaN
    ("propagated r-bar crossings", lambda: find_r_bar_crossings(nan_propagated(), rpo.MINUTE), NAN_TRAJECTORY),
    ("propagated v-bar permission", lambda: requires_v_bar_crossing_permission(nan_propagated(), rpo.MINUTE),
     NAN_TRAJECTORY),
    ("propagated condition windows",
     lambda: find_condition_windows(nan_propagated(), rpo.CHIEF, RPOConstraints(), rpo.MINUTE), NAN_TRAJECTORY),
    ("propagated visits",
     lambda: find_visits(WAYPOINTS[1], nan_propagated(), rpo.CHIEF, RPOConstraints(), rpo.MINUTE), NAN_TRAJECTORY),
    ("propagated natural coverage",
     lambda: covers_naturally(WAYPOINTS, nan_propagated(), rpo.CHIEF, RPOConstraints(), rpo.MINUTE), NAN_TRAJECTORY),
    ("propagated phase classification",
     lambda: RPOPhaseClassifier(1.0, rpo.PERIOD).classify(nan_propagated(), rpo.CHIEF, rpo.MINUTE), NAN_TRAJECTORY),
    # lighting of a NaN position: the lit flags answered True or False
    ("illumination sun_position", lambda: RPOIllumination.from_geometry(CHASER, TARGET, NAN_VECTOR),
     "sun_position must be finite; got NaN"),
    ("illumination chaser_position", lambda: RPOIllumination.from_geometry(NAN_VECTOR, TARGET, SUN),
     "chaser_position must be finite; got NaN"),
    ("illumination target_position", lambda: RPOIllumination.from_geometry(CHASER, NAN_VECTOR, SUN),
     "target_position must be finite; got NaN"),
    ("illumination relative_position", lambda: RPOIllumination.at_epoch(rpo.at(0.0), two_body_state(), NAN_VECTOR),
     "relative_position must be finite; got NaN"),
    ("illumination chief_state", lambda: RPOIllumination.at_epoch(rpo.at(0.0), nan_chief(), CHASER),
     "chief_state must be finite; got NaN"),
    # carried through
    ("illumination of a degenerate geometry",
     lambda: RPOIllumination.from_geometry(TARGET, TARGET, SUN).sun_angle, "nan"),
    ("cw frame angular velocity", lambda: ClohessyWiltshireModel(0.001).get_frame_angular_velocity(NAN), "nan"),
    ("cw transition matrix", lambda: ClohessyWiltshireModel(0.001).get_state_transition_matrix(NAN), "nan"),
    ("drift rate", lambda: DriftOrbit(10.0, 150.0).get_drift_rate(NAN), "nan"),
    ("waypoint margin", lambda: WAYPOINTS[0].margin(NAN_VECTOR), "nan"),
    ("tour delta-v", lambda: tour_delta_v(WAYPOINTS, [0, 1], rpo.MODEL, NAN_VECTOR, LEG), "nan"),
    ("dwell coast", lambda: dwell_coast(rpo.MODEL, NAN_VECTOR, rpo.at(0.0), TimeSpan.from_seconds(600.0))
     .get_relative_state(0, rpo.at(600.0)).position, "nan"),
    ("b* to drag coefficient", lambda: b_star_to_drag_coefficient(NAN), "nan"),
]


@pytest.mark.parametrize("call, expected", [row[1:] for row in PROPAGATION], ids=[row[0] for row in PROPAGATION])
def test_propagation(call, expected):
    check(call, expected)


# The corrector flies the chief when it is made, which needs the Sun and Moon tables the shared data
# directory lacks: it is made in a child whose data directory holds them.
CORRECTOR_CHILD = """
import json, math, sys
sys.path.insert(0, sys.argv[1])
import test_nan_arguments_nanB as t
try:
    t.corrector().with_execution_error_fraction(math.nan)
    print(json.dumps("accepted"))
except ValueError as error:
    print(json.dumps(str(error)))
"""


def test_corrector_refuses_a_nan_execution_fraction(tmp_path):
    text = run_json_child(CORRECTOR_CHILD, data_directory(tmp_path, fixtures.CHILD_DATA),
                          str(Path(__file__).resolve().parent))
    assert text == "execution_fraction must be finite; got NaN"


def test_a_finite_frame_angular_velocity_is_unchanged():
    w = ClohessyWiltshireModel(0.001).get_frame_angular_velocity(123.0)
    assert (w.x, w.y, w.z) == (0.0, 0.0, 0.001)


# ---- estimation --------------------------------------------------------------------------------

def coverage_frame():
    return Tracklet("S", fixtures.three_observations(), TrackletModality.OpticalAngles).get_coverage_frames()[0]


ESTIMATION = [
    ("coverage of a NaN target", lambda: coverage_frame().get_coverage(NAN_VECTOR),
     "target_position must be finite; got NaN"),
    # carried through
    ("boresight angle of a NaN target", lambda: coverage_frame().get_boresight_angle(NAN_VECTOR), "nan"),
    ("discrete Q of a NaN step", lambda: ProcessNoise.default_cartesian().get_discrete_q(NAN), "nan"),
]


@pytest.mark.parametrize("call, expected", [row[1:] for row in ESTIMATION], ids=[row[0] for row in ESTIMATION])
def test_estimation(call, expected):
    check(call, expected)


# ---- events ------------------------------------------------------------------------------------

def test_insertion_staging_threshold_refuses_nan():
    # NaN compared as "no gap": every insertion was trimmed directly, never staged.
    with pytest.raises(ValueError, match=r"^fraction must be finite; got NaN$"):
        InsertionConfig().with_staged_energy_gap_fraction(NAN)
    assert type(InsertionConfig().with_staged_energy_gap_fraction(-1.0)) is InsertionConfig
