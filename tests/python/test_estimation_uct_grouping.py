"""Tracklet.get_candidate_grouping_report and its result classes, end to end on simulated leftovers
of real geosynchronous objects (tests/python/uct_scenarios.py, python-sgp4 as truth): purity and
completeness of the default preset, complete accounting, independence of input order and thread
count, the sky scopes against the unblocked pass, the measurement-first verdicts on real pairs, and
the Python surface with its argument and internal failures."""

import json
import os
import random
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest

pytest.importorskip("sgp4")

import uct_scenarios as sc  # noqa: E402
from uct_scenarios import digest  # noqa: E402
from child_process import data_directory, run_json_child  # noqa: E402
from velunor.elements import Tracklet  # noqa: E402
from velunor.enums import (TimeSystem, TrackletModality, UCTPairBlocking, UCTPairScoring,  # noqa: E402
                           UCTSpanAssembly)
from velunor.estimation import (UCTCandidateGroupingConfig, UCTCandidateGroupingReport,  # noqa: E402
                                UCTGroupingStageDurations, UCTLeftoverRecovery, UCTVerificationTally)
from velunor.time import ModifiedJulianDate, TimeSpan  # noqa: E402

SUBTRACTION_TEXT = (
    "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded and "
    "to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables before "
    "subtracting mixed-system epochs")
PRESETS = ("default", "accuracy_first", "measurement_first")


def preset(name):
    return getattr(UCTCandidateGroupingConfig, name)()


