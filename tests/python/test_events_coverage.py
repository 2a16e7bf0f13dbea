"""Coverage grids and sensor placement of one satellite: Satellite.get_coverage_grid,
Satellite.optimize_sensor_locations, CoverageGrid and SensorPlacementReport.

The geometry checks run the ISS of the CelesTrak "stations" sets of 2026-05-30 (tests/data/tle) over
that day in a child process whose data directory holds the IERS finals and leap seconds of the day.
The expected windows come from python-sgp4 states and the sites rotated into TEME independently
(access_geometry.py): a sensor gated only by minimum_earth_angle = 100 degrees sees the satellite
exactly while its geocentric elevation is at least 10 degrees. Only sites without grazing passes
(no pass peaking between 9 and 11 degrees) and without windows under 150 s are judged.
"""

import math

import numpy as np
import pytest

import access_geometry as geo
from child_process import data_directory, run_json_child
from velunor.bodies import BistaticLinkBudget, Satellite, Sensor, SensorConstraints, Transmitter
from velunor.elements import TLE, GeodeticPosition
from velunor.enums import CoverageMetric, TimeSystem
from velunor.events import CoverageGrid, SensorPlacementReport
from velunor.time import ModifiedJulianDate, TimeSpan

DAY = 61190  # 2026-05-30 UTC
TLE_PATH = geo.DATA / "tle" / "stations_2026-05-30.tle"
NAME = "ISS (ZARYA)"
# (latitude, longitude) in degrees, altitude 0: mid latitudes where the ISS passes, and two sites
# it never rises 10 degrees over.
SITES = [(-35.4, 149.0), (-20.0, -60.0), (0.0, 20.0), (10.0, 100.0), (30.0, -100.0), (40.0, 0.0),
         (45.0, 140.0), (51.0, -1.0), (-45.0, 170.0), (75.0, 0.0), (-80.0, 100.0), (25.0, 55.0)]
WINDOW_SLACK = 2.0  # s per window

COVERAGE_CHILD = """
    import json, math, sys
    from velunor.bodies import BistaticLinkBudget, Satellite, Sensor, SensorConstraints, Transmitter
    from velunor.elements import TLE, GeodeticPosition
    from velunor.enums import CoverageMetric, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    lines = [line.rstrip() for line in open(sys.argv[1], encoding="utf-8").read().splitlines()]
    sites_in = json.loads(sys.argv[3])
    i = [line.strip() for line in lines].index(sys.argv[2])
    satellite = Satellite.from_tle(TLE(lines[i + 1], lines[i + 2]))
    start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61191, 0, TimeSystem.UTC)
    step = TimeSpan.from_seconds(60.0)
    sites = [GeodeticPosition(math.radians(lat), math.radians(lon), 0.0) for lat, lon in sites_in]

    def sensor(mask_degrees):
        s = Sensor()
        s.constraints = SensorConstraints(minimum_earth_angle=math.radians(90.0 + mask_degrees))
        return s

    ten, thirty = sensor(10.0), sensor(30.0)
    narrow = Sensor()
    narrow.constraints = SensorConstraints(maximum_target_angle=0.01, minimum_earth_angle=math.radians(100.0))
    M = CoverageMetric
    grid = lambda s, metric, n=1, **kw: satellite.get_coverage_grid(s, sites, start, end, step, metric, n, **kw).scores
    place = lambda metric, multisite, **kw: satellite.optimize_sensor_locations(
        [ten, thirty], sites, start, end, step, metric, allow_multisite=multisite, **kw)

    def report(r):
        return {"chosen": [[s.latitude, s.longitude] for s in r.selected_sites],
                "grids": [g.scores for g in r.per_sensor_grids], "ids": r.covered_satellite_ids,
                "count": r.covered_satellite_count, "len": len(r),
                "columns": [r.selected_site_latitudes, r.selected_site_longitudes, r.selected_site_altitudes]}

    # One transmitter at the site of index argv[4], with a 30 degree mask.
    near = [Transmitter(sites[int(sys.argv[4])], 1e16, 1e8, math.radians(30.0))]
    weak = [Transmitter(sites[0], 1.0, 1e8, 0.0)]
    budget = BistaticLinkBudget.illustrative()
    g = satellite.get_coverage_grid(ten, sites, start, end, step)
    print(json.dumps({
        "id": satellite.id,
        "latitudes": g.latitudes, "longitudes": g.longitudes, "len": len(g),
        "unique": g.scores,
        "passes": grid(ten, M.PassCount), "time": grid(ten, M.TotalAccessTime),
        "dwell": grid(ten, M.UniqueThenAccessTime), "multi": grid(ten, M.MultiSensorCoverage),
        "visibilities": grid(ten, M.TotalVisibilitiesThenAccessTime),
        "unique_100": grid(ten, M.UniqueSatellitesCovered, 100), "passes_100": grid(ten, M.PassCount, 100),
        "dwell_100": grid(ten, M.UniqueThenAccessTime, 100), "unique_0": grid(ten, M.UniqueSatellitesCovered, 0),
        "passes_30": grid(thirty, M.PassCount), "narrow": grid(narrow, M.PassCount),
        "bistatic_near": grid(ten, M.PassCount, transmitters=near, link_budget=budget),
        "bistatic_time": grid(ten, M.TotalAccessTime, transmitters=near, link_budget=budget),
        "bistatic_weak": grid(ten, M.PassCount, transmitters=weak, link_budget=budget),
        "no_budget": grid(ten, M.PassCount, transmitters=near),
        "no_transmitters": grid(ten, M.PassCount, transmitters=[], link_budget=budget),
        "placed_bistatic": satellite.optimize_sensor_locations(
            [ten], sites, start, end, step, M.PassCount, allow_multisite=False, co_detection_bonus=0.0,
            transmitters=near, link_budget=budget).per_sensor_grids[0].scores,
        "colocated_time": report(place(M.TotalAccessTime, False)),
        "multisite_passes": report(place(M.PassCount, True)),
        "multisite_unique": report(place(M.UniqueSatellitesCovered, True)),
    }))
"""


