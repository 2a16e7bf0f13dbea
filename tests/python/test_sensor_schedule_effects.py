"""Effect-based scheduling: SDAEffectRequest (validation texts, lowering, the mission_value setter),
SensorNetwork.schedule_effects and schedule_effects_with_context, and collateral credit on a real
co-located geostationary pair.

The pair is ASTRA 1N and ASTRA 1P (SES-24) at 19.2 deg E, from the CelesTrak "geo" group of
2026-05-30 (/work/shared/data/tle/celestrak_mirror_2026-05-30/geo.tle), seen from Madrid. The
collateral check recomputes the angle between the two objects as seen from the site independently
(python-sgp4 TEME states, the site in TEME by the IAU-82 sidereal time with UT1 and polar motion of
the IERS finals; access_geometry.py), never from the library.
"""

import math
from pathlib import Path

import numpy as np
import pytest

import access_geometry as geo
from child_process import DATA, EOP_2026, data_directory, run_json_child
from velunor.bodies import GroundStation, Satellite, Sensor, SensorConstraints, SensorNetwork
from velunor.elements import TLE, GeodeticPosition
from velunor.enums import CreditKind, SDAMissionEffect, SensorTaskType, TimeSystem
from velunor.events import SDAEffectRequest, SensorSchedulingOptions, SensorTaskRequest
from velunor.time import ModifiedJulianDate, TimeSpan

NS = 1_000_000_000
DAY = 61190  # 2026-05-30 UTC
OLD_DAY = 57745  # covered by the tables of the shared test directory
MADRID = (math.radians(40.43), math.radians(-4.25), 0.83)
PAIR = {
    "ASTRA 1N": ("1 37775U 11041A   26150.29298524  .00000132  00000+0  00000+0 0  9995",
                 "2 37775   0.0981  47.4702 0006145  32.7045 292.3068  1.00271476 44343"),
    "ASTRA 1P": ("1 60086U 24115A   26150.29298524  .00000133  00000+0  00000+0 0  9993",
                 "2 60086   0.0657  21.9262 0000335 358.0551 352.5101  1.00278936  7011"),
}
LOOK = 60.0  # s: one Characterization dwell fills the whole horizon

CHILD = f"""
import json, sys
sys.path.insert(0, {str(Path(__file__).parent)!r})
import velunor
velunor.set_thread_count(int(sys.argv[2]))
import test_sensor_schedule_effects as scenarios
print(json.dumps(scenarios.collateral_scenario(float(sys.argv[1]))))
"""


def utc(seconds, day=DAY):
    return ModifiedJulianDate(day, round(seconds * NS), TimeSystem.UTC)


def sec(s):
    return TimeSpan.from_seconds(s)


def lost(name="x"):
    s = Satellite()
    s.id = name
    return s


# ---- SDAEffectRequest ---------------------------------------------------------------------------

# Distance and delta-v goals outside their domain are refused already by SDAMissionEffect's
# factories, with the same texts (test_enums.py); the span goals are checked here.
BAD = [
    (dict(effect=SDAMissionEffect.Identification, mission_value=-1e-7),
     "mission_value must be a finite value of at least 0, got -0.0000001"),
    (dict(effect=SDAMissionEffect.Identification, mission_value=float("nan"), priority=0),
     "mission_value must be a finite value of at least 0, got NaN"),
    (dict(effect=SDAMissionEffect.Identification, priority=0), "priority must be at least 1 (1 = highest), got 0"),
    (dict(effect=SDAMissionEffect.ThreatAssessment(sec(0), sec(60))),
     "ThreatAssessment revisit_interval must be a strictly positive duration, got 0 s"),
    (dict(effect=SDAMissionEffect.OutcomeAssessment(sec(30), sec(-2.5))),
     "OutcomeAssessment duration must be a strictly positive duration, got -2.5 s"),
    (dict(effect=SDAMissionEffect.ChangeDetection(sec(-0.25))),
     "ChangeDetection revisit_interval must be a strictly positive duration, got -0.25 s"),
]


@pytest.mark.parametrize("kwargs,text", BAD)
def test_construction_refuses_goals_outside_their_domain(kwargs, text):
    kwargs = dict(dict(satellite=lost(), priority=1), **kwargs)
    with pytest.raises(ValueError) as caught:
        SDAEffectRequest(**kwargs)
    assert str(caught.value) == text


