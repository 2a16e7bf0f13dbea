"""UCTTrackletGrouper and UCTScreeningReport on simulated leftovers of real geosynchronous objects
(tests/python/uct_scenarios.py, python-sgp4 as truth): after every seed, screen and drop the
grouper's report equals one Tracklet.get_candidate_grouping_report over the tracklets it holds, and
the span-id lists are the differences of the two reports' span ids; the refusals, the unfittable
arrival, duplicates, the empty seed, member resolution, and the Python surface with its argument,
borrow and internal failures."""

import random
import threading

import numpy as np
import pytest

pytest.importorskip("sgp4")

import uct_scenarios as sc  # noqa: E402
from uct_scenarios import digest  # noqa: E402
from velunor.elements import Tracklet  # noqa: E402
from velunor.enums import TimeSystem, TrackletModality, UCTPairBlocking  # noqa: E402
from velunor.estimation import UCTCandidateGroupingConfig, UCTScreeningReport, UCTTrackletGrouper  # noqa: E402
from velunor.time import TimeSpan  # noqa: E402

SUBTRACTION_TEXT = (
    "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded and "
    "to cover the epoch")


def config(name):
    if name == "sky_blocking":
        scope = UCTPairBlocking.sky_rate_time_with(TimeSpan.from_seconds(1800.0), TimeSpan.from_seconds(1800.0),
                                                   2.0, 0.003, 20000.0)
        return UCTCandidateGroupingConfig.default().with_blocking(scope)
    return getattr(UCTCandidateGroupingConfig, name)()


def span_ids(report):
    return {s.id for s in report.spans}


def check_change(grouper, result, before, cfg, accepted=True):
    """The result equals the batch pass over the held tracklets; its lists are the id differences."""
    assert isinstance(result, UCTScreeningReport)
    batch = Tracklet.get_candidate_grouping_report(grouper.tracklets, cfg)
    assert digest(result.report) == digest(batch)
    assert result.superseded_span_ids == sorted(span_ids(before) - span_ids(result.report))
    assert result.new_span_ids == sorted(span_ids(result.report) - span_ids(before))
    assert result.accepted is accepted
    assert result.is_noop() == (not result.superseded_span_ids and not result.new_span_ids)


@pytest.fixture(scope="module")
def leftovers():
    return sc.leftover_scenario()


@pytest.mark.parametrize("name, count", [("default", 35), ("sky_blocking", 35), ("measurement_first", 35),
                                         ("accuracy_first", 12)])
def test_seed_a_third_then_screen_the_rest_in_shuffled_order(leftovers, name, count):
    tracklets, truth = leftovers
    tracklets = tracklets[:count]
    cfg = config(name)
    order = list(tracklets)
    random.Random(29).shuffle(order)
    third = len(order) // 3
    grouper = UCTTrackletGrouper(cfg)
    first = grouper.seed(order[:third])
    assert first.superseded_span_ids == []
    check_change(grouper, first, UCTTrackletGrouper(cfg).seed([]).report, cfg)
    assert first.new_span_ids == sorted(span_ids(first.report))
    before = first.report
    for k, t in enumerate(order[third:], start=third + 1):
        result = grouper.screen(t)
        check_change(grouper, result, before, cfg)
        assert len(grouper) == k
        before = result.report
    assert [t.id for t in grouper.tracklets] == [t.id for t in order]
    # The final grouping is the batch pass over the night in its own order too.
    assert digest(before) == digest(Tracklet.get_candidate_grouping_report(tracklets, cfg))
    if name == "default":
        purity, completeness = sc.purity_and_completeness(before, truth)
        assert purity == 1.0
    if name == "accuracy_first":
        assert not before.verification.is_empty  # merges were verified, and the tally matched


