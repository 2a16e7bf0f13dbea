"""Association of observations, collections and tracklets with a whole constellation.

Real geostationary and inclined-geosynchronous members (tests/data/tle/uct_geo_2026-05-30.tle, CelesTrak
mirror of 2026-05-30) cached over 21:00-03:00 UTC; their observations are simulated independently by
python-sgp4 from the same element sets (tests/python/uct_scenarios.py: TEME angles from northern sites,
light time, one arcsecond of noise). Every observation, collection and arc must go to the member it was
made from; a sky without its member gives orphans or nothing.
"""

import re
from pathlib import Path

import numpy as np
import pytest

import uct_scenarios as scn
from child_process import data_directory, run_json_child
from velunor.bodies import Constellation, Satellite, Sensor
from velunor.elements import (TLE, CartesianState, CartesianVector, TopocentricElements, TopocentricState,
                              Tracklet)
from velunor.enums import DevicePreference, ReferenceFrame, TimeSystem, TrackletModality
from velunor.estimation import Observation, ObservationCollection, TrackletAssociationConfig
from velunor.time import ModifiedJulianDate, TimeSpan

NS = 1_000_000_000
DAY = 61190  # 2026-05-30
ABSENT = "HYLAS 1"
SUBTRACTION_TEXT = (
    "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded and "
    "to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables before "
    "subtracting mixed-system epochs")
RANGE_TEXT = "satellites missing valid ephemeris cache bounds for association range "


def utc(seconds):
    return ModifiedJulianDate(DAY, round(seconds * NS), TimeSystem.UTC)


def element_sets():
    lines = [line.rstrip("\r") for line in scn.TLE_PATH.read_text().split("\n") if line.strip()]
    return {lines[k].strip(): (lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)}


def constellation(names, cached=True):
    c = Constellation("geo")
    for name, (l1, l2) in element_sets().items():
        if name in names:
            c.add_satellite(name, Satellite.from_tle(TLE(l1, l2, name)).with_id(name))
    if cached:
        c.cache_ephemeris(utc(21 * 3600.0), utc(27 * 3600.0), TimeSpan.from_seconds(300.0))
    return c


def arcs(sites=(scn.SITE_A, scn.SITE_B), seed=3):
    """One arc of every member from every site, staggered by two minutes: (tracklets, truth)."""
    sats = scn.load_satellites()
    rng = np.random.default_rng(seed)
    tracklets, truth = [], []
    for s, site in enumerate(sites):
        for k, name in enumerate(scn.OBJECTS):
            tracklets.append(scn.make_tracklet(sats[name], name, site, 600.0 * s + 120.0 * k, rng))
            truth.append(name)
    return tracklets, truth


def owner(observation_id):
    return observation_id.split("@")[0]


@pytest.fixture(scope="module")
def full():
    return constellation(scn.OBJECTS)


@pytest.fixture(scope="module")
def partial():
    return constellation([n for n in scn.OBJECTS if n != ABSENT])


@pytest.fixture(scope="module")
def scene():
    return arcs()


def collections_of(tracklets):
    return ObservationCollection.get_list([o for t in tracklets for o in t.observations])


def report_digest(report):
    return ([(a.observation_id, a.satellite_id, a.confidence) for a in report.associations],
            [o.id for o in report.orphan_observations], list(report.moving_satellite_ids))


def correlation_digest(report):
    return ([(c.tracklet_id, c.sensor_id, c.best and c.best.satellite_id, [a.satellite_id for a in c.alternates],
              list(c.covered_satellite_ids), list(c.excluded_satellite_ids)) for c in report.correlations],
            list(report.unique_satellite_ids), list(report.uncorrelated_tracklet_ids))


# ---- association reports of collections ---------------------------------------------------------

def test_each_collection_goes_to_its_own_members_in_input_order(full, scene):
    collections = collections_of(scene[0])[::-1]
    reports = full.get_association_reports(collections)
    assert len(reports) == len(collections)
    for collection, report in zip(collections, reports):
        ids = [o.id for o in collection.observations]
        assert [a.observation_id for a in report.associations] == ids
        assert all(a.satellite_id == owner(a.observation_id) for a in report.associations)
        assert report.orphan_observations == []
    assert [report_digest(r) for r in full.get_association_reports(collections, DevicePreference.Auto)] == \
        [report_digest(r) for r in reports]
    # The one-collection entry against the constellation agrees with the batch.
    assert report_digest(collections[0].get_association_report(full)) == report_digest(reports[0])


def test_a_sky_without_its_member_leaves_orphans(partial, scene):
    collections = collections_of(scene[0])
    reports = partial.get_association_reports(collections)
    for collection, report in zip(collections, reports):
        ids = [o.id for o in collection.observations]
        absent = [i for i in ids if owner(i) == ABSENT]
        assert [o.id for o in report.orphan_observations] == absent
        assert sorted(a.observation_id for a in report.associations) == sorted(set(ids) - set(absent))
        assert all(a.satellite_id == owner(a.observation_id) for a in report.associations)


