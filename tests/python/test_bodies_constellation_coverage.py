"""Coverage and access over the catalog: Constellation.get_horizon_access_report,
Constellation.get_coverage_grid(s) and Constellation.optimize_sensor_locations.

The members are the 25 CelesTrak "stations" sets of 2026-05-30 (tests/data/tle), run over that day
in child processes whose data directory holds the IERS finals and leap seconds of the day, once on
one thread and once on four. Horizon windows are compared with skyfield 1.55 find_events; coverage
counts with geocentric elevations from python-sgp4 states and independently rotated sites
(access_geometry.py): a sensor gated only by minimum_earth_angle = 100 degrees sees a member while
its geocentric elevation is at least 10 degrees.
"""

import json
import math

import numpy as np
import pytest
from sgp4.api import Satrec
from skyfield.api import EarthSatellite, load, wgs84

import access_geometry as geo
from child_process import data_directory, run_json_child

DAY = 61190  # 2026-05-30 UTC
TLE_PATH = geo.DATA / "tle" / "stations_2026-05-30.tle"
# (id, latitude, longitude) in degrees, altitude 0.
OBSERVERS = [("canberra", -35.4, 149.0), ("madrid", 40.4, -3.9)]
SITES = [(-35.4, 149.0), (40.4, -3.9), (10.0, 100.0), (51.0, -1.0), (-20.0, -60.0), (75.0, 0.0)]

CHILD = """
    import json, math, sys
    import velunor
    from velunor.bodies import BistaticLinkBudget, Constellation, Sensor, SensorConstraints, Transmitter
    from velunor.catalogs import TLECatalog
    from velunor.elements import GeodeticPosition
    from velunor.enums import CoverageMetric as M, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    velunor.set_thread_count(int(sys.argv[4]))
    c = Constellation.from_tle_catalog(TLECatalog.from_tle_file(sys.argv[1]))
    start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61191, 0, TimeSystem.UTC)
    step = TimeSpan.from_seconds(60.0)
    seconds = lambda e: (e.days - 61190) * 86400 + e.nanoseconds * 1e-9
    observers = []
    for ident, lat, lon in json.loads(sys.argv[2]):
        o = GeodeticPosition(math.radians(lat), math.radians(lon), 0.0)
        o.id = ident
        observers.append(o)
    sites = [GeodeticPosition(math.radians(lat), math.radians(lon), 0.0) for lat, lon in json.loads(sys.argv[3])]

    def sensor(mask_degrees):
        s = Sensor()
        s.constraints = SensorConstraints(minimum_earth_angle=math.radians(90.0 + mask_degrees))
        return s

    ten, thirty = sensor(10.0), sensor(30.0)
    report = c.get_horizon_access_report(observers, start, end, math.radians(10.0), TimeSpan.from_seconds(0.0))
    grid = lambda s, metric, **kw: c.get_coverage_grid(s, sites, start, end, step, metric, **kw).scores
    near = [Transmitter(sites[0], 1e16, 1e8, math.radians(30.0))]
    budget = BistaticLinkBudget.illustrative()
    placed = c.optimize_sensor_locations([ten, thirty], sites, start, end, step, M.PassCount, allow_multisite=True)
    print(json.dumps({
        "members": c.keys(),
        "accesses": [[a.target_id, a.observer_id, seconds(a.start.epoch), seconds(a.end.epoch)]
                     for a in report.accesses],
        "report": [seconds(report.start), seconds(report.end), report.elevation_threshold],
        "unique": grid(ten, M.UniqueSatellitesCovered), "passes": grid(ten, M.PassCount),
        "grids": [g.scores for g in c.get_coverage_grids([ten, thirty], sites, start, end, step, M.PassCount)],
        "thirty": grid(thirty, M.PassCount),
        "bistatic": grid(ten, M.PassCount, transmitters=near, link_budget=budget),
        "placed_bistatic": c.optimize_sensor_locations(
            [ten], sites, start, end, step, M.PassCount, co_detection_bonus=0.0, transmitters=near,
            link_budget=budget).per_sensor_grids[0].scores,
        "no_budget": grid(ten, M.PassCount, transmitters=near),
        "placed": [[s.latitude, s.longitude] for s in placed.selected_sites],
        "placed_grids": [g.scores for g in placed.per_sensor_grids],
        "cache": c.ephemeris_cache_start is None,
    }))
"""


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """The child's results on one thread and on four."""
    data = data_directory(tmp_path_factory.mktemp("catalog"))
    return {n: run_json_child(CHILD, data, TLE_PATH, json.dumps(OBSERVERS), json.dumps(SITES), n, timeout=600)
            for n in (1, 4)}


