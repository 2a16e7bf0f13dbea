"""Scheduling inputs whose work has no useful end: cadences shorter than the look they repeat, a
backfill spacing of zero or below, and combinations of cadence, targets, sensors, backfill spacing
and chain count past the run's stated bounds. Values wrong in themselves are refused where they are
built; combinations when a schedule is asked for, before anything is expanded. Scheduling runs in
child processes (2026 finals, time-out) so that a run that does not end fails the test instead of
hanging it. Targets are objects of the CelesTrak "stations" group of 2026-05-30 (tests/data/tle).
"""

import math
from pathlib import Path

import pytest

from child_process import data_directory, run_json_child
from velunor.bodies import Satellite
from velunor.enums import SDAMissionEffect, SensorTaskType
from velunor.events import SDAEffectRequest, SensorSchedulingOptions
from velunor.time import TimeSpan

sec = TimeSpan.from_seconds
NS1 = TimeSpan(0, 1)
HOUR = 3600.0

CHILD = f"""
import json, sys
sys.path.insert(0, {str(Path(__file__).parent)!r})
import velunor
velunor.set_thread_count(2)
import test_sensor_schedule_bounds as cases
print(json.dumps(getattr(cases, sys.argv[1])(*map(float, sys.argv[2:]))))
"""


# ---- values refused where they are built ----------------------------------------------------------

def with_gap(gap):
    options = SensorSchedulingOptions()
    options.minimum_revisit_gap = gap


BUILT = [
    (lambda: SensorTaskType.Sample.with_revisit_interval(NS1),
     "Sample revisit_interval must be at least 10 s, the look it repeats, got 0.000000001 s"),
    (lambda: SensorTaskType.Sample.with_revisit_interval(sec(9.5)),
     "Sample revisit_interval must be at least 10 s, the look it repeats, got 9.5 s"),
    (lambda: SensorTaskType.Dwell(sec(60), NS1),
     "Dwell revisit_interval must be at least 1 s and at least the 60 s look it repeats, got 0.000000001 s"),
    (lambda: SensorTaskType.Dwell(sec(60)).with_revisit_interval(sec(59)),
     "Dwell revisit_interval must be at least 1 s and at least the 60 s look it repeats, got 59 s"),
    (lambda: SensorTaskType.Dwell(sec(0), sec(0.5)),
     "Dwell revisit_interval must be at least 1 s and at least the 0 s look it repeats, got 0.5 s"),
    (lambda: SDAEffectRequest(Satellite(), 1, SDAMissionEffect.ChangeDetection(NS1)),
     "ChangeDetection revisit_interval must be at least 10 s, the Sample look it repeats, got 0.000000001 s"),
    (lambda: SDAEffectRequest(Satellite(), 1, SDAMissionEffect.ThreatAssessment(sec(5), sec(60))),
     "ThreatAssessment revisit_interval must be at least 10 s, the Sample look it repeats, got 5 s"),
    (lambda: SDAEffectRequest(Satellite(), 1, SDAMissionEffect.Characterization(TimeSpan(1000, 0))),
     "Characterization required_arc of 86400000 s needs 288000 dwells of 300 s, more than the limit of 100000"),
    (lambda: SensorSchedulingOptions(minimum_revisit_gap=TimeSpan(0, 0)),
     "minimum_revisit_gap must be a strictly positive duration, got 0 s"),
    (lambda: with_gap(sec(-HOUR)), "minimum_revisit_gap must be a strictly positive duration, got -3600 s"),
]


@pytest.mark.parametrize("build, text", BUILT)
def test_values_wrong_in_themselves_are_refused_where_they_are_built(build, text):
    with pytest.raises(ValueError) as caught:
        build()
    assert str(caught.value) == text


def test_the_shortest_accepted_values_are_stored():
    stored = [
        (SensorTaskType.Sample.with_revisit_interval(sec(10)).get_revisit_interval(), sec(10)),
        (SensorTaskType.Dwell(sec(60), sec(60)).get_revisit_interval(), sec(60)),
        (SensorTaskType.Dwell(sec(0.25), sec(1)).get_revisit_interval(), sec(1)),
        (SDAEffectRequest(Satellite(), 1, SDAMissionEffect.ChangeDetection(sec(10))).effect.get_revisit_interval(),
         sec(10)),
        (SDAEffectRequest(Satellite(), 1, SDAMissionEffect.Characterization(sec(100_000 * 300))).effect
         .get_required_arc(), sec(100_000 * 300)),
        (SensorSchedulingOptions(minimum_revisit_gap=NS1).minimum_revisit_gap, NS1),
    ]
    for read, given in stored:
        assert repr(read) == repr(given)


