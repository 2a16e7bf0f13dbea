"""The scheduling records of velunor.events built from Python: SensorTask, SensorTaskRequest,
SensorSchedulingOptions and UnscheduledSensorTask."""

import math

import pytest

from velunor.bodies import Satellite
from velunor.enums import (SDAMissionEffect, SensorDowntimeStrategy, SensorOptimizer,
                           SensorSlotSelectionHeuristic, SensorTaskType)
from velunor.events import SensorSchedulingOptions, SensorTask, SensorTaskRequest, UnscheduledSensorTask
from velunor.time import TimeSpan

HOUR_NS = 3_600_000_000_000
U32_MAX = 4_294_967_295


def sat(name="T1"):
    return Satellite().with_id(name)


def task(priority=1, task_type=None):
    return SensorTask(sat(), task_type or SensorTaskType.Sample, priority)


def request(task_types=None, **kwargs):
    return SensorTaskRequest(sat(), 2, task_types if task_types is not None else [SensorTaskType.Sample], **kwargs)


def span_parts(span):
    return repr(span)


def test_task_built_from_python_has_default_weight_and_no_cadence():
    for t in (SensorTask(sat(), SensorTaskType.Sample, 1),
              SensorTask(priority=1, task_type=SensorTaskType.Sample, target=sat())):
        assert (t.effect_weight, t.occurrence_index, t.earliest_start, t.priority) == (1.0, None, None, 1)
        assert t.task_type == SensorTaskType.Sample
        assert t.target.id == "T1"


@pytest.mark.parametrize("make", [lambda p: SensorTask(sat(), SensorTaskType.Sample, p),
                                  lambda p: SensorTaskRequest(sat(), p, [SensorTaskType.Sample])])
@pytest.mark.parametrize("priority, error, text", [
    (1, None, None),
    (U32_MAX, None, None),
    # Priorities count from 1, the highest: 0 would rank above every valid task.
    (0, ValueError, "priority must be at least 1 (1 = highest), got 0"),
    (-1, ValueError, "priority must be a non-negative integer, got -1"),
    (U32_MAX + 1, ValueError, "priority must be at most 4294967295, got 4294967296"),
    ("1", TypeError, "priority"),
    (1.0, TypeError, "priority"),
])
def test_priority_is_an_unsigned_32_bit_integer(make, priority, error, text):
    if error is None:
        assert make(priority).priority == priority
        return
    with pytest.raises(error) as caught:
        make(priority)
    if text:
        assert text in str(caught.value)


def test_a_request_for_no_look_is_refused():
    # It would be neither scheduled nor reported unscheduled.
    with pytest.raises(ValueError, match="^task_types must name at least one SensorTaskType; an empty list asks for no "
                                         "look$"):
        SensorTaskRequest(sat(), 1, [])


@pytest.mark.parametrize("make", [task, request])
@pytest.mark.parametrize("value, text", [
    (math.nan, "effect_weight must be a finite value of at least 0, got NaN"),
    (math.inf, "effect_weight must be a finite value of at least 0, got inf"),
    (-math.inf, "effect_weight must be a finite value of at least 0, got -inf"),
    (-2.0, "effect_weight must be a finite value of at least 0, got -2"),
])
def test_effect_weight_outside_its_meaning_is_refused_and_keeps_the_old_weight(make, value, text):
    record = make()
    record.effect_weight = 0.5
    with pytest.raises(ValueError) as caught:
        record.effect_weight = value
    assert str(caught.value) == text
    assert record.effect_weight == 0.5


@pytest.mark.parametrize("make", [task, request])
def test_effect_weight_setter_stores_any_finite_non_negative_value_and_refuses_other_types(make):
    record = make()
    record.effect_weight = -0.0
    assert math.copysign(1.0, record.effect_weight) == -1.0
    record.effect_weight = 0.0
    assert record.effect_weight == 0.0
    record.effect_weight = 3  # an int converts
    assert record.effect_weight == 3.0
    with pytest.raises(TypeError, match="value"):
        record.effect_weight = "2.0"
    assert record.effect_weight == 3.0
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del record.effect_weight


