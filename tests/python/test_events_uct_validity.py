"""UCTValidityReport and the catalog check of an uncorrelated-track candidate from Python.

The report's constructor, conversions and copies; then Constellation.get_uct_validity and
get_uct_validity_from_tracklets on real geostationary element sets (CelesTrak mirror of 2026-05-30,
tests/data/tle/uct_geo_2026-05-30.tle): the candidate is EUTELSAT 5 WEST B with its mean anomaly
moved by 0.004 degrees (about 3 km along track), observed in angles from a northern site, the
observations simulated by python-sgp4 from the candidate's own element set (tests/python/uct_scenarios.py:
light time, one arcsecond of noise). The verdict table itself is covered by the C++ tests; these
check the road from Python: argument conversion, copies, lock release, errors.
"""

import json
import math
import os
import re
import subprocess
import sys
import threading
from pathlib import Path

import numpy as np
import pytest
from sgp4.api import Satrec

import uct_pipeline_scenarios as night
import uct_scenarios as scn
from velunor.bodies import Constellation, Satellite, Sensor
from velunor.elements import (TLE, CartesianState, CartesianVector, TopocentricElements, TopocentricState,
                              Tracklet)
from velunor.enums import (AssociationConfidence, ReferenceFrame, TimeSystem, TrackletModality, UCTObservability,
                           UCTValidity)
from velunor.estimation import Observation, ObservationAssociation, ObservationCollection, ObservationResidual
from velunor.events import CloseApproach, ProximityEvent, UCTValidityReport
from velunor.time import ModifiedJulianDate, TimeSpan

NS = 1_000_000_000
DAY = 61190  # 2026-05-30
MEMBER = "EUTELSAT 5 WEST B"
UCT_ID = "UCT-1"
COLUMNS = ["possible_origin_epochs", "possible_origin_distances", "possible_origin_primary_ids",
           "possible_origin_secondary_ids", "cross_tag_start_epochs", "cross_tag_end_epochs",
           "cross_tag_minimum_distances", "cross_tag_maximum_distances", "cross_tag_primary_ids",
           "cross_tag_secondary_ids"]


def utc(seconds):
    return ModifiedJulianDate(DAY, round(seconds * NS), TimeSystem.UTC)


def element_sets():
    lines = [line.rstrip("\r") for line in scn.TLE_PATH.read_text().split("\n") if line.strip()]
    return {lines[k].strip(): (lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)}


def with_checksum(line):
    total = sum(int(c) if c.isdigit() else (1 if c == "-" else 0) for c in line[:68])
    return line[:68] + str(total % 10)


def shifted(line2, degrees):
    """Line 2 with the mean anomaly (columns 44-51) moved by `degrees`."""
    anomaly = (float(line2[43:51]) + degrees) % 360.0
    return with_checksum(f"{line2[:43]}{anomaly:8.4f}{line2[51:]}")


class Geo:
    """The five members cached over 21:00-03:00 UTC and the candidate's element set."""

    def __init__(self, constellation, lines):
        self.constellation = constellation
        self.lines = lines
        self.twin = Satrec.twoline2rv(*lines)

    def candidate(self):
        """A new candidate Satellite (screens may hand an arc to the one they are given)."""
        return Satellite.from_tle(TLE(*self.lines, UCT_ID)).with_id(UCT_ID)


@pytest.fixture(scope="module")
def geo():
    sets = element_sets()
    c = Constellation("geo")
    for name, (l1, l2) in sets.items():
        c.add_satellite(name, Satellite.from_tle(TLE(l1, l2, name)).with_id(name))
    c.cache_ephemeris(utc(21 * 3600.0), utc(27 * 3600.0), TimeSpan.from_seconds(300.0))
    l1, l2 = sets[MEMBER]
    return Geo(c, (l1, shifted(l2, 0.004)))


def candidate_tracklet(twin, n_obs=6, spacing=240.0, label="uct", seed=5):
    """Angles of the candidate from site A from 22:00 UTC, n_obs looks `spacing` seconds apart."""
    return scn.make_tracklet(twin, UCT_ID, scn.SITE_A, 0.0, np.random.default_rng(seed), n_obs=n_obs,
                             spacing=spacing, label=label)