@pytest.fixture(scope="module")
def run(runs):
    return runs[4]


@pytest.fixture(scope="module")
def members():
    """catalog number (the member key) -> (line1, line2) of every set in the file."""
    lines = [line.rstrip() for line in TLE_PATH.read_text().splitlines() if line.strip()]
    return {str(int(lines[k + 1][2:7])): (lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)}


def skyfield_passes(line1, line2, latitude, longitude, degrees=10.0):
    """(rise, set, culmination altitude) in seconds after 00:00 UTC of skyfield's passes at
    `degrees` that lie wholly inside the day."""
    ts = load.timescale()
    sat = EarthSatellite(line1, line2, "x", ts)
    site = wgs84.latlon(latitude, longitude)
    t0, t1 = ts.utc(2026, 5, 30), ts.utc(2026, 5, 31)
    times, events = sat.find_events(site, t0, t1, altitude_degrees=degrees)
    out, rise, peak = [], None, -90.0
    for t, event in zip(times, events):
        if event == 0:
            rise, peak = float((t - t0) * 86400.0), -90.0
        elif event == 1:
            peak = max(peak, (sat - site).at(t).altaz()[0].degrees)
        elif event == 2 and rise is not None:
            out.append((rise, float((t - t0) * 86400.0), peak))
            rise = None
    return out


def test_horizon_access_matches_skyfield_for_every_member_and_observer(run, members):
    assert sorted(run["members"]) == sorted(members) and run["report"] == [0.0, 86400.0, math.radians(10.0)]
    got = run["accesses"]
    # Sorted by target, observer (byte-wise) and ingress.
    assert got == sorted(got, key=lambda a: (a[0].encode(), a[1].encode(), a[2]))
    matched = 0
    for name, (line1, line2) in members.items():
        for ident, lat, lon in OBSERVERS:
            mine = [(s, e) for t, o, s, e in got if t == name and o == ident]
            expected = skyfield_passes(line1, line2, lat, lon)
            for rise, set_, peak in expected:
                close = [w for w in mine if abs(w[0] - rise) < 1.0 and abs(w[1] - set_) < 1.0]
                if peak > 11.0:
                    assert close, (name, ident, rise, set_, peak, mine)
                    matched += 1
            # Every window found is a skyfield pass (a grazing one may be missed by either side).
            for s, e in mine:
                if 0.0 < s and e < 86400.0 and e - s > 60.0:
                    assert any(abs(s - r) < 1.0 and abs(e - t) < 1.0 for r, t, _ in expected), (name, ident, s, e)
    assert matched >= 40


@pytest.fixture(scope="module")
def elevation_passes(members):
    """Per site, per member: the peak geocentric elevations [deg] of the runs above 9.5 degrees, from
    python-sgp4 states and the independently rotated site, sampled every 10 s."""
    rows = geo.read_finals(geo.DATA / "access" / "finals_2026-05-29.all")
    t = DAY + np.arange(0.0, 86400.0 + 1.0, 10.0) / 86400.0
    sites = []
    for lat, lon in SITES:
        r_itrf = geo.site_itrf(math.radians(lat), math.radians(lon), 0.0)
        sites.append(np.array([geo.site_teme(rows, r_itrf, x)[0] for x in t]))
    out = [dict() for _ in SITES]
    for name, (line1, line2) in members.items():
        sat = Satrec.twoline2rv(line1, line2)
        error, r, _ = sat.sgp4_array(np.full(t.shape, 2400000.5), t)
        assert not error.any()
        for k, o in enumerate(sites):
            d = r - o
            up = np.einsum("ij,ij->i", d, o) / (np.linalg.norm(d, axis=1) * np.linalg.norm(o, axis=1))
            el = np.degrees(np.arcsin(np.clip(up, -1.0, 1.0)))
            above = el > 9.5
            peaks, run_peak = [], None
            for flag, value in zip(above, el):
                if flag:
                    run_peak = value if run_peak is None else max(run_peak, value)
                elif run_peak is not None:
                    peaks.append(run_peak)
                    run_peak = None
            if run_peak is not None:
                peaks.append(run_peak)
            out[k][name] = peaks
    return out


