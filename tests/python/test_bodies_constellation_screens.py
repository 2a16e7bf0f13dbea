"""The screens of Constellation: close approaches, proximity events and maneuver events, against
python-sgp4 2.27 on CelesTrak GP groups of 2026-05-30 and the 2013-10-23 Space-Track snapshot
(tests/data/constellation, see tests/data/README.md): 260 Starlink sets, the whole OneWeb group and
946 LEO-band sets of 2013 screened within 10 km over a day against brute-force scans
(peer_screens.txt, peer_screens_oneweb.txt, peer_screens_2013.txt; the last also on a one-worker
pool and in reversed insertion order), 330 mixed-regime sets of 2013 against a python-sgp4 brute
force run in the test, the
docked CSS modules and TIANZHOU-10 of the stations group for the proximity extremes
(peer_stations.txt) and the maneuver velocity change; and the Python surface (argument and borrow
errors, checks before any refresh, members never removed).
"""

import logging
import math
import re
from pathlib import Path

import numpy as np
import pytest
from sgp4.api import Satrec

from velunor.bodies import Constellation, Satellite
from velunor.catalogs import TLECatalog
from velunor.elements import TLE
from velunor.enums import DevicePreference, TimeSystem
from velunor.events import CloseApproachReport, ManeuverReport, ProximityReport
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data"
NS = 1_000_000_000
DAY = 61190  # 2026-05-30
JD0 = 2400000.5 + DAY


def utc(seconds):
    return ModifiedJulianDate(DAY, round(seconds * NS), TimeSystem.UTC)


def seconds_of(epoch):
    return (epoch.days - DAY) * 86400.0 + epoch.nanoseconds / NS


def three_line_sets(path):
    lines = path.read_text().splitlines()
    return [(lines[k].strip(), lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)]


def constellation_of(sets, order=1):
    c = Constellation()
    for name, l1, l2 in sets[::order]:
        c.add_satellite(name, Satellite.from_tle(TLE(l1, l2, name)).with_id(name))
    return c


def in_epoch_order(approaches):
    """The order a close-approach report promises: by epoch, then primary and secondary id."""
    keys = [(ca.epoch.days, ca.epoch.nanoseconds, ca.primary_id, ca.secondary_id) for ca in approaches]
    return keys == sorted(keys)


def matched(approaches, peer):
    """Each approach with its peer row (a, b, seconds, distance), found by pair; the pairs must match."""
    by_pair = {(a, b): (a, b, seconds, distance) for a, b, seconds, distance in peer}
    assert sorted((ca.primary_id, ca.secondary_id) for ca in approaches) == sorted(by_pair)
    return [(ca, by_pair[ca.primary_id, ca.secondary_id]) for ca in approaches]


def rows(items):
    """Close approaches or proximity events as comparable tuples."""
    out = []
    for x in items:
        if hasattr(x, "epoch"):
            out.append((x.primary_id, x.secondary_id, x.epoch.days, x.epoch.nanoseconds, x.distance))
        else:
            out.append((x.primary_id, x.secondary_id, x.minimum_distance, x.maximum_distance))
    return out


def peer_separation(sets, a, b, epoch):
    sa, sb = (Satrec.twoline2rv(*sets[n]) for n in (a, b))
    fr = seconds_of(epoch) / 86400.0
    return float(np.linalg.norm(np.subtract(sa.sgp4(JD0, fr)[1], sb.sgp4(JD0, fr)[1])))


@pytest.fixture(scope="module")
def starlink():
    sets = three_line_sets(DATA / "constellation" / "starlink_2026-05-30_first260.tle")
    return sets, {name: (l1, l2) for name, l1, l2 in sets}


