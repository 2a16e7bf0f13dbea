"""Estimation records refuse impossible values where they enter: residual closures, fit reports,
observation payloads, association cut-offs, the gravitational parameter and measured ranges of the
initial-orbit problems, and the filters' gates, scales and inflations. Each refusal is a ValueError
naming the argument or property and storing nothing; the values the docs give a meaning (NaN
periods, +inf cut-offs, a zero gate, a NaN inflation) are kept."""

import math

import pytest

from velunor.bodies import Satellite, Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.estimation import (AdaptiveOrbitEstimator, AssociationConfig, DoubleRIOD, EnsembleKalmanFilter,
                                ExtendedKalmanFilter, GaussIOD, GoodingIOD, HerrickGibbsIOD, InnovationGateEscalation,
                                KarimiMortariIOD, LambertIOD, LaplaceIOD, MultiRevGaussIOD, Observation,
                                ObservationResidual, OrbitDeterminationReport, ParticleFilter, ProcessNoise,
                                SigmaPointParameters, SignalMeasurement, TrackletAssociationConfig,
                                UnscentedKalmanFilter)
from velunor.time import ModifiedJulianDate, TimeSpan

NAN, INF = math.nan, math.inf
TEME = ReferenceFrame.TEME
MU = 398600.4418
NS = 1_000_000_000
EPOCH = ModifiedJulianDate(60000, 43_200 * NS, TimeSystem.UTC)


def finite(name, value):
    return f"{name} must be finite; got {value}"


def positive(name, value):
    return f"{name} must be finite and > 0; got {value}"


def non_negative(name, value):
    return f"{name} must be finite and >= 0; got {value}"


def cutoff(name, value):
    return f"{name} must be >= 0 (float('inf') allowed); got {value}"


def half_pi(name, value):
    return f"{name} must be finite and within [-pi/2, pi/2] rad; got {value}"


def state(position, seconds=0.0, velocity=None):
    epoch = ModifiedJulianDate(60000, 43_200 * NS + int(round(seconds * NS)), TimeSystem.UTC)
    return CartesianState(epoch, TEME, CartesianVector(*position), None if velocity is None else CartesianVector(*velocity))


def sighting(seconds):
    """An angles-only observation from a site on a turning Earth of a body moving in a straight line."""
    theta = 0.7 + 7.2921158553e-5 * seconds
    site = (6378.0 * math.cos(0.7) * math.cos(theta), 6378.0 * math.cos(0.7) * math.sin(theta), 6356.0 * math.sin(0.7))
    target = (6778.0 - 1.5 * seconds, 1200.0 + 6.2 * seconds, 800.0 + 3.8 * seconds)
    rho = [t - s for t, s in zip(target, site)]
    elements = TopocentricElements(math.atan2(rho[1], rho[0]), math.atan2(rho[2], math.hypot(rho[0], rho[1])))
    origin = state(site, seconds, (0.0, 0.0, 0.0))
    return Observation(Sensor(1e-5), TopocentricState(origin.epoch, elements, TEME, origin))


TRIPLET = [sighting(t) for t in (-240.0, 0.0, 260.0)]
FIXES = [state((7000.0 * math.cos(a), 7000.0 * math.sin(a), 0.0), 30.0 * k) for k, a in enumerate((0.0, 0.01, 0.02))]
SECOND_SITE = state((6378.0, 0.0, 0.0))
A_PRIORI = Satellite().with_cartesian_state(state((7000.0, 100.0, 50.0), 0.0, (0.1, 7.4, 1.0)))
T3 = (1.0, 2.0, 3.0)
CLOSURE = dict(epoch=EPOCH, cross_line_of_sight=1.0, time=0.0, radial=0.0, in_track=0.0, cross_track=0.0, velocity=0.0,
               radial_velocity=0.0, in_track_velocity=0.0, cross_track_velocity=0.0, beta=0.0, height=0.0)
REPORT = dict(coverage=0.5, periods=3.5, number_of_sensors=2, number_of_phenomenologies=1, position_sigma=0.25,
              velocity_sigma=1e-4, geometry=20.0, rms=0.5, weighted_rms=1.2, converged=True,
              residual_trend_r_squared=0.05)


def residual(**changes):
    return ObservationResidual(**{**CLOSURE, **changes})


def report(**changes):
    return OrbitDeterminationReport(**{**REPORT, **changes})


