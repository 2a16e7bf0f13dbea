"""Schedules on real sites and real element sets can be flown: between two consecutive looks of
one sensor there is room to slew from where the first look ends to where the second begins, at the
sensor's rate, and to settle and set up.

Three observatories (Haleakala, Cerro Tololo, La Palma) with a 20 degree mask watch 50 objects of
the CelesTrak "weather" group of 2026-05-30 (tests/data/tle): every geostationary and 12-hour one
and the first low ones. The schedules are made in child processes whose data directory holds the
2026 finals; the check recomputes every look's line of sight with skyfield (its own SGP4 states and
Earth-fixed topocentric vectors), never with the library.
"""

import math
from pathlib import Path

import numpy as np
import pytest

from child_process import data_directory, run_json_child
from velunor.bodies import GroundStation, Satellite, Sensor, SensorConstraints, SensorNetwork, SensorSteeringConstraints
from velunor.elements import TLE, GeodeticPosition
from velunor.enums import SensorDowntimeStrategy, SensorOptimizer, SensorSlotSelectionHeuristic, SensorTaskType, \
    TimeSystem
from velunor.events import SensorSchedulingOptions, SensorTaskRequest
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data"
NS = 1_000_000_000
DAY = 61190  # 2026-05-30 UTC
SITES = {"haleakala": (20.7083, -156.2572, 3.058), "ctio": (-30.1690, -70.8063, 2.207),
         "lapalma": (28.7606, -17.8816, 2.396)}  # deg, deg, km
MASK = 20.0  # deg
RATE, SETTLE, SETUP = 2.0, 5.0, 2.0  # deg/s, s, s
HORIZON = 6 * 3600.0  # s
# The slew before a look is timed on the library's own line of sight (TEME ephemerides on a 60 s
# grid, finals UT1 and polar motion); skyfield's differs by well under 0.01 degree, 5 ms of slew.
SLACK = 0.05  # s
RUNS = {
    "greedy": {},
    "minimum slew": {"slot_selection_heuristic": SensorSlotSelectionHeuristic.MinimumSlew},
    "chains": {"optimizer": SensorOptimizer.EffectWeighted, "effect_weighted_chains": 4},
    "exact": {"optimizer": SensorOptimizer.ConstraintProgramming},
    "backfill": {"downtime_strategy": SensorDowntimeStrategy.Hybrid},
}

CHILD = f"""
import json, sys
sys.path.insert(0, {str(Path(__file__).parent)!r})
import test_sensor_schedule_repointing as scenarios
print(json.dumps(getattr(scenarios, sys.argv[1])(*sys.argv[2:])))
"""


