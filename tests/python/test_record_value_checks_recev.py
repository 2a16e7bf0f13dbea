"""Event, scheduling, launch-configuration and CDM records refuse impossible values where they enter:
a constructor argument, a setter or a configuration builder raises ValueError naming it and keeps
nothing; the values their docs give a meaning (NaN for a message's "unknown", a negative or NaN
maneuver threshold that admits every candidate, None for an absent value) are kept."""

import math
from pathlib import Path

import pytest

from velunor.bodies import Satellite
from velunor.elements import CartesianVector, GravityTurnSteering, KickTrigger, TopocentricElements
from velunor.enums import LaunchInterceptMode, ReferenceFrame, SDAMissionEffect, SensorTaskType, TimeSystem
from velunor.events import (AchievedEffect, CoOrbitalScreenConfig, FieldOfViewReport, InsertionConfig,
                            LaunchIntercept, LaunchScreenConfig, ManeuverReport, NewLaunchConfig, ScenarioConfig,
                            SDAEffectRequest, SensorTask, SensorTaskRequest, WindowSweepConfig)
from velunor.schemas import CDM, CDMAdditionalParameters, CDMODParameters
from velunor.time import ModifiedJulianDate

NAN, INF = math.nan, math.inf
EPOCH = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
DA = LaunchInterceptMode.DirectAscent
CARA_CDM = (Path(__file__).resolve().parents[1] / "data" / "ccsds" / "cdm_cara"
            / "000020580_conj_000002017_20230613_001923_20230608_063715.cdm")


def steering():
    return GravityTurnSteering(0.3, KickTrigger.Altitude(2000.0))


def satellite():
    return Satellite().with_id("T1")


def request():
    return SensorTaskRequest(satellite(), 2, [SensorTaskType.Sample])


def finite_non_negative(name, value):
    return f"{name} must be finite and >= 0; got {value}"


def finite_positive(name, value):
    return f"{name} must be finite and > 0; got {value}"


def within(name, value, high, unit=""):
    return f"{name} must be finite and within [0, {high}]{unit}; got {value}"


def scheduling(name, value):
    return f"{name} must be a finite value of at least 0, got {value}"


# (call that builds a record, exact refusal text)
CONSTRUCTORS = [
    (lambda: LaunchIntercept("x", DA, NAN, 60.0, EPOCH, 1.0), finite_non_negative("min_delta_v", "NaN")),
    (lambda: LaunchIntercept("x", DA, -1.0, 60.0, EPOCH, 1.0), finite_non_negative("min_delta_v", "-1")),
    (lambda: LaunchIntercept("x", DA, 1.0, INF, EPOCH, 1.0), finite_non_negative("time_to_intercept", "inf")),
    (lambda: LaunchIntercept("x", DA, 1.0, -1.0, EPOCH, 1.0), finite_non_negative("time_to_intercept", "-1")),
    (lambda: LaunchIntercept("x", DA, 1.0, 60.0, EPOCH, NAN), finite_non_negative("delta_v_slack", "NaN")),
    (lambda: LaunchIntercept("x", DA, 1.0, 60.0, EPOCH, -1.0), finite_non_negative("delta_v_slack", "-1")),
    (lambda: ManeuverReport(EPOCH, EPOCH, 1.0, INF), "velocity_threshold must be finite; got inf"),
    (lambda: ManeuverReport(EPOCH, EPOCH, 1.0, -INF), "velocity_threshold must be finite; got -inf"),
    (lambda: AchievedEffect(request(), True, NAN, []), within("achieved_quality", "NaN", 1)),
    (lambda: AchievedEffect(request(), True, 1.5, []), within("achieved_quality", "1.5", 1)),
    (lambda: AchievedEffect(request(), True, -1.0, []), within("achieved_quality", "-1", 1)),
    (lambda: FieldOfViewReport(EPOCH, CartesianVector(1, 2, 3), TopocentricElements(0.3, -0.2), -1.0,
                               ReferenceFrame.J2000), within("fov_angle", "-1", "pi", " rad")),
    (lambda: FieldOfViewReport(EPOCH, CartesianVector(1, 2, 3), TopocentricElements(0.3, -0.2), NAN,
                               ReferenceFrame.J2000), within("fov_angle", "NaN", "pi", " rad")),
    (lambda: FieldOfViewReport(EPOCH, CartesianVector(1, 2, 3), TopocentricElements(0.3, -0.2), 4.0,
                               ReferenceFrame.J2000), within("fov_angle", "4", "pi", " rad")),
    (lambda: CoOrbitalScreenConfig(NAN, steering(), 3), "launch_azimuth must be finite; got NaN"),
    (lambda: CoOrbitalScreenConfig(0.5, steering(), 0), "max_revs must be >= 1; got 0"),
    (lambda: WindowSweepConfig(INF, steering()), "launch_azimuth must be finite; got inf"),
    (lambda: SDAEffectRequest(satellite(), 1, SDAMissionEffect.Identification, -1.0), scheduling("mission_value", "-1")),
]