@pytest.fixture(scope="module")
def coverage(tmp_path_factory, expected):
    import json
    tmp = tmp_path_factory.mktemp("coverage")
    return run_json_child(COVERAGE_CHILD, data_directory(tmp), TLE_PATH, NAME, json.dumps(SITES),
                          transmitter_site(expected))


@pytest.fixture(scope="module")
def expected():
    """Per site: the windows (s after 00:00 UTC) at or above 10, 30, 9 and 11 degrees of elevation
    above the site's WGS-84 (geodetic) horizon, from python-sgp4 and the independently rotated
    site; the site is on the ellipsoid, whose normal there is (x/a^2, y/a^2, z/b^2)."""
    rows = geo.read_finals(geo.DATA / "access" / "finals_2026-05-29.all")
    sat = geo.satellites(TLE_PATH)[NAME]
    out = []
    for lat, lon in SITES:
        r_itrf = geo.site_itrf(math.radians(lat), math.radians(lon), 0.0)

        def elevation(t):
            o = geo.site_teme(rows, r_itrf, t)[0]
            b2 = (geo.WGS84_A * (1.0 - geo.WGS84_F)) ** 2
            up = np.array([o[0] / geo.WGS84_A**2, o[1] / geo.WGS84_A**2, o[2] / b2])
            return math.pi / 2.0 - geo.angle(geo.sat_teme(sat, t)[0] - o, up)

        def windows(degrees):
            found = geo.windows(lambda t: elevation(t) - math.radians(degrees), DAY, DAY + 1, step_days=20.0 / 86400.0)
            return [((s - DAY) * 86400.0, (e - DAY) * 86400.0) for s, e in found]

        out.append({d: windows(d) for d in (9.0, 10.0, 11.0, 29.0, 30.0, 31.0)})
    return out


def judged(expected, degrees=10.0):
    """Indices of the sites whose passes at `degrees` are neither grazing (a pass peaking within a
    degree of it) nor shorter than 150 s."""
    keep = []
    for k, w in enumerate(expected):
        if not (len(w[degrees - 1.0]) == len(w[degrees]) == len(w[degrees + 1.0])):
            continue
        if any(e - s < 150.0 for s, e in w[degrees]):
            continue
        keep.append(k)
    return keep


def transmitter_site(expected):
    """The first site judged at 30 degrees with a pass above 30 degrees."""
    return next(k for k in judged(expected, 30.0) if expected[k][30.0])


def test_monostatic_grid_matches_independent_elevation_windows(coverage, expected):
    keep = judged(expected)
    assert len(keep) >= 8 and any(expected[k][10.0] for k in keep) and any(not expected[k][10.0] for k in keep)
    for k in keep:
        windows = expected[k][10.0]
        n, seconds = len(windows), sum(e - s for s, e in windows)
        assert coverage["passes"][k] == n, (SITES[k], coverage["passes"][k], windows)
        assert coverage["unique"][k] == coverage["multi"][k] == coverage["visibilities"][k] == (1.0 if n else 0.0)
        assert abs(coverage["time"][k] - seconds) <= WINDOW_SLACK * max(n, 1), (SITES[k], coverage["time"][k], seconds)
        assert coverage["dwell"][k] == coverage["time"][k]
    assert coverage["len"] == len(SITES)
    # The sensor is steered: a narrow boresight cone does not gate it.
    assert coverage["narrow"] == coverage["passes"]
    assert coverage["latitudes"] == [math.radians(lat) * 57.29577951308232 for lat, _ in SITES]
    assert coverage["longitudes"] == [math.radians(lon) * 57.29577951308232 for _, lon in SITES]


