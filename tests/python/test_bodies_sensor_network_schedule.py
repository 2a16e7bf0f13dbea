"""SensorNetwork scheduling: prepare_scheduling_context, schedule and schedule_with_context over
real geometry.

Targets are objects of the CelesTrak "stations" group of 2026-05-30 (tests/data/tle), and, where
every window must be the whole horizon, geostationary objects of its "weather" group in view of
Canberra throughout; they are scheduled in child processes whose data directory holds the 2026 finals. The checks recompute the geometry
independently (access_geometry.py: python-sgp4 states, sites in TEME by the IAU-82 sidereal time
with UT1 and polar motion of the IERS finals), never from the library.
"""

import math
from pathlib import Path

import numpy as np
import pytest

import access_geometry as geo
from child_process import data_directory, run_json_child
from velunor.bodies import (GroundStation, Satellite, Sensor, SensorConstraints, SensorNetwork,
                            SensorSchedulingContext, SensorSteeringConstraints)
from velunor.elements import TLE, GeodeticPosition
from velunor.enums import SDAMissionEffect, SensorOptimizer, SensorTaskType, TimeSystem
from velunor.events import SDAEffectRequest, SensorSchedulingOptions, SensorTaskRequest
from velunor.time import ModifiedJulianDate, TimeSpan

NS = 1_000_000_000
DAY = 61190  # 2026-05-30 UTC
MASK = math.radians(10.0)
MASK_20 = math.radians(20.0)
NO_SLOT = "no feasible slot within access windows (sensor occupied or insufficient room for duration plus slew gap)"
SITES = {"canberra": (math.radians(-35.40), math.radians(148.98), 0.69),
         "madrid": (math.radians(40.43), math.radians(-4.25), 0.83)}
NAMES = ["ISS (ZARYA)", "CSS (TIANHE)", "DUPLEX", "CSS (WENTIAN)", "FREGAT DEB"]
# Geostationary, 43-51 degrees above Canberra all day.
IN_VIEW = ["HIMAWARI-9", "GOES 14", "INSAT-3D"]
STEERING = (0.05, 5.0, 3.0)  # rad/s, s, s

CHILD = f"""
import json, sys
sys.path.insert(0, {str(Path(__file__).parent)!r})
import velunor
velunor.set_thread_count(int(sys.argv[2]))
import test_bodies_sensor_network_schedule as scenarios
print(json.dumps(getattr(scenarios, sys.argv[1])()))
"""


def utc(seconds, day=DAY):
    return ModifiedJulianDate(day, round(seconds * NS), TimeSystem.UTC)


def seconds(epoch):
    return (epoch.days - DAY) * 86400.0 + epoch.nanoseconds / NS


def sec(s):
    return TimeSpan.from_seconds(s)


def targets(group="stations", names=NAMES):
    lines = (geo.DATA / "tle" / f"{group}_2026-05-30.tle").read_text().splitlines()
    tles = {lines[k].strip(): (lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)}
    out = {}
    for name in names:
        s = Satellite.from_tle(TLE(*tles[name]))
        s.id = name
        out[name] = s
    return out


def site_station(key, sensor_id, constraints=None, steering=None):
    lat, lon, h = SITES[key]
    station = GroundStation(GeodeticPosition(lat, lon, h))
    sensor = Sensor().with_id(sensor_id)
    if constraints is not None:
        sensor.constraints = constraints
    if steering is not None:
        sensor.steering_constraints = SensorSteeringConstraints(*steering)
    station.add_sensor(sensor)
    return station


def rows(schedule):
    return ([[s.sensor.id, s.task.target.id, s.task.occurrence_index, str(s.task.task_type), s.task.priority,
              seconds(s.start), seconds(s.end)] for s in schedule.scheduled_tasks],
            [[u.task.target.id, u.reason, u.task.priority] for u in schedule.unscheduled_tasks])