@pytest.mark.parametrize("build, text", CONSTRUCTORS)
def test_constructors_refuse_values_outside_their_meaning(build, text):
    with pytest.raises(ValueError) as raised:
        build()
    assert str(raised.value) == text


# (configuration, builder, refused value, exact refusal text): the builders return copies, so the
# configuration they were called on is unchanged whatever happens.
BUILDERS = [
    (LaunchScreenConfig, "with_reach_tolerance", -1.0, finite_positive("reach_tolerance", "-1")),
    (LaunchScreenConfig, "with_reach_tolerance", 0.0, finite_positive("reach_tolerance", "0")),
    (LaunchScreenConfig, "with_reach_tolerance", NAN, finite_positive("reach_tolerance", "NaN")),
    (lambda: WindowSweepConfig(1.0, steering()), "with_reach_tolerance", INF, finite_positive("reach_tolerance", "inf")),
    (lambda: WindowSweepConfig(1.0, steering()), "with_divert_fraction", 1.5, within("fraction", "1.5", 1)),
    (lambda: WindowSweepConfig(1.0, steering()), "with_divert_fraction", NAN, within("fraction", "NaN", 1)),
    (lambda: WindowSweepConfig(1.0, steering()), "with_divert_lookahead", -0.25,
     finite_non_negative("lookahead", "-0.25")),
    (lambda: WindowSweepConfig(1.0, steering()), "with_divert_cone", NAN, within("half_angle", "NaN", "pi", " rad")),
    (lambda: WindowSweepConfig(1.0, steering()), "with_divert_cone", -0.1, within("half_angle", "-0.1", "pi", " rad")),
    (lambda: WindowSweepConfig(1.0, steering()), "with_max_revs", 0, "max_revs must be >= 1; got 0"),
    (InsertionConfig, "with_staged_energy_gap_fraction", NAN, "fraction must be finite; got NaN"),
    (NewLaunchConfig, "with_parking_altitude", -3.0, finite_positive("altitude", "-3")),
    (NewLaunchConfig, "with_parking_altitude", INF, finite_positive("altitude", "inf")),
    (ScenarioConfig, "with_max_time_of_flight", -1.0, finite_positive("max_time_of_flight", "-1")),
    (ScenarioConfig, "with_max_time_of_flight", NAN, finite_positive("max_time_of_flight", "NaN")),
]


@pytest.mark.parametrize("make, builder, value, text", BUILDERS)
def test_configuration_builders_refuse_values_outside_their_meaning(make, builder, value, text):
    with pytest.raises(ValueError) as raised:
        getattr(make(), builder)(value)
    assert str(raised.value) == text


def relative_metadata():
    return CDM.from_file(str(CARA_CDM)).relative_metadata


# (record factory, property, refused value, exact refusal text)
SETTERS = [
    (lambda: SDAEffectRequest(satellite(), 1, SDAMissionEffect.Identification), "mission_value", -1.0,
     scheduling("mission_value", "-1")),
    (lambda: SDAEffectRequest(satellite(), 1, SDAMissionEffect.Identification), "mission_value", NAN,
     scheduling("mission_value", "NaN")),
    (lambda: SensorTask(satellite(), SensorTaskType.Sample, 1), "effect_weight", -1.0, scheduling("effect_weight", "-1")),
    (request, "effect_weight", -1.0, scheduling("effect_weight", "-1")),
    (request, "effect_weight", INF, scheduling("effect_weight", "inf")),
    (relative_metadata, "collision_probability", NAN, within("collision_probability", "NaN", 1)),
    (relative_metadata, "collision_probability", 1.5, within("collision_probability", "1.5", 1)),
    (relative_metadata, "collision_probability", -0.1, within("collision_probability", "-0.1", 1)),
    (CDMODParameters, "recommended_od_span", -1.0, finite_non_negative("recommended_od_span", "-1")),
    (CDMODParameters, "recommended_od_span", INF, finite_non_negative("recommended_od_span", "inf")),
    (CDMODParameters, "residuals_accepted", INF, within("residuals_accepted", "inf", 100, " %")),
    (CDMODParameters, "actual_od_span", NAN, finite_non_negative("actual_od_span", "NaN")),
    (CDMAdditionalParameters, "thrust_acceleration", -1.0, finite_non_negative("thrust_acceleration", "-1")),
    (CDMAdditionalParameters, "cd_area_over_mass", INF, finite_non_negative("cd_area_over_mass", "inf")),
]


