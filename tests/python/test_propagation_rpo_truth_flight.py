"""velunor.propagation: what RPOPlanner.solve reports once its plans are flown through truth.

A chaser 10 km behind the ISS of the 2026-05-30 element set, on the same orbit, is planned to three
waypoints with a keep-out sphere, a stay-inside range and a minimum Sun angle, in a child whose data
directory is tests/data/rpo/tables, and the same tour about a geostationary target 10 km ahead of
the chaser. The child also flies every returned plan independently: both
craft under two-body + J2 with scipy's DOP853 from the initial states, every burn applied at its
epoch (RIC impulses on the target's axes there), sampled every 5 s (10 s in GEO), with the Sun angle of each
sample from the library's RPOIllumination.at_epoch on the independently flown chief. The tests
judge every gate on those samples: a plan reported satisfied must pass them all, and a plan they
contradict must not be reported satisfied.
"""

import json
import math
import re

import numpy as np
import pytest

from child_process import DATA, data_directory, run_json_child

BOUNDARY, KEEP_OUT, STAY_INSIDE, SUN_FLOOR = 5.0, 0.2, 3.0, math.radians(30.0)
# A window or visit edge found on the library's flight may lie a few seconds from where this flight
# crosses the same gate, which at proximity-operations speeds is metres: ranges get 10 m, the Sun
# floor 0.5 deg (about 7 s of LEO motion). The two flights' force models differ (this one is J2
# only, the library's has the full field, Sun, Moon, drag and radiation pressure), so their
# relative positions part by a few metres over the plans flown here (under 4 m about the station);
# the library judges its own flight, so it may call a plan contradicted that this flight bears out,
# but never the other way round.
RANGE_SLACK, SUN_SLACK = 0.010, math.radians(0.5)