# ---- scenarios, run in a child process with the 2026 finals ----------------------------------------

def default_constraints_scenario():
    """Permissive constraints on targets in view all along make every window the whole horizon:
    starts follow from the rules alone."""
    network = SensorNetwork()
    network.add_ground_station(site_station("canberra", "c", steering=(0.02, 4.0, 1.0)))
    t = targets("weather", IN_VIEW)
    light = SensorTaskRequest(t["GOES 14"], 5, [SensorTaskType.Sample])
    heavy = SensorTaskRequest(t["HIMAWARI-9"], 5, [SensorTaskType.Dwell(sec(60))])
    heavy.effect_weight = 3.0
    cadence = SensorTaskRequest(t["INSAT-3D"], 7, [SensorTaskType.Sample.with_revisit_interval(sec(3600))])
    schedule = network.schedule([light, heavy, cadence], utc(0), utc(3 * 3600), SensorSchedulingOptions())
    return {"rows": rows(schedule), "satisfied": [e.satisfied for e in schedule.achieved_effects]}


def below_horizon_scenario():
    """Default constraints (no elevation mask) at Canberra: a Sample and a 45 s Dwell of every
    low target over 12 h."""
    network = SensorNetwork()
    network.add_ground_station(site_station("canberra", "c"))
    requests = [SensorTaskRequest(target, 2, [SensorTaskType.Sample, SensorTaskType.Dwell(sec(45))])
                for target in targets().values()]
    return {"rows": rows(network.schedule(requests, utc(0), utc(12 * 3600), SensorSchedulingOptions()))}


def real_case():
    """Two real sites with steering and 10-degree masks, every target asked for a Sample and a 45 s
    Dwell at mixed priorities, and one ISS Sample allowed only at Madrid, over 12 h."""
    mask = SensorConstraints(minimum_earth_angle=math.pi / 2.0 + MASK)
    network = SensorNetwork()
    network.add_ground_station(site_station("canberra", "cbr", mask, STEERING))
    network.add_ground_station(site_station("madrid", "mad", mask, STEERING))
    requests = [SensorTaskRequest(target, 1 + k % 3, [SensorTaskType.Sample, SensorTaskType.Dwell(sec(45))])
                for k, target in enumerate(targets().values())]
    requests.append(SensorTaskRequest(requests[0].satellite, 4, [SensorTaskType.Sample], ["mad"]))
    return network, requests, utc(0), utc(12 * 3600), SensorSchedulingOptions()


def real_scenario():
    network, requests, start, end, options = real_case()
    schedule = network.schedule(requests, start, end, options)
    context = network.prepare_scheduling_context(requests, start, end)
    return {"rows": rows(schedule), "with_context": rows(network.schedule_with_context(context, requests, options)),
            "repr": repr(context), "horizon": [seconds(context.start), seconds(context.end)],
            "sensor_ids": schedule.sensor_ids, "expanded": sum(len(r.task_types) for r in requests)}


def mask_scenario():
    """A 20-degree mask at Canberra (35 S, where the geodetic up leans 0.18 degrees from the
    geocentric one): a Sample and a 45 s Dwell of every low target over 12 h, and the library's own
    20-degree passes of each target over the site."""
    mask = SensorConstraints(minimum_earth_angle=math.pi / 2.0 + MASK_20)
    network = SensorNetwork()
    network.add_ground_station(site_station("canberra", "c", mask))
    requests = [SensorTaskRequest(target, 2, [SensorTaskType.Sample, SensorTaskType.Dwell(sec(45))])
                for target in targets().values()]
    lat, lon, h = SITES["canberra"]
    site = GeodeticPosition(lat, lon, h)
    passes = {name: [[seconds(a.start.epoch), seconds(a.end.epoch)] for a in
                     site.get_horizon_access_report(target, utc(0), utc(12 * 3600), MASK_20, sec(0)).accesses]
              for name, target in targets().items()}
    return {"rows": rows(network.schedule(requests, utc(0), utc(12 * 3600), SensorSchedulingOptions())),
            "passes": passes}