def test_request_copies_its_target_and_lowers_without_validation():
    target = lost("x")
    request = SDAEffectRequest(target, 2, SDAMissionEffect.Characterization(sec(601)), mission_value=-0.0)
    target.id = "changed"
    assert (request.satellite.id, request.priority, request.mission_value) == ("x", 2, -0.0)
    assert request.effect == SDAMissionEffect.Characterization(sec(601))
    request.mission_value = 3.0
    lowered = request.deconstruct(utc(0), utc(3600))
    assert isinstance(lowered, SensorTaskRequest)
    assert lowered.task_types == [SensorTaskType.Dwell(sec(300)), SensorTaskType.Dwell(sec(300)),
                                  SensorTaskType.Dwell(sec(1))]
    assert (lowered.effect_weight, lowered.priority, lowered.mission_effect) == \
        (3.0, 2, SDAMissionEffect.Characterization(sec(601)))
    assert SDAEffectRequest(target, 1, SDAMissionEffect.Custody(1.0, 0.01)).deconstruct(
        utc(0), utc(3600)).task_types == [SensorTaskType.Sample]


def test_setter_and_argument_errors():
    request = SDAEffectRequest(lost(), 1, SDAMissionEffect.Identification)
    with pytest.raises(ValueError) as caught:
        request.mission_value = float("-inf")
    assert str(caught.value) == "mission_value must be a finite value of at least 0, got -inf"
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del request.mission_value
    with pytest.raises(TypeError, match="effect"):
        SDAEffectRequest(lost(), 1, SensorTaskType.Sample)
    with pytest.raises(TypeError, match="satellite"):
        SDAEffectRequest(None, 1, SDAMissionEffect.Identification)
    with pytest.raises(TypeError, match="start"):
        request.deconstruct(None, utc(0))


SUBTRACTION = ("ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be "
               "loaded and to cover the epoch; use `difference` to recover from the missing-EOP case, or load the "
               "tables before subtracting mixed-system epochs")


def test_custody_horizon_across_time_systems_without_tables_raises_value_error():
    request = SDAEffectRequest(lost(), 1, SDAMissionEffect.Custody(1.0, 0.001))
    far = 90000  # beyond every table
    with pytest.raises(ValueError) as caught:
        request.deconstruct(ModifiedJulianDate(far, 0, TimeSystem.UTC), ModifiedJulianDate(far, 0, TimeSystem.UT1))
    assert str(caught.value) == SUBTRACTION


def test_the_setter_refuses_what_scheduling_refuses_and_the_horizon_is_checked():
    network = SensorNetwork()
    good = SDAEffectRequest(lost("a"), 1, SDAMissionEffect.Identification)
    # The setter applies the scheduling methods' own mission-value check, text included.
    with pytest.raises(ValueError) as caught:
        good.mission_value = -1.0
    assert str(caught.value) == "mission_value must be a finite value of at least 0, got -1"
    assert good.mission_value == 1.0
    with pytest.raises(ValueError, match=r"^scheduling horizon end epoch must be >= start epoch$"):
        network.schedule_effects([good], utc(10, OLD_DAY), utc(0, OLD_DAY), SensorSchedulingOptions())


def test_effect_demand_without_access_is_reported_per_lowered_request():
    network = SensorNetwork()
    effects = [SDAEffectRequest(lost("a"), 2, SDAMissionEffect.OutcomeAssessment(sec(30), sec(45)), 2.0),
               SDAEffectRequest(lost("a"), 3, SDAMissionEffect.Characterization(sec(0)))]
    schedule = network.schedule_effects(effects, utc(0, OLD_DAY), utc(600, OLD_DAY), SensorSchedulingOptions())
    assert [u.reason for u in schedule.unscheduled_tasks] == ["target ephemeris propagation failed"] * 2
    reports = schedule.achieved_effects
    assert [(r.request.requested_task_type_count, r.satisfied, r.achieved_quality) for r in reports] == \
        [(2, False, 0.0), (0, True, 1.0)]


# ---- collateral capture on a real co-located pair -------------------------------------------------

def pair():
    out = {}
    for name, lines in PAIR.items():
        s = Satellite.from_tle(TLE(*lines))
        s.id = name
        out[name] = s
    return out