@pytest.mark.parametrize("name", ["default", "measurement_first"])
def test_dropping_one_object_equals_a_seed_over_the_survivors(leftovers, name):
    tracklets, truth = leftovers
    cfg = config(name)
    grouper = UCTTrackletGrouper(cfg)
    grouper.seed(tracklets[:12])
    for t in tracklets[12:]:
        grouper.screen(t)
    reseeded_same = grouper.seed(grouper.tracklets)  # a re-seed of the same pool retires and mints nothing
    assert (reseeded_same.accepted, reseeded_same.is_noop()) == (True, True)
    before = reseeded_same.report
    gone = [i for i, n in truth.items() if n == sc.OBJECTS[2]]
    dropped = grouper.drop_tracklets(gone + ["not-held", gone[0]])
    check_change(grouper, dropped, before, cfg)
    assert dropped.report.stages.scoring.in_seconds() == 0.0
    assert [t.id for t in grouper.tracklets] == [t.id for t in tracklets if t.id not in gone]
    for s in before.spans:
        if set(s.tracklet_ids) & set(gone):
            assert s.id in dropped.superseded_span_ids
    reseeded = UCTTrackletGrouper(cfg).seed(grouper.tracklets)
    assert digest(reseeded.report) == digest(dropped.report)
    # The same object again: nothing held.
    again = grouper.drop_tracklets(gone)
    assert (again.accepted, again.is_noop(), len(grouper)) == (False, True, len(tracklets) - len(gone))


def test_redelivery_and_drops_of_nothing_change_nothing(leftovers):
    tracklets, _ = leftovers
    cfg = config("default")
    grouper = UCTTrackletGrouper(cfg)
    seeded = grouper.seed(tracklets[:6])
    for result in (grouper.screen(tracklets[3]), grouper.drop_tracklets([]), grouper.drop_tracklets(["x", "y"])):
        assert (result.accepted, result.is_noop(), result.superseded_span_ids, result.new_span_ids) == \
            (False, True, [], [])
        assert digest(result.report) == digest(seeded.report)
        stages = result.report.stages
        assert [stages.evidence.in_seconds(), stages.scoring.in_seconds(), stages.assembly.in_seconds(),
                stages.verification.in_seconds()] == [0.0] * 4
        assert len(grouper) == 6
    assert grouper.holds_tracklet_id(tracklets[3].id)
    assert not grouper.holds_tracklet_id(tracklets[7].id)


def test_unfittable_arrival_is_held_ungrouped(leftovers):
    tracklets, _ = leftovers
    cfg = config("default")
    grouper = UCTTrackletGrouper(cfg)
    before = grouper.seed(tracklets[:5]).report
    single = Tracklet(tracklets[5].sensor_id, tracklets[5].observations[:1], TrackletModality.OpticalAngles)
    result = grouper.screen(single)
    check_change(grouper, result, before, cfg)
    assert (result.accepted, result.is_noop(), len(grouper)) == (True, True, 6)
    assert single.id in result.report.ungrouped_tracklet_ids


def test_duplicate_ids_in_a_seed(leftovers):
    tracklets, _ = leftovers
    cfg = config("default")
    grouper = UCTTrackletGrouper(cfg)
    twice = [tracklets[0], tracklets[5], tracklets[10], tracklets[0]]
    seeded = grouper.seed(twice)
    assert seeded.report.ungrouped_tracklet_ids.count(tracklets[0].id) == 2
    assert digest(seeded.report) == digest(Tracklet.get_candidate_grouping_report(twice, cfg))
    assert len(grouper) == 4
    refused = grouper.screen(tracklets[0])
    assert (refused.accepted, len(grouper)) == (False, 4)
    dropped = grouper.drop_tracklets([tracklets[0].id])
    check_change(grouper, dropped, seeded.report, cfg)
    assert [t.id for t in grouper.tracklets] == [tracklets[5].id, tracklets[10].id]