CHILD = """
import json, math, sys
import numpy as np
from scipy.integrate import solve_ivp
from velunor.bodies import Satellite
from velunor.elements import TLE, CartesianState, CartesianVector
from velunor.enums import ManeuverObjective, ReferenceFrame, TimeSystem
from velunor.propagation import InspectionWaypoint, RPOConstraints, RPOIllumination, RPOPlanner, RPOProfile
from velunor.time import ModifiedJulianDate, TimeSpan

MU, RE, J2 = 398600.4418, 6378.1363, 1.08262668e-3
STEP, CASE = float(sys.argv[3]), sys.argv[4]
if CASE == "iss":
    tle = TLE(sys.argv[1], sys.argv[2])
    START = tle.epoch
    station = Satellite.from_tle(tle).get_state_at_epoch(START, ReferenceFrame.TEME)
    TARGET = np.array([station.position.x, station.position.y, station.position.z,
                       station.velocity.x, station.velocity.y, station.velocity.z])
    DWELL, DAYS = 60.0, 1.0
else:  # a circular geostationary target
    START = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
    radius, speed = 42164.17, math.sqrt(MU / 42164.17)
    TARGET = np.array([radius, 0.0, 0.0, 0.0, speed, 0.0])
    DWELL, DAYS = 600.0, 2.0

def seconds(epoch):
    return (epoch.days - START.days) * 86400.0 + (epoch.nanoseconds - START.nanoseconds) * 1e-9

def xyz(v):
    return [v.x, v.y, v.z]

def behind(km):
    r, v = TARGET[:3], TARGET[3:]
    normal = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
    angle = -km / np.linalg.norm(r)
    c, s = math.cos(angle), math.sin(angle)
    # The target's own state turned about its orbit normal: the same orbit, `km` of arc behind.
    turn = lambda x: c * x + s * np.cross(normal, x) + (1 - c) * np.dot(normal, x) * normal
    return np.concatenate([turn(r), turn(v)])

def satellite(y):
    return Satellite().with_cartesian_state(
        CartesianState(START, ReferenceFrame.TEME, CartesianVector(*y[:3]), CartesianVector(*y[3:])))

def accel(_, y):
    out = []
    for k in range(0, len(y), 6):
        r, v = y[k:k + 3], y[k + 3:k + 6]
        rn = np.linalg.norm(r)
        z2 = (r[2] / rn) ** 2
        f = 1.5 * J2 * MU * RE * RE / rn ** 5
        out += [v, -MU * r / rn ** 3 + f * r * np.array([5 * z2 - 1, 5 * z2 - 1, 5 * z2 - 3])]
    return np.concatenate(out)

def triad(y):
    r, v = y[:3], y[3:6]
    radial = r / np.linalg.norm(r)
    cross = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
    return np.array([radial, np.cross(cross, radial), cross])

def fly(plan, chaser, end, extra):
    # Both craft together, stopping at every burn; samples every STEP s from 0 to `end` and at the
    # epochs `extra`.
    burns = [(seconds(b.epoch), np.array(xyz(b.delta_v)), False) for b in plan.far_field_burns]
    if plan.transfer is not None:
        burns += [(seconds(e), np.array(xyz(d)), True) for e, d in zip(plan.transfer.burn_epochs,
                                                                          plan.transfer.delta_vs)]
    burns += [(seconds(e), np.array(xyz(d)), True) for e, d in zip(plan.family_burn_epochs, plan.family_delta_vs)]
    burns += [(seconds(e), np.array(xyz(d)), True) for e, d in zip(plan.hop_burn_epochs, plan.hop_delta_vs)]
    burns.sort(key=lambda b: b[0])
    y, t = np.concatenate([TARGET, chaser]), 0.0
    grid = np.unique(np.concatenate([np.arange(0.0, end + STEP, STEP), extra]))
    times, states = [], []
    for tb, dv, ric in burns + [(end + STEP, None, False)]:
        inside = grid[(grid >= t) & (grid < tb)]
        if tb > t:
            # The burn epoch is evaluated too: with t_eval the last column is the last sample, not tb.
            flown = solve_ivp(accel, (t, tb), y, method="DOP853", rtol=1e-12, atol=1e-12,
                              t_eval=np.append(inside, tb))
            times += list(flown.t[:-1])
            states += list(flown.y.T[:-1])
            y, t = flown.y[:, -1].copy(), tb
        if dv is not None:
            y[9:12] += triad(y[:6]).T @ dv if ric else dv
    return np.array(times), np.array(states)

def illumination(t, y, relative):
    chief = CartesianState(START + TimeSpan.from_seconds(t), ReferenceFrame.TEME, CartesianVector(*y[:3]),
                           CartesianVector(*y[3:6]))
    return RPOIllumination.at_epoch(chief.epoch, chief, CartesianVector(*relative)).sun_angle

gates = RPOConstraints()
gates.minimum_range, gates.maximum_range, gates.minimum_sun_angle = 0.2, 3.0, math.radians(30.0)
waypoints = [InspectionWaypoint(CartesianVector(*p)).with_tolerance(0.15).with_dwell(TimeSpan.from_seconds(DWELL))
             for p in [(0.0, -1.0, 0.0), (0.5, 0.0, 0.0), (0.0, 1.0, 0.0)]]
profile = (RPOProfile(5.0, START + TimeSpan.from_hours(24.0 * DAYS)).with_waypoints(waypoints)
           .with_rendezvous_constraints(gates).with_proximity_operations_constraints(gates))
chaser = behind(10.0)
solved = RPOPlanner(satellite(chaser), satellite(TARGET), profile, ManeuverObjective.MINIMUM_DELTA_V).solve()
plans = []
for plan in solved.plans:
    report = plan.report
    windows = [[seconds(w.start_epoch), seconds(w.end_epoch)] for w in report.windows]
    visits = [{"viewpoint": xyz(v.waypoint.viewpoint), "tolerance": v.waypoint.tolerance,
               "span": [seconds(v.start_epoch), seconds(v.end_epoch)]} for v in report.visits]
    end = max([w[1] for w in windows] + [v["span"][1] for v in visits])
    times, states = fly(plan, chaser, end, [t for v in visits for t in v["span"]])
    relative = np.array([triad(y[:6]) @ (y[6:9] - y[:3]) for y in states])
    in_window = np.zeros(len(times), dtype=bool)
    for a, b in windows:
        in_window |= (times >= a) & (times <= b)
    sun = [illumination(t, y, r) if w else None for t, y, r, w in zip(times, states, relative, in_window)]
    agreement = report.truth_agreement
    plans.append({"family": str(plan.family), "satisfied": report.is_satisfied,
                  "flags_satisfied": report.verdict.is_satisfied, "text": str(report),
                  "disagreement": report.truth_disagreement,
                  "agreement": None if agreement is None else agreement.in_seconds(),
                  "windows": windows, "visits": visits, "times": list(times),
                  "relative": relative.tolist(), "sun": sun})
print(json.dumps({"plans": plans}))
"""