CADENCE = 1200.0  # s: "Sample every 20 min"
HALF = 12 * 3600.0
# The pass report decides up/down in ITRF, the access sweep in TEME about the pole of date: their
# edges differ by the polar motion (under 0.5 arcsec), a few ms at these elevation rates.
PASS_EDGE = 0.01  # s
CAPACITY = "cadence revisit exceeds available sensor capacity"


def cadence_scenario():
    """The ISS and Tianhe each sampled every 20 minutes over the afternoon (12 h to 24 h UTC) from Canberra (10-degree mask,
    steering), and the library's own 10-degree passes of each."""
    mask = SensorConstraints(minimum_earth_angle=math.pi / 2.0 + MASK)
    network = SensorNetwork()
    network.add_ground_station(site_station("canberra", "c", mask, STEERING))
    t = targets()
    requests = [SensorTaskRequest(t[name], 3, [SensorTaskType.Sample.with_revisit_interval(sec(CADENCE))])
                for name in ("ISS (ZARYA)", "CSS (TIANHE)")]
    lat, lon, h = SITES["canberra"]
    site = GeodeticPosition(lat, lon, h)
    passes = {name: [[seconds(a.start.epoch), seconds(a.end.epoch)] for a in
                     site.get_horizon_access_report(t[name], utc(HALF), utc(2 * HALF), MASK, sec(0)).accesses]
              for name in ("ISS (ZARYA)", "CSS (TIANHE)")}
    schedule = network.schedule(requests, utc(HALF), utc(2 * HALF), SensorSchedulingOptions())
    return {"rows": rows(schedule), "unscheduled_occurrences": [u.task.occurrence_index for u in schedule.unscheduled_tasks],
            "passes": passes}


def busy_cadence_scenario():
    """A hard 20-minute dwell on one geostationary target holds the only sensor from 0 s; another
    in view throughout is sampled every 10 minutes over the hour."""
    network = SensorNetwork()
    network.add_ground_station(site_station("canberra", "c"))
    t = targets("weather", IN_VIEW)
    requests = [SensorTaskRequest(t["HIMAWARI-9"], 1, [SensorTaskType.Dwell(sec(1200))]),
                SensorTaskRequest(t["GOES 14"], 5, [SensorTaskType.Sample.with_revisit_interval(sec(600))])]
    schedule = network.schedule(requests, utc(0), utc(3600), SensorSchedulingOptions())
    return {"rows": rows(schedule), "unscheduled": [[u.task.occurrence_index, u.reason] for u in schedule.unscheduled_tasks]}


def empty_network_scenario():
    """A network without sensors: GOES 14 sampled every 10 minutes over the hour, and the same
    request restricted to a sensor the network does not hold."""
    t = targets("weather", IN_VIEW)
    cadence = SensorTaskType.Sample.with_revisit_interval(sec(600))
    requests = [SensorTaskRequest(t["GOES 14"], 5, [cadence]), SensorTaskRequest(t["GOES 14"], 4, [cadence], ["c"])]
    schedule = SensorNetwork().schedule(requests, utc(0), utc(3600), SensorSchedulingOptions())
    return {"rows": rows(schedule),
            "unscheduled": [[u.task.priority, u.task.occurrence_index, u.reason] for u in schedule.unscheduled_tasks]}