def test_coverage_counts_match_independent_elevations(run, elevation_passes):
    for k, per_member in enumerate(elevation_passes):
        sure = [p for peaks in per_member.values() for p in peaks if p >= 10.5]
        maybe = [p for peaks in per_member.values() for p in peaks]
        assert len(sure) <= run["passes"][k] <= len(maybe), (SITES[k], run["passes"][k], sure, maybe)
        covered_sure = sum(1 for peaks in per_member.values() if any(p >= 10.5 for p in peaks))
        covered_maybe = sum(1 for peaks in per_member.values() if peaks)
        assert covered_sure <= run["unique"][k] <= covered_maybe
    assert max(run["unique"]) >= 10 and min(run["unique"]) < 5


def test_grids_placement_and_bistatic_path_agree(run):
    # The batch grids are each sensor's own grid.
    assert run["grids"] == [run["passes"], run["thirty"]]
    assert run["thirty"] != run["passes"]
    # Transmitters and a budget make the grid bistatic: the placement's single-sensor grid.
    assert run["bistatic"] == run["placed_bistatic"] != run["passes"]
    assert all(b <= p for b, p in zip(run["bistatic"], run["passes"]))
    assert run["no_budget"] == run["passes"]
    # Multisite: each sensor on a distinct site, the grids those of the sensors.
    assert run["placed_grids"] == [run["passes"], run["thirty"]]
    assert len({tuple(s) for s in run["placed"]}) == 2
    assert run["cache"]


def test_same_results_for_one_and_four_threads(runs):
    assert runs[1] == runs[4]


# ---- refusals -----------------------------------------------------------------------------------

def small_catalog():
    from velunor.bodies import Constellation
    from velunor.catalogs import TLECatalog
    return Constellation.from_tle_catalog(TLECatalog.from_tle_file(str(TLE_PATH)))


def window_args(reverse):
    from velunor.enums import TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    a, b = ModifiedJulianDate(DAY, 0, TimeSystem.UTC), ModifiedJulianDate(DAY + 1, 0, TimeSystem.UTC)
    return (b, a, TimeSpan.from_seconds(60.0)) if reverse else (a, b, TimeSpan.from_seconds(60.0))


def test_a_reversed_window_is_refused_after_the_placement_refusals():
    from velunor.bodies import BistaticLinkBudget, Sensor, Transmitter
    from velunor.elements import GeodeticPosition
    c = small_catalog()
    site = GeodeticPosition(0.5, 0.5, 0.0)
    backwards = window_args(True)
    reversed_text = "start epoch must be <= end epoch"
    calls = [
        (lambda: c.get_coverage_grid(Sensor(), [site], *backwards), reversed_text),
        (lambda: c.get_coverage_grid(Sensor(), [site], *backwards, transmitters=[Transmitter(site, 1e16, 1e8, 0.0)],
                                     link_budget=BistaticLinkBudget.illustrative()), reversed_text),
        (lambda: c.get_coverage_grids([Sensor()], [site], *backwards), reversed_text),
        (lambda: c.optimize_sensor_locations([Sensor()], [site], *backwards), reversed_text),
        (lambda: c.get_horizon_access_report([site], backwards[0], backwards[1], 0.1, backwards[2]), reversed_text),
        (lambda: c.optimize_sensor_locations([], [], *backwards),
         "optimize_sensor_locations requires at least one sensor"),
        (lambda: c.optimize_sensor_locations([Sensor()], [], *backwards),
         "optimize_sensor_locations requires at least one candidate site"),
        (lambda: c.optimize_sensor_locations([Sensor(), Sensor()], [site], *backwards, allow_multisite=True),
         "multisite placement needs at least as many sites (1) as sensors (2)"),
    ]
    for call, text in calls:
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == text
    assert c.ephemeris_cache_start is None