@pytest.fixture(scope="module")
def records(geo):
    """Real proximity events and close approaches among the members (every pair, wide gates)."""
    c = geo.constellation
    events = c.get_proximity_report_vs_many(utc(21 * 3600.0), utc(27 * 3600.0), 1e5).events
    approaches = c.get_ca_report_vs_many(utc(21 * 3600.0), utc(27 * 3600.0), 1e5).close_approaches
    assert len(events) >= 3 and len(approaches) >= 3
    residual = ObservationResidual(utc(79200.0), 0.25, *([0.0] * 10))
    associations = [ObservationAssociation(f"obs-{k}", UCT_ID, residual, AssociationConfidence.High)
                    for k in range(2)]
    return associations, events, approaches


# ---- the report built from Python ---------------------------------------------------------------

def test_empty_report_is_false_and_keeps_its_verdicts():
    r = UCTValidityReport("x", [], (), [], UCTObservability.Unavailable, UCTValidity.Inconclusive)
    assert len(r) == 0 and not r
    assert (r.satellite_id, r.observability, r.validity) == ("x", UCTObservability.Unavailable,
                                                            UCTValidity.Inconclusive)
    for name in ["associations", "possible_cross_tags", "possible_origins"] + COLUMNS:
        assert getattr(r, name) == [], name
    # Verdicts are stored as given, also against the evidence.
    real = UCTValidityReport("x", [], [], [], UCTObservability.Confirmed, UCTValidity.LikelyReal)
    assert (real.observability, real.validity) == (UCTObservability.Confirmed, UCTValidity.LikelyReal)


def test_report_keeps_order_and_multiplicity_with_aligned_columns(records):
    associations, events, approaches = records
    r = UCTValidityReport(satellite_id=UCT_ID, associations=tuple(associations),
                          possible_cross_tags=[events[1], events[1]], possible_origins=approaches[:3],
                          observability=UCTObservability.Possible, validity=UCTValidity.PossibleManeuver)
    assert len(r) == 2 + 2 + 3 and r
    assert [a.observation_id for a in r.associations] == ["obs-0", "obs-1"]
    assert [type(x) for x in r.possible_cross_tags + r.possible_origins] == [ProximityEvent] * 2 + [CloseApproach] * 3
    assert r.associations[0].residual.cross_line_of_sight == 0.25
    assert r.cross_tag_primary_ids == [events[1].primary_id] * 2
    assert r.cross_tag_secondary_ids == [events[1].secondary_id] * 2
    assert r.cross_tag_start_epochs == [e.start_epoch for e in r.possible_cross_tags] == [events[1].start_epoch] * 2
    assert r.cross_tag_end_epochs == [events[1].end_epoch] * 2
    assert r.cross_tag_minimum_distances == [events[1].minimum_distance] * 2
    assert r.cross_tag_maximum_distances == [events[1].maximum_distance] * 2
    assert r.possible_origin_distances == [a.distance for a in approaches[:3]]
    assert r.possible_origin_epochs == [a.epoch for a in approaches[:3]]
    assert r.possible_origin_primary_ids == [a.primary_id for a in approaches[:3]]
    assert r.possible_origin_secondary_ids == [a.secondary_id for a in approaches[:3]]
    assert (r.observability, r.validity) == (UCTObservability.Possible, UCTValidity.PossibleManeuver)


def test_getters_hand_out_independent_copies(records):
    associations, events, approaches = records
    cross_tags = [events[0]]
    r = UCTValidityReport(UCT_ID, associations, cross_tags, approaches, UCTObservability.Possible,
                          UCTValidity.Inconclusive)
    cross_tags.append(events[1])  # the report holds copies taken at construction
    assert len(r.possible_cross_tags) == 1
    first, second = r.possible_origins, r.possible_origins
    assert first is not second and first[0] is not second[0]
    assert r.possible_origin_distances[0] == first[0].distance
    first.pop()
    assert len(r.possible_origins) == len(approaches)
    epochs = r.cross_tag_start_epochs
    epochs.append(epochs[0])
    assert len(r.cross_tag_start_epochs) == 1
    assert r.associations[0] is not r.associations[0]
    assert r.validity is not r.validity and r.validity == UCTValidity.Inconclusive