# The demand of the table of runs on a network without sensors, by case: what SensorNetwork.schedule
# gets, or the effect schedule_effects gets. Priority 1 is in the hard band (the default cutoff).
def empty_network_demand(case, target):
    cadence = SensorTaskType.Sample.with_revisit_interval(sec(600))
    return {"one-shot 1": [SensorTaskRequest(target, 1, [SensorTaskType.Sample])],
            "one-shot 5": [SensorTaskRequest(target, 5, [SensorTaskType.Dwell(sec(30))])],
            "cadence 1": [SensorTaskRequest(target, 1, [cadence])],
            "cadence 5, all hard": [SensorTaskRequest(target, 5, [cadence])],
            "allowlist 1": [SensorTaskRequest(target, 1, [SensorTaskType.Sample], ["c"])],
            "effect 1": [SDAEffectRequest(target, 1, SDAMissionEffect.Identification)],
            "effect 5": [SDAEffectRequest(target, 5, SDAMissionEffect.Identification)]}[case]


def empty_network_table_scenario():
    """Every case of empty_network_demand under every optimizer, over the hour: the unscheduled
    tasks as (occurrence index, reason)."""
    target = targets("weather", ["GOES 14"])["GOES 14"]
    out = {}
    for optimizer in ("Greedy", "EffectWeighted", "ConstraintProgramming"):
        for case in ("one-shot 1", "one-shot 5", "cadence 1", "cadence 5, all hard", "allowlist 1", "effect 1",
                     "effect 5"):
            options = SensorSchedulingOptions()
            options.optimizer = getattr(SensorOptimizer, optimizer)
            if case.endswith("all hard"):
                options.hard_band_cutoff = 2**32 - 1  # the revisits too
            demand = empty_network_demand(case, target)
            entry = SensorNetwork().schedule_effects if case.startswith("effect") else SensorNetwork().schedule
            schedule = entry(demand, utc(0), utc(3600), options)
            assert schedule.scheduled_tasks == []
            out[f"{optimizer} {case}"] = [[u.task.occurrence_index, u.reason] for u in schedule.unscheduled_tasks]
    return out


# ---- checks -------------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def eop(tmp_path_factory):
    return data_directory(tmp_path_factory.mktemp("eop"))


@pytest.fixture(scope="module")
def peer():
    return {"rows": geo.read_finals(geo.DATA / "access" / "finals_2026-05-29.all"),
            "sgp4": {**geo.satellites(geo.DATA / "tle" / "stations_2026-05-30.tle"),
                     **geo.satellites(geo.DATA / "tle" / "weather_2026-05-30.tle")}}


def line_of_sight(peer, site, name, t):
    mjd = DAY + t / 86400.0
    o = geo.site_teme(peer["rows"], geo.site_itrf(*SITES[site]), mjd)[0]
    return geo.sat_teme(peer["sgp4"][name], mjd)[0] - o, o


def horizon_elevation(peer, site, name, t):
    """Elevation above the WGS84 tangent plane at the site, whose normal is (x/a^2, y/a^2, z/b^2)."""
    d, o = line_of_sight(peer, site, name, t)
    a = 6378.137
    b = a * (1.0 - 1.0 / 298.257223563)
    return math.pi / 2.0 - geo.angle(d, np.array([o[0] / a**2, o[1] / a**2, o[2] / b**2]))