def test_request_expands_into_one_task_per_type_in_order():
    types = [SensorTaskType.Sample, SensorTaskType.Dwell(TimeSpan(0, 5 * 1_000_000_000)), SensorTaskType.GridSearch]
    r = SensorTaskRequest(sat("X"), 7, types, ["s1"])
    r.effect_weight = 2.5
    tasks = r.expand()
    assert [t.task_type for t in tasks] == types
    assert [(t.priority, t.effect_weight, t.occurrence_index, t.earliest_start) for t in tasks] == [(7, 2.5, None, None)] * 3
    assert {t.target.id for t in tasks} == {"X"}
    assert (r.requested_task_type_count, r.task_effect_weight, r.absorbed_task_type, r.mission_effect) == (3, 2.5, None, None)
    assert r.task_types == types


@pytest.mark.parametrize("task_types, name", [
    ("Sample", "task_types"),            # a text is not a sequence of task types
    (5, "task_types"),                   # not a sequence
    ([SensorTaskType.Sample, 1], "task_types"),
])
def test_request_refuses_task_types_that_are_not_a_sequence_of_task_types(task_types, name):
    with pytest.raises(TypeError, match=name):
        SensorTaskRequest(sat(), 1, task_types)


def test_allowlist_empty_is_kept_none_removes_it_and_a_text_is_refused():
    r = request(allowed_sensors=[])
    assert r.allowed_sensors == []
    assert request().allowed_sensors is None
    r.allowed_sensors = ("a", "b")
    assert r.allowed_sensors == ["a", "b"]
    with pytest.raises(TypeError, match="value"):
        r.allowed_sensors = "ab"
    with pytest.raises(TypeError, match="value"):
        r.allowed_sensors = ["a", 3]
    assert r.allowed_sensors == ["a", "b"]
    r.allowed_sensors = None
    assert r.allowed_sensors is None
    with pytest.raises(TypeError, match="allowed_sensors"):
        request(allowed_sensors="a")


def test_records_hold_their_own_copy_of_the_satellite():
    s = sat("before")
    t = SensorTask(s, SensorTaskType.Sample, 1)
    r = SensorTaskRequest(s, 1, [SensorTaskType.Sample])
    s.id = "after"
    assert (t.target.id, r.satellite.id, r.expand()[0].target.id) == ("before", "before", "before")
    assert r.satellite is not r.satellite
    read = t.target
    read.id = "changed"
    assert t.target.id == "before"


def test_options_defaults():
    o = SensorSchedulingOptions()
    assert (o.hard_band_cutoff, o.local_search_pass_cap, o.effect_weighted_chains, o.downtime_strategy) == (1, 2, 1, None)
    assert o.slot_selection_heuristic == SensorSlotSelectionHeuristic.EarliestFeasible
    assert o.optimizer == SensorOptimizer.Greedy
    assert span_parts(o.minimum_revisit_gap) == repr(TimeSpan(0, HOUR_NS))


def test_options_take_every_argument_by_position_or_keyword():
    args = (3, 0, SensorSlotSelectionHeuristic.MinimumSlew, SensorOptimizer.ConstraintProgramming,
            SensorDowntimeStrategy.Hybrid, TimeSpan(1, 5), 0)
    names = ("hard_band_cutoff", "local_search_pass_cap", "slot_selection_heuristic", "optimizer",
             "downtime_strategy", "minimum_revisit_gap", "effect_weighted_chains")
    for o in (SensorSchedulingOptions(*args), SensorSchedulingOptions(**dict(zip(names, args)))):
        read = [getattr(o, n) for n in names]
        read[5] = span_parts(read[5])
        assert read == [3, 0, SensorSlotSelectionHeuristic.MinimumSlew, SensorOptimizer.ConstraintProgramming,
                        SensorDowntimeStrategy.Hybrid, repr(TimeSpan(1, 5)), 0]