def test_min_observations_gates_only_the_covered_scores(coverage):
    # 100 windows are never reached in a day: nothing is covered, passes and times are unchanged.
    assert coverage["unique_100"] == coverage["dwell_100"] == [0.0] * len(SITES)
    assert coverage["passes_100"] == coverage["passes"]
    # 0 behaves as 1: a satellite without windows is never covered.
    assert coverage["unique_0"] == coverage["unique"]


def test_bistatic_detection_replaces_the_range_gate(coverage, expected):
    # A transmitter at a site with a 30-degree mask and an ample budget: the sensor there sees the
    # satellite while it is 10 degrees above the site and 30 degrees above the transmitter.
    k = transmitter_site(expected)
    windows = expected[k][30.0]
    assert k in judged(expected) and coverage["time"][k] > sum(e - s for s, e in windows) + 100.0
    assert coverage["bistatic_near"][k] == len(windows)
    assert abs(coverage["bistatic_time"][k] - sum(e - s for s, e in windows)) <= WINDOW_SLACK * len(windows)
    # Too weak a transmitter illuminates nothing anywhere.
    assert coverage["bistatic_weak"] == [0.0] * len(SITES)
    # Without a budget, or without transmitters, the call is monostatic.
    assert coverage["no_budget"] == coverage["no_transmitters"] == coverage["passes"]
    assert coverage["placed_bistatic"] == coverage["bistatic_near"]


def first_argmax(values, excluded=()):
    best = None
    for k, v in enumerate(values):
        if k not in excluded and (best is None or v > values[best]):
            best = k
    return best


def test_placement_is_the_argmax_or_the_greedy_choice(coverage):
    sites = [[math.radians(lat), math.radians(lon)] for lat, lon in SITES]
    colocated = coverage["colocated_time"]
    assert colocated["grids"][0] == coverage["time"]
    total = [a + b for a, b in zip(*colocated["grids"])]
    best = first_argmax(total)
    assert colocated["chosen"] == [sites[best]] * 2

    multisite = coverage["multisite_passes"]
    assert multisite["grids"] == [coverage["passes"], coverage["passes_30"]]
    first = first_argmax(multisite["grids"][0])
    second = first_argmax(multisite["grids"][1], excluded={first})
    assert multisite["chosen"] == [sites[first], sites[second]]
    assert multisite["columns"] == [[s[0] for s in multisite["chosen"]], [s[1] for s in multisite["chosen"]],
                                    [0.0, 0.0]]

    # One satellite: the first sensor takes the first covering site, the second adds nothing new
    # anywhere and takes the lowest free site.
    unique = coverage["multisite_unique"]
    first = coverage["unique"].index(1.0)
    assert unique["chosen"] == [sites[first], sites[0 if first else 1]]
    assert unique["ids"] == [coverage["id"]] and unique["count"] == 1 and unique["len"] == 2


# ---- arguments and classes ----------------------------------------------------------------------

START = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
END = ModifiedJulianDate(61190, 600 * 10**9, TimeSystem.UTC)
STEP = TimeSpan.from_seconds(60.0)


def iss():
    lines = [line.rstrip() for line in TLE_PATH.read_text().splitlines()]
    i = [line.strip() for line in lines].index(NAME)
    return Satellite.from_tle(TLE(lines[i + 1], lines[i + 2]))


SITE = GeodeticPosition(0.1, 0.2, 0.0)