def test_gpu_is_refused_and_empty_input_needs_no_cache(full, scene):
    with pytest.raises(ValueError, match="^GPU association unavailable for the current adapter$"):
        full.get_association_reports(collections_of(scene[0][:1]), device=DevicePreference.GPU)
    bare = constellation(scn.OBJECTS, cached=False)
    assert bare.get_association_reports([], DevicePreference.GPU) == []
    with pytest.raises(TypeError, match="^argument 'device': "):
        full.get_association_reports([], None)
    with pytest.raises(TypeError, match="^argument 'collections': "):
        full.get_association_reports("abc")


def test_cache_refusals(full, scene):
    collections = collections_of(scene[0][:2])
    bare = constellation(scn.OBJECTS, cached=False)
    pattern = f"^5 {RANGE_TEXT}2026-05-30T22:00:00.*Z to 2026-05-30T22:02:40.*Z$"
    with pytest.raises(ValueError, match=pattern):
        bare.get_association_reports(collections)
    with pytest.raises(ValueError, match=pattern):
        bare.get_tracklet_correlation_report(scene[0][:2])
    declared = constellation(scn.OBJECTS, cached=False)
    declared.set_ephemeris_cache_grid(utc(0), utc(86400), TimeSpan.from_seconds(60.0), ReferenceFrame.ITRF)
    with pytest.raises(ValueError, match=re.escape(
            "constellation ephemeris cache is not in TEME; association requires TEME states (re-cache with "
            "ReferenceFrame::TEME over 2026-05-30T22:00:00")):
        declared.get_association_reports(collections)


def test_a_missing_state_fails_its_epoch_and_the_lowest_position_is_reported(full, scene):
    """Epochs stamped UT1 cannot be related to the UTC cache without the tables: every member lacks a
    state there. Of two failing collections the earlier one's text is raised."""
    sats = scn.load_satellites()
    rng = np.random.default_rng(1)
    ut1 = [scn.make_tracklet(sats[n], n, scn.SITE_A, 60.0 * k, rng, n_obs=1, time_system=TimeSystem.UT1)
           for k, n in enumerate(scn.OBJECTS[:2])]
    good = collections_of(scene[0][:1])
    batch = good + collections_of(ut1[1:]) + good + collections_of(ut1[:1])
    with pytest.raises(ValueError, match="^5 satellites missing cached states at association epoch "
                                         "2026-05-30T22:01:00.*UT1$"):
        full.get_association_reports(batch)


# ---- one observation, one collection --------------------------------------------------------------

def test_observation_associations_best_first(full, partial, scene):
    for observation in [t.observations[2] for t in scene[0]]:
        found = observation.get_associations(full)
        assert found and found[0].satellite_id == owner(observation.id)
        assert found[0].observation_id == observation.id
        missing = observation.get_associations(partial)
        assert (missing == []) == (owner(observation.id) == ABSENT)
    assert scene[0][0].observations[0].get_associations(Constellation()) == []


def test_collection_report_requires_a_constellation(full, scene):
    collection = collections_of(scene[0][:1])[0]
    for call in (lambda: collection.get_association_report(), lambda: collection.get_association_report(None)):
        with pytest.raises(ValueError, match="^get_association_report requires a constellation$"):
            call()
    with pytest.raises(TypeError, match="^argument 'satellites': "):
        collection.get_association_report(5)


# ---- tracklets -----------------------------------------------------------------------------------

def test_each_arc_correlates_to_its_own_member(full, scene):
    tracklets, truth = scene
    report = full.get_tracklet_correlation_report(tracklets)
    assert [c.tracklet_id for c in report.correlations] == [t.id for t in tracklets]
    assert [c.best.satellite_id for c in report.correlations] == truth
    assert all(name in c.covered_satellite_ids for c, name in zip(report.correlations, truth))
    assert list(report.unique_satellite_ids) == sorted(scn.OBJECTS)
    assert list(report.uncorrelated_tracklet_ids) == []
    reversed_report = full.get_tracklet_correlation_report(tracklets[::-1], None)
    assert correlation_digest(reversed_report)[0] == correlation_digest(report)[0][::-1]
    assert correlation_digest(full.get_tracklet_correlation_report(tracklets, TrackletAssociationConfig.default())) == \
        correlation_digest(report)
    # Tracklet.get_associations: the same member first.
    for tracklet, name in zip(tracklets, truth):
        found = tracklet.get_associations(full)
        assert found[0].satellite_id == name
        assert [a.satellite_id for a in tracklet.get_associations(full, None)] == [a.satellite_id for a in found]


def test_an_arc_without_its_member_stays_uncorrelated(partial, scene):
    tracklets, truth = scene
    report = partial.get_tracklet_correlation_report(tracklets)
    for c, name in zip(report.correlations, truth):
        if name == ABSENT:
            assert c.best is None and ABSENT not in c.covered_satellite_ids
        else:
            assert c.best.satellite_id == name
    assert list(report.uncorrelated_tracklet_ids) == sorted(t.id for t, n in zip(tracklets, truth) if n == ABSENT)
    assert [t.get_associations(partial) == [] for t in tracklets] == [n == ABSENT for n in truth]