def test_not_a_container_and_no_text_form_of_its_own():
    r = UCTValidityReport("x", [], [], [], UCTObservability.Unavailable, UCTValidity.Inconclusive)
    with pytest.raises(TypeError):
        r[0]
    with pytest.raises(TypeError):
        iter(r)
    assert repr(r).startswith("<velunor.events.UCTValidityReport object at ")
    assert r != UCTValidityReport("x", [], [], [], UCTObservability.Unavailable, UCTValidity.Inconclusive)
    with pytest.raises(AttributeError):
        r.validity = UCTValidity.LikelyReal
    assert UCTValidityReport.__text_signature__ == (
        "(satellite_id, associations, possible_cross_tags, possible_origins, observability, validity)")
    assert UCTValidityReport.__doc__.splitlines()[0] == (
        "Validity assessment for an Uncorrelated Track (UCT) candidate.")


class _BrokenSequence:
    """A sequence whose iteration fails."""

    def __len__(self):
        return 1

    def __getitem__(self, index):
        raise IndexError(index)

    def __iter__(self):
        raise TypeError("broken iteration")


GOOD = ("id", [], [], [], UCTObservability.Unavailable, UCTValidity.Inconclusive)


@pytest.mark.parametrize("index, value, reason", [
    (0, 1, "'int' object cannot be cast as 'str'"),
    (1, "abc", "Can't extract `str` to `Vec`"),
    (1, 5, "'int' object cannot be cast as 'Sequence'"),
    (1, [1], "'int' object cannot be cast as 'ObservationAssociation'"),
    (2, "PROXIMITY", "Can't extract `str` to `Vec`"),
    (4, 0, "'int' object cannot be cast as 'UCTObservability'"),
    (5, 0, "'int' object cannot be cast as 'UCTValidity'"),
    (5, UCTObservability.Confirmed, "'UCTObservability' object cannot be cast as 'UCTValidity'"),
])
def test_constructor_refusals_name_the_argument(index, value, reason):
    names = ["satellite_id", "associations", "possible_cross_tags", "possible_origins", "observability", "validity"]
    args = list(GOOD)
    args[index] = value
    with pytest.raises(TypeError, match=f"^{re.escape(f'argument {names[index]!r}: {reason}')}$"):
        UCTValidityReport(*args)


def test_constructor_refuses_records_of_the_other_list_and_bad_iteration(records):
    _, events, approaches = records
    with pytest.raises(TypeError, match=re.escape(
            "argument 'possible_cross_tags': 'CloseApproach' object cannot be cast as 'ProximityEvent'")):
        UCTValidityReport("x", [], [events[0], approaches[0]], [], UCTObservability.Unavailable,
                          UCTValidity.Inconclusive)
    with pytest.raises(TypeError, match=re.escape(
            "argument 'possible_origins': 'ProximityEvent' object cannot be cast as 'CloseApproach'")):
        UCTValidityReport("x", [], [], [events[0]], UCTObservability.Unavailable, UCTValidity.Inconclusive)
    with pytest.raises(TypeError, match="^argument 'associations': broken iteration$"):
        UCTValidityReport("x", _BrokenSequence(), [], [], UCTObservability.Unavailable, UCTValidity.Inconclusive)
    with pytest.raises(TypeError, match=re.escape(
            "argument 'possible_origins': 'generator' object cannot be cast as 'Sequence'")):
        UCTValidityReport("x", [], [], (a for a in approaches), UCTObservability.Unavailable, UCTValidity.Inconclusive)
    with pytest.raises(TypeError, match=re.escape("missing 1 required positional argument: 'validity'")):
        UCTValidityReport("x", [], [], [], UCTObservability.Unavailable)
    with pytest.raises(TypeError, match="unexpected keyword argument 'colour'"):
        UCTValidityReport(*GOOD, colour=1)