def test_default_constraints_fix_every_start(eop, peer):
    out = run_json_child(CHILD, eop, "default_constraints_scenario", 2)

    def earth_fixed(name, t):
        """The line of sight at t turned back by the Earth's rotation since 0 s: directions a
        ground mount holds, comparable across times (the common rotation at 0 s drops out)."""
        d = line_of_sight(peer, "canberra", name, t)[0]
        c, s = math.cos(geo.EARTH_RATE * t), math.sin(geo.EARTH_RATE * t)
        return np.array([c * d[0] + s * d[1], -s * d[0] + c * d[1], d[2]])

    def gap(a, end, b, start):
        return geo.angle(earth_fixed(a, end), earth_fixed(b, start)) / 0.02 + 5.0

    scheduled, unscheduled = out["rows"]
    assert unscheduled == []
    got = {(r[1], r[2]): r[5] for r in scheduled}
    # By weight: the heavy dwell first (settle and setup paid before it); equal weights by priority,
    # the light sample (5) before the cadence (7). Each look leaves room for the slew from where
    # the look before it ended to where its own target then is, plus settle and setup, and no more
    # (first fit); the library's lines of sight and the peer's agree to well under 0.01 degree,
    # 10 ms of slew at 0.02 rad/s.
    assert got[("HIMAWARI-9", None)] == 0.0
    light = got[("GOES 14", None)]
    assert 60.0 < light < got[("INSAT-3D", 0)]
    assert light - 60.0 == pytest.approx(gap("HIMAWARI-9", 60.0, "GOES 14", light), abs=0.05)
    insat = got[("INSAT-3D", 0)]
    assert insat - light - 10.0 == pytest.approx(gap("GOES 14", light + 10.0, "INSAT-3D", insat), abs=0.05)
    # Revisits start at their anchors: pointing unchanged, only settle and setup, long past.
    assert got[("INSAT-3D", 1)] == 3600.0
    assert got[("INSAT-3D", 2)] == 7200.0
    assert [r[5] for r in scheduled] == sorted(r[5] for r in scheduled)
    assert out["satisfied"] == [True] * 5


def test_a_ground_sensor_never_looks_below_its_horizon_whatever_its_constraints(eop, peer):
    scheduled, unscheduled = run_json_child(CHILD, eop, "below_horizon_scenario", 2)["rows"]
    assert len(scheduled) >= 4
    for _, target, _, _, _, t0, t1 in scheduled:
        for t in (t0, 0.5 * (t0 + t1), t1):
            assert horizon_elevation(peer, "canberra", target, t) >= -2e-4, (target, t)
    for target, reason, _ in unscheduled:
        assert reason == "no feasible access window"
        peak = max(horizon_elevation(peer, "canberra", target, t) for t in np.arange(0.0, 12 * 3600 + 1, 20.0))
        assert peak < 1e-3, target