# Second arc of one member `offset` seconds after the first (each spans 40 s); `sensor` its sensor.
@pytest.mark.parametrize("offset, sensor, shared", [
    (5.0, "site-a", False),    # overlapping spans of one sensor
    (40.0, "site-a", False),   # touching spans of one sensor
    (50.0, "site-a", True),    # disjoint spans
    (5.0, "site-a2", True),    # another sensor at the same place
])
def test_one_sensor_never_claims_one_member_for_overlapping_arcs(full, offset, sensor, shared):
    sats = scn.load_satellites()
    rng = np.random.default_rng(9)
    name = "EUTELSAT 5 WEST B"
    first = scn.make_tracklet(sats[name], name, scn.SITE_A, 0.0, rng, label="first")
    second = scn.make_tracklet(sats[name], name, (sensor,) + scn.SITE_A[1:], offset, rng, label="second")
    report = full.get_tracklet_correlation_report([first, second])
    bests = [c.best and c.best.satellite_id for c in report.correlations]
    if shared:
        assert bests == [name, name]
        assert all(c.excluded_satellite_ids == [] for c in report.correlations)
    else:
        assert sorted(bests, key=str) == sorted([name, None], key=str)
        loser = report.correlations[bests.index(None)]
        assert loser.excluded_satellite_ids == [name] and loser.alternates == []
        assert name in loser.covered_satellite_ids


def test_arcs_without_measurements_need_no_cache(scene):
    bare = constellation(scn.OBJECTS, cached=False)
    assert correlation_digest(bare.get_tracklet_correlation_report([])) == ([], [], [])
    empty = [Tracklet("s", [], TrackletModality.OpticalAngles), Tracklet("t", [], TrackletModality.Radar)]
    report = bare.get_tracklet_correlation_report(empty)
    assert correlation_digest(report) == (
        [(t.id, t.sensor_id, None, [], [], []) for t in empty], [], sorted(t.id for t in empty))


def test_mixed_time_systems_without_tables_fail_with_the_subtraction_text(full, scene):
    sats = scn.load_satellites()
    name = "TELSTAR 11N"
    utc_arc = scn.make_tracklet(sats[name], name, scn.SITE_A, 0.0, np.random.default_rng(2))
    ut1_arc = scn.make_tracklet(sats[name], name, scn.SITE_A, 0.0, np.random.default_rng(2),
                                time_system=TimeSystem.UT1)
    mixed = Tracklet("site-a", utc_arc.observations[:-1] + ut1_arc.observations[-1:], TrackletModality.OpticalAngles)
    with pytest.raises(ValueError, match="^" + re.escape(SUBTRACTION_TEXT) + "$"):
        full.get_tracklet_correlation_report([scene[0][0], mixed])


def test_measurements_that_cannot_reach_teme_raise(full, scene):
    """An Earth-fixed observer needs Earth orientation data the test tables do not hold for 2026."""
    def fixed_look(seconds):
        site = CartesianState(utc(seconds), ReferenceFrame.ITRF, CartesianVector(5027.0, -351.5, 3906.0),
                              CartesianVector(0.0, 0.0, 0.0))
        return Observation(Sensor(1e-5), TopocentricState(utc(seconds), TopocentricElements(1.0, 0.2),
                                                          ReferenceFrame.ITRF, site))

    fixed = [fixed_look(22 * 3600.0 + 10.0 * k) for k in range(2)]
    arc = Tracklet("fixed", fixed, TrackletModality.OpticalAngles)
    text = "^" + re.escape("Stale or limited finals data in finals.1980 cannot support ")
    with pytest.raises(ValueError, match=text):
        arc.get_associations(full)
    with pytest.raises(ValueError, match=text):
        full.get_tracklet_correlation_report([scene[0][0], arc])
    with pytest.raises(ValueError, match=text):
        fixed[0].get_associations(full)


THREADS_CHILD = """
    import json, sys
    sys.path.insert(0, sys.argv[1])
    import velunor
    velunor.set_thread_count(int(sys.argv[2]))
    import test_bodies_constellation_association as t
    print(json.dumps(t.digest_everything()))
"""


def digest_everything():
    full = constellation(scn.OBJECTS)
    tracklets, _ = arcs()
    reports = full.get_association_reports(collections_of(tracklets))
    return {"reports": [[[a[0], a[1], str(a[2])] for a in report_digest(r)[0]] for r in reports],
            "correlation": correlation_digest(full.get_tracklet_correlation_report(tracklets))}


def test_one_worker_gives_the_same_results(tmp_path):
    here = Path(__file__).resolve().parent
    one = run_json_child(THREADS_CHILD, data_directory(tmp_path), here, 1)
    many = run_json_child(THREADS_CHILD, data_directory(tmp_path), here, 4)
    assert one == many
    assert one["correlation"][1] == sorted(scn.OBJECTS)
