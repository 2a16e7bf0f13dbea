"""What the docstrings tell a newcomer who would otherwise read the code: look durations, the slew
model, the scheduling search budget, the frame of a suspected orbit, the velocity a relative-motion
planner takes, how proximity-operations plans are ranked and the layout of an OEM covariance. The
behaviour behind each is tested in its own area; the planner's velocity convention is checked here
as well, since the doc names the call that produces it."""

import math
import re
from pathlib import Path

import pytest

import velunor
from velunor.elements import CartesianState, CartesianVector, RelativeWaypointTarget
from velunor.enums import ReferenceFrame, RelativeFrame, TimeSystem
from velunor.propagation import ClohessyWiltshireModel, ManeuverPlanAssembler
from velunor.time import ModifiedJulianDate, TimeSpan

DOC_FACTS = [
    ("enums.SensorTaskType", ["Sample (0): a short tracklet, a look of 10 s", "Resolve(minimum_separation), a look of 5 s",
                              "the look lasts 2 * window", "5 s per field of view"]),
    ("bodies.SensorSteeringConstraints", [
        "slew angle / slew_rate + settle_time + setup_time",
        "line of sight at the end of the earlier look and the one at the start of the later look",
        "first look needs no repointing", "without steering constraints repoints at once"]),
    ("enums.SensorOptimizer", ["exact only within its budget of 250,000 search nodes and of 50,000,000 units",
                               "keeps the best schedule found by then", "its own search of at most 100,000 nodes",
                               "Each chain stops at a budget of 20,000,000 units of work"]),
    ("events.new_launch_into_suspected_orbit", [
        "read as TEME elements", "inclination and ascending node as given", "no precession, no nodal drift",
        "its osculating mean anomaly equals the given one at settle_epoch"]),
    ("propagation.ManeuverPlanAssembler", [
        "velocity (and a velocity target's) is the static one",
        "with no frame-rate term, which is what `chaser.relative_to(chief, RelativeFrame.Rotating)` gives"]),
    ("propagation.RPOPlanner", [
        "MINIMUM_DELTA_V: least total_delta_v, then fewest burns",
        "MINIMUM_BURN_COUNT: fewest burns (burn_count), then least total_delta_v",
        "MINIMUM_TIME: earliest effect_completion (plans without one last), then least total_delta_v",
        "MAXIMUM_SUCCESS: highest success_probability, then least total_delta_v",
        "ranked again after their correction"]),
    ("estimation.CovarianceMatrix", [
        "x, y, z, x_dot, y_dot, z_dot", "km², km²/s and km²/s², unconverted",
        "lower triangle, 21 values row by row", "the record's COV_REF_FRAME, else from the segment's REF_FRAME"]),
    ("events.CloseApproachReport", ['"ordered by epoch" (approaches at the same epoch by primary_id, then '
                                    'secondary_id)']),
    ("events.CloseApproachReport.get_probability_of_collision", [
        "two hard-body radii are summed into the combined radius", "a radius of 0 is refused",
        "combined radius for the pair must have it split between the bodies"]),
    ("enums.DevicePreference", ["measured within 1.08 m and 1.25 mm/s of the CPU's over a day, on Mesa's lavapipe"]),
    ("propagation.BatchIntegrator.propagate_ephemeris", [
        "measured within 1.08 m and 1.25 mm/s of the CPU's over a day, on Mesa's lavapipe"]),
    ("events.SensorTaskRequest", ["the repeats of a priority-1 request are priority 2"]),
    ("events.SensorSchedulingOptions", [
        "repeats of a revisit interval take priority max(priority, hard_band_cutoff + 1)"]),
    ("schemas.OEM.from_file", ["An XML (NDM/XML) file is read as well"]),
    ("schemas.CDM.from_kvn", ["those after it, between ``MESSAGE_ID`` and ``TCA`` included, and those after "
                              "``TCA`` to ``relative_metadata.comments``",
                              "is read in the keyword's unit and named with its line in one WARNING per message"]),
    ("propagation.SGP4", ["AFSPC-compatible operation mode ('a'); python-sgp4 defaults to the improved mode ('i')",
                          "up to about 2.17 km after one day (catalogue object 20170"]),
    ("bodies.Satellite", ["AFSPC-compatible operation mode, where python-sgp4's default improved mode moves "
                          "deep-space sets by up to about 2.17 km a day"]),
]


