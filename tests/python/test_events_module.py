"""The events submodule: what it holds and in which order."""

import velunor.events as events

# Classes and the launch-analysis functions, in the order the submodule adds them.
NAMES = [
    "CloseApproach", "CloseApproachReport", "CoverageGrid", "FieldOfViewCandidate", "FieldOfViewReport",
    "HorizonAccess", "HorizonAccessReport", "LaunchIntercept", "LaunchInterceptReport", "CoOrbitalScreenConfig",
    "LaunchScreenConfig", "LaunchDispersion", "PcRefinementConfig", "LaunchWindow", "WindowSweepConfig",
    "WindowInjectionEnvelope", "WindowReachableSet", "WindowIntercept", "LaunchWindowReport", "LaunchWindowSweep",
    "screen_launch_intercepts", "refine_launch_intercept_pc", "sweep_launch_window", "ScenarioConfig",
    "BurnDispersion", "NewLaunchConfig", "LaunchScenarioReport", "LaunchScenario", "NewLaunchScenario",
    "InsertionConfig", "LaunchInsertion", "co_orbital_intercept", "high_velocity_intercept",
    "new_launch_into_suspected_orbit", "insert_onto_orbit", "ManeuverEvent", "ManeuverReport",
    "MonteCarloPcSettings", "MonteCarloPcResult", "PcReport", "PcSensitivitySettings", "PcSensitivity",
    "ProximityEvent", "ProximityReport", "SensorAccess", "SensorAccessReport", "SensorPlacementReport",
    "SeparationEvent", "SensorTask", "SensorTaskRequest", "SDAEffectRequest", "ScheduledSensorTask",
    "UnscheduledSensorTask", "SensorSchedule", "SensorSchedulingOptions", "AchievedEffect", "UCTValidityReport",
]
FUNCTIONS = {"screen_launch_intercepts", "refine_launch_intercept_pc", "sweep_launch_window", "co_orbital_intercept",
             "high_velocity_intercept", "new_launch_into_suspected_orbit", "insert_onto_orbit"}


def test_all_lists_every_name_in_order():
    assert events.__all__ == NAMES
    assert events.__name__ == "events"
    for name in NAMES:
        value = getattr(events, name)
        if name in FUNCTIONS:
            assert callable(value) and not isinstance(value, type), name
        else:
            assert isinstance(value, type) and value.__module__ == "velunor.events", name
