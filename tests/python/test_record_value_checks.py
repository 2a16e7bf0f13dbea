"""Physical values are checked where they enter a record: a constructor or setter refuses NaN, an
infinity and a value outside the quantity's meaning (a negative sigma, thrust or threshold, an
elevation beyond pi/2) with a ValueError naming it, and stores nothing; values whose docs give them
a meaning (+inf for "no limit", None for "absent") are kept."""

import math

import pytest

from velunor.bodies import BistaticLinkBudget, SensorCalibrationLimits, Sensor, Thruster, TankConnection, Transmitter
from velunor.bodies import ManeuverLimits
from velunor.elements import ARBounds, GeodeticPosition
from velunor.enums import TimeSystem
from velunor.estimation import Covariance
from velunor.events import (CloseApproachReport, HorizonAccessReport, LaunchDispersion, LaunchInterceptReport,
                            ManeuverReport, MonteCarloPcSettings, PcSensitivitySettings, ProximityReport)
from velunor.propagation import ForceModelSettings, IntegratorSettings, RPOConstraints, RPOPhaseClassifier
from velunor.enums import PerformancePriority
from velunor.schemas import CDMAdditionalParameters, CDMODParameters
from velunor.time import ModifiedJulianDate, TimeSpan

NAN, INF = math.nan, math.inf
EPOCH = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
SITE = GeodeticPosition(0.5, 0.1, 0.0)


def finite_positive(name, value):
    return f"{name} must be finite and > 0; got {value}"


def non_negative_or_inf(name, value):
    return f"{name} must be >= 0 (float('inf') allowed); got {value}"


def finite_non_negative(name, value):
    return f"{name} must be finite and >= 0; got {value}"


# (call that builds a record, exact refusal text)
CONSTRUCTORS = [
    (lambda: Thruster("main", NAN, 300.0), finite_positive("thrust", "NaN")),
    (lambda: Thruster("main", 20.0, -1.0), finite_positive("isp", "-1")),
    (lambda: Thruster("main", INF, 300.0), finite_positive("thrust", "inf")),
    (lambda: TankConnection("t", 1.5), "fraction must be finite and within [0, 1]; got 1.5"),
    (lambda: ManeuverLimits(NAN, INF, 0.0), "max_delta_v_per_burn must be >= 0 (float('inf') allowed); got NaN"),
    (lambda: ManeuverLimits(INF, INF, -1.0), finite_non_negative("minimum_burn_spacing", "-1")),
    (lambda: ManeuverLimits.unlimited().with_max_burn_duration(NAN), "max_burn_duration must be >= 0 (float('inf') allowed); got NaN"),
    (lambda: LaunchDispersion((1.0, -1.0, 1.0), (0.0, 0.0, 0.0)), finite_non_negative("position_sigmas", "-1")),
    (lambda: LaunchDispersion((1.0, 1.0, 1.0), (0.0, NAN, 0.0)), finite_non_negative("velocity_sigmas", "NaN")),
    (lambda: LaunchDispersion.isotropic(INF, 0.01), finite_non_negative("position_sigma", "inf")),
    (lambda: Covariance([1.0, -1.0, 1.0, 0.1, 0.1, 0.1]), finite_non_negative("sigmas[1]", "-1")),
    (lambda: Covariance([1.0, 1.0, 1.0, 0.1, 0.1, NAN]), finite_non_negative("sigmas[5]", "NaN")),
    (lambda: Transmitter(SITE, NAN, 1e8, 0.0), finite_positive("eirp", "NaN")),
    (lambda: Transmitter(SITE, 1e3, 0.0, 0.0), finite_positive("carrier_frequency", "0")),
    (lambda: Transmitter(SITE, 1e3, 1e8, 2.0), "minimum_elevation must be finite and within [-pi/2, pi/2] rad; got 2"),
    (lambda: BistaticLinkBudget(1000, 290, 1e6, 2, 10, -1), finite_positive("target_rcs", "-1")),
    (lambda: BistaticLinkBudget(1000, INF, 1e6, 2, 10, 1), finite_positive("system_noise_temperature", "inf")),
    (lambda: SensorCalibrationLimits(minimum_fdoa_noise=-3), finite_non_negative("minimum_fdoa_noise", "-3")),
    (lambda: SensorCalibrationLimits(maximum_range_noise=NAN), "maximum_range_noise must be >= 0 (float('inf') allowed); got NaN"),
    (lambda: MonteCarloPcSettings(confidence_level=1.0), "confidence_level must be in (0, 1); got 1"),
    (lambda: PcSensitivitySettings(scale_min=0), finite_positive("scale_min", "0")),
    (lambda: CloseApproachReport(EPOCH, EPOCH, NAN), finite_non_negative("distance_threshold", "NaN")),
    (lambda: ProximityReport(EPOCH, EPOCH, -1.0), finite_non_negative("distance_threshold", "-1")),
    (lambda: ManeuverReport(EPOCH, EPOCH, INF, 0.0), finite_non_negative("distance_threshold", "inf")),
    (lambda: HorizonAccessReport(EPOCH, EPOCH, NAN, TimeSpan(0, 0)),
     "min_elevation must be finite and within [-pi/2, pi/2] rad; got NaN"),
    (lambda: RPOPhaseClassifier(10.0, NAN), finite_positive("target_period", "NaN")),
    (lambda: RPOPhaseClassifier(-1.0, 5400.0), finite_non_negative("range_boundary", "-1")),
    (lambda: RPOPhaseClassifier(10.0, 5400.0).with_dwell_ratio(INF), finite_non_negative("dwell_ratio", "inf")),
    (lambda: LaunchInterceptReport(EPOCH, NAN, 9.5, 1.0), finite_non_negative("max_time_of_flight", "NaN")),
    (lambda: LaunchInterceptReport(EPOCH, 3600.0, -1.0, 1.0), finite_non_negative("budget", "-1")),
    (lambda: ARBounds(150.0, 50000.0, NAN), "eccentricity_max must be finite and within [0, 1]; got NaN"),
    (lambda: ARBounds(150.0, 50000.0, 0.9, INF), "curvature_k_sigma must be finite and > 0; got inf"),
]