# Methods that change their Satellite or Constellation (caches among it) hold it exclusively for the
# whole call, so another thread inside the same object makes them fail: their docs say so and what
# to do instead. Which methods hold it exclusively is read from the bindings: those whose entry takes
# the record as a non-const reference.
BINDINGS = Path(__file__).parent / ".." / ".." / "src" / "bindings" / "bodies"
BORROWED = 'RuntimeError: "Already borrowed" when another thread is using the same {} at that moment'


def exclusive_methods(kind):
    record = kind.capitalize()
    source = "\n".join(path.read_text() for path in sorted((BINDINGS / kind).glob("*.cpp")))
    found = []
    for entry, method in re.findall(r'B::method<\s*&([\w:]+)(?:<[^>]*>)?\s*,\s*"(\w+)\(', source):
        receiver = re.search(rf"\b{entry.rsplit('::', 1)[-1]}\s*\(\s*(const\s+)?(?:[\w:]+::)?{record}\s*&", source)
        assert receiver is not None, f"{record}.{method}: the receiver of {entry} was not found"
        if receiver.group(1) is None:
            found.append(method)
    return found


CACHE_UPDATING = {kind: exclusive_methods(kind) for kind in ("satellite", "constellation")}
DOC_FACTS += [(f"bodies.{kind.capitalize()}.{method}", [BORROWED.format(kind), f"give each thread its own "
                                                        f"{kind.capitalize()}, or guard a shared one with a lock"])
              for kind, methods in CACHE_UPDATING.items() for method in methods]


def test_the_borrow_rule_reaches_every_cache_updating_method():
    # The scan of the bindings must see the methods known to update caches, else it proves nothing.
    assert {"get_state_at_epoch", "cache_ephemeris", "get_next_apogee_epoch", "execute_maneuver",
            "get_simulated_observations", "separate_with_dispersion"} <= set(CACHE_UPDATING["satellite"])
    assert {"cache_ephemeris", "get_ca_report_vs_many", "get_proximity_report_vs_many", "get_maneuver_events",
            "add_satellite"} <= set(CACHE_UPDATING["constellation"])
    # Methods that only read keep the shared borrow and say nothing of it.
    assert "get_close_approach" not in CACHE_UPDATING["satellite"]
    assert "get_ca_report_vs_one" not in CACHE_UPDATING["constellation"]


@pytest.mark.parametrize("path, fragments", DOC_FACTS, ids=[path for path, _ in DOC_FACTS])
def test_docstring_states(path, fragments):
    documented = velunor
    for name in path.split("."):
        documented = getattr(documented, name)
    doc = " ".join(documented.__doc__.split())
    assert [fragment for fragment in fragments if fragment not in doc] == []


def test_the_planner_takes_the_static_velocity_that_relative_to_gives():
    # A chaser 1 km ahead of its chief on the same circular orbit keeps its place: relative_to
    # gives it the static velocity -n x 1 km along radial, and the one-burn plan that holds it
    # there costs nothing but the curvature CW leaves out (1.0e-7 km/s). Its rotating-frame
    # velocity, zero, given instead reads as a drifting chaser and costs 1.1e-3 km/s.
    mu, radius = 398600.4418, 7000.0
    speed, n = math.sqrt(mu / radius), math.sqrt(mu / radius**3)
    t0 = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
    ahead = 1.0 / radius
    chief = CartesianState(t0, ReferenceFrame.TEME, CartesianVector(radius, 0.0, 0.0), CartesianVector(0.0, speed, 0.0))
    chaser = CartesianState(t0, ReferenceFrame.TEME,
                            CartesianVector(radius * math.cos(ahead), radius * math.sin(ahead), 0.0),
                            CartesianVector(-speed * math.sin(ahead), speed * math.cos(ahead), 0.0))
    relative = chaser.relative_to(chief, RelativeFrame.Rotating)
    assert relative.velocity.x == pytest.approx(-n * relative.position.y, rel=1e-6)
    rotating = CartesianState(t0, ReferenceFrame.RIC, relative.position, CartesianVector(0.0, 0.0, 0.0))

    def hold_cost(state):
        return ManeuverPlanAssembler(ClohessyWiltshireModel(n), state, [t0 + TimeSpan.from_seconds(10.0)],
                                     RelativeWaypointTarget(relative.position),
                                     t0 + TimeSpan.from_seconds(1000.0)).solve().total_delta_v

    assert hold_cost(relative) < 1e-6
    assert hold_cost(rotating) > 1e-3
