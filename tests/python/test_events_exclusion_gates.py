"""The Moon and Sun exclusion gates of sensor access against the DE421 Moon and Sun.

The geostationary object 36516 (Space-Track snapshot of 2013-10-23, tests/data/access) is followed
from Mauna Kea from 06:00 to 12:00 UTC on 2013-10-23, above a 20 degree mask all night, while the
Moon passes within 30 degrees of it between about 08:09 and 10:55 and the Sun's angle from it
falls from 165 to 89 degrees. The truth is computed here, independently of the library:
python-sgp4 for the object, the site in TEME from the IAU-82 sidereal time and the IERS finals
(access_geometry.py), and the DE421 geocentric Moon and Sun of tests/data/gj8/moon.441 and sun.441
(cubic Hermite between their daily records, taken to TEME with pyerfa's IAU-1976/1980
precession-nutation and equation of the equinoxes).

The library runs in fresh processes whose data directory either holds those tables or lacks them:
the access windows of each gate, and a night's schedule of looks under the Moon gate.
"""

import json
import math
import os
import shutil
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import access_geometry as geo

erfa = pytest.importorskip("erfa")
sgp4_api = pytest.importorskip("sgp4.api")

DAY = 56588  # 2013-10-23 UTC
START, END = 6 * 3600, 12 * 3600  # s of the day, UTC
SITE = (math.radians(19.8207), math.radians(-155.4681), 4.205)  # Mauna Kea, geodetic rad, rad, km
TT_MINUS_UTC = 67.184  # s in 2013: 35 leap seconds + 32.184
MASK = math.radians(20.0)
TABLES = geo.DATA / "gj8"
# Per body: the constraint, its gate, the true crossings of the gate with the tables (UTC s of
# the day: 08:08:50.4 and 10:54:42.3 for the Moon, 09:53:40.0 for the Sun) and how far outside
# the true gate the series' widened gate may put an edge at most (twice the angle its error bound
# subtends, rounded up).
BODIES = {
    "moon": ("minimum_moon_angle", math.radians(30.0), [29330, 39282], math.radians(0.8)),
    "sun": ("minimum_sun_angle", math.radians(120.0), [35620], math.radians(0.03)),
}


def read_table(path):
    body = path.read_text().split("$$SOE")[1].split("$$EOE")[0].split("\n")
    lines = [line for line in body if line.strip()]
    jd = np.array([float(lines[i].split()[0]) for i in range(0, len(lines), 3)])
    position = np.array([[float(x) for x in lines[i + 1].split()] for i in range(0, len(lines), 3)])
    velocity = np.array([[float(x) for x in lines[i + 2].split()] for i in range(0, len(lines), 3)])
    return jd, position, velocity


@pytest.fixture(scope="module")
def night():
    l1, l2 = (geo.DATA / "access" / "geo_36516_2013-10-23.tle").read_text().splitlines()
    sat = sgp4_api.Satrec.twoline2rv(l1, l2, sgp4_api.WGS72)
    rows = geo.read_finals(TABLES / "finals.1980")
    r_itrf = geo.site_itrf(*SITE)
    tables = {body: read_table(TABLES / f"{body}.441") for body in BODIES}

    def site(t):
        return geo.site_teme(rows, r_itrf, t)[0]

    def target(t):
        return geo.sat_teme(sat, t)[0]

    def body_at(body, t):
        jd, position, velocity = tables[body]
        mjd_tt = t + TT_MINUS_UTC / 86400.0  # TDB - TT (under 2 ms) left out
        k = int(np.searchsorted(jd, mjd_tt + 2400000.5)) - 1
        s = mjd_tt + 2400000.5 - jd[k]
        r = ((2 * s ** 3 - 3 * s ** 2 + 1) * position[k] + (s ** 3 - 2 * s ** 2 + s) * velocity[k]
             + (3 * s ** 2 - 2 * s ** 3) * position[k + 1] + (s ** 3 - s ** 2) * velocity[k + 1])
        true_of_date = erfa.pnm80(2400000.5, mjd_tt) @ r
        equinoxes = erfa.eqeq94(2400000.5, mjd_tt)
        ce, se = math.cos(equinoxes), math.sin(equinoxes)
        return np.array([[ce, se, 0.0], [-se, ce, 0.0], [0.0, 0.0, 1.0]]) @ true_of_date

    def separation(body, t):
        o = site(t)
        return geo.angle(target(t) - o, body_at(body, t) - o)

    def elevation(t):
        o = site(t)
        return math.pi / 2.0 - geo.angle(target(t) - o, o)

    knots = range(START, END + 1, 60)
    return {
        "separation": separation,
        "body_at": body_at,
        "target_at": target,
        "elevation": elevation,
        "host": [[k, *map(list, geo.site_teme(rows, r_itrf, DAY + k / 86400.0))] for k in knots],
        "target": [[k, *map(list, geo.sat_teme(sat, DAY + k / 86400.0))] for k in knots],
    }