def test_intra_screen_matches_the_brute_force_scan_in_any_insertion_order(starlink):
    sets, by_name = starlink
    peer = [row.split("|") for row in (DATA / "constellation" / "peer_screens.txt").read_text().splitlines()]
    reports = []
    for order in (1, -1):
        c = constellation_of(sets, order)
        # A 60-s cache keeps interpolation well below the 2-m tolerance (300 s would not).
        c.cache_ephemeris(utc(0.0), utc(86460.0), TimeSpan.from_seconds(60.0))
        reports.append(c.get_ca_report_vs_many(utc(0.0), utc(86400.0), 10))
    report = reports[0]
    assert isinstance(report, CloseApproachReport)
    assert rows(report.close_approaches) == rows(reports[1].close_approaches)
    assert (report.start, report.end, report.distance_threshold) == (utc(0.0), utc(86400.0), 10.0)
    assert in_epoch_order(report.close_approaches)
    for ca, (_, _, seconds, distance) in matched(report.close_approaches, peer):
        assert ca.distance == pytest.approx(float(distance), abs=2e-3)
        assert peer_separation(by_name, ca.primary_id, ca.secondary_id, ca.epoch) == pytest.approx(ca.distance, abs=2e-3)
        assert seconds_of(ca.epoch) == pytest.approx(float(seconds), abs=1.0)


def test_one_against_many_and_cross_screens_report_in_epoch_order(starlink):
    # STARLINK-1714 meets 1297, 1453 and 1646 (member order) at 86352 s, 27965 s and 68848 s.
    sets, _ = starlink
    peer = [row.split("|") for row in (DATA / "constellation" / "peer_screens.txt").read_text().splitlines()]
    hub = next(s for s in sets if s[0] == "STARLINK-1714")
    lower = {name for name, _, _ in sets if name < "STARLINK-1500"}
    c, a, b = (constellation_of([s for s in sets if keep(s[0])])
               for keep in (lambda name: True, lambda name: name in lower, lambda name: name not in lower))
    satellite = Satellite.from_tle(TLE(*hub[1:], hub[0])).with_id(hub[0])
    for x in (c, a, b, satellite):
        x.cache_ephemeris(utc(0.0), utc(86460.0), TimeSpan.from_seconds(60.0))
    vs_one = c.get_ca_report_vs_one(satellite, utc(0.0), utc(86400.0), 10.0)
    cross = a.get_ca_report_vs_many(utc(0.0), utc(86400.0), 10.0, b)
    assert [ca.primary_id for ca in vs_one.close_approaches] == ["STARLINK-1453", "STARLINK-1646", "STARLINK-1297"]
    # The peer's pairs as each screen names them: the member first, then the satellite or partner.
    against_hub = [(p if s == hub[0] else s, hub[0], t, d) for p, s, t, d in peer if hub[0] in (p, s)]
    across = [(p, s, t, d) if p in lower else (s, p, t, d) for p, s, t, d in peer if (p in lower) != (s in lower)]
    assert len(across) > 5
    for report, expected in ((vs_one, against_hub), (cross, across)):
        assert in_epoch_order(report.close_approaches)
        for ca, (_, _, seconds, _) in matched(report.close_approaches, expected):
            assert seconds_of(ca.epoch) == pytest.approx(float(seconds), abs=1.0)


LEO_DAY = 56588  # 2013-10-23
LEO_JD0 = 2400000.5 + LEO_DAY


def leo_at(seconds):
    return ModifiedJulianDate(LEO_DAY, round(seconds * NS), TimeSystem.UTC)


def leo_band(order=1):
    """The LEO-band sets of the 2013 snapshot keyed by catalogue number, cached at 60 s over the day
    (well below the 2-m tolerance, as for the Starlink screen)."""
    lines = (DATA / "constellation" / "spacetrack_2013-10-23_leo_every12.tle").read_text().splitlines()
    sets = [(lines[k][2:7], lines[k], lines[k + 1]) for k in range(0, len(lines) - 1, 2)]
    c = Constellation()
    for key, l1, l2 in sets[::order]:
        c.add_satellite(key, Satellite.from_tle(TLE(l1, l2)).with_id(key))
    c.cache_ephemeris(leo_at(0.0), leo_at(86460.0), TimeSpan.from_seconds(60.0))
    return c, {key: (l1, l2) for key, l1, l2 in sets}