def test_empty_seed_after_activity(leftovers):
    tracklets, _ = leftovers
    cfg = config("default")
    grouper = UCTTrackletGrouper(cfg)
    grouper.seed(tracklets[:8])
    before = grouper.screen(tracklets[8]).report
    assert len(before) > 0
    emptied = grouper.seed([])
    assert emptied.accepted
    assert emptied.superseded_span_ids == sorted(span_ids(before))
    assert emptied.new_span_ids == []
    report = emptied.report
    assert (len(report), report.ungrouped_tracklet_ids, report.compatible_pair_count,
            report.incompatible_pair_count, report.cannot_judge_pair_count) == (0, [], 0, 0, 0)
    assert (grouper.is_empty, len(grouper), grouper.tracklets) == (True, 0, [])


def test_span_members_fail_closed(leftovers):
    tracklets, _ = leftovers
    cfg = config("default")
    grouper = UCTTrackletGrouper(cfg)
    report = grouper.seed(tracklets[:15]).report
    span = max(report.spans, key=len)
    assert len(span) >= 2
    members = grouper.get_span_members(span)
    assert [t.id for t in members] == list(span.tracklet_ids)
    assert members[0].observations[0].id == next(t for t in tracklets if t.id == span.tracklet_ids[0]) \
        .observations[0].id
    other = UCTTrackletGrouper(cfg)
    other.seed(tracklets[15:])
    assert other.get_span_members(span) is None
    grouper.drop_tracklets([span.tracklet_ids[-1]])
    assert grouper.get_span_members(span) is None


def test_a_failed_screen_changes_nothing():
    # A tracklet stamped UT1, which the test tables do not cover in 2026, beside UTC ones.
    sats = sc.load_satellites()
    rng = np.random.default_rng(3)
    name = "EUTELSAT 5 WEST B"
    utc = [sc.make_tracklet(sats[name], name, sc.SITE_A, offset, rng) for offset in (0.0, 300.0)]
    ut1 = sc.make_tracklet(sats[name], name, sc.SITE_A, 600.0, rng, time_system=TimeSystem.UT1)
    cfg = config("default")
    grouper = UCTTrackletGrouper(cfg)
    seeded = grouper.seed(utc)
    with pytest.raises(BaseException) as raised:
        grouper.screen(ut1)
    assert type(raised.value).__name__ == "InternalError"
    assert str(raised.value).startswith(SUBTRACTION_TEXT)
    assert [t.id for t in grouper.tracklets] == [t.id for t in utc]
    assert not grouper.holds_tracklet_id(ut1.id)
    again = grouper.screen(utc[1])
    assert digest(again.report) == digest(seeded.report)


# ---- the Python surface ----------------------------------------------------------------------------

def test_surface():
    assert UCTTrackletGrouper.__text_signature__ == "(config)"
    assert UCTTrackletGrouper.__doc__.splitlines()[:2] == [
        "Incremental candidate-span grouper that folds one newly-closed tracklet into",
        "a live pool without re-grouping the whole window."]
    assert UCTScreeningReport.__doc__.splitlines()[0] == \
        "Result of one change to a live grouper pool — folding a newly-closed tracklet"
    with pytest.raises(TypeError):
        UCTScreeningReport()
    signatures = {
        UCTTrackletGrouper.seed: "($self, tracklets)",
        UCTTrackletGrouper.screen: "($self, incoming)",
        UCTTrackletGrouper.drop_tracklets: "($self, ids)",
        UCTTrackletGrouper.holds_tracklet_id: "($self, id)",
        UCTTrackletGrouper.get_span_members: "($self, span)",
        UCTScreeningReport.is_noop: "($self)",
    }
    first_lines = {
        (UCTTrackletGrouper, "seed"): "Cold-starts the pool from a batch of tracklets.",
        (UCTTrackletGrouper, "screen"): "Folds one newly-closed tracklet into the pool and re-derives the spans.",
        (UCTTrackletGrouper, "drop_tracklets"): "Retires arcs from the pool by id and re-derives the spans.",
        (UCTTrackletGrouper, "holds_tracklet_id"): "Returns whether the pool already holds an arc under this id, "
                                                   "so ``screen``",
        (UCTTrackletGrouper, "get_span_members"): "Resolves one span's members against the pool, failing closed.",
        (UCTTrackletGrouper, "is_empty"): "Whether the pool currently holds no tracklets.",
        (UCTScreeningReport, "report"): "Complete current grouping of the whole pool, identical in shape to a",
        (UCTScreeningReport, "superseded_span_ids"): "Ids of spans retired by this call, sorted ascending.",
        (UCTScreeningReport, "new_span_ids"): "Ids of spans minted by this call, sorted ascending.",
        (UCTScreeningReport, "accepted"): "Whether the call changed the pool's membership; ``False`` only for a",
        (UCTScreeningReport, "is_noop"): "Returns whether this call changed the pool's spans at all.",
    }
    sc.check_bound_texts(signatures, first_lines)
    grouper = UCTTrackletGrouper(config=config("default"))
    assert (grouper.is_empty, len(grouper), grouper.tracklets) == (True, 0, [])
    fresh = grouper.screen(incoming=sc.pair_at_gap("HYLAS 1", 600.0)[0])
    assert (fresh.accepted, len(fresh.report), len(fresh.new_span_ids)) == (True, 1, 1)
    # Copies: the report read twice is two objects; lists read are fresh.
    assert fresh.report is not fresh.report
    fresh.new_span_ids.append("x")
    assert len(fresh.new_span_ids) == 1