def skyfield_altitude(name):
    """Degrees of altitude of a stations set over Canberra (WGS-84, geodetic up) at seconds after
    00:00 UTC of 2026-05-30, by skyfield with its own UT1 table and python-sgp4."""
    from skyfield.api import EarthSatellite, load, wgs84
    ts = load.timescale()
    lines = (geo.DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    k = [line.strip() for line in lines].index(name)
    satellite = EarthSatellite(lines[k + 1], lines[k + 2], name, ts)
    lat, lon, h = SITES["canberra"]
    site = wgs84.latlon(math.degrees(lat), math.degrees(lon), elevation_m=h * 1000.0)
    return lambda t: (satellite - site).at(ts.utc(2026, 5, 30, 0, 0, t)).altaz()[0].degrees


def test_the_elevation_mask_holds_at_the_sites_geodetic_horizon(eop):
    out = run_json_child(CHILD, eop, "mask_scenario", 2)
    scheduled, unscheduled = out["rows"]
    assert len(scheduled) >= 2
    for _, target, _, _, _, t0, t1 in scheduled:
        altitude = skyfield_altitude(target)
        # skyfield and the library differ by their UT1 tables and polar motion: under 1e-3 degrees
        # here, against the 0.17 degrees a geocentric mask gives away at this latitude.
        for t in (t0, 0.5 * (t0 + t1), t1):
            assert altitude(t) >= 20.0 - 1e-3, (target, t, altitude(t))
        # Inside one of the library's own 20-degree passes of the target over the site.
        assert any(a - PASS_EDGE <= t0 and t1 <= b + PASS_EDGE for a, b in out["passes"][target]), (target, t0, t1)
    for target, reason, _ in unscheduled:
        if out["passes"][target]:
            assert reason == NO_SLOT, target
        else:
            assert reason == "no feasible access window"


def test_cadence_occurrences_keep_to_their_own_intervals_or_say_why_not(eop):
    out = run_json_child(CHILD, eop, "cadence_scenario", 2)
    scheduled, unscheduled = out["rows"]
    occurrences = [r for r in scheduled if r[2]]
    assert len(occurrences) >= 4
    for _, target, i, _, _, t0, t1 in occurrences:
        # Occurrence i starts at or after its anchor i * 20 min into the horizon and ends by the next one.
        assert HALF + i * CADENCE <= t0 < t1 <= HALF + (i + 1) * CADENCE, (target, i, t0, t1)
    for (_, target, i, _, _, t0, t1) in scheduled:
        assert any(a - PASS_EDGE <= t0 and t1 <= b + PASS_EDGE for a, b in out["passes"][target]), (target, i, t0)
    # The sensor is nearly idle: most occurrences left out are those whose target skyfield never
    # sees above the mask during their interval (sampled every 5 s, 0.05 degrees of margin); the
    # others have a pass in their interval too short for the look before the interval ends.
    reasons = [r[1] for r in unscheduled]
    assert reasons.count("no feasible access window") >= len(reasons) - 2 > 0
    for (target, reason, _), i in zip(unscheduled, out["unscheduled_occurrences"]):
        low, high = HALF + i * CADENCE, min(HALF + (i + 1) * CADENCE, 2 * HALF)
        if reason == "no feasible access window":
            altitude = skyfield_altitude(target)
            assert altitude(np.arange(low, high, 5.0)).max() < 10.05, (target, i)
        else:
            assert reason == NO_SLOT, (target, i, reason)
            room = [min(b, high) - max(a, low) for a, b in out["passes"][target] if a < high and b > low]
            assert room and max(room) < 10.0 + STEERING[1] + STEERING[2] + math.pi / STEERING[0], (target, i)


def test_a_cadence_revisit_with_no_room_in_its_interval_says_the_sensor_was_busy(eop):
    out = run_json_child(CHILD, eop, "busy_cadence_scenario", 2)
    scheduled, _ = out["rows"]
    starts = {(r[1], r[2]): r[5] for r in scheduled}
    # The dwell holds [0, 1200] s; occurrence 0 (no interval) follows it, then each revisit starts
    # at its anchor, or right after occurrence 0 in [1200, 1800).
    assert starts == {("HIMAWARI-9", None): 0.0, ("GOES 14", 0): 1200.0, ("GOES 14", 2): 1210.0,
                      ("GOES 14", 3): 1800.0, ("GOES 14", 4): 2400.0, ("GOES 14", 5): 3000.0}
    # Occurrence 1, [600, 1200): GOES 14 in view all along, the only sensor taken by the dwell.
    assert out["unscheduled"] == [[1, CAPACITY]]


def test_cadence_revisits_on_a_network_without_sensors_exceed_its_capacity(eop):
    out = run_json_child(CHILD, eop, "empty_network_scenario", 2)
    assert out["rows"][0] == []
    allowlist = "no sensor in the request allowlist is available in the network"
    # Occurrence 0 says there is no sensor at all; every later one is over the (absent) capacity.
    by_occurrence = {(p, i): reason for p, i, reason in out["unscheduled"]}
    assert by_occurrence == {**{(5, 0): "the sensor network has no sensor"}, **{(5, i): CAPACITY for i in range(1, 6)},
                             **{(4, i): allowlist for i in range(6)}}


@pytest.fixture(scope="module")
def empty_network_table(eop):
    return run_json_child(CHILD, eop, "empty_network_table_scenario", 2)


NO_SENSOR = "the sensor network has no sensor"
EMPTY_NETWORK = [
    # case, the unscheduled tasks as (occurrence index, reason)
    ("one-shot 1", [[None, NO_SENSOR]]),
    ("one-shot 5", [[None, NO_SENSOR]]),
    # Occurrence 0 keeps the request's priority, in the hard band; its revisits are soft.
    ("cadence 1", [[0, NO_SENSOR]] + [[i, CAPACITY] for i in range(1, 6)]),
    ("cadence 5, all hard", [[0, NO_SENSOR]] + [[i, CAPACITY] for i in range(1, 6)]),
    ("allowlist 1", [[None, "no sensor in the request allowlist is available in the network"]]),
    ("effect 1", [[None, NO_SENSOR]]),
    ("effect 5", [[None, NO_SENSOR]]),
]


@pytest.mark.parametrize("optimizer", ["Greedy", "EffectWeighted", "ConstraintProgramming"])
@pytest.mark.parametrize("case, expected", EMPTY_NETWORK)
def test_a_network_without_sensors_says_so_in_both_bands_under_every_optimizer(empty_network_table, optimizer, case,
                                                                              expected):
    assert sorted(empty_network_table[f"{optimizer} {case}"], key=lambda r: r[0] or 0) == expected


def test_real_geometry_schedule_is_flyable_and_matches_the_prepared_context(eop, peer):
    out = run_json_child(CHILD, eop, "real_scenario", 2)
    assert out["with_context"] == out["rows"]
    assert out["repr"] == f"SensorSchedulingContext(access_pair_count={2 * len(NAMES)})"
    assert out["horizon"] == [0.0, 12 * 3600.0]
    assert out["sensor_ids"] == ["cbr", "mad"]
    scheduled, unscheduled = out["rows"]
    assert len(scheduled) + len(unscheduled) == out["expanded"]
    assert len(scheduled) >= 4
    sites = {"cbr": "canberra", "mad": "madrid"}
    allowlist = {4: ["mad"]}  # only the priority-4 request carries one
    for sensor, target, _, kind, priority, t0, t1 in scheduled:
        assert 0.0 <= t0 <= t1 <= 12 * 3600
        assert t1 - t0 == pytest.approx(10.0 if "Sample" in kind else 45.0, abs=1e-6)
        for t in (t0, 0.5 * (t0 + t1), t1):
            assert horizon_elevation(peer, sites[sensor], target, t) >= MASK - 2e-4
        assert sensor in allowlist.get(priority, ["cbr", "mad"])
    for sensor in ("cbr", "mad"):
        looks = [r for r in scheduled if r[0] == sensor]
        for a, b in zip(looks, looks[1:]):
            assert b[5] - a[6] >= STEERING[1] + STEERING[2] - 1e-6
    for target, reason, priority in unscheduled:
        if reason != "no feasible access window":
            continue
        peak = max(horizon_elevation(peer, sites[s], target, t) for s in allowlist.get(priority, ["cbr", "mad"])
                   for t in np.arange(0.0, 12 * 3600 + 1, 20.0))
        assert peak < MASK + math.radians(0.05), target


def test_schedules_equal_for_one_and_several_threads(eop):
    assert run_json_child(CHILD, eop, "real_scenario", 1) == run_json_child(CHILD, eop, "real_scenario", 4)


# ---- bad input, on the 2016 tables of the shared test directory ----------------------------------

OLD_DAY = 57745


def test_bad_horizons_options_and_arguments_raise():
    network = SensorNetwork()
    network.add_ground_station(site_station("madrid", "m"))
    lost = Satellite()
    lost.id = "lost"
    rq = [SensorTaskRequest(lost, 1, [SensorTaskType.Sample])]
    o = SensorSchedulingOptions()
    with pytest.raises(ValueError, match=r"^scheduling horizon end epoch must be >= start epoch$"):
        network.schedule(rq, utc(10, OLD_DAY), utc(0, OLD_DAY), o)
    with pytest.raises(ValueError) as caught:
        network.prepare_scheduling_context(rq, utc(0, 60000), utc(43_200, 60366))
    assert str(caught.value) == ("scheduling horizon of 366.5 days exceeds the maximum of 366 days; "
                                 "split a longer campaign into successive schedule calls")
    with pytest.raises(TypeError, match="options"):
        network.schedule(rq, utc(0, OLD_DAY), utc(600, OLD_DAY), None)
    with pytest.raises(TypeError, match="context"):
        network.schedule_with_context(rq, rq, o)
    with pytest.raises(TypeError, match=r"cannot create 'velunor.bodies.SensorSchedulingContext' instances"):
        SensorSchedulingContext()


def test_a_target_that_cannot_be_propagated_is_reported_per_task():
    network = SensorNetwork()
    network.add_ground_station(site_station("madrid", "m"))
    lost = Satellite()
    lost.id = "lost"
    rq = [SensorTaskRequest(lost, 1, [SensorTaskType.Sample, SensorTaskType.Dwell(sec(5))]),
          SensorTaskRequest(lost, 3, [SensorTaskType.Sample.with_revisit_interval(sec(300))])]
    context = network.prepare_scheduling_context(rq, utc(0, OLD_DAY), utc(600, OLD_DAY))
    assert repr(context) == "SensorSchedulingContext(access_pair_count=0)"
    schedule = network.schedule_with_context(context, rq, SensorSchedulingOptions())
    assert schedule.scheduled_tasks == []
    assert [(u.task.target.id, u.reason) for u in schedule.unscheduled_tasks] == \
        [("lost", "target ephemeris propagation failed")] * 4


def station(latitude_deg, longitude_deg, km, *sensor_ids):
    site = GroundStation(GeodeticPosition(math.radians(latitude_deg), math.radians(longitude_deg), km))
    for sensor_id in sensor_ids:
        site.add_sensor(Sensor().with_id(sensor_id))
    return site


def observer(*sensor_ids):
    host = Satellite()
    host.id = "host"
    for sensor_id in sensor_ids:
        host.add_sensor(Sensor().with_id(sensor_id))
    return host


# Scheduling keys timelines and credits on the sensor id: with Mauna Kea's and La Palma's telescopes
# both "TEL", every look went to Mauna Kea, GEO targets 71 degrees below its horizon included.
MAUNA_KEA, LA_PALMA = (19.8207, -155.4681, 4.207), (28.7606, -17.8792, 2.396)
REPEATED_IDS = [
    ("two sites, one id", [station(*MAUNA_KEA, "TEL"), station(*LA_PALMA, "TEL")], [], "TEL"),
    ("one site, one id twice", [station(*MAUNA_KEA, "a", "TEL", "TEL")], [], "TEL"),
    ("a site and an observer satellite", [station(*LA_PALMA, "b", "r")], [observer("TEL", "b")], "b"),
]


@pytest.mark.parametrize("stations, observers, repeated", [case[1:] for case in REPEATED_IDS],
                         ids=[case[0] for case in REPEATED_IDS])
def test_a_network_whose_sensor_ids_repeat_is_refused_by_every_scheduling_entry(stations, observers, repeated):
    network, clean = SensorNetwork(), SensorNetwork()
    for site in stations:
        network.add_ground_station(site)
    for host in observers:
        network.add_observer_satellite(host)
    clean.add_ground_station(station(*MAUNA_KEA, "only"))
    lost = Satellite()
    lost.id = "lost"
    rq = [SensorTaskRequest(lost, 1, [SensorTaskType.Sample])]
    effects = [SDAEffectRequest(lost, 1, SDAMissionEffect.Identification)]
    start, end, o = utc(0, OLD_DAY), utc(600, OLD_DAY), SensorSchedulingOptions()
    context = clean.prepare_scheduling_context(rq, start, end)
    text = (f"sensor id '{repeated}' is carried by more than one sensor of the network; "
            "give every sensor a distinct id")
    for call in (lambda: network.prepare_scheduling_context(rq, start, end),
                 lambda: network.schedule(rq, start, end, o),
                 lambda: network.schedule_with_context(context, rq, o),
                 lambda: network.schedule_effects(effects, start, end, o),
                 lambda: network.schedule_effects_with_context(context, effects, o)):
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == text