# ---- scenarios, run in a child process with the 2026 finals ----------------------------------------

def day_of_samples(sensors, cadence, gap, chains):
    """One Sample request (on a cadence when `cadence` > 0) per each of six targets over one day
    seen by `sensors` permissive sensors; backfill by RedundantCollection when `gap` > 0, the
    effect-weighted optimizer when `chains` > 0. Returns the refusal text, or the looks."""
    import test_sensor_schedule_optimizers as scenario
    from velunor.enums import SensorDowntimeStrategy, SensorOptimizer, SensorTaskProvenance
    from velunor.events import SensorTaskRequest

    look = SensorTaskType.Sample.with_revisit_interval(sec(cadence)) if cadence > 0 else SensorTaskType.Sample
    requests = [SensorTaskRequest(target, 2, [look]) for target in scenario.targets(6)]
    options = SensorSchedulingOptions()
    if gap > 0:
        options.downtime_strategy = SensorDowntimeStrategy.RedundantCollection
        options.minimum_revisit_gap = sec(gap)
    if chains > 0:
        options.optimizer = SensorOptimizer.EffectWeighted
        options.effect_weighted_chains = int(chains)
    try:
        schedule = scenario.network_of(int(sensors)).schedule(requests, scenario.utc(0), scenario.utc(86400), options)
    except ValueError as error:
        return {"error": str(error)}
    return {"looks": [[s.sensor.id, s.task.target.id, scenario.seconds(s.start),
                       s.provenance == SensorTaskProvenance.Backfill]
                      for s in schedule.scheduled_tasks],
            "unscheduled": len(schedule.unscheduled_tasks)}


@pytest.fixture(scope="module")
def eop(tmp_path_factory):
    return data_directory(tmp_path_factory.mktemp("eop"))


def gap_refusal(gap, text):
    """The backfill text for six targets on one sensor over a day, counted as the library does."""
    looks = 6 * (math.floor(86400 / gap) + 1)
    return (f"backfill of up to {looks:.0f} looks (targets: 6, sensors: 1, one per {text} s minimum_revisit_gap over "
            "86400 s) exceeds the limit of 5000 looks per run; use a longer minimum_revisit_gap or a shorter horizon")


OVER = [
    # 6,172 occurrences of a 14 s cadence per target and day (the last anchor at 86,394 s).
    ((3, 14, 0, 0), "schedule of 111096 look-sensor pairs (looks: 37032, sensors: 3) exceeds the limit of 100000 "
                    "pairs per run; use a longer revisit interval, a shorter horizon or fewer requests"),
    ((1, 0, 1e-9, 0), gap_refusal(1 / 1e9, "0.000000001")),
    ((1, 0, 60, 0), gap_refusal(60.0, "60")),
    ((1, 0, 0, 1e6), "effect-weighted search of 6000000 look-sensor pairs (chains: 1000000, pairs per chain: 6) "
                     "exceeds the limit of 100000 pairs per run; use fewer effect_weighted_chains"),
]


@pytest.mark.parametrize("args, text", OVER)
def test_work_past_a_bound_is_refused_before_the_run(eop, args, text):
    assert run_json_child(CHILD, eop, "day_of_samples", *args, timeout=60) == {"error": text}


def test_work_within_the_bounds_schedules(eop):
    """An hourly cadence on six targets and three sensors, backfilled 600 s apart: every occurrence
    placed, and on each (sensor, target) every look starts at least the 10 s look plus the gap
    after the one before."""
    out = run_json_child(CHILD, eop, "day_of_samples", 3, 3600, 600, 0, timeout=120)
    assert "error" not in out
    demand = [look for look in out["looks"] if not look[3]]
    assert (len(demand), out["unscheduled"]) == (6 * 24, 0)
    assert len(out["looks"]) > len(demand)
    for pair in {tuple(look[:2]) for look in out["looks"]}:
        starts = sorted(look[2] for look in out["looks"] if tuple(look[:2]) == pair)
        assert all(b - a >= 610.0 for a, b in zip(starts, starts[1:]))