def iss_lines():
    lines = (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    k = next(i for i, line in enumerate(lines) if line.startswith("ISS (ZARYA)"))
    return lines[k + 1].strip(), lines[k + 2].strip()


# (case, sample step [s]): the station with 60 s dwells over a day, and a geostationary target
# with 600 s dwells over two days, sampled every 10 s.
CASES = [("iss", 5.0), ("geo", 10.0)]


@pytest.fixture(scope="module", params=CASES, ids=[case for case, _ in CASES])
def flown(request, tmp_path_factory):
    case, step = request.param
    tables = DATA / "rpo" / "tables"
    directory = data_directory(tmp_path_factory.mktemp(case), sorted(tables.iterdir()))
    return run_json_child(CHILD, directory, *iss_lines(), step, case, timeout=600)


def violations(plan):
    """Every gate the independent flight breaks: the keep-out anywhere inside the boundary, the
    stay-inside range and the Sun floor inside a reported window, a tolerance sphere during a
    reported visit."""
    times, relative = np.array(plan["times"]), np.array(plan["relative"])
    ranges = np.linalg.norm(relative, axis=1)
    found = []
    entered = (ranges <= BOUNDARY) & (ranges < KEEP_OUT - RANGE_SLACK)
    if entered.any():
        k = int(np.argmin(np.where(entered, ranges, np.inf)))
        found.append(f"keep-out: {ranges[k]:.3f} km at {times[k]:.0f} s")
    for a, b in plan["windows"]:
        inside = (times >= a) & (times <= b)
        if (ranges[inside] > STAY_INSIDE + RANGE_SLACK).any():
            found.append(f"stay-inside in window {a:.0f}-{b:.0f} s")
        sun = np.array([plan["sun"][k] for k in np.flatnonzero(inside)], dtype=float)
        if sun.size and sun.min() < SUN_FLOOR - SUN_SLACK:
            found.append(f"sun angle {math.degrees(sun.min()):.1f} deg in window {a:.0f}-{b:.0f} s")
    for visit in plan["visits"]:
        a, b = visit["span"]
        inside = (times >= a) & (times <= b)
        miss = np.linalg.norm(relative[inside] - np.array(visit["viewpoint"]), axis=1)
        if miss.size and miss.max() > visit["tolerance"] + RANGE_SLACK:
            found.append(f"visit {visit['viewpoint']} flown {miss.max():.3f} km away")
    return found


def test_no_plan_the_independent_flight_contradicts_is_reported_satisfied(flown):
    plans = flown["plans"]
    assert plans
    assert any(violations(plan) for plan in plans)  # the set-up does produce contradicted plans
    for plan in plans:
        broken = violations(plan)
        assert not (broken and plan["satisfied"]), (plan["family"], broken)


def test_a_contradicted_plan_says_what_the_flight_showed(flown):
    for plan in flown["plans"]:
        if plan["disagreement"] is None:
            assert plan["agreement"] is not None and plan["satisfied"] == plan["flags_satisfied"], plan["family"]
            continue
        assert plan["disagreement"] and not plan["satisfied"] and plan["agreement"] is None, plan["family"]
        if plan["flags_satisfied"]:
            assert plan["text"].endswith(" \u2014 effect not verified: " + plan["disagreement"]), plan["text"]
        else:
            assert "effect not achieved: " in plan["text"], plan["text"]


def test_the_library_flies_each_visit_as_far_from_its_viewpoint_as_this_flight(flown):
    # A visit the library's own flight finds outside its sphere is named with its farthest distance;
    # any other was flown within 5 m beyond the tolerance there. Either way this flight must find the
    # same distance, within the two flights' parting (metres): an impulse dropped or resolved on
    # the wrong axes in the library's flight shows here as tens of metres to kilometres.
    for plan in flown["plans"]:
        named = {int(k): float(km) for k, km in
                 re.findall(r"the visit (\d+) is flown (\d+\.\d+) km from its viewpoint", plan["disagreement"] or "")}
        times, relative = np.array(plan["times"]), np.array(plan["relative"])
        for k, visit in enumerate(plan["visits"], start=1):
            a, b = visit["span"]
            inside = (times >= a) & (times <= b)
            farthest = np.linalg.norm(relative[inside] - np.array(visit["viewpoint"]), axis=1).max()
            if k in named:
                assert abs(named[k] - farthest) <= RANGE_SLACK, (plan["family"], k, named[k], farthest)
            else:
                assert farthest <= visit["tolerance"] + 0.005 + RANGE_SLACK, (plan["family"], k, farthest)


def test_plans_the_flight_contradicts_are_ranked_after_the_others(flown):
    contradicted = [plan["disagreement"] is not None for plan in flown["plans"]]
    assert contradicted == sorted(contradicted)


def test_a_plan_reported_satisfied_keeps_out_of_the_keep_out_sphere_all_along(flown):
    satisfied = [plan for plan in flown["plans"] if plan["satisfied"]]
    assert satisfied  # the set-up also yields plans the flight bears out
    for plan in satisfied:
        # Every sample from the start to the plan's last window or visit, between windows too.
        ranges = np.linalg.norm(np.array(plan["relative"]), axis=1)
        assert ranges.min() >= KEEP_OUT - RANGE_SLACK, plan["family"]