def check_accounting(report, tracklets, valid=None):
    members = [i for s in report.spans for i in s.tracklet_ids]
    assert sorted(members + list(report.ungrouped_tracklet_ids)) == sorted(t.id for t in tracklets)
    assert report.get_accounted_tracklet_count() == len(tracklets)
    n = len(tracklets) if valid is None else valid
    assert (report.compatible_pair_count + report.incompatible_pair_count + report.cannot_judge_pair_count
            == n * (n - 1) // 2)


@pytest.fixture(scope="module")
def leftovers():
    return sc.leftover_scenario()


@pytest.fixture(scope="module")
def default_report(leftovers):
    tracklets, _ = leftovers
    return Tracklet.get_candidate_grouping_report(tracklets, preset("default"))


# ---- the default preset on the night of leftovers ------------------------------------------------

def test_default_preset_groups_the_night_purely_and_completely(leftovers, default_report):
    tracklets, truth = leftovers
    assert len(tracklets) >= 33
    report = default_report
    purity, completeness = sc.purity_and_completeness(report, truth)
    assert purity == 1.0
    assert completeness >= 0.95
    check_accounting(report, tracklets)
    assert report.verification is None
    assert len(report) == len(report.spans)
    stages = report.stages
    parts = sum(span.in_seconds() for span in (stages.evidence, stages.scoring, stages.assembly))
    assert 0.0 < parts <= report.duration.in_seconds()
    assert stages.verification.in_seconds() == 0.0


def test_permuted_input_gives_the_same_report(leftovers, default_report):
    tracklets, _ = leftovers
    shuffled = list(tracklets)
    random.Random(5).shuffle(shuffled)
    assert digest(Tracklet.get_candidate_grouping_report(shuffled, preset("default"))) == digest(default_report)


def test_one_and_three_threads_give_the_same_report(default_report):
    script = textwrap.dedent(f"""
        import json, sys
        sys.path.insert(0, {str(Path(__file__).parent)!r})
        import velunor
        velunor.set_thread_count(int(sys.argv[1]))
        import uct_scenarios as sc
        from uct_scenarios import digest
        from velunor.elements import Tracklet
        from velunor.estimation import UCTCandidateGroupingConfig
        tracklets, _ = sc.leftover_scenario()
        print(json.dumps(digest(Tracklet.get_candidate_grouping_report(tracklets,
                                                                       UCTCandidateGroupingConfig.default()))))
    """)
    expected = json.loads(json.dumps(digest(default_report)))
    for threads in (1, 3):
        done = subprocess.run([sys.executable, "-c", script, str(threads)], capture_output=True, text=True,
                              env=dict(os.environ), timeout=600)
        assert done.returncode == 0, done.stderr
        assert json.loads(done.stdout) == expected, threads


def test_sky_scope_above_the_revisit_equals_the_unblocked_pass(leftovers, default_report):
    tracklets, _ = leftovers
    scope = UCTPairBlocking.sky_rate_time_with(TimeSpan.from_seconds(3000.0), TimeSpan.from_seconds(1800.0), 2.0,
                                               0.003, 20000.0)
    blocked = Tracklet.get_candidate_grouping_report(tracklets, preset("default").with_blocking(scope))
    assert [(s.id, s.score) for s in blocked.spans] == [(s.id, s.score) for s in default_report.spans]
    assert blocked.compatible_pair_count == default_report.compatible_pair_count
    check_accounting(blocked, tracklets)
    # Pairs two revisits apart are out of reach of the scope and never scored unless completion
    # needed them.
    assert blocked.cannot_judge_pair_count >= default_report.cannot_judge_pair_count


ASSEMBLIES = (
    (UCTSpanAssembly.chaining, False),
    (UCTSpanAssembly.contradiction_split, False),
    (UCTSpanAssembly.fit_check_split(5.0), False),
    (UCTSpanAssembly.joint_fit_verify(100.0, 12), True),
    (UCTSpanAssembly.time_ordered_verify(TimeSpan.from_seconds(3600.0), 2, 100.0, 12), True),
)


@pytest.mark.parametrize("assembly, verifies", ASSEMBLIES, ids=lambda a: getattr(a, "get_name", lambda: "")())
@pytest.mark.parametrize("recovery", [None, UCTLeftoverRecovery(TimeSpan.from_seconds(28800.0), 100.0, 8)],
                         ids=["no-recovery", "recovery"])
def test_every_assembly_accounts_for_the_night(leftovers, assembly, verifies, recovery):
    tracklets, truth = leftovers
    config = UCTCandidateGroupingConfig(UCTPairScoring.particle_mahalanobis(16.0), assembly, 0.05,
                                        leftover_recovery=recovery)
    report = Tracklet.get_candidate_grouping_report(tracklets, config)
    check_accounting(report, tracklets)
    assert sc.purity_and_completeness(report, truth)[0] == 1.0
    assert (report.verification is not None) == verifies
    if verifies:
        # Every compatible merge edge between different spans reached verification exactly once or
        # was refused before it; the tally never counts more merges than there were edges.
        assert len(report.verification) <= report.compatible_pair_count
    else:
        assert sc.purity_and_completeness(report, truth)[1] >= 0.95
        assert report.stages.verification.in_seconds() == 0.0


@pytest.mark.parametrize("scope", [UCTPairBlocking.none, UCTPairBlocking.same_sensor, UCTPairBlocking.sky_rate_time(),
                                   UCTPairBlocking.sky_rate_time_or_orbit_pole()],
                         ids=lambda s: s.get_name())
def test_every_scope_accounts_for_the_night(leftovers, scope):
    tracklets, truth = leftovers
    report = Tracklet.get_candidate_grouping_report(tracklets, preset("default").with_blocking(scope))
    check_accounting(report, tracklets)
    assert sc.purity_and_completeness(report, truth)[0] == 1.0


def test_accuracy_first_verifies_the_night_with_real_tables(tmp_path):
    # The joint fits need the Sun, Moon and Earth-orientation tables of 2026; the verified merges
    # run their seed fits on the pool, which must not load a table itself.
    sources = sorted((Path(__file__).resolve().parents[1] / "data" / "uct" / "fit_data").iterdir())
    result = run_json_child("""
        import json, sys
        sys.path.insert(0, sys.argv[1])
        import uct_scenarios as sc
        from velunor.elements import Tracklet
        from velunor.estimation import UCTCandidateGroupingConfig
        tracklets, truth = sc.leftover_scenario()
        report = Tracklet.get_candidate_grouping_report(tracklets, UCTCandidateGroupingConfig.accuracy_first())
        t = report.verification
        print(json.dumps({"quality": sc.purity_and_completeness(report, truth), "spans": len(report),
                          "tally": [t.verified, t.unhypothesizable, t.empty_region, t.unverifiable, t.contradicted],
                          "accounted": report.get_accounted_tracklet_count(), "n": len(tracklets),
                          "merges": sum(len(s) - 1 for s in report.spans)}))
    """, data_directory(tmp_path, sources), str(Path(__file__).parent), timeout=300)
    purity, completeness = result["quality"]
    assert purity == 1.0 and completeness >= 0.95
    assert result["accounted"] == result["n"]
    # Every span of k tracklets took k - 1 verified merges.
    assert result["tally"][0] == result["merges"] == result["n"] - result["spans"]


# ---- measurement-first verdicts on real pairs -------------------------------------------------------

@pytest.mark.parametrize("gap, second_site, merged", [
    (600.0, None, True),
    (1500.0, None, True),
    (sc.SIDEREAL_DAY + 600.0, None, True),
    (5000.0, None, False),
    (600.0, sc.SITE_B, False),
])
def test_measurement_first_on_real_geo_pairs(gap, second_site, merged):
    pair = sc.pair_at_gap("EUTELSAT 5 WEST B", gap, second_site)
    report = Tracklet.get_candidate_grouping_report(pair, preset("measurement_first"))
    check_accounting(report, pair)
    if merged:
        assert (report.compatible_pair_count, report.incompatible_pair_count) == (1, 0)
        assert [sorted(s.tracklet_ids) for s in report.spans] == [sorted(t.id for t in pair)]
    else:
        assert report.cannot_judge_pair_count == 1
        assert len(report.spans) == 2


@pytest.mark.parametrize("name", PRESETS)
def test_interleaved_objects_of_one_sensor_are_incompatible(name):
    tracklets, truth = sc.interleaved_pair()
    report = Tracklet.get_candidate_grouping_report(tracklets, preset(name))
    check_accounting(report, tracklets)
    cross = sum(1 for i, a in enumerate(tracklets) for b in tracklets[i + 1:] if truth[a.id] != truth[b.id])
    assert report.incompatible_pair_count == cross
    assert sc.purity_and_completeness(report, truth)[0] == 1.0


# ---- the verification tally and the report surface ---------------------------------------------------

def test_verifying_assembly_reports_a_tally_even_when_empty():
    report = Tracklet.get_candidate_grouping_report([], preset("accuracy_first"))
    tally = report.verification
    assert isinstance(tally, UCTVerificationTally)
    assert (len(tally), tally.is_empty, tally.get_refused(), tally.get_evidence_starved_fraction()) == (0, True, 0, None)
    assert repr(tally) == ("UCTVerificationTally(verified=0, unhypothesizable=0, empty_region=0, unverifiable=0, "
                           "contradicted=0)")
    assert (len(report), report.get_accounted_tracklet_count(), report.spans, report.ungrouped_tracklet_ids) == \
        (0, 0, [], [])
    assert repr(report.stages).startswith("UCTGroupingStageDurations(evidence=")


def test_tally_of_a_verified_night(leftovers):
    tracklets, truth = leftovers
    report = Tracklet.get_candidate_grouping_report(tracklets[:10], preset("accuracy_first"))
    tally = report.verification
    counts = (tally.verified, tally.unhypothesizable, tally.empty_region, tally.unverifiable, tally.contradicted)
    assert len(tally) == sum(counts)
    assert tally.get_refused() == sum(counts[1:])
    assert tally.is_empty == (sum(counts) == 0)
    fraction = tally.get_evidence_starved_fraction()
    assert fraction is None if tally.get_refused() == 0 else fraction == sum(counts[1:4]) / tally.get_refused()
    assert repr(tally) == "UCTVerificationTally(verified={}, unhypothesizable={}, empty_region={}, " \
                          "unverifiable={}, contradicted={})".format(*counts)
    assert report.stages.verification.in_seconds() <= report.stages.assembly.in_seconds()
    check_accounting(report, tracklets[:10])


def test_ungrouped_observation_ids_and_duplicates(leftovers):
    tracklets, _ = leftovers
    twice = [tracklets[0], tracklets[1], tracklets[0]]
    report = Tracklet.get_candidate_grouping_report(twice, preset("default"))
    assert report.ungrouped_tracklet_ids == [tracklets[0].id, tracklets[0].id]
    assert [list(s.tracklet_ids) for s in report.spans] == [[tracklets[1].id]]
    assert (report.compatible_pair_count, report.incompatible_pair_count, report.cannot_judge_pair_count) == (0, 0, 0)
    expected = sorted(o.id for o in tracklets[0].observations)
    assert report.get_ungrouped_observation_ids(twice) == expected
    assert report.get_ungrouped_observation_ids(list(reversed(twice))) == expected
    assert report.get_ungrouped_observation_ids(tracklets=[tracklets[1]]) == []
    assert report.get_ungrouped_observation_ids([]) == []
    # A copy each read.
    report.ungrouped_tracklet_ids.append("x")
    assert len(report.ungrouped_tracklet_ids) == 2


def test_a_tracklet_that_cannot_be_fitted_is_ungrouped(leftovers):
    tracklets, _ = leftovers
    single = Tracklet(tracklets[0].sensor_id, tracklets[0].observations[:1], TrackletModality.OpticalAngles)
    report = Tracklet.get_candidate_grouping_report([single, tracklets[1], tracklets[2]], preset("default"))
    assert report.ungrouped_tracklet_ids == [single.id]
    check_accounting(report, [single, tracklets[1], tracklets[2]], valid=2)


def test_surface():
    for cls in (UCTCandidateGroupingReport, UCTGroupingStageDurations, UCTVerificationTally):
        with pytest.raises(TypeError):
            cls()
    assert UCTCandidateGroupingReport.__doc__.splitlines()[0] == "Result of grouping tracklets into candidate spans."
    assert UCTGroupingStageDurations.__doc__.splitlines()[0] == "Wall time spent in each stage of one grouping pass."
    assert UCTVerificationTally.__doc__.splitlines()[0] == \
        "Per-cause tally of merge-verification outcomes under a verified span assembly."
    signatures = {
        UCTCandidateGroupingReport.get_accounted_tracklet_count: "($self)",
        UCTCandidateGroupingReport.get_ungrouped_observation_ids: "($self, tracklets)",
        UCTVerificationTally.get_refused: "($self)",
        UCTVerificationTally.get_evidence_starved_fraction: "($self)",
        Tracklet.get_candidate_grouping_report: "(tracklets, config)",
    }
    first_lines = {
        (UCTCandidateGroupingReport, "spans"): "Deterministically ordered candidate spans.",
        (UCTCandidateGroupingReport, "ungrouped_tracklet_ids"): "Tracklet ids that could not be assigned without "
                                                                "guessing.",
        (UCTCandidateGroupingReport, "cannot_judge_pair_count"): "Number of pairs for which the scorer abstained.",
        (UCTCandidateGroupingReport, "get_ungrouped_observation_ids"): "Returns the observation ids grouping left "
                                                                       "outside every span.",
        (UCTGroupingStageDurations, "scoring"): "Pair enumeration and scoring [s].",
        (UCTGroupingStageDurations, "assembly"): "The assembly tail [s], per-merge verification included.",
        (UCTVerificationTally, "contradicted"): "Merges refused because a converged joint fit exceeded the gate.",
        (UCTVerificationTally, "get_refused"): "Returns the number of merges refused, for any cause.",
    }
    sc.check_bound_texts(signatures, first_lines)


@pytest.mark.parametrize("call, text", [
    (lambda: Tracklet.get_candidate_grouping_report("abc", preset("default")),
     "argument 'tracklets': Can't extract `str` to `Vec`"),
    (lambda: Tracklet.get_candidate_grouping_report([], "default"),
     "argument 'config': 'str' object cannot be cast as 'UCTCandidateGroupingConfig'"),
])
def test_argument_errors(call, text):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == text


def test_mixed_time_systems_without_tables_end_the_call():
    # One tracklet stamped UT1, which the test tables do not cover in 2026.
    sats = sc.load_satellites()
    rng = np.random.default_rng(3)
    name = "EUTELSAT 5 WEST B"
    utc = sc.make_tracklet(sats[name], name, sc.SITE_A, 0.0, rng)
    ut1 = sc.make_tracklet(sats[name], name, sc.SITE_A, 600.0, rng, time_system=TimeSystem.UT1)
    with pytest.raises(BaseException) as raised:
        Tracklet.get_candidate_grouping_report([utc, ut1], preset("default"))
    assert type(raised.value).__name__ == "InternalError"
    assert str(raised.value).startswith(SUBTRACTION_TEXT)