def collateral_scenario(half_angle):
    """Madrid watches ASTRA 1N with a field of view of `half_angle` for a 60 s dwell that fills the
    horizon; ASTRA 1P asks for an Identification Sample that finds no sensor time of its own. ASTRA 1P
    carries a 50 m covariance on its state at the horizon start, which sizes its uncertainty margin."""
    from velunor.enums import CovarianceType, ReferenceFrame
    from velunor.estimation import CovarianceMatrix
    targets = pair()
    neighbour = targets["ASTRA 1P"]
    neighbour = neighbour.with_cartesian_state(neighbour.get_state_at_epoch(utc(0)))
    neighbour = neighbour.with_covariance(CovarianceMatrix([0.05] * 3 + [1e-6] * 3,
                                                           CovarianceType.Inertial(ReferenceFrame.TEME)))
    station = GroundStation(GeodeticPosition(*MADRID))
    sensor = Sensor().with_id("mad")
    sensor.constraints = SensorConstraints(maximum_target_angle=half_angle)
    station.add_sensor(sensor)
    network = SensorNetwork()
    network.add_ground_station(station)
    effects = [SDAEffectRequest(targets["ASTRA 1N"], 1, SDAMissionEffect.Characterization(sec(LOOK))),
               SDAEffectRequest(neighbour, 2, SDAMissionEffect.Identification)]
    schedule = network.schedule_effects(effects, utc(0), utc(LOOK), SensorSchedulingOptions())
    report = schedule.achieved_effects[1]
    return {"looks": [[s.task.target.id, s.start.nanoseconds / NS, s.end.nanoseconds / NS]
                      for s in schedule.scheduled_tasks],
            "credits": [[c.get_name(), t.task.target.id] for c, t in zip(report.credit_kinds,
                                                                           report.contributing_tasks)],
            "unscheduled": [[u.task.target.id, u.reason] for u in schedule.unscheduled_tasks],
            "satisfied": report.satisfied}


@pytest.fixture(scope="module")
def eop(tmp_path_factory):
    # The neighbour is propagated numerically from its covariance epoch: Sun, Moon and space weather too.
    extra = (DATA / "body_angles" / "sun.441", DATA / "body_angles" / "moon.441", DATA / "eop" / "space-weather.csv")
    return data_directory(tmp_path_factory.mktemp("eop"), EOP_2026 + extra)


def separation(t0, t1):
    """Largest angle (rad) between the two objects seen from Madrid over [t0, t1], sampled each second."""
    sgp4 = pytest.importorskip("sgp4.api")
    sats = {name: sgp4.Satrec.twoline2rv(*lines, sgp4.WGS72) for name, lines in PAIR.items()}
    rows = geo.read_finals(geo.DATA / "access" / "finals_2026-05-29.all")
    site = geo.site_itrf(*MADRID)
    worst = 0.0
    for t in np.linspace(t0, t1, int(t1 - t0) + 1):
        mjd = DAY + t / 86400.0
        o = geo.site_teme(rows, site, mjd)[0]
        a = geo.sat_teme(sats["ASTRA 1N"], mjd)[0] - o
        b = geo.sat_teme(sats["ASTRA 1P"], mjd)[0] - o
        worst = max(worst, geo.angle(a, b))
    return worst


def test_collateral_credit_exactly_when_the_neighbour_is_in_the_field_of_view(eop):
    theta = separation(0.0, LOOK)
    assert 1e-4 < theta < 2e-3  # co-located: tens of km apart at geostationary range
    inside = run_json_child(CHILD, eop, 3.0 * theta, 1)
    assert inside["looks"] == [["ASTRA 1N", 0.0, LOOK]]
    assert inside["credits"] == [["Collateral", "ASTRA 1N"]]
    assert inside["unscheduled"] == [["ASTRA 1P", "no feasible slot within access windows "
                                                  "(sensor occupied or insufficient room for duration plus slew gap)"]]
    assert inside["satisfied"]
    for factor in (0.5, 0.9):
        outside = run_json_child(CHILD, eop, factor * theta, 1)
        assert outside["looks"] == inside["looks"]
        assert outside["credits"] == [] and not outside["satisfied"]
    assert run_json_child(CHILD, eop, 3.0 * theta, 4) == inside