def test_argument_errors_name_the_argument():
    from velunor.bodies import Sensor
    from velunor.enums import CoverageMetric
    c = small_catalog()
    start, end, step = window_args(False)
    with pytest.raises(TypeError, match="^argument 'sites'"):
        c.get_coverage_grid(Sensor(), "sites", start, end, step)
    with pytest.raises(TypeError, match="^argument 'metric'"):
        c.get_coverage_grids([Sensor()], [], start, end, step, 0)
    with pytest.raises(ValueError, match="^min_observations must be at most 4294967295, got 4294967296$"):
        c.optimize_sensor_locations([Sensor()], [], start, end, step, CoverageMetric.PassCount, 4294967296)
    with pytest.raises(TypeError, match="^argument 'observers'"):
        c.get_horizon_access_report("here", start, end, 0.1, step)


# ---- field of view and sensor access over the catalog ---------------------------------------------

LOOK_CHILD = """
    import json, math, sys
    from velunor.bodies import Constellation, SensorConstraints
    from velunor.catalogs import TLECatalog
    from velunor.elements import GeodeticPosition, HorizonElements, HorizonState, TopocentricElements, TopocentricState
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    catalog = TLECatalog.from_tle_file(sys.argv[1])
    start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61191, 0, TimeSystem.UTC)
    seconds = lambda e: (e.days - 61190) * 86400 + e.nanoseconds * 1e-9
    c = Constellation.from_tle_catalog(catalog)
    lat, lon, ra, dec, cone = map(float, sys.argv[2:7])
    site = GeodeticPosition(math.radians(lat), math.radians(lon), 0.0)
    epoch = start + TimeSpan.from_seconds(3600.0)
    bore = TopocentricElements(right_ascension=ra, declination=dec)
    fov = lambda: site.get_field_of_view_report(epoch, bore, 0.5, c, ReferenceFrame.TEME)
    uncached = fov()
    c.cache_ephemeris(start, end, TimeSpan.from_seconds(20.0))
    cached = fov()
    # Keys 9, A and 10 on three members, filled in that order.
    small = Constellation()
    for key, name in zip(["9", "A", "10"], c.keys()):
        small[key] = c[name]
    everything = site.get_field_of_view_report(epoch, bore, math.pi, small, ReferenceFrame.TEME)

    # A zenith cone on the equator.
    zenith_site = GeodeticPosition(0.0, math.radians(20.0), 0.0)
    origin = zenith_site.get_state_at_epoch(start, ReferenceFrame.ITRF)
    constraints = SensorConstraints(maximum_target_angle=math.radians(cone))
    horizon = HorizonState(start, HorizonElements(0.0, math.pi / 2.0), origin)
    report = horizon.get_sensor_access_to_constellation(c, start, end, constraints)
    arcs = [c.get_satellite(key).ephemeris for key in sorted(c.keys(), key=str.encode)]
    listed = horizon.get_sensor_access_report(arcs, start, end, constraints)
    inertial = TopocentricState(start, TopocentricElements(right_ascension=1.0, declination=-0.3),
                                ReferenceFrame.TEME, zenith_site.get_state_at_epoch(start, ReferenceFrame.TEME))
    topo = inertial.get_sensor_access_to_constellation(c, start, end, SensorConstraints(maximum_target_angle=1.0))
    topo_listed = inertial.get_sensor_access_report(arcs, start, end, SensorConstraints(maximum_target_angle=1.0))
    rows = lambda r: [[a.target_id, seconds(a.start_epoch), seconds(a.end_epoch)] for a in r.accesses]
    candidates = lambda r: [[x.satellite_id, x.direction.range, x.direction.right_ascension, x.direction.declination,
                             x.direction.range_rate] for x in r.candidates]
    print(json.dumps({
        "uncached": candidates(uncached), "cached": candidates(cached),
        "fov": [seconds(cached.epoch), cached.fov_angle, len(cached)],
        "ordered": [x.satellite_id for x in everything.candidates],
        "zenith": rows(report), "listed": rows(listed), "topo": rows(topo), "topo_listed": rows(topo_listed),
    }))
"""