@pytest.mark.parametrize("kwargs, error, name", [
    ({"hard_band_cutoff": None}, TypeError, "hard_band_cutoff"),
    ({"local_search_pass_cap": None}, TypeError, "local_search_pass_cap"),
    ({"effect_weighted_chains": None}, TypeError, "effect_weighted_chains"),
    ({"hard_band_cutoff": -1}, ValueError, None),
    ({"hard_band_cutoff": U32_MAX + 1}, ValueError, None),
    ({"optimizer": SensorSlotSelectionHeuristic.MinimumSlew}, TypeError, "optimizer"),
    ({"minimum_revisit_gap": 3600.0}, TypeError, "minimum_revisit_gap"),
    ({"downtime_strategy": 0}, TypeError, "downtime_strategy"),
])
def test_options_refuse_values_of_the_wrong_type(kwargs, error, name):
    with pytest.raises(error) as caught:
        SensorSchedulingOptions(**kwargs)
    if name:
        assert name in str(caught.value)


def test_options_none_takes_the_default_of_object_valued_knobs():
    o = SensorSchedulingOptions(U32_MAX, 0, None, None, None, None)
    assert o.hard_band_cutoff == U32_MAX
    assert o.optimizer == SensorOptimizer.Greedy
    assert o.slot_selection_heuristic == SensorSlotSelectionHeuristic.EarliestFeasible
    assert span_parts(o.minimum_revisit_gap) == repr(TimeSpan(0, HOUR_NS))


def test_options_setters_store_and_failed_setters_change_nothing():
    o = SensorSchedulingOptions(downtime_strategy=SensorDowntimeStrategy.RedundantCollection)
    before = o.optimizer
    o.optimizer = SensorOptimizer.EffectWeighted
    assert before == SensorOptimizer.Greedy and o.optimizer == SensorOptimizer.EffectWeighted
    assert o.optimizer is not o.optimizer
    o.effect_weighted_chains = 0
    o.minimum_revisit_gap = TimeSpan(0, 1)
    assert (o.effect_weighted_chains, span_parts(o.minimum_revisit_gap)) == (0, repr(TimeSpan(0, 1)))
    o.downtime_strategy = None
    assert o.downtime_strategy is None
    for field, value in [("minimum_revisit_gap", None), ("hard_band_cutoff", None), ("optimizer", None),
                         ("slot_selection_heuristic", 1)]:
        with pytest.raises(TypeError, match="value"):
            setattr(o, field, value)
    with pytest.raises(ValueError, match="must be at most 4294967295, got 4294967296$"):
        o.local_search_pass_cap = U32_MAX + 1
    assert (o.hard_band_cutoff, o.local_search_pass_cap, o.optimizer) == (1, 2, SensorOptimizer.EffectWeighted)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del o.downtime_strategy
    assert o == o and o != SensorSchedulingOptions()


def test_unscheduled_task_keeps_a_copy_of_its_task_and_any_reason():
    t = task(priority=4)
    u = UnscheduledSensorTask(t, "")
    t.effect_weight = 9.0
    assert (u.reason, u.task.priority, u.task.effect_weight) == ("", 4, 1.0)
    u.task.effect_weight = 7.0
    assert u.task.effect_weight == 1.0
    assert UnscheduledSensorTask(reason="no slot", task=t).reason == "no slot"


@pytest.mark.parametrize("args, name", [
    ((None, "r"), "task"),
    ((SensorTaskRequest(Satellite(), 1, [SensorTaskType.Sample]), "r"), "task"),
    ((SensorTask(Satellite(), SensorTaskType.Sample, 1), b"r"), "reason"),
    ((SensorTask(Satellite(), SensorTaskType.Sample, 1), 3), "reason"),
])
def test_unscheduled_task_refuses_arguments_of_the_wrong_class(args, name):
    with pytest.raises(TypeError, match=name):
        UnscheduledSensorTask(*args)
