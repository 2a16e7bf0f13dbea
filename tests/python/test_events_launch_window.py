"""LaunchWindow and WindowSweepConfig: the window's check and epoch sampling, the configuration's
defaults and copy-on-write builders, and the argument errors of both."""

import math

import pytest

from velunor.elements import GravityTurnSteering, InjectionEnvelopeConfig, KickTrigger
from velunor.enums import LaunchInterceptMode, PerformancePriority, TimeSystem
from velunor.events import LaunchDispersion, LaunchWindow, PcRefinementConfig, WindowSweepConfig
from velunor.time import ModifiedJulianDate

NS = 1_000_000_000
DAY_NS = 86_400 * NS
DAY = 60000


def epoch(ns, system=TimeSystem.UTC):
    return ModifiedJulianDate(DAY + ns // DAY_NS, ns % DAY_NS, system)


def key(e):
    return (e.days, e.nanoseconds, e.time_system)


@pytest.mark.parametrize("priority, step_s, count", [
    (PerformancePriority.Speed, 1800, 3),
    (PerformancePriority.Balanced, 900, 5),
    (PerformancePriority.Precision, 450, 9),
])
def test_epochs_of_a_one_hour_window_sit_at_exact_offsets(priority, step_s, count):
    start = DAY_NS - 600 * NS  # the hour crosses midnight
    window = LaunchWindow(epoch(start), epoch(start + 3600 * NS))
    assert window.duration_seconds == 3600.0
    got = [key(e) for e in window.epochs(priority)]
    assert got == [key(epoch(start + i * step_s * NS)) for i in range(count)]


def test_zero_length_window_sweeps_its_start_alone():
    t = epoch(12 * NS)
    window = LaunchWindow(start=t, end=t)
    assert window.duration_seconds == 0.0
    for priority in (PerformancePriority.Precision, PerformancePriority.Balanced, PerformancePriority.Speed):
        assert [key(e) for e in window.epochs(priority)] == [key(t)]


def test_mixed_time_systems_measure_in_the_end_system_and_sample_in_the_start_system():
    # TAI - UTC is 37 s at MJD 60000: a TAI start 37 s + 60 s ahead of the UTC end's clock
    # reading lies 60 s before it.
    start = epoch(3600 * NS + 97 * NS, TimeSystem.TAI)
    end = epoch(3600 * NS + 120 * NS, TimeSystem.UTC)
    window = LaunchWindow(start, end)
    assert window.duration_seconds == 60.0  # whole days x 86400 + nanoseconds / 1e9: exact
    assert key(window.start) == key(start) and key(window.end) == key(end)
    got = [key(e) for e in window.epochs(PerformancePriority.Speed)]
    assert got == [key(epoch(3600 * NS + s * NS, TimeSystem.TAI)) for s in (97, 127, 157)]


@pytest.mark.parametrize("gap_ns, text", [
    (NS, "launch window end is 1 s before its start (t1 < t0)"),
    (250_000_000, "launch window end is 0.25 s before its start (t1 < t0)"),
])
def test_end_before_start_is_refused(gap_ns, text):
    with pytest.raises(ValueError) as raised:
        LaunchWindow(epoch(500 * NS + gap_ns), epoch(500 * NS))
    assert str(raised.value) == text


def test_window_arguments_are_named_when_they_cannot_be_converted():
    t = epoch(0)
    with pytest.raises(TypeError, match="end"):
        LaunchWindow(t, 1.0)
    with pytest.raises(TypeError, match="priority"):
        LaunchWindow(t, t).epochs("Speed")


def steering(kick=0.4):
    return GravityTurnSteering(kick, KickTrigger.Altitude(1500.0))


def test_configuration_defaults():
    config = WindowSweepConfig(0.5, steering())
    assert config.launch_azimuth == 0.5
    assert config.priority == PerformancePriority.Balanced
    assert config.modes == [LaunchInterceptMode.DirectAscent]
    assert config.max_revs == 3
    assert config.reach_tolerance == 1.0
    assert config.divert_fraction == 0.5
    assert config.divert_lookahead == 300.0
    assert config.divert_cone is None
    assert config.uses_pc_refinement is False
    assert config.steering.kick_angle == 0.4


@pytest.mark.parametrize("builder, value, getter, expected", [
    ("with_priority", PerformancePriority.Speed, "priority", PerformancePriority.Speed),
    ("with_modes", (LaunchInterceptMode.CoOrbital, LaunchInterceptMode.DirectAscent, LaunchInterceptMode.CoOrbital),
     "modes", [LaunchInterceptMode.CoOrbital, LaunchInterceptMode.DirectAscent, LaunchInterceptMode.CoOrbital]),
    ("with_modes", [], "modes", []),
    ("with_max_revs", 1, "max_revs", 1),
    ("with_max_revs", 2**64 - 1, "max_revs", 2**64 - 1),
    ("with_reach_tolerance", 2.0, "reach_tolerance", 2.0),
    ("with_divert_fraction", 1.0, "divert_fraction", 1.0),
    ("with_divert_lookahead", -0.0, "divert_lookahead", -0.0),
    ("with_divert_cone", 0.25, "divert_cone", 0.25),
])
def test_builders_set_one_field_of_a_copy(builder, value, getter, expected):
    original = WindowSweepConfig(1.0, steering())
    before = {name: getattr(original, name) for name in (
        "launch_azimuth", "priority", "modes", "max_revs", "reach_tolerance", "divert_fraction",
        "divert_lookahead", "divert_cone")}
    changed = getattr(original, builder)(value)
    result = getattr(changed, getter)
    assert result == expected
    if isinstance(expected, float):
        assert math.copysign(1.0, result) == math.copysign(1.0, expected)
    assert {name: getattr(original, name) for name in before} == before
    for name, old in before.items():
        if name != getter:
            assert getattr(changed, name) == old


def test_envelope_and_refinement_builders_keep_everything_else():
    config = WindowSweepConfig(1.0, steering()).with_divert_cone(0.1)
    changed = config.with_envelope_config(InjectionEnvelopeConfig())
    assert changed.divert_cone == 0.1 and changed.launch_azimuth == 1.0
    refined = changed.with_pc_refinement(PcRefinementConfig(LaunchDispersion.isotropic(1.0, 0.01)))
    assert refined.uses_pc_refinement is True and changed.uses_pc_refinement is False
    assert refined.divert_cone == 0.1


def test_configuration_argument_errors():
    config = WindowSweepConfig(1.0, steering())
    with pytest.raises(TypeError, match="modes"):
        config.with_modes("DirectAscent")
    with pytest.raises(TypeError, match="modes"):
        config.with_modes([LaunchInterceptMode.DirectAscent, 1])
    with pytest.raises(ValueError, match="^max_revs must be a non-negative integer, got -1$"):
        config.with_max_revs(-1)
    with pytest.raises(TypeError, match="steering"):
        WindowSweepConfig(1.0, None)
    with pytest.raises(TypeError, match="launch_azimuth"):
        WindowSweepConfig("north", steering())
    with pytest.raises(TypeError, match="envelope"):
        config.with_envelope_config(None)
    with pytest.raises(TypeError, match="pc"):
        config.with_pc_refinement(None)