def look_from(rows, lat, lon, line1, line2, seconds):
    """(range, right ascension, declination) of the set from the site in TEME, independently."""
    t = DAY + seconds / 86400.0
    o = geo.site_teme(rows, geo.site_itrf(math.radians(lat), math.radians(lon), 0.0), t)[0]
    error, r, _ = Satrec.twoline2rv(line1, line2).sgp4(2400000.5 + DAY, seconds / 86400.0)
    assert error == 0
    d = np.array(r) - o
    return np.linalg.norm(d), math.atan2(d[1], d[0]), math.atan2(d[2], math.hypot(d[0], d[1]))


def test_field_of_view_and_sensor_access_match_independent_look_angles(tmp_path, members):
    rows = geo.read_finals(geo.DATA / "access" / "finals_2026-05-29.all")
    lat, lon = -35.4, 149.0
    looks = {name: look_from(rows, lat, lon, *lines, 3600.0) for name, lines in members.items()}
    _, ra, dec = looks["25544"]
    cone = 70.0
    got = run_json_child(LOOK_CHILD, data_directory(tmp_path), TLE_PATH, lat, lon, ra, dec, cone, timeout=600)

    bore = np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])

    def separation(look):
        _, a, d = look
        return geo.angle(np.array([math.cos(d) * math.cos(a), math.cos(d) * math.sin(a), math.sin(d)]), bore)

    inside = sorted((n for n in members if separation(looks[n]) < 0.5 - 1e-4), key=str.encode)
    outside = {n for n in members if separation(looks[n]) > 0.5 + 1e-4}
    assert 3 <= len(inside) < len(members)
    for result in (got["uncached"], got["cached"]):
        ids = [row[0] for row in result]
        assert ids == sorted(ids, key=str.encode) and set(inside) <= set(ids) and not outside & set(ids)
        for name, rng, a, d, rate in result:
            x_rng, x_a, x_d = looks[name]
            assert abs(rng - x_rng) < 0.01 and abs(a - x_a) < 2e-5 and abs(d - x_d) < 2e-5, (name, rng, a, d)
            assert rate is not None
    assert got["fov"] == [3600.0, 0.5, len(got["cached"])]
    assert got["ordered"] == ["10", "9", "A"]

    # The zenith cone on the equator is skyfield's altitude gate 90 - cone.
    assert got["zenith"] == got["listed"] and got["topo"] == got["topo_listed"] and got["topo"]
    assert [row[0] for row in got["zenith"]] == sorted((row[0] for row in got["zenith"]), key=str.encode)
    matched = 0
    for name, (line1, line2) in members.items():
        mine = [(s, e) for t, s, e in got["zenith"] if t == name]
        expected = skyfield_passes(line1, line2, 0.0, 20.0, 90.0 - cone)
        for rise, set_, peak in expected:
            if peak > 90.0 - cone + 1.0:
                assert any(abs(s - rise) < 2.0 and abs(e - set_) < 2.0 for s, e in mine), (name, rise, set_, mine)
                matched += 1
    assert matched >= 10


def test_field_of_view_and_sensor_access_refusals():
    from velunor.bodies import Constellation, Satellite, SensorConstraints
    from velunor.elements import (GeodeticPosition, HorizonElements, HorizonState, TopocentricElements)
    from velunor.enums import ReferenceFrame
    start, end, _ = window_args(False)
    site = GeodeticPosition(0.0, 0.3, 0.0)
    c = Constellation()
    c["b"], c["a"] = Satellite(), Satellite()
    with pytest.raises(ValueError, match="^sensor direction requires right ascension and declination$"):
        site.get_field_of_view_report(start, TopocentricElements(1.0, None), 0.1, Constellation(),
                                      ReferenceFrame.ITRF)
    empty = site.get_field_of_view_report(start, TopocentricElements(right_ascension=1.0, declination=0.0), 0.1,
                                          Constellation(), ReferenceFrame.ITRF)
    assert len(empty) == 0
    origin = site.get_state_at_epoch(start, ReferenceFrame.ITRF)
    state = HorizonState(start, HorizonElements(0.0, 1.0), origin)
    with pytest.raises(ValueError) as caught:
        state.get_sensor_access_to_constellation(c, start, end, SensorConstraints())
    assert str(caught.value) == "satellite 'a' has no cached ephemeris; call cache_ephemeris(start, end, ...) first"
    with pytest.raises(ValueError, match="^start epoch must be <= end epoch$"):
        state.get_sensor_access_to_constellation(Constellation(), end, start, SensorConstraints())