def utc(seconds):
    return ModifiedJulianDate(DAY + int(seconds // 86400), round((seconds % 86400) * NS), TimeSystem.UTC)


def seconds(epoch):
    return (epoch.days - DAY) * 86400.0 + epoch.nanoseconds / NS


def element_sets():
    """(name, line 1, line 2) of the 50 targets: every object of the weather group with a period of
    12 h or more, then the low ones in file order."""
    lines = (DATA / "tle" / "weather_2026-05-30.tle").read_text().splitlines()
    sets = [(lines[k].strip(), lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)]
    high = [s for s in sets if float(s[2][52:63]) < 3.0]
    low = [s for s in sets if float(s[2][52:63]) >= 3.0]
    return (high + low)[:50]


def network(sites):
    net = SensorNetwork()
    for site in sites:
        lat, lon, h = SITES[site]
        station = GroundStation(GeodeticPosition(math.radians(lat), math.radians(lon), h))
        sensor = Sensor().with_id(site)
        sensor.constraints = SensorConstraints(minimum_earth_angle=math.radians(90.0 + MASK))
        sensor.steering_constraints = SensorSteeringConstraints(math.radians(RATE), SETTLE, SETUP)
        station.add_sensor(sensor)
        net.add_ground_station(station)
    return net


def satellites(names=None):
    out = []
    for name, l1, l2 in element_sets():
        if names is not None and name not in names:
            continue
        s = Satellite.from_tle(TLE(l1, l2))
        s.id = name
        out.append(s)
    return out


def looks(schedule):
    return [[s.sensor.id, s.task.target.id, seconds(s.start), seconds(s.end)] for s in schedule.scheduled_tasks]


# ---- scenarios, run in a child process with the 2026 finals ----------------------------------------

def network_scenario(load, run):
    """The three sites and 50 targets: one Sample each at mixed priorities ("light"), or a Sample
    every 30 minutes of each ("heavy", 600 occurrences)."""
    net = network(SITES)
    options = SensorSchedulingOptions(**RUNS[run])
    if load == "light":
        requests = [SensorTaskRequest(t, 1 + k % 4, [SensorTaskType.Sample]) for k, t in enumerate(satellites())]
    else:
        sample = SensorTaskType.Sample.with_revisit_interval(TimeSpan.from_seconds(1800.0))
        requests = [SensorTaskRequest(t, 2 + k % 3, [sample]) for k, t in enumerate(satellites())]
    schedule = net.schedule(requests, utc(0.0), utc(HORIZON), options)
    return {"looks": looks(schedule), "unscheduled": len(schedule.unscheduled_tasks)}


def two_geo_scenario(run):
    """Haleakala alone and two geosynchronous objects 81 degrees apart (a 40 s slew): a Sample of
    GOES 18 every 150 s, weighted first, and one 60 s Dwell of GOES 14. The dwell does not fit
    between two samples with the slew both ways (47 s + 60 s + 47 s against 140 s of room)."""
    goes14, goes18 = satellites(["GOES 14", "GOES 18"])
    every = SensorTaskType.Sample.with_revisit_interval(TimeSpan.from_seconds(150.0))
    requests = [SensorTaskRequest(goes18, 2, [every]), SensorTaskRequest(goes14, 2, [SensorTaskType.Dwell(
        TimeSpan.from_seconds(60.0))])]
    requests[0].effect_weight = 2.0
    schedule = network(["haleakala"]).schedule(requests, utc(0.0), utc(1800.0), SensorSchedulingOptions(**RUNS[run]))
    return {"looks": looks(schedule), "unscheduled": len(schedule.unscheduled_tasks)}


STARLINK_5903 = ("1 55996U 23042L   26149.84289339  .00024228  00000+0  88921-3 0  9991",
                 "2 55996  43.0024 321.0559 0001456 253.3726 106.6966 15.27499763175277")
SUN_GATE = 30.0  # deg


def sun_gate_scenario(steering):
    """Haleakala with a 20 degree mask, the target sunlit and the Sun at least 30 degrees from the
    line of sight, STARLINK-5903 (CelesTrak starlink group of 2026-05-30) on 2026-05-31: a 60 s
    Dwell, then a Sample. Over the pass at 01:04 the Sun gate closes from 01:06:06 to 01:06:48,
    between two of the access samples 60 s apart."""
    target = Satellite.from_tle(TLE(*STARLINK_5903))
    target.id = "STARLINK-5903"
    net = SensorNetwork()
    lat, lon, h = SITES["haleakala"]
    station = GroundStation(GeodeticPosition(math.radians(lat), math.radians(lon), h))
    sensor = Sensor().with_id("haleakala")
    sensor.constraints = SensorConstraints(minimum_earth_angle=math.radians(90.0 + MASK), allow_target_eclipse=False,
                                           minimum_sun_angle=math.radians(SUN_GATE))
    if steering == "steered":
        sensor.steering_constraints = SensorSteeringConstraints(math.radians(RATE), SETTLE, 10.0)
    station.add_sensor(sensor)
    net.add_ground_station(station)
    requests = [SensorTaskRequest(target, 1, [SensorTaskType.Dwell(TimeSpan.from_seconds(60.0))]),
                SensorTaskRequest(target, 1, [SensorTaskType.Sample])]
    schedule = net.schedule(requests, utc(86400.0), utc(86400.0 + 2 * 3600.0), SensorSchedulingOptions())
    return {"looks": looks(schedule), "unscheduled": len(schedule.unscheduled_tasks)}


# ---- the independent check -----------------------------------------------------------------------

@pytest.fixture(scope="module")
def eop(tmp_path_factory):
    return data_directory(tmp_path_factory.mktemp("eop"))


@pytest.fixture(scope="module")
def sky():
    skyfield_api = pytest.importorskip("skyfield.api")
    from skyfield.framelib import itrs
    ts = skyfield_api.load.timescale(builtin=True)
    sats = {name: skyfield_api.EarthSatellite(l1, l2, name, ts) for name, l1, l2 in element_sets()}
    sites = {key: skyfield_api.wgs84.latlon(lat, lon, elevation_m=1000.0 * h) for key, (lat, lon, h) in SITES.items()}

    def sight(site, name, t):
        """Earth-fixed unit vectors from the site to the target at UTC seconds t of the day."""
        when = ts.utc(2026, 5, 30, 0, 0, np.asarray(t, dtype=float))
        d = (sats[name] - sites[site]).at(when).frame_xyz(itrs).km
        return d / np.linalg.norm(d, axis=0)

    def elevation(site, name, t):
        """The mask's own measure [deg]: skyfield's altitude above the site's WGS-84 (geodetic)
        horizon, where a ground sensor's elevation mask applies."""
        when = ts.utc(2026, 5, 30, 0, 0, np.asarray(t, dtype=float))
        return (sats[name] - sites[site]).at(when).altaz()[0].degrees

    return sight, elevation


def shortfalls(sky, looks):
    """For each pair of consecutive looks of one sensor, the repointing time the gap lacks [s]
    (negative when there is room to spare), with the slew angle between them [deg]."""
    sight, _ = sky
    out = []
    for site in SITES:
        mine = sorted((r for r in looks if r[0] == site), key=lambda r: r[2])
        for a, b in zip(mine, mine[1:]):
            cosine = float(np.dot(sight(site, a[1], [a[3]])[:, 0], sight(site, b[1], [b[2]])[:, 0]))
            angle = math.degrees(math.acos(max(-1.0, min(1.0, cosine))))
            out.append((angle / RATE + SETTLE + SETUP - (b[2] - a[3]), angle, a, b))
    return out


def assert_flyable(sky, looks):
    _, elevation = sky
    for site, name, t0, t1 in looks:
        assert min(elevation(site, name, [t0, t1])) >= MASK - 0.01, (site, name, t0)
    worst = max(shortfalls(sky, looks), key=lambda s: s[0])
    assert worst[0] <= SLACK, worst


@pytest.mark.parametrize("run", RUNS)
@pytest.mark.parametrize("load", ["light", "heavy"])
def test_every_gap_holds_the_repointing_it_needs(eop, sky, load, run):
    out = run_json_child(CHILD, eop, "network_scenario", load, run, timeout=600)
    # Each revisit keeps to its own 30-minute interval (or stays unplaced), so the heavy load
    # places fewer looks than when a revisit could slide to any later pass.
    assert len(out["looks"]) >= (30 if load == "light" else 200)
    assert_flyable(sky, out["looks"])


@pytest.mark.parametrize("run", RUNS)
def test_a_look_between_two_others_leaves_room_to_slew_on(eop, sky, run):
    out = run_json_child(CHILD, eop, "two_geo_scenario", run)
    assert any(name == "GOES 14" for _, name, _, _ in out["looks"])
    slews = [s for s in shortfalls(sky, out["looks"]) if s[2][1] != s[3][1]]
    assert slews and all(78.0 < s[1] < 83.0 for s in slews)
    assert_flyable(sky, out["looks"])


def sun_gate_state(t):
    """skyfield's topocentric line of sight from Haleakala to STARLINK-5903, the target's
    geocentric position (GCRS, km) and erfa's geocentric Sun (km) at UTC seconds t from 2026-05-30."""
    skyfield_api = pytest.importorskip("skyfield.api")
    erfa = pytest.importorskip("erfa")
    ts = skyfield_api.load.timescale(builtin=True)
    sat = skyfield_api.EarthSatellite(*STARLINK_5903, "STARLINK-5903", ts)
    lat, lon, h = SITES["haleakala"]
    site = skyfield_api.wgs84.latlon(lat, lon, elevation_m=1000.0 * h)
    when = ts.utc(2026, 5, 30, 0, 0, np.asarray(t, dtype=float))
    topo = (sat - site).at(when)
    heliocentric, _ = erfa.epv00(np.full(len(t), 2451545.0), when.tt - 2451545.0)
    sun = -heliocentric["p"].T * 149597870.7
    return topo.position.km, sat.at(when).position.km, sun, topo.altaz()[0].degrees


@pytest.mark.parametrize("steering", ["steered", "unsteered"])
def test_a_look_holds_its_sensors_gates_at_its_start_and_end(eop, steering):
    # The 60 s access grid saw the Sun gate open at 01:06:00 and 01:07:00 and missed its closing in
    # between: with the slew, settle and setup after the Dwell, the Sample went to 01:06:07.735,
    # the Sun 29.76 and 28.44 degrees from the line of sight at its start and end.
    out = run_json_child(CHILD, eop, "sun_gate_scenario", steering)
    assert len(out["looks"]) == 2 and out["unscheduled"] == 0
    for _, _, t0, t1 in out["looks"]:
        sight, position, sun, elevation = sun_gate_state([t0, t1])
        cosine = np.sum(sight * sun, axis=0) / np.linalg.norm(sight, axis=0) / np.linalg.norm(sun, axis=0)
        # The library's analytic Sun is within 0.002 degrees of erfa's.
        assert min(np.degrees(np.arccos(cosine))) >= SUN_GATE - 0.005, (t0, t1)
        assert min(elevation) >= MASK - 0.01
        # Sunlit: outside the Earth's shadow cylinder.
        towards = sun / np.linalg.norm(sun, axis=0)
        along = np.sum(position * towards, axis=0)
        assert all((along > 0) | (np.linalg.norm(position - along * towards, axis=0) > 6378.137))