@pytest.mark.parametrize("make, name, value, text", SETTERS)
def test_setters_refuse_values_outside_their_meaning_and_keep_the_old_one(make, name, value, text):
    record = make()
    before = getattr(record, name)
    with pytest.raises(ValueError) as raised:
        setattr(record, name, value)
    assert str(raised.value) == text
    assert getattr(record, name) == before


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1.0, a) == math.copysign(1.0, b))


# Values whose docs give them a meaning stay accepted.
@pytest.mark.parametrize("make, name, value", [
    (CDMODParameters, "recommended_od_span", NAN),  # a message's "unknown", as the readers keep it
    (CDMODParameters, "residuals_accepted", NAN),
    (CDMAdditionalParameters, "area_pc", NAN),
    (CDMAdditionalParameters, "sedr", NAN),
    (relative_metadata, "collision_probability", None),
    (relative_metadata, "collision_probability", 1.0),
    (request, "effect_weight", -0.0),
    (lambda: SDAEffectRequest(satellite(), 1, SDAMissionEffect.Identification), "mission_value", 0.0),
])
def test_setter_values_with_a_documented_meaning_are_kept(make, name, value):
    record = make()
    setattr(record, name, value)
    back = getattr(record, name)
    assert back is None if value is None else same(back, value)


@pytest.mark.parametrize("build, name, value", [
    (lambda v: ManeuverReport(EPOCH, EPOCH, 1.0, v), "velocity_threshold", NAN),  # admits every candidate
    (lambda v: ManeuverReport(EPOCH, EPOCH, 1.0, v), "velocity_threshold", -1.0),
    (lambda v: FieldOfViewReport(EPOCH, CartesianVector(1, 2, 3), TopocentricElements(0.3, -0.2), v,
                                 ReferenceFrame.J2000), "fov_angle", math.pi),
    (lambda v: AchievedEffect(request(), True, v, []), "achieved_quality", 0.0),
    (lambda v: LaunchIntercept("x", DA, 1.0, 60.0, EPOCH, v), "delta_v_slack", -0.0),
    (lambda v: CoOrbitalScreenConfig(v, steering(), 1), "launch_azimuth", -7.0),  # an azimuth wraps
    (lambda v: WindowSweepConfig(1.0, steering()).with_divert_cone(v), "divert_cone", math.pi),
    (lambda v: WindowSweepConfig(1.0, steering()).with_divert_fraction(v), "divert_fraction", 0.0),
    (lambda v: WindowSweepConfig(1.0, steering()).with_divert_lookahead(v), "divert_lookahead", -0.0),
    (lambda v: InsertionConfig().with_staged_energy_gap_fraction(v), None, -1.0),  # stages every insertion
])
def test_arguments_with_a_documented_meaning_are_kept(build, name, value):
    record = build(value)
    if name is not None:
        assert same(getattr(record, name), value)


def test_a_cdm_block_read_with_unknown_values_sets_back_field_by_field():
    # CARA's messages write NaN for an OD value they do not know; the reader keeps it, and so must
    # the setters of a block copied field by field.
    text = CARA_CDM.read_text()
    for keyword, value in (("RECOMMENDED_OD_SPAN", "3.58 [d]"), ("RESIDUALS_ACCEPTED", "98.1 [%]")):
        line = next(l for l in text.splitlines() if l.startswith(keyword) and l.endswith(value))
        text = text.replace(line, line.replace(value, "NaN " + value.split()[1]), 1)
    cdm = CDM.from_kvn(text)
    read = cdm.object1.od_parameters
    assert math.isnan(read.recommended_od_span) and math.isnan(read.residuals_accepted)
    copy = CDMODParameters()
    for name in ("time_lastob_start", "time_lastob_end", "recommended_od_span", "actual_od_span", "obs_available",
                 "obs_used", "tracks_available", "tracks_used", "residuals_accepted", "weighted_rms"):
        setattr(copy, name, getattr(read, name))
    assert math.isnan(copy.recommended_od_span) and math.isnan(copy.residuals_accepted)
    assert (copy.actual_od_span, copy.weighted_rms) == (read.actual_od_span, read.weighted_rms)
    obj = cdm.object1
    obj.od_parameters = copy
    cdm.object1 = obj
    assert cdm.to_kvn() == CDM.from_kvn(text).to_kvn()
