"""Scheduling results built from Python: ScheduledSensorTask, AchievedEffect and SensorSchedule."""

import math

import pytest

from velunor.bodies import Satellite, Sensor
from velunor.enums import CreditKind, SensorPlatform, SensorTaskProvenance, SensorTaskType, TimeSystem
from velunor.events import (AchievedEffect, ScheduledSensorTask, SensorSchedule, SensorTask, SensorTaskRequest,
                            UnscheduledSensorTask)
from velunor.time import ModifiedJulianDate

HOUR_NS = 3_600_000_000_000


def epoch(hours, system=TimeSystem.UTC):
    return ModifiedJulianDate(61000, int(hours * HOUR_NS), system)


def task(priority=1, weight=1.0):
    t = SensorTask(Satellite().with_id("T"), SensorTaskType.Sample, priority)
    t.effect_weight = weight
    return t


def look(sensor_id="A", start=1.0, end=2.0, weight=1.0):
    return ScheduledSensorTask(task(weight=weight), Sensor().with_id(sensor_id),
                               SensorPlatform.ObserverSatellite(Satellite().with_id("host")), epoch(start), epoch(end))


def request(types=(SensorTaskType.Sample,), weight=1.0):
    r = SensorTaskRequest(Satellite().with_id("T"), 2, list(types))
    r.effect_weight = weight
    return r


def test_scheduled_task_reads_its_task_and_keeps_its_epochs_as_given():
    t = task(priority=5, weight=2.5)
    s = ScheduledSensorTask(sensor=Sensor().with_id("A"), task=t, start=epoch(3, TimeSystem.TAI), end=epoch(1),
                            platform=SensorPlatform.ObserverSatellite(Satellite().with_id("host")))
    t.effect_weight = 9.0
    s.task.effect_weight = 8.0
    assert (s.priority, s.effect_weight, s.occurrence_index, s.task_type) == (5, 2.5, None, SensorTaskType.Sample)
    assert s.provenance == SensorTaskProvenance.Goal
    assert (s.start, s.end) == (epoch(3, TimeSystem.TAI), epoch(1))
    assert (s.sensor.id, s.target.id, s.platform.get_observer_satellite().id) == ("A", "T", "host")
    for name in ("task", "sensor", "platform", "target", "task_type", "start", "end", "provenance"):
        assert getattr(s, name) is not getattr(s, name)


@pytest.mark.parametrize("field, wrong", [
    ("task", request()),
    ("sensor", task()),
    ("platform", Sensor()),
    ("start", task()),
    ("end", 0.5),
])
def test_scheduled_task_refuses_an_argument_of_another_class(field, wrong):
    args = {"task": task(), "sensor": Sensor(), "platform": SensorPlatform.ObserverSatellite(Satellite()),
            "start": epoch(0), "end": epoch(1)}
    args[field] = wrong
    with pytest.raises(TypeError, match=field):
        ScheduledSensorTask(**args)


def test_achieved_effect_credits_every_contributing_task_as_dedicated():
    t1, t2 = look("A"), look("B")
    e = AchievedEffect(request([SensorTaskType.Sample, SensorTaskType.GridSearch], 2.0), True, 0.5, [t1, t2])
    assert e.credit_kinds == [CreditKind.Dedicated] * 2
    assert (e.count_credits(CreditKind.Dedicated), e.count_credits(kind=CreditKind.Collateral)) == (2, 0)
    assert [(c.sensor.id, k) for c, k in e.credits] == [("A", CreditKind.Dedicated), ("B", CreditKind.Dedicated)]
    assert [c.sensor.id for c in e.contributing_tasks] == ["A", "B"]
    assert e.contributing_tasks[0] is not e.contributing_tasks[0] and e.request is not e.request
    assert (e.satisfied, e.achieved_quality, e.requested_effect_weight, e.achieved_effect_weight) == (True, 0.5, 4.0, 2.0)

    relabelled = e.with_credit_kinds([CreditKind.Contributing, CreditKind.Collateral])
    assert relabelled.credit_kinds == [CreditKind.Contributing, CreditKind.Collateral]
    assert e.credit_kinds == [CreditKind.Dedicated] * 2
    with pytest.raises(ValueError) as caught:
        e.with_credit_kinds([CreditKind.Opportunistic])
    assert str(caught.value) == "credit_kinds must carry one kind per contributing observation: got 1 for 2 observations"
    for wrong in ("Dedicated", [1, 2], 3):
        with pytest.raises(TypeError, match="credit_kinds"):
            e.with_credit_kinds(wrong)