# ---- Constellation.get_uct_validity and get_uct_validity_from_tracklets --------------------------

def collections_of(tracklet):
    """One collection per observation: each holds one epoch of one sensor."""
    return [ObservationCollection([o]) for o in tracklet.observations]


def test_offset_copy_of_a_member_is_a_possible_cross_tag(geo):
    c, uct = geo.constellation, geo.candidate()
    report = c.get_uct_validity(uct, [], [])
    assert isinstance(report, UCTValidityReport)
    assert report.satellite_id == UCT_ID
    assert report.associations == []
    assert report.observability == UCTObservability.Unavailable
    assert report.validity == UCTValidity.PossibleCrossTag
    assert MEMBER in report.cross_tag_primary_ids + report.cross_tag_secondary_ids
    # The events are those of the member screen over the window (the cached span: shorter than a
    # geostationary period), at the 25-km distance of an orbit whose perigee is above 7500 km.
    screen = c.get_proximity_report_vs_one(geo.candidate(), utc(21 * 3600.0), utc(27 * 3600.0), 25.0)
    assert [(e.primary_id, e.secondary_id, e.minimum_distance) for e in report.possible_cross_tags] == [
        (e.primary_id, e.secondary_id, e.minimum_distance) for e in screen.events]
    assert len(report) == len(report.possible_cross_tags) + len(report.possible_origins)


def test_observations_of_the_candidate_confirm_it(geo):
    c, uct, twin = geo.constellation, geo.candidate(), geo.twin
    tracklet = candidate_tracklet(twin)
    orphans = collections_of(tracklet)
    before = [(o.id, o.epoch) for o in tracklet.observations]
    report = c.get_uct_validity(uct, all_collections=orphans, orphan_collections=orphans)
    assert [a.observation_id for a in report.associations] == [f"uct#{k}" for k in range(6)]
    assert {a.satellite_id for a in report.associations} == {UCT_ID}
    # One arcsecond of noise at about 38,000 km is 0.18 km; the uncorrected light time of 0.13 s
    # moves a geostationary object by up to 0.4 km.
    misses = [a.residual.cross_line_of_sight for a in report.associations]
    assert math.sqrt(sum(m * m for m in misses) / len(misses)) < 1.0
    assert report.observability == UCTObservability.Confirmed
    assert report.validity == UCTValidity.LikelyReal
    assert MEMBER in report.cross_tag_primary_ids + report.cross_tag_secondary_ids
    assert len(report) == 6 + len(report.possible_cross_tags) + len(report.possible_origins)
    # Nothing passed in changed: the candidate got no arc, the collections kept their observations.
    assert uct.ephemeris is None
    assert [(o.id, o.epoch) for c_ in orphans for o in c_.observations] == before


def test_from_tracklets_associates_every_look(geo):
    c, uct, twin = geo.constellation, geo.candidate(), geo.twin
    tracklet = candidate_tracklet(twin)
    report = c.get_uct_validity_from_tracklets(uct, [tracklet], [tracklet])
    assert [a.observation_id for a in report.associations] == [f"uct#{k}" for k in range(6)]
    assert (report.observability, report.validity) == (UCTObservability.Confirmed, UCTValidity.LikelyReal)
    nothing = c.get_uct_validity_from_tracklets(uct=uct, all_tracklets=(), orphan_tracklets=())
    assert (nothing.observability, nothing.validity) == (UCTObservability.Unavailable, UCTValidity.PossibleCrossTag)
    assert nothing.associations == [] and len(nothing) == len(report) - 6