@pytest.mark.parametrize("call, message", [
    (lambda s: s.optimize_sensor_locations([], [], START, END, STEP),
     "optimize_sensor_locations requires at least one sensor"),
    (lambda s: s.optimize_sensor_locations([Sensor()], [], START, END, STEP),
     "optimize_sensor_locations requires at least one candidate site"),
    (lambda s: s.optimize_sensor_locations([Sensor()] * 3, [SITE] * 2, START, END, STEP, allow_multisite=True),
     r"multisite placement needs at least as many sites \(2\) as sensors \(3\)"),
])
def test_placement_refusals(call, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        call(iss())


@pytest.mark.parametrize("call", [
    lambda s: s.get_coverage_grid(Sensor(), [SITE], END, START, STEP),
    lambda s: s.get_coverage_grid(Sensor(), [SITE], END, START, STEP, transmitters=[Transmitter(SITE, 1e16, 1e8, 0.0)],
                                  link_budget=BistaticLinkBudget.illustrative()),
    lambda s: s.optimize_sensor_locations([Sensor()], [SITE], END, START, STEP),
    lambda s: s.optimize_sensor_locations([], [], END, START, STEP),
])
def test_a_reversed_window_is_refused_by_name(call):
    # Named as the constellation's coverage names it, not as the reversed propagation grid it was.
    satellite = iss()
    with pytest.raises(ValueError) as raised:
        call(satellite)
    assert str(raised.value) == "start epoch must be <= end epoch"
    assert satellite.ephemeris is None


def test_ephemeris_failure_comes_before_the_argument_checks():
    with pytest.raises(ValueError) as error:
        Satellite().optimize_sensor_locations([], [], START, END, STEP)
    assert "requires at least one sensor" not in str(error.value)
    with pytest.raises(ValueError):
        Satellite().get_coverage_grid(Sensor(), [SITE], START, END, STEP)


@pytest.mark.parametrize("kwargs, error, message", [
    ({"metric": 1}, TypeError, "^argument 'metric': "),
    ({"min_observations": -1}, ValueError, "^min_observations must be a non-negative integer, got -1$"),
    ({"min_observations": 2**32}, ValueError, "^min_observations must be at most 4294967295, got 4294967296$"),
    ({"transmitters": [SITE]}, TypeError, "^argument 'transmitters': "),
    ({"transmitters": "abc"}, TypeError, "^argument 'transmitters': "),
    ({"link_budget": 1.0}, TypeError, "^argument 'link_budget': "),
])
def test_argument_conversion_errors(kwargs, error, message):
    satellite = iss()
    for call in (lambda: satellite.get_coverage_grid(Sensor(), [SITE], START, END, STEP, **kwargs),
                 lambda: satellite.optimize_sensor_locations([Sensor()], [SITE], START, END, STEP, **kwargs)):
        with pytest.raises(error, match=message):
            call()
    with pytest.raises(TypeError, match="^argument 'allow_multisite': "):
        satellite.optimize_sensor_locations([Sensor()], [SITE], START, END, STEP, allow_multisite=1)
    with pytest.raises(TypeError, match="^argument 'sensors': "):
        satellite.optimize_sensor_locations([SITE], [SITE], START, END, STEP)


def test_empty_site_list_gives_an_empty_grid():
    budget = BistaticLinkBudget.illustrative()
    grid = iss().get_coverage_grid(Sensor(), [], START, END, STEP,
                                   transmitters=[Transmitter(SITE, 1.0, 1e8, 0.0)], link_budget=budget)
    assert (grid.latitudes, grid.longitudes, grid.scores, len(grid)) == ([], [], [], 0)


def test_the_satellite_keeps_no_cache():
    satellite = iss()
    satellite.get_coverage_grid(Sensor(), [SITE], START, END, STEP)
    satellite.optimize_sensor_locations([Sensor()], [SITE], START, END, STEP)
    assert satellite.ephemeris is None


def test_classes_and_signatures():
    for cls in (CoverageGrid, SensorPlacementReport):
        with pytest.raises(TypeError, match=f"^cannot create 'velunor.events.{cls.__name__}' instances$"):
            cls()
        assert cls.__module__ == "velunor.events"
    assert CoverageGrid.__doc__.startswith("Per-location sensor-coverage scores ready for a globe or 2-D heatmap.")
    assert SensorPlacementReport.__doc__.startswith(
        "Result of optimizing where to place a list of sensors to observe a target.")
    assert Satellite.get_coverage_grid.__text_signature__ == (
        "($self, sensor, sites, start, end, step, metric=..., min_observations=1, transmitters=..., link_budget=None)")
    assert Satellite.optimize_sensor_locations.__text_signature__ == (
        "($self, sensors, sites, start, end, step, metric=..., min_observations=1, allow_multisite=False, "
        "co_detection_bonus=1.0, transmitters=..., link_budget=None)")
    grid = iss().get_coverage_grid(Sensor(), [SITE], START, START, STEP)
    for name in ("latitudes", "longitudes", "scores"):
        with pytest.raises(AttributeError):
            delattr(grid, name)
    assert grid.latitudes is not grid.latitudes


def test_grid_longitudes_stay_within_180_degrees_for_sites_given_from_0_to_2pi():
    # A site may be made in either wrapping convention; the grid reports -180..180, an in-range
    # longitude with its own bits.
    given = [4.0, -4.0, 2 * math.pi, math.pi, -math.pi, 0.2, -6.0]
    sites = [GeodeticPosition(0.3, lon, 0.0) for lon in given]
    grid = iss().get_coverage_grid(Sensor(), sites, START, START, STEP)
    wrapped = [lon if abs(lon) <= math.pi else math.remainder(lon, 2 * math.pi) for lon in given]
    assert grid.longitudes == [lon * 57.29577951308232 for lon in wrapped]
    assert all(-180.0 <= lon <= 180.0 for lon in grid.longitudes)
    assert grid.longitudes[0] == pytest.approx(4.0 * 57.29577951308232 - 360.0, abs=1e-12)