# (call that builds a record, exact refusal text)
RECORDS = [
    (lambda: residual(cross_line_of_sight=-1.0), non_negative("cross_line_of_sight", "-1")),
    (lambda: residual(time=NAN), finite("time", "NaN")),
    (lambda: residual(radial=INF), finite("radial", "inf")),
    (lambda: residual(in_track=-INF), finite("in_track", "-inf")),
    (lambda: residual(cross_track=NAN), finite("cross_track", "NaN")),
    (lambda: residual(velocity=-1.0), non_negative("velocity", "-1")),
    (lambda: residual(radial_velocity=NAN), finite("radial_velocity", "NaN")),
    (lambda: residual(in_track_velocity=INF), finite("in_track_velocity", "inf")),
    (lambda: residual(cross_track_velocity=NAN), finite("cross_track_velocity", "NaN")),
    (lambda: residual(beta=2.0), half_pi("beta", "2")),
    (lambda: residual(height=NAN), finite("height", "NaN")),
    (lambda: residual(time=NAN, height=INF), finite("time", "NaN")),  # the first argument refused names itself
    (lambda: report(coverage=-1.0), "coverage must be finite and within [0, 1]; got -1"),
    (lambda: report(coverage=NAN), "coverage must be finite and within [0, 1]; got NaN"),
    (lambda: report(periods=INF), non_negative("periods", "inf")),
    (lambda: report(periods=-1.0), non_negative("periods", "-1")),
    (lambda: report(position_sigma=NAN), non_negative("position_sigma", "NaN")),
    (lambda: report(velocity_sigma=-1.0), non_negative("velocity_sigma", "-1")),
    (lambda: report(geometry=INF), "geometry must be finite and within [0, 90] deg; got inf"),
    (lambda: report(geometry=-1.0), "geometry must be finite and within [0, 90] deg; got -1"),
    (lambda: report(rms=-1.0), non_negative("rms", "-1")),
    (lambda: report(weighted_rms=NAN), non_negative("weighted_rms", "NaN")),
    (lambda: report(residual_trend_r_squared=NAN), non_negative("residual_trend_r_squared", "NaN")),
    (lambda: report(residual_trend_r_squared=-1.0), non_negative("residual_trend_r_squared", "-1")),
    (lambda: SignalMeasurement(SECOND_SITE, tdoa=NAN), finite("tdoa", "NaN")),
    (lambda: SignalMeasurement(SECOND_SITE, fdoa=INF), finite("fdoa", "inf")),
    (lambda: SignalMeasurement(SECOND_SITE, transmission_frequency=-1.0), non_negative("transmission_frequency", "-1")),
    (lambda: TRIPLET[0].with_visual_magnitude(NAN), finite("vismag", "NaN")),
    (lambda: AssociationConfig((1.0, -1.0, 3.0), T3, T3, T3), cutoff("range", "-1")),
    (lambda: AssociationConfig(T3, T3, T3, (1.0, 2.0, NAN)), cutoff("fdoa", "NaN")),
    (lambda: TrackletAssociationConfig(T3, (NAN, 2.0, 3.0), T3, T3, T3), cutoff("angle_rate", "NaN")),
    (lambda: TrackletAssociationConfig(T3, T3, T3, (-1.0, 0.0, 1.0), T3), cutoff("range_slope", "-1")),
    (lambda: GaussIOD(TRIPLET, NAN), positive("mu", "NaN")),
    (lambda: LaplaceIOD(TRIPLET, -1.0), positive("mu", "-1")),
    (lambda: DoubleRIOD(TRIPLET, 0.0), positive("mu", "0")),
    (lambda: GoodingIOD(TRIPLET, INF), positive("mu", "inf")),
    (lambda: MultiRevGaussIOD(TRIPLET, NAN), positive("mu", "NaN")),
    (lambda: KarimiMortariIOD(TRIPLET, [None, None, None], -1.0), positive("mu", "-1")),
    (lambda: KarimiMortariIOD(TRIPLET, [None, 0.0, None], MU), positive("ranges[1]", "0")),
    (lambda: KarimiMortariIOD(TRIPLET, [NAN, None, None], MU), positive("ranges[0]", "NaN")),
    (lambda: HerrickGibbsIOD(FIXES, NAN), positive("mu", "NaN")),
    (lambda: LambertIOD(FIXES[0], FIXES[2], 0.0, True), positive("mu", "0")),
    (lambda: SigmaPointParameters(alpha=0.0), positive("alpha", "0")),
    (lambda: SigmaPointParameters(beta=INF), finite("beta", "inf")),
    (lambda: SigmaPointParameters(kappa=NAN), finite("kappa", "NaN")),
    (lambda: InnovationGateEscalation(trigger_fraction=INF), "trigger_fraction must be finite; got inf"),
    (lambda: InnovationGateEscalation(inflation_factor=INF), "inflation_factor must be finite; got inf"),
    (lambda: ProcessNoise([1e-9, 1e-9, -1.0]), non_negative("spectral_densities[2]", "-1")),
    (lambda: ProcessNoise.cartesian([1e-12, NAN, 1e-12], []), non_negative("acceleration_psd[1]", "NaN")),
    (lambda: ProcessNoise.cartesian([1e-12] * 3, [INF]), non_negative("extra_psd[0]", "inf")),
    (lambda: ProcessNoise.from_unmodeled_acceleration(NAN, TimeSpan.from_seconds(60.0)),
     non_negative("acceleration_sigma", "NaN")),
]