@pytest.mark.parametrize("call, text", [
    (lambda g: UCTTrackletGrouper("default"),
     "argument 'config': 'str' object cannot be cast as 'UCTCandidateGroupingConfig'"),
    (lambda g: g.seed("abc"), "argument 'tracklets': Can't extract `str` to `Vec`"),
    (lambda g: g.seed([1]), "argument 'tracklets': 'int' object cannot be cast as 'Tracklet'"),
    (lambda g: g.screen("abc"), "argument 'incoming': 'str' object cannot be cast as 'Tracklet'"),
    (lambda g: g.drop_tracklets("abc"), "argument 'ids': Can't extract `str` to `Vec`"),
    (lambda g: g.drop_tracklets([1]), "argument 'ids': 'int' object cannot be cast as 'str'"),
    (lambda g: g.holds_tracklet_id(1), "argument 'id': 'int' object cannot be cast as 'str'"),
    (lambda g: g.get_span_members("abc"), "argument 'span': 'str' object cannot be cast as 'UCTCandidateSpan'"),
])
def test_argument_errors_change_nothing(leftovers, call, text):
    tracklets, _ = leftovers
    grouper = UCTTrackletGrouper(config("measurement_first"))
    seeded = grouper.seed(tracklets[:4])
    with pytest.raises(TypeError) as raised:
        call(grouper)
    assert str(raised.value) == text
    assert [t.id for t in grouper.tracklets] == [t.id for t in tracklets[:4]]
    assert digest(grouper.screen(tracklets[0]).report) == digest(seeded.report)


def test_a_busy_grouper_refuses_every_member(leftovers):
    tracklets, _ = leftovers
    cfg = config("default")
    span = UCTTrackletGrouper(cfg).seed(tracklets[:1]).report.spans[0]
    grouper = UCTTrackletGrouper(cfg)
    grouper.seed(tracklets[:1])
    # Calls that change nothing once the worker is done, so the loop may overrun it safely.
    calls = {
        "Already borrowed": [lambda: grouper.screen(tracklets[0]), lambda: grouper.drop_tracklets([]),
                             lambda: grouper.screen("not a tracklet")],
        "Already mutably borrowed": [lambda: len(grouper), lambda: grouper.tracklets, lambda: grouper.is_empty,
                                     lambda: grouper.holds_tracklet_id("x"), lambda: grouper.get_span_members(span)],
    }
    seen = set()
    worker = threading.Thread(target=lambda: grouper.seed(tracklets))
    worker.start()
    while worker.is_alive():
        for text, fns in calls.items():
            for fn in fns:
                try:
                    fn()
                except RuntimeError as error:
                    assert str(error) == text
                    seen.add(text)
                except TypeError:
                    pass
    worker.join()
    assert seen == set(calls)
    assert len(grouper) == len(tracklets)