@pytest.mark.parametrize("quality", [0.0, 0.25, 1.0])
def test_achieved_effect_stores_a_quality_within_its_range(quality):
    e = AchievedEffect(request(), False, quality, [])
    assert (e.achieved_quality, e.contributing_tasks, e.credit_kinds, e.credits, e.requested_effect_weight) == \
        (quality, [], [], [], 1.0)


@pytest.mark.parametrize("args, name", [
    ((task(), True, 1.0, []), "request"),
    ((request(), 1, 1.0, []), "satisfied"),
    ((request(), True, "1.0", []), "achieved_quality"),
    ((request(), True, 1.0, "tasks"), "contributing_tasks"),
    ((request(), True, 1.0, [task()]), "contributing_tasks"),
])
def test_achieved_effect_refuses_wrong_arguments(args, name):
    with pytest.raises(TypeError, match=name):
        AchievedEffect(*args)


def test_empty_schedule():
    s = SensorSchedule()
    assert (s.scheduled_tasks, s.unscheduled_tasks, s.achieved_effects, s.sensor_ids, s.horizon) == ([], [], [], [], None)
    assert s.search_truncated is False
    assert (s.requested_effect_count, s.satisfied_effect_count) == (0, 0)
    for total in (s.total_effect_weight, s.achieved_effect_objective):
        assert total == 0.0 and math.copysign(1.0, total) == -1.0
    for got in (s.get_sensor_utilization("A"), s.get_aggregate_utilization(),
                s.get_sensor_utilization_by_provenance("A", SensorTaskProvenance.Backfill),
                s.get_aggregate_utilization_by_provenance(SensorTaskProvenance.Goal)):
        assert got == 0.0 and math.copysign(1.0, got) == 1.0


def test_builders_copy_what_they_get_and_share_what_they_keep():
    a, b = look("A", 0, 2, weight=2.0), look("A", 1, 9, weight=0.5)
    u = UnscheduledSensorTask(task(), "no slot")
    base = SensorSchedule().with_unscheduled_tasks([u])
    s = base.with_scheduled_tasks((a, b))
    assert s.scheduled_tasks[0] is s.scheduled_tasks[0]
    assert all(x is not a and x is not b for x in s.scheduled_tasks)
    assert s.unscheduled_tasks[0] is base.unscheduled_tasks[0] and base.unscheduled_tasks[0] is not u
    assert base.scheduled_tasks == [] and s.total_effect_weight == 2.5
    # A hand-assembled schedule has no horizon: utilisation stays 0 however busy the tasks are.
    assert (s.get_sensor_utilization("A"), s.get_aggregate_utilization()) == (0.0, 0.0)

    e = [AchievedEffect(request(weight=3.0), True, 0.5, [a]), AchievedEffect(request(), False, 0.0, [])]
    r = s.with_achieved_effects(achieved_effects=e)
    assert (r.requested_effect_count, r.satisfied_effect_count, r.achieved_effect_objective) == (2, 1, 1.5)
    assert r.achieved_effects[0] is not r.achieved_effects[0]
    assert r.scheduled_tasks[1] is s.scheduled_tasks[1] and s.achieved_effects == []


@pytest.mark.parametrize("method, arg", [
    ("with_scheduled_tasks", "tasks"),
    ("with_scheduled_tasks", [UnscheduledSensorTask(SensorTask(Satellite(), SensorTaskType.Sample, 1), "")]),
    ("with_unscheduled_tasks", 5),
    ("with_achieved_effects", [None]),
])
def test_builders_refuse_texts_non_sequences_and_other_classes(method, arg):
    s = SensorSchedule()
    with pytest.raises(TypeError, match=method.removeprefix("with_")):
        getattr(s, method)(arg)


@pytest.mark.parametrize("call", [
    lambda s: s.get_sensor_utilization(5),
    lambda s: s.get_sensor_utilization_by_provenance("A", 0),
    lambda s: s.get_aggregate_utilization_by_provenance(CreditKind.Dedicated),
])
def test_utilisation_queries_refuse_wrong_argument_types(call):
    with pytest.raises(TypeError):
        call(SensorSchedule())