@pytest.mark.parametrize("build, text", RECORDS)
def test_records_refuse_values_outside_their_meaning(build, text):
    with pytest.raises(ValueError) as raised:
        build()
    assert str(raised.value) == text


def filters():
    return {"ekf": ExtendedKalmanFilter([], A_PRIORI), "ukf": UnscentedKalmanFilter([], A_PRIORI),
            "enkf": EnsembleKalmanFilter([], A_PRIORI), "pf": ParticleFilter([], A_PRIORI),
            "aoe": AdaptiveOrbitEstimator(A_PRIORI, [])}


# (factory, property, bad value, exact refusal text)
SETTERS = [
    (lambda: sighting(0.0), "visual_magnitude", INF, finite("visual_magnitude", "inf")),
    (lambda: sighting(0.0), "radar_cross_section", NAN, finite("radar_cross_section", "NaN")),
    (AssociationConfig.default, "high_range", -1.0, cutoff("high_range", "-1")),
    (AssociationConfig.default, "low_fdoa", NAN, cutoff("low_fdoa", "NaN")),
    (TrackletAssociationConfig.default, "medium_angle", -INF, cutoff("medium_angle", "-inf")),
    (TrackletAssociationConfig.default, "low_fdoa_slope", NAN, cutoff("low_fdoa_slope", "NaN")),
    (lambda: GaussIOD(TRIPLET, MU), "mu", -1.0, positive("mu", "-1")),
    (lambda: HerrickGibbsIOD(FIXES, MU), "mu", INF, positive("mu", "inf")),
    (lambda: LambertIOD(FIXES[0], FIXES[2], MU, True), "mu", NAN, positive("mu", "NaN")),
    (lambda: filters()["ekf"], "innovation_gate_chi_squared", NAN, non_negative("innovation_gate_chi_squared", "NaN")),
    (lambda: filters()["ukf"], "innovation_gate_chi_squared", -1.0, non_negative("innovation_gate_chi_squared", "-1")),
    (lambda: filters()["ukf"], "robust_huber_threshold", 0.0, positive("robust_huber_threshold", "0")),
    (lambda: filters()["ukf"], "measurement_noise_scale", INF, positive("measurement_noise_scale", "inf")),
    (lambda: filters()["enkf"], "inflation", INF, "inflation must be finite; got inf"),
    (lambda: filters()["aoe"], "inflation_factor", INF, "inflation_factor must be finite; got inf"),
]


@pytest.mark.parametrize("make, name, value, text", SETTERS)
def test_setters_refuse_and_keep_the_old_value(make, name, value, text):
    record = make()
    before = getattr(record, name)
    with pytest.raises(ValueError) as raised:
        setattr(record, name, value)
    assert str(raised.value) == text
    after = getattr(record, name)
    assert after == before or (after is None and before is None)


# (filter, setter method, arguments, exact refusal text)
METHODS = [
    ("ekf", "set_adaptive_process_noise_parameters", (5, 0.0, 10.0, 0.2), positive("scale_min", "0")),
    ("ukf", "set_adaptive_process_noise_parameters", (5, 0.5, INF, 0.2), positive("scale_max", "inf")),
    ("ekf", "set_adaptive_process_noise_parameters", (5, 0.5, 10.0, -0.2), non_negative("ewma", "-0.2")),
    ("ukf", "set_adaptive_process_noise_parameters", (5, 10.0, 0.5, 0.2), "scale_min 10 must not exceed scale_max 0.5"),
    ("ekf", "set_adaptive_process_noise_parameters", (5, 10.0, 0.5, 0.2), "scale_min 10 must not exceed scale_max 0.5"),
    ("ukf", "inflate_covariance", (NAN,), positive("factor", "NaN")),
    ("enkf", "set_innovation_gate_chi_squared", (INF,), non_negative("gate", "inf")),
    ("enkf", "set_measurement_noise_scale", (NAN,), non_negative("scale", "NaN")),
    ("pf", "set_innovation_gate_chi_squared", (-1.0,), non_negative("gate", "-1")),
    ("pf", "set_measurement_noise_scale", (-2.0,), non_negative("scale", "-2")),
    ("aoe", "set_innovation_gate_chi_squared", (NAN,), non_negative("value", "NaN")),
]