def test_an_orphan_that_cannot_reach_teme_fails_only_the_tracklet_form(geo):
    """An Earth-fixed observer needs Earth orientation data, which the test tables do not hold for
    2026: the tracklet form stops with the conversion's text, the collection form skips that one."""
    c, uct, twin = geo.constellation, geo.candidate(), geo.twin
    epoch = utc(22 * 3600.0)
    site = CartesianState(epoch, ReferenceFrame.ITRF, CartesianVector(5027.0, -351.5, 3906.0),
                          CartesianVector(0.0, 0.0, 0.0))
    fixed = Observation(Sensor(1e-5), TopocentricState(epoch, TopocentricElements(1.0, 0.2), ReferenceFrame.ITRF,
                                                       site))
    good = candidate_tracklet(twin)
    with pytest.raises(ValueError, match="^" + re.escape(
            "Stale or limited finals data in finals.1980 cannot support 61190.916666666664. MJD must be between 57731 and 57779, or exactly 57730 or 57780.")):
        c.get_uct_validity_from_tracklets(uct, [], [good, Tracklet("fixed", [fixed], TrackletModality.OpticalAngles)])
    report = c.get_uct_validity(uct, [], collections_of(good) + [ObservationCollection([fixed])])
    assert [a.observation_id for a in report.associations] == [f"uct#{k}" for k in range(6)]
    assert report.validity == UCTValidity.LikelyReal


# Each row: the method, its arguments from (candidate, tracklet, collection), the first bad one.
@pytest.mark.parametrize("method, args, name, reason", [
    ("get_uct_validity", lambda s, t, c: (None, [], []), "uct", "'NoneType' object cannot be cast as 'Satellite'"),
    ("get_uct_validity", lambda s, t, c: (UCT_ID, "abc", []), "uct", "'str' object cannot be cast as 'Satellite'"),
    ("get_uct_validity", lambda s, t, c: (s, "abc", []), "all_collections", "Can't extract `str` to `Vec`"),
    ("get_uct_validity", lambda s, t, c: (s, None, []), "all_collections",
     "'NoneType' object cannot be cast as 'Sequence'"),
    ("get_uct_validity", lambda s, t, c: (s, [c], [c, t]), "orphan_collections",
     "'Tracklet' object cannot be cast as 'ObservationCollection'"),
    ("get_uct_validity_from_tracklets", lambda s, t, c: (s, 5, []), "all_tracklets",
     "'int' object cannot be cast as 'Sequence'"),
    ("get_uct_validity_from_tracklets", lambda s, t, c: (s, [t], "T"), "orphan_tracklets",
     "Can't extract `str` to `Vec`"),
    ("get_uct_validity_from_tracklets", lambda s, t, c: (s, [], [c]), "orphan_tracklets",
     "'ObservationCollection' object cannot be cast as 'Tracklet'"),
])
def test_bad_arguments_name_the_first_one(geo, method, args, name, reason):
    c, uct, twin = geo.constellation, geo.candidate(), geo.twin
    tracklet = candidate_tracklet(twin, n_obs=1)
    with pytest.raises(TypeError, match=f"^{re.escape(f'argument {name!r}: {reason}')}$"):
        getattr(c, method)(*args(uct, tracklet, ObservationCollection(tracklet.observations)))


def test_missing_and_unknown_arguments(geo):
    c, uct = geo.constellation, geo.candidate()
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'orphan_collections'"):
        c.get_uct_validity(uct, [])
    with pytest.raises(TypeError, match="unexpected keyword argument 'orphans'"):
        c.get_uct_validity_from_tracklets(uct, [], [], orphans=[])
    assert Constellation.get_uct_validity.__text_signature__ == "($self, uct, all_collections, orphan_collections)"
    assert Constellation.get_uct_validity_from_tracklets.__text_signature__ == (
        "($self, uct, all_tracklets, orphan_tracklets)")


def test_failure_text_becomes_value_error(geo):
    c = geo.constellation
    bare = Satellite()
    with pytest.raises(ValueError, match=f"^UCT satellite {re.escape(bare.id)} has no valid orbit state$"):
        c.get_uct_validity(bare, [], [])
    with pytest.raises(ValueError, match=f"^UCT satellite {re.escape(bare.id)} has no valid orbit state$"):
        c.get_uct_validity_from_tracklets(bare, [], [])