ACCESS_CODE = textwrap.dedent("""
    import json, math, sys
    from velunor.bodies import SensorConstraints
    from velunor.elements import CartesianState, CartesianVector, Ephemeris, HorizonElements
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.time import ModifiedJulianDate
    request = json.loads(sys.stdin.read())

    def ephemeris(name, knots):
        return Ephemeris.from_teme_states(name, [
            CartesianState(ModifiedJulianDate(request["day"], k * 1_000_000_000, TimeSystem.UTC), ReferenceFrame.TEME,
                           CartesianVector(*r), CartesianVector(*v)) for k, r, v in knots])

    host, target = ephemeris("mauna_kea", request["host"]), ephemeris("36516", request["target"])
    out = []
    for gate in request["gates"]:
        constraints = SensorConstraints(minimum_earth_angle=math.pi / 2 + request["mask"], **gate)
        report = host.get_horizon_sensor_access(HorizonElements(0.0, math.pi / 2), target, constraints)
        out.append([[a.start_epoch.days, a.start_epoch.nanoseconds, a.end_epoch.days, a.end_epoch.nanoseconds]
                    for a in report.accesses])
    print(json.dumps(out))
""")

def run_access(night, data_dir):
    """The windows of the night per body ("none": no exclusion gate) in the given data directory."""
    names = ["none", *BODIES]
    gates = [{}] + [{field: gate} for field, gate, _, _ in BODIES.values()]
    request = {"day": DAY, "mask": MASK, "gates": gates, "host": night["host"], "target": night["target"]}
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data_dir))
    result = subprocess.run([sys.executable, "-c", ACCESS_CODE], input=json.dumps(request), capture_output=True,
                            text=True, env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    return dict(zip(names, json.loads(result.stdout)))


def seconds(days, nanoseconds):
    return (days - DAY) * 86400.0 + nanoseconds / 1e9


@pytest.fixture(scope="module")
def with_table(night):
    return run_access(night, TABLES)


@pytest.fixture(scope="module")
def without_table(night, tmp_path_factory):
    data_dir = tmp_path_factory.mktemp("no_moon_table")
    for name in ("finals.1980", "tai-utc.dat"):  # no sun.441, no moon.441
        shutil.copy(TABLES / name, data_dir / name)
    return run_access(night, data_dir)


def inner_edges(windows):
    """The refined edges: every window edge except the ends of the requested range."""
    edges = [seconds(*w[:2]) for w in windows] + [seconds(*w[2:]) for w in windows]
    return sorted(e for e in edges if START < e < END)


@pytest.mark.parametrize("body", BODIES)
def test_the_gate_with_the_tables_closes_and_reopens_at_the_de421_crossings(night, with_table, body):
    _, gate, crossings, _ = BODIES[body]

    def open_sky(t):
        return min(night["separation"](body, t) - gate, night["elevation"](t) - MASK)

    expected = geo.windows(open_sky, DAY + START / 86400.0, DAY + END / 86400.0, step_days=60.0 / 86400.0)
    truth = sorted((e - DAY) * 86400.0 for w in expected for e in w if START < (e - DAY) * 86400.0 < END)
    assert [round(t) for t in truth] == crossings
    got = with_table[body]
    assert seconds(*got[0][:2]) == START and len(got) == len(expected)
    # Edges to a quarter of a second: the bodies move 0.0026 (Moon) and 0.004 (Sun) degrees/s
    # across the line of sight here, and the series alone would be off by seconds.
    assert np.allclose(inner_edges(got), truth, rtol=0.0, atol=0.25), (inner_edges(got), truth)


@pytest.mark.parametrize("body", BODIES)
def test_the_gate_without_the_tables_never_admits_a_look_inside_it(night, without_table, body):
    _, gate, crossings, slack = BODIES[body]
    got = without_table[body]
    edges = inner_edges(got)
    assert len(edges) == len(crossings)
    # The series' gate is widened by what its error can subtend: every edge lies outside the true
    # gate, and not absurdly far out.
    for edge in edges:
        separation = night["separation"](body, DAY + edge / 86400.0)
        assert gate <= separation < gate + slack, (edge, math.degrees(separation))
    # Nor is any instant inside a window within the true gate.
    for w in got:
        for t in np.linspace(seconds(*w[:2]), seconds(*w[2:]), 40):
            assert night["separation"](body, DAY + t / 86400.0) >= gate


def test_without_an_exclusion_gate_the_windows_do_not_depend_on_the_tables(with_table, without_table):
    assert with_table["none"] == without_table["none"] == [[DAY, START * 1_000_000_000, DAY, END * 1_000_000_000]]


SCHEDULE_CODE = textwrap.dedent("""
    import json, math, sys
    from velunor.bodies import GroundStation, Satellite, Sensor, SensorConstraints, SensorNetwork
    from velunor.elements import TLE, GeodeticPosition
    from velunor.enums import SensorTaskType, TimeSystem
    from velunor.events import SensorSchedulingOptions, SensorTaskRequest
    from velunor.time import ModifiedJulianDate, TimeSpan
    request = json.loads(sys.stdin.read())
    target = Satellite.from_tle(TLE(*request["tle"]))
    target.id = "36516"
    station = GroundStation(GeodeticPosition(*request["site"]))
    sensor = Sensor().with_id("mauna_kea")
    sensor.constraints = SensorConstraints(minimum_earth_angle=math.pi / 2 + request["mask"], **request["gate"])
    station.add_sensor(sensor)
    network = SensorNetwork()
    network.add_ground_station(station)
    every = SensorTaskType.Sample.with_revisit_interval(TimeSpan.from_seconds(120.0))
    start, end = (ModifiedJulianDate(request["day"], s * 1_000_000_000, TimeSystem.UTC) for s in request["range"])
    schedule = network.schedule([SensorTaskRequest(target, 1, [every])], start, end, SensorSchedulingOptions())
    print(json.dumps([[(t.start.days - request["day"]) * 86400 + t.start.nanoseconds / 1e9,
                       (t.end.days - request["day"]) * 86400 + t.end.nanoseconds / 1e9]
                      for t in schedule.scheduled_tasks]))
""")


@pytest.mark.parametrize("tables", [True, False], ids=["tables", "series"])
def test_a_nights_schedule_places_no_look_inside_the_moon_gate(night, tmp_path, tables):
    field, gate, _, _ = BODIES["moon"]
    data_dir = TABLES
    if not tables:
        data_dir = tmp_path
        for name in ("finals.1980", "tai-utc.dat"):
            shutil.copy(TABLES / name, data_dir / name)
    request = {"tle": (geo.DATA / "access" / "geo_36516_2013-10-23.tle").read_text().splitlines(), "site": SITE,
               "mask": MASK, "gate": {field: gate}, "day": DAY, "range": [START, END]}
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data_dir))
    result = subprocess.run([sys.executable, "-c", SCHEDULE_CODE], input=json.dumps(request), capture_output=True,
                            text=True, env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    looks = json.loads(result.stdout)
    # Looks every two minutes through the night, the gate's two and a half hours left out.
    assert len(looks) > 60
    assert any(29000 < a < 29400 for a, _ in looks) and any(39200 < b < 39600 for _, b in looks)
    for a, b in looks:
        for t in (a, 0.5 * (a + b), b):
            assert night["separation"]("moon", DAY + t / 86400.0) >= gate - 1e-7, (a, b)  # 0.02" for the table


# ---- simulated observations from a satellite-hosted sensor ------------------------------------------

SIMULATION_CODE = textwrap.dedent("""
    import json, sys
    from velunor.bodies import Satellite, Sensor, SensorConstraints
    from velunor.elements import TLE
    from velunor.enums import TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    request = json.loads(sys.stdin.read())
    host = Satellite.from_tle(TLE(*request["host"]))
    sensor = Sensor(0.0)
    sensor.id = "cam"
    host.add_sensor(sensor)
    target = Satellite.from_tle(TLE(*request["tle"]))
    target.id = "36516"
    at = [ModifiedJulianDate(request["day"], s * 1_000_000_000, TimeSystem.UTC) for s in request["seconds"]]
    target.cache_ephemeris(at[0], at[-1], TimeSpan.from_seconds(60.0))
    kept = host.get_simulated_observations("cam", target, at, SensorConstraints(**request["gate"]), 1)
    print(json.dumps([o.topocentric_state.epoch.nanoseconds // 1_000_000_000 for o in kept]))
""")


@pytest.mark.parametrize("tables", [True, False], ids=["tables", "series"])
def test_simulated_observations_keep_out_of_the_moon_gate(night, tmp_path, tables):
    # Vanguard 1 (00005, the same snapshot) looks at 36516 every minute of the night. Its Moon gate
    # was judged against the single-term Moon (2.6 degrees off at worst), which let looks through
    # inside the gate; it is now judged as sensor access judges it.
    field, gate, _, widening = BODIES["moon"]
    data_dir = TABLES
    if not tables:
        data_dir = tmp_path
        for name in ("finals.1980", "tai-utc.dat"):
            shutil.copy(TABLES / name, data_dir / name)
    host_lines = (geo.DATA / "tle" / "spacetrack_2013-10-23_first200.tle").read_text().splitlines()[:2]
    host = sgp4_api.Satrec.twoline2rv(*host_lines, sgp4_api.WGS72)
    seconds = list(range(START, END + 1, 60))
    request = {"host": host_lines, "tle": (geo.DATA / "access" / "geo_36516_2013-10-23.tle").read_text().splitlines(),
               "gate": {field: gate}, "day": DAY, "seconds": seconds}
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data_dir))
    result = subprocess.run([sys.executable, "-c", SIMULATION_CODE], input=json.dumps(request), capture_output=True,
                            text=True, env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    kept = set(json.loads(result.stdout))

    def separation(t):
        o = geo.sat_teme(host, DAY + t / 86400.0)[0]
        return geo.angle(night["target_at"](DAY + t / 86400.0) - o, night["body_at"]("moon", DAY + t / 86400.0) - o)

    truth = {t: separation(t) for t in seconds}
    inside = [t for t in seconds if truth[t] < gate]
    assert 100 < len(inside) < 200  # the Moon passes through the gate for about two and a half hours
    assert not kept & set(inside), sorted(kept & set(inside))
    # Every look outside the gate by more than the series' allowance is kept (with the tables, every
    # look outside it).
    allowance = 1e-7 if tables else widening
    assert {t for t in seconds if truth[t] >= gate + allowance} <= kept