def leo_band_rows(order=1):
    c, _ = leo_band(order)
    return rows(c.get_ca_report_vs_many(leo_at(0.0), leo_at(86400.0), 10.0).close_approaches)


_ONE_WORKER = """
import sys
sys.path.insert(0, {test_dir!r})
import velunor
velunor.set_thread_count(1)
import test_bodies_constellation_screens as t
print(repr(t.leo_band_rows()))
"""


def test_leo_band_screen_matches_the_brute_force_scan_on_any_pool_and_insertion_order():
    import os
    import subprocess
    import sys
    peer = [row.split("|") for row in (DATA / "constellation" / "peer_screens_2013.txt").read_text().splitlines()]
    c, by_key = leo_band()
    assert len(c) == 946
    report = c.get_ca_report_vs_many(leo_at(0.0), leo_at(86400.0), 10.0)
    found = rows(report.close_approaches)
    assert in_epoch_order(report.close_approaches)
    for ca, (_, _, seconds, distance) in matched(report.close_approaches, peer):
        assert ca.distance == pytest.approx(float(distance), abs=2e-3)
        since = (ca.epoch.days - LEO_DAY) * 86400.0 + ca.epoch.nanoseconds / NS
        assert since == pytest.approx(float(seconds), abs=1.0)
        sa, sb = (Satrec.twoline2rv(*by_key[k]) for k in (ca.primary_id, ca.secondary_id))
        true = float(np.linalg.norm(np.subtract(sa.sgp4(LEO_JD0, since / 86400.0)[1],
                                                sb.sgp4(LEO_JD0, since / 86400.0)[1])))
        assert true == pytest.approx(ca.distance, abs=2e-3)
    assert leo_band_rows(-1) == found
    done = subprocess.run([sys.executable, "-c", _ONE_WORKER.format(test_dir=str(Path(__file__).parent))],
                          capture_output=True, text=True, env=os.environ.copy(), timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout == repr(found) + "\n"


def test_screens_equal_the_satellite_searches(starlink):
    sets, _ = starlink
    chosen = [s for s in sets if s[0] in {"STARLINK-1039", "STARLINK-1557", "STARLINK-1114", "STARLINK-1309"}]
    c = constellation_of(sets[:20] + chosen)
    c.cache_ephemeris(utc(0.0), utc(86460.0), TimeSpan.from_seconds(60.0))
    other = Satellite.from_tle(TLE(*chosen[0][1:], chosen[0][0])).with_id(chosen[0][0])
    vs_one = c.get_ca_report_vs_one(other, utc(0.0), utc(86400.0), 10.0)
    # The screen gave its working copy of the satellite a TEME arc at 300 s; the caller's has none.
    with_arc = other.with_id(other.id)
    with_arc.cache_ephemeris(utc(0.0), utc(86400.0), TimeSpan.from_seconds(300.0))
    with_arc_epochs = with_arc.ephemeris_epochs
    expected = []
    for key in sorted(c.keys(), key=str.encode):
        if key == other.id:
            continue
        found = c[key].get_close_approach(with_arc, utc(0.0), utc(86400.0), 10.0)
        if found is not None:
            expected.append(found)
    assert rows(vs_one.close_approaches) == rows(expected)
    assert [ca.primary_id for ca in vs_one.close_approaches] == ["STARLINK-1557"]

    # The screen's 300 s working arc stays with its copy: the caller's satellite keeps no arc (its
    # later states stay SGP4's own), and one that had an arc keeps it.
    assert other.ephemeris is None
    c.get_proximity_report_vs_one(with_arc, utc(0.0), utc(90000.0), 10.0)  # beyond its arc
    assert with_arc.ephemeris_epochs == with_arc_epochs

    cross = c.get_ca_report_vs_many(utc(0.0), utc(86400.0), 10.0, constellation_of(chosen))
    assert [sorted((ca.primary_id, ca.secondary_id)) for ca in cross.close_approaches] == [
        ["STARLINK-1114", "STARLINK-1309"], ["STARLINK-1114", "STARLINK-1309"],
        ["STARLINK-1039", "STARLINK-1557"], ["STARLINK-1039", "STARLINK-1557"]]
    assert in_epoch_order(cross.close_approaches)


@pytest.fixture(scope="module")
def stations():
    sets = three_line_sets(DATA / "tle" / "stations_2026-05-30.tle")
    peer = {row.split("|")[0]: [float(x) for x in row.split("|")[1:]]
            for row in (DATA / "constellation" / "peer_stations.txt").read_text().splitlines()}
    return sets, {name: (l1, l2) for name, l1, l2 in sets}, peer


def test_docked_pairs_keep_the_peers_proximity_extremes(stations):
    sets, _, peer = stations
    c = constellation_of(sets)
    c.cache_ephemeris(utc(0.0), utc(86460.0), TimeSpan.from_seconds(60.0))
    report = c.get_proximity_report_vs_many(utc(0.0), utc(86400.0), 5.0)
    assert isinstance(report, ProximityReport)
    tianzhou = [e for e in report.events if "TIANZHOU-10" in (e.primary_id, e.secondary_id)]
    assert len(report.events) == 46 and len(tianzhou) == 4
    for event in tianzhou:
        assert event.minimum_distance == pytest.approx(peer["minimum"][1], abs=2e-3)
        assert event.maximum_distance == pytest.approx(peer["maximum"][1], abs=5e-3)
    lone = constellation_of([s for s in sets if s[0] == "TIANZHOU-10"])
    vs_one = c.get_proximity_report_vs_one(lone["TIANZHOU-10"], utc(0.0), utc(86400.0), 5.0)
    assert [e.primary_id for e in vs_one.events] == ["CSS (MENGTIAN)", "CSS (TIANHE)", "CSS (WENTIAN)",
                                                     "SHENZHOU-23 (SZ-23)"]


def test_maneuver_delta_v_is_the_peers_at_the_event_epoch(stations, caplog):
    sets, by_name, _ = stations
    current, future = Constellation(), Constellation()
    for key, name in (("CSS", "CSS (TIANHE)"), ("ISS", "ISS (ZARYA)")):
        current.add_satellite(key, Satellite.from_tle(TLE(*by_name[name], name)).with_id(name))
    future.add_satellite("CSS", Satellite.from_tle(TLE(*by_name["TIANZHOU-10"], "TIANZHOU-10")))
    for c in (current, future):
        c.cache_ephemeris(utc(0.0), utc(86460.0), TimeSpan.from_seconds(60.0))
    with caplog.at_level(logging.INFO, logger="velunor"):
        report = current.get_maneuver_events(future, utc(0.0), utc(86400.0), 0.1, 0.1)
    # Seconds with three decimals, as every timing line of the library prints them.
    assert any(re.fullmatch(r"Generated 1 maneuver events from 1 matched satellites in \d+\.\d{3}s", r.getMessage())
               for r in caplog.records), [r.getMessage() for r in caplog.records]
    assert isinstance(report, ManeuverReport)
    assert [e.satellite_id for e in report.maneuvers] == ["CSS (TIANHE)"]
    event = report.maneuvers[0]
    a, b = (Satrec.twoline2rv(*by_name[n]) for n in ("CSS (TIANHE)", "TIANZHOU-10"))
    fr = seconds_of(event.epoch) / 86400.0
    expected = np.subtract(b.sgp4(JD0, fr)[2], a.sgp4(JD0, fr)[2]) * 1000.0
    assert list(event.delta_v) == pytest.approx(list(expected), abs=2e-3)
    assert current.get_maneuver_events(future, utc(0.0), utc(86400.0), 0.1, 1.0).maneuvers == []


def sgp4_error_m(member, name_lines, seconds):
    """The largest distance [m] between the member's TEME positions and python-sgp4's."""
    peer = Satrec.twoline2rv(*name_lines)
    worst = 0.0
    for t in seconds:
        state = member.get_state_at_epoch(utc(t))
        error, r, _ = peer.sgp4(JD0, t / 86400.0)
        assert error == 0
        worst = max(worst, math.dist(list(state.position), r) * 1000.0)
    return worst


@pytest.mark.parametrize("screen", ["ca", "proximity", "ca_vs_one"])
def test_member_states_after_a_screen_are_as_exact_as_before(starlink, screen):
    # A screen over a day works on a 300 s TEME cache; a state asked of a member afterwards used to
    # come from it, up to 134 m from python-sgp4 (median 75 m over 100 epochs), against 2 mm for a
    # fresh satellite. After the screen the members answer as before it.
    sets, by_name = starlink
    chosen = sets[:6]
    c = constellation_of(chosen)
    epochs = np.random.default_rng(7).uniform(0.0, 86400.0, 100)
    before = {name: sgp4_error_m(c[name], by_name[name], epochs[:10]) for name, _, _ in chosen}
    if screen == "ca":
        c.get_ca_report_vs_many(utc(0.0), utc(86400.0), 10.0)
    elif screen == "proximity":
        c.get_proximity_report_vs_many(utc(0.0), utc(86400.0), 10.0)
    else:
        other = Satellite.from_tle(TLE(*sets[7][1:], sets[7][0])).with_id(sets[7][0])
        c.get_ca_report_vs_one(other, utc(0.0), utc(86400.0), 10.0)
        assert sgp4_error_m(other, by_name[sets[7][0]], epochs) < 0.01
    for name, _, _ in chosen:
        assert max(before[name], 0.001) < 0.01
        assert sgp4_error_m(c[name], by_name[name], epochs) < 0.01, name
    assert c.ephemeris_cache_start is None
    # A second screen over the window finds what the first found.
    assert len(c.get_ca_report_vs_many(utc(0.0), utc(86400.0), 10.0).close_approaches) == \
        len(c.get_ca_report_vs_many(utc(0.0), utc(86400.0), 10.0).close_approaches)


def test_a_cache_the_caller_built_stays_after_a_screen(starlink):
    sets, _ = starlink
    c = constellation_of(sets[:4])
    c.cache_ephemeris(utc(0.0), utc(86460.0), TimeSpan.from_seconds(60.0))
    arcs = {name: c[name].ephemeris_epochs for name, _, _ in sets[:4]}
    c.get_ca_report_vs_many(utc(0.0), utc(86400.0), 10.0)
    assert (c.ephemeris_cache_start, c.ephemeris_cache_end) == (utc(0.0), utc(86460.0))
    assert all(c[name].ephemeris_epochs == arcs[name] for name in arcs)


def test_members_that_fail_to_propagate_stay_and_are_left_out(starlink, caplog):
    sets, _ = starlink
    c = constellation_of(sets[:3])
    c.add_satellite("LOST", Satellite().with_id("LOST"))
    with caplog.at_level(logging.DEBUG, logger="velunor"):
        report = c.get_ca_report_vs_many(utc(0.0), utc(3600.0), 10.0)
    assert report.close_approaches == []
    assert "LOST" in c.keys() and len(c) == 4
    # The screen's working cache is its own: the constellation's description is as before.
    assert c.ephemeris_cache_start is None and c.ephemeris_cache_end is None
    assert any("Skipped 1 pairs in close approach screening" in r.getMessage() for r in caplog.records)
    for method, args in (("get_proximity_report_vs_many", ()), ("get_maneuver_events", (constellation_of(sets[:3]),))):
        c.clear_ephemeris_cache()
        getattr(c, method)(*args, utc(0.0), utc(3600.0), 10.0, *((1.0,) if args else ()))
        assert "LOST" in c.keys()


@pytest.mark.parametrize("threshold, end, text", [
    (math.nan, 600.0, "distance_threshold must be finite and non-negative, got NaN"),
    (-1.0, 600.0, "distance_threshold must be finite and non-negative, got -1"),
    (-5.0, 600.0, "distance_threshold must be finite and non-negative, got -5"),
    (math.inf, 600.0, "distance_threshold must be finite and non-negative, got inf"),
    (1.0, -600.0, "start epoch must be <= end epoch"),
])
@pytest.mark.parametrize("device", [None, DevicePreference.CPU, DevicePreference.GPU, DevicePreference.Auto])
def test_threshold_and_window_are_checked_before_anything_changes(starlink, threshold, end, text, device):
    # Every screen names the argument it refuses, on every device (GPU and Auto try the GPU screen
    # first), before any cache changes.
    sets, _ = starlink
    c = constellation_of(sets[:2])
    other = Satellite.from_tle(TLE(*sets[2][1:], sets[2][0]))
    on = {} if device is None else {"device": device}
    calls = [
        lambda: c.get_ca_report_vs_many(utc(0.0), utc(end), threshold, **on),
        lambda: c.get_ca_report_vs_many(utc(0.0), utc(end), threshold, constellation_of(sets[2:3]), **on),
        lambda: c.get_proximity_report_vs_many(utc(0.0), utc(end), threshold, **on),
        lambda: c.get_proximity_report_vs_many(utc(0.0), utc(end), threshold, constellation_of(sets[2:3]), **on),
        lambda: c.get_ca_report_vs_one(other, utc(0.0), utc(end), threshold, **on),
        lambda: c.get_proximity_report_vs_one(other, utc(0.0), utc(end), threshold),
        lambda: c.get_maneuver_events(constellation_of(sets[:2]), utc(0.0), utc(end), threshold, 1.0, **on),
        lambda: other.get_close_approach(c.get_satellite(c.keys()[0]), utc(0.0), utc(end), threshold),
        lambda: other.get_proximity_report(c.get_satellite(c.keys()[0]), utc(0.0), utc(end), threshold),
    ]
    for call in calls:
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == text
    assert c.ephemeris_cache_start is None and other.ephemeris is None


def test_argument_and_borrow_errors(starlink):
    sets, _ = starlink
    c = constellation_of(sets[:2])
    with pytest.raises(TypeError, match="^argument 'distance_threshold'"):
        c.get_ca_report_vs_many(utc(0.0), utc(60.0), "10")
    with pytest.raises(TypeError, match="^argument 'device'"):
        c.get_ca_report_vs_many(utc(0.0), utc(60.0), 10.0, None, None)
    with pytest.raises(TypeError, match="^argument 'other'"):
        c.get_ca_report_vs_one(c, utc(0.0), utc(60.0), 10.0)
    for call in (lambda: c.get_ca_report_vs_many(utc(0.0), utc(60.0), 10.0, c),
                 lambda: c.get_proximity_report_vs_many(utc(0.0), utc(60.0), 10.0, other=c),
                 lambda: c.get_maneuver_events(c, utc(0.0), utc(60.0), 10.0, 1.0)):
        with pytest.raises(RuntimeError, match="Already mutably borrowed"):
            call()
    # Any device gives the CPU screen's report.
    reports = [c.get_ca_report_vs_many(utc(0.0), utc(3600.0), 10000.0, device=d)
               for d in (DevicePreference.CPU, DevicePreference.GPU, DevicePreference.Auto)]
    assert rows(reports[0].close_approaches) == rows(reports[1].close_approaches) == rows(reports[2].close_approaches)
    assert len(reports[0].close_approaches) == 1


def test_catalog_screen_reports_every_oneweb_approach_at_its_minimum():
    """The whole OneWeb group screened on its own 300-s TEME cache, as from_tle_catalog leaves it:
    the peer's 622 pairs, each distance within 1 m of the peer's minimum and each epoch where the
    true separation is within 1 m of it. Co-planar neighbours (45139 and 45437 among them) close
    at metres per minute, so their minima lie far from any cached sample."""
    path = DATA / "constellation" / "oneweb_2026-05-30.tle"
    report = Constellation.from_tle_catalog(TLECatalog.from_tle_file(str(path))).get_ca_report_vs_many(
        utc(0.0), utc(86400.0), 10.0)
    sets = {l1[2:7]: (l1, l2) for _, l1, l2 in three_line_sets(path)}
    peer = {}
    for row in (DATA / "constellation" / "peer_screens_oneweb.txt").read_text().splitlines():
        a, b, seconds, distance = row.split("|")
        peer[(a, b)] = float(distance)
    found = {tuple(sorted((ca.primary_id, ca.secondary_id))): ca for ca in report.close_approaches}
    assert len(found) == len(report.close_approaches)
    assert sorted(found) == sorted(peer)
    for key, ca in found.items():
        assert ca.distance == pytest.approx(peer[key], abs=1e-3), key
        assert peer_separation(sets, ca.primary_id, ca.secondary_id, ca.epoch) - peer[key] <= 1e-3, key


_NO_ADAPTER_CHILD = """
import json, os, sys
os.environ.pop("VELUNOR_GPU_ALLOW_SOFTWARE", None)  # the software adapter refused: no device here
from velunor.bodies import Constellation, Satellite
from velunor.elements import TLE
from velunor.enums import DevicePreference, TimeSystem
from velunor.time import ModifiedJulianDate
lines = open(sys.argv[1]).read().splitlines()[:30]
start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61190, 6 * 3600 * 10**9, TimeSystem.UTC)
out = {}
for device in ("CPU", "GPU"):
    c = Constellation()
    for k in range(0, len(lines), 3):
        c.add_satellite(lines[k].strip(), Satellite.from_tle(TLE(lines[k + 1], lines[k + 2], lines[k].strip())))
    report = c.get_ca_report_vs_many(start, end, 50.0, device=getattr(DevicePreference, device))
    out[device] = sorted([a.primary_id, a.secondary_id, a.epoch.nanoseconds, a.distance]
                         for a in report.close_approaches)
print(json.dumps(out))
"""


def test_a_gpu_request_without_a_device_screens_on_the_cpu(tmp_path):
    # The cache refresh and the screen both fall back: never an empty report for want of a GPU.
    from child_process import data_directory, run_json_child
    out = run_json_child(_NO_ADAPTER_CHILD, data_directory(tmp_path), DATA / "tle" / "stations_2026-05-30.tle")
    assert out["CPU"] and out["GPU"] == out["CPU"]


def test_mixed_catalog_screen_finds_every_python_sgp4_approach_at_its_minimum():
    """330 sets of the 2013 snapshot (41 pairs that come within 10 km in the first three hours, and
    every 60th set: LEO, MEO, HEO and GEO) screened over those hours on a 60-s cache, against a
    python-sgp4 brute force: 10-s samples (no pair closes faster than 20 km/s, so no minimum
    within the threshold hides more than 100 km below a sample), every local minimum within reach
    refined on exact states. Every pair whose exact minimum is within the threshold is found, its
    distance within 2 m of that minimum and its epoch where the exact separation is too."""
    from scipy.optimize import minimize_scalar
    from sgp4.api import SatrecArray

    lines = (DATA / "constellation" / "spacetrack_2013-10-23_screen_subset.tle").read_text().splitlines()
    sets = [(f"{k // 2:03d}-{lines[k][2:7]}", lines[k], lines[k + 1]) for k in range(0, len(lines) - 1, 2)]
    assert len(sets) == 330
    hours, threshold, tolerance = 3 * 3600.0, 10.0, 2e-3
    c = Constellation()
    for key, l1, l2 in sets:
        c.add_satellite(key, Satellite.from_tle(TLE(l1, l2)).with_id(key))
    c.cache_ephemeris(leo_at(0.0), leo_at(hours + 60.0), TimeSpan.from_seconds(60.0))
    report = c.get_ca_report_vs_many(leo_at(0.0), leo_at(hours), threshold)
    found = {(ca.primary_id, ca.secondary_id): ca for ca in report.close_approaches}
    assert len(found) == len(report.close_approaches)

    satrecs = [Satrec.twoline2rv(l1, l2) for _, l1, l2 in sets]
    t = np.arange(0.0, hours + 5.0, 10.0)
    error, r, _ = SatrecArray(satrecs).sgp4(np.full(t.size, LEO_JD0), t / 86400.0)
    healthy = (error == 0).all(axis=1)

    def separation(i, j, seconds):
        _, ra, _ = satrecs[i].sgp4(LEO_JD0, seconds / 86400.0)
        _, rb, _ = satrecs[j].sgp4(LEO_JD0, seconds / 86400.0)
        return float(np.linalg.norm(np.subtract(ra, rb)))

    peer = {}
    for i in range(len(sets) - 1):
        d = np.linalg.norm(r[i + 1:] - r[i], axis=2)
        for j in np.nonzero(d.min(axis=1) <= threshold + 100.0)[0] + i + 1:
            if not (healthy[i] and healthy[j]):
                continue
            row = d[j - i - 1]
            best = min(row[0], separation(i, j, hours))
            for k in range(row.size):
                left, right = row[max(k - 1, 0)], row[min(k + 1, row.size - 1)]
                if row[k] <= threshold + 100.0 and row[k] <= left and row[k] <= right:
                    lo, hi = t[max(k - 1, 0)], min(t[min(k + 1, row.size - 1)], hours)
                    refined = minimize_scalar(lambda s: separation(i, j, s), bounds=(lo, hi), method="bounded",
                                              options={"xatol": 1e-4})
                    best = min(best, refined.fun)
            peer[(sets[i][0], sets[j][0])] = best
    index = {key: n for n, (key, _, _) in enumerate(sets)}
    within = {pair for pair, d in peer.items() if d <= threshold - tolerance}
    assert len(within) >= 41
    assert within <= set(found)
    for pair, ca in found.items():
        assert pair in peer, pair
        assert ca.distance == pytest.approx(peer[pair], abs=tolerance), pair
        seconds = (ca.epoch.days - LEO_DAY) * 86400.0 + ca.epoch.nanoseconds / NS
        assert separation(index[pair[0]], index[pair[1]], seconds) - peer[pair] <= tolerance, pair


# The co-located GEO sets of the pair tests and their python-sgp4 + scipy minimum of separation.
GEO_NAMES = ("TELSTAR 14R", "TELSTAR 19V", "INTELSAT 30 (IS-30)", "INTELSAT 31 (IS-31)")


def test_screen_reports_the_propagated_minimum_of_slow_geo_pairs():
    # The screen finds pairs on its cached grid; the time and miss distance it reports are those of
    # the propagated separation (python-sgp4 + scipy), not of the interpolated cache.
    from test_bodies_satellite_pairs import SETS, peer_extremum

    c = Constellation()
    for name in GEO_NAMES:
        c.add_satellite(name, Satellite.from_tle(TLE(*SETS[name], name)).with_id(name))
    report = c.get_ca_report_vs_many(utc(0.0), utc(86400.0), 20.0)
    found = {tuple(sorted((ca.primary_id, ca.secondary_id))): ca for ca in report.close_approaches}
    assert sorted(found) == [("INTELSAT 30 (IS-30)", "INTELSAT 31 (IS-31)"), ("TELSTAR 14R", "TELSTAR 19V")]
    for (a, b), ca in found.items():
        tca, distance = peer_extremum(a, b)
        assert abs(seconds_of(ca.epoch) - tca) < 1.0
        assert abs(ca.distance - distance) < 3e-5  # 3 cm