def test_computation_runs_without_the_interpreter_lock_under_shared_borrows(geo):
    """While the check runs on a worker thread, this thread keeps running Python and finds the
    constellation and the candidate held: changing either is refused until the call returns. With
    the lock held this thread could not run during the call at all; on a busy machine it may not be
    scheduled during one short call either, so the call is repeated until it has been."""
    c, uct, twin = geo.constellation, geo.candidate(), geo.twin
    orphans = collections_of(candidate_tracklet(twin)) * 200
    refusals = {"candidate": set(), "constellation": set()}
    changes = (("candidate", lambda: setattr(uct, "id", UCT_ID)), ("constellation", lambda: setattr(c, "name", "geo")))
    for _ in range(20):
        outcome = []
        worker = threading.Thread(target=lambda: outcome.append(c.get_uct_validity(uct, orphans, orphans)))
        worker.start()
        while worker.is_alive():
            for held, change in changes:
                try:
                    change()
                except RuntimeError as error:
                    refusals[held].add(str(error))
        worker.join()
        assert len(outcome[0].associations) == 1200
        if all(refusals.values()):
            break
    assert refusals == {"candidate": {"Already borrowed"}, "constellation": {"Already borrowed"}}
    assert (uct.id, c.name) == (UCT_ID, "geo")


def test_candidates_carry_their_report_as_a_getter():
    from velunor.estimation import UCTCandidate
    getters = [name for name, value in UCTCandidate.__dict__.items() if type(value).__name__ == "getset_descriptor"]
    assert getters[-1] == "validity_report"
    assert UCTCandidate.validity_report.__doc__.splitlines()[0] == (
        "The catalog post-check's full assessment of the candidate, or ``None``.")


# In a child process with the 2026 tables of the pipeline night (tests/python/uct_pipeline_scenarios.py):
# every candidate's validity_report, read twice.
_CANDIDATE_REPORTS = r"""
import json, sys
import uct_pipeline_scenarios as ps
out = []
for variant in sys.argv[1:]:
    detections, _ = ps.variant_detections(variant)
    report = ps.generator_for(variant).generate(ps.to_observations(detections))
    for c in report.candidates:
        first, second = c.validity_report, c.validity_report
        if first is None:
            out.append({"variant": variant, "report": None, "kept": second is None})
            continue
        out.append({"variant": variant, "report": type(first).__name__, "distinct": first is not second,
                    "ids": [c.satellite.id, first.satellite_id, second.satellite_id],
                    "verdicts": [str(first.validity), str(second.validity)], "lengths": [len(first), len(second)],
                    "recovered": c.recovered_satellite_id, "cross_tags": first.cross_tag_primary_ids})
json.dump(out, sys.stdout)
"""


def test_candidates_hand_out_copies_of_the_post_check_report(tmp_path):
    data = night.night_data_directory(tmp_path)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data), VELUNOR_DATA_AUTO_UPDATE="false",
               VELUNOR_CONFIGS=str(tmp_path / "tight_configs.toml"))
    here = str(Path(__file__).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join([here] + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p])
    done = subprocess.run([sys.executable, "-c", _CANDIDATE_REPORTS, "coorbital", "plain"], capture_output=True,
                          text=True, env=env, timeout=600)
    assert done.returncode == 0, done.stderr
    rows = json.loads(done.stdout)
    plain = [row for row in rows if row["variant"] == "plain"]
    assert plain and all(row["report"] is None and row["kept"] for row in plain)
    checked = [row for row in rows if row["variant"] == "coorbital"]
    assert checked and all(row["report"] == "UCTValidityReport" and row["distinct"] for row in checked)
    for row in checked:
        assert len(set(row["ids"])) == 1 and len(set(row["verdicts"])) == 1 and len(set(row["lengths"])) == 1
    # The planted co-orbital copy is recovered as its catalogued object, which its report names.
    recovered = [row for row in checked if row["recovered"] is not None]
    assert len(recovered) == 1
    assert recovered[0]["verdicts"][0] == "PossibleCrossTag"
    assert recovered[0]["recovered"] in recovered[0]["cross_tags"]