@pytest.mark.parametrize("build, text", CONSTRUCTORS)
def test_constructors_refuse_values_outside_their_meaning(build, text):
    with pytest.raises(ValueError) as raised:
        build()
    assert str(raised.value) == text


def budget():
    return BistaticLinkBudget.illustrative()


# (record factory, property, refused value, exact refusal text)
SETTERS = [
    (budget, "receive_gain", NAN, finite_positive("receive_gain", "NaN")),
    (budget, "system_losses", 0.0, finite_positive("system_losses", "0")),
    (budget, "minimum_snr", -1.0, finite_positive("minimum_snr", "-1")),
    (budget, "noise_bandwidth", INF, finite_positive("noise_bandwidth", "inf")),
    (SensorCalibrationLimits.telescope, "maximum_angular_noise", NAN, non_negative_or_inf("maximum_angular_noise", "NaN")),
    (SensorCalibrationLimits.antenna, "minimum_tdoa_noise", -1.0, finite_non_negative("minimum_tdoa_noise", "-1")),
    (Sensor, "angular_resolution", 0.0, finite_positive("angular_resolution", "0")),
    (Sensor, "angular_resolution", INF, finite_positive("angular_resolution", "inf")),
    (lambda: IntegratorSettings(PerformancePriority.Balanced), "step_size", NAN, "step_size must be finite; got NaN"),
    (lambda: IntegratorSettings(PerformancePriority.Balanced), "absolute_tolerance", -1.0,
     finite_positive("absolute_tolerance", "-1")),
    (lambda: IntegratorSettings(PerformancePriority.Balanced), "relative_tolerance", INF,
     finite_positive("relative_tolerance", "inf")),
    (lambda: ForceModelSettings(PerformancePriority.Balanced), "atmosphere_radius", NAN,
     finite_positive("atmosphere_radius", "NaN")),
    (MonteCarloPcSettings, "confidence_level", NAN, "confidence_level must be in (0, 1); got NaN"),
    (PcSensitivitySettings, "scale_max", -1.0, finite_positive("scale_max", "-1")),
    (RPOConstraints, "minimum_range", NAN, finite_non_negative("minimum_range", "NaN")),
    (RPOConstraints, "maximum_range", -1.0, "maximum_range must be > 0 (float('inf') allowed); got -1"),
    (RPOConstraints, "maximum_range_rate", NAN, "maximum_range_rate must be > 0 (float('inf') allowed); got NaN"),
    (RPOConstraints, "minimum_sun_angle", 10.0, "minimum_sun_angle must be finite and within [0, pi] rad; got 10"),
    (CDMODParameters, "weighted_rms", NAN, finite_non_negative("weighted_rms", "NaN")),
    (CDMODParameters, "actual_od_span", -1.0, finite_non_negative("actual_od_span", "-1")),
    (CDMODParameters, "residuals_accepted", 150.0, "residuals_accepted must be finite and within [0, 100] %; got 150"),
    (CDMAdditionalParameters, "area_pc", INF, finite_non_negative("area_pc", "inf")),
    (CDMAdditionalParameters, "cr_area_over_mass", -1.0, finite_non_negative("cr_area_over_mass", "-1")),
]


@pytest.mark.parametrize("make, name, value, text", SETTERS)
def test_setters_refuse_values_outside_their_meaning_and_keep_the_old_one(make, name, value, text):
    record = make()
    before = getattr(record, name)
    with pytest.raises(ValueError) as raised:
        setattr(record, name, value)
    assert str(raised.value) == text
    assert getattr(record, name) == before


# Values whose docs give them a meaning stay accepted.
@pytest.mark.parametrize("make, name, value", [
    (RPOConstraints, "maximum_range", INF),
    (SensorCalibrationLimits.telescope, "maximum_angular_noise", INF),
    (SensorCalibrationLimits.telescope, "maximum_angular_noise", None),
    (Sensor, "angular_resolution", None),
    (lambda: IntegratorSettings(PerformancePriority.Balanced), "step_size", -60.0),
])
def test_values_with_a_documented_meaning_are_kept(make, name, value):
    record = make()
    setattr(record, name, value)
    assert getattr(record, name) == value


def test_limits_keep_infinity_as_no_limit():
    assert ManeuverLimits(INF, INF, 0.0) == ManeuverLimits.unlimited()
    assert ManeuverReport(EPOCH, EPOCH, 1.0, -1.0).velocity_threshold == -1.0