@pytest.mark.parametrize("kind, method, args, text", METHODS)
def test_filter_setting_methods_refuse(kind, method, args, text):
    with pytest.raises(ValueError) as raised:
        getattr(filters()[kind], method)(*args)
    assert str(raised.value) == text


def test_documented_special_values_are_kept():
    # NaN periods: a fit whose estimate has no mean motion.
    assert math.isnan(report(periods=NAN).periods)
    # +inf cut-offs accept any residual; 0 is the tightest cut-off.
    config = AssociationConfig((0.0, 1.0, INF), T3, T3, T3)
    config.low_angle_rate = INF
    assert (config.high_range, config.low_range, config.low_angle_rate) == (0.0, INF, INF)
    tracklet = TrackletAssociationConfig.default()
    tracklet.low_range = INF
    tracklet.high_fdoa = None
    assert (tracklet.low_range, tracklet.high_fdoa) == (INF, None)
    # A zero gate rejects every observation; None disables gating.
    f = filters()
    f["ekf"].innovation_gate_chi_squared = 0.0
    f["ukf"].innovation_gate_chi_squared = None
    assert (f["ekf"].innovation_gate_chi_squared, f["ukf"].innovation_gate_chi_squared) == (0.0, None)
    f["enkf"].set_innovation_gate_chi_squared(0.0)
    f["enkf"].set_measurement_noise_scale(0.0)
    # NaN inflations keep their documented clamp to no inflation.
    f["enkf"].inflation = NAN
    f["aoe"].inflation_factor = NAN
    assert (f["enkf"].inflation, f["aoe"].inflation_factor) == (1.0, 1.0)
    escalation = InnovationGateEscalation(trigger_fraction=NAN, inflation_factor=NAN)
    assert math.isnan(escalation.trigger_fraction) and math.isnan(escalation.inflation_factor)
    # Magnitudes may be negative or brighter than zero; a measured range may be absent.
    observation = sighting(0.0)
    observation.visual_magnitude = -1.5
    observation.visual_magnitude = None
    assert observation.with_visual_magnitude(-26.7).visual_magnitude == -26.7
    assert KarimiMortariIOD(TRIPLET, [None, 7.0, None], MU).ranges == [None, 7.0, None]
    assert SignalMeasurement(SECOND_SITE, tdoa=-1e-3, fdoa=-5.0, transmission_frequency=0.0).tdoa == -1e-3


def test_a_returned_residual_is_rebuilt_from_its_own_closure():
    observation = sighting(0.0)
    target = Satellite().with_cartesian_state(state((6779.0, 1198.0, 800.5), 0.0, (-1.5, 6.2, 3.8)))
    got = observation.get_residual(target)
    assert got.cross_line_of_sight > 0.1 and got.beta != 0.0
    names = list(CLOSURE)
    rebuilt = ObservationResidual(*[getattr(got, name) for name in names])
    assert [getattr(rebuilt, name) for name in names] == [getattr(got, name) for name in names]


@pytest.mark.parametrize("keyword, value", [("srp_coefficient", NAN), ("drag_coefficient", INF)])
def test_catalog_fit_refuses_coefficients_that_are_not_finite(keyword, value):
    from velunor.catalogs import TLECatalog
    with pytest.raises(ValueError) as raised:
        TLECatalog().fit_best_tle(**{keyword: value})  # refused before the empty catalog is looked at
    assert str(raised.value) == finite(keyword, "NaN" if value != value else "inf")


@pytest.mark.parametrize("values, text", [
    ((NAN, 40000.0, 0.5), finite("perigee_altitude_min", "NaN")),
    ((200.0, INF, 0.5), finite("apogee_altitude_max", "inf")),
    ((200.0, 40000.0, -INF), finite("eccentricity_max", "-inf")),
])
def test_generator_bounds_refuse_values_that_are_not_finite(values, text):
    from velunor.estimation import UCTCandidateGenerator
    with pytest.raises(ValueError) as raised:
        UCTCandidateGenerator().with_ar_bounds(*values)
    assert str(raised.value) == text
