"""The sequential-filter core seen through the Kalman filter classes: the seed covariance against
numpy's J⁻¹ C J⁻ᵀ (J from the direct equinoctial formulas of Broucker & Cefola, 1972, differenced
here), the settings and diagnostics properties shared by the filters, and the maneuver monitor's
CUSUM against a numpy recomputation from the steps of a run.

Runs whose observations share the a-priori epoch need no propagation and stay in this process;
the monitor run spans minutes and runs in a child with the 2026-05-30 tables of tests/data."""

import json
import math
import shutil
from pathlib import Path

import numpy as np
import pytest

from child_process import run_json_child
from velunor.bodies import Satellite, Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import CovarianceType, ReferenceFrame, TimeSystem
from velunor.estimation import (AdaptiveOrbitEstimator, CovarianceMatrix, EnsembleKalmanFilter,
                                ExtendedKalmanFilter, InnovationGateEscalation, Observation, ParticleFilter,
                                ProcessNoise, UnscentedKalmanFilter)

from velunor.time import ModifiedJulianDate

MU = 398600.4415
TEME = ReferenceFrame.TEME
EPOCH = ModifiedJulianDate(57745, 0, TimeSystem.UTC)
SAT_R = (6778.137, 120.0, -35.0)
SAT_V = (-0.12, 4.9, 5.85)
SITE = CartesianState(EPOCH, TEME, CartesianVector(5000.0, 3000.0, 2500.0), CartesianVector(-0.22, 0.36, 0.0))
FILTERS = [ExtendedKalmanFilter, UnscentedKalmanFilter]


def a_priori(covariance=None):
    satellite = Satellite().with_cartesian_state(
        CartesianState(EPOCH, TEME, CartesianVector(*SAT_R), CartesianVector(*SAT_V)))
    if covariance is not None:
        satellite = satellite.with_covariance(
            CovarianceMatrix.from_matrix(np.asarray(covariance).tolist(), CovarianceType.Inertial(TEME)))
    return satellite


def observation(identifier, ra=0.3, dec=0.2):
    o = Observation(Sensor(1e-5).with_id("site"), TopocentricState(EPOCH, TopocentricElements(ra, dec), TEME, SITE))
    o.id = identifier
    return o


# ---- the seed -----------------------------------------------------------------------------------

def direct_cartesian(x):
    """[a, af, ag, chi, psi, L] → position and velocity by the direct equinoctial formulas."""
    a, k, h, p, q, lam = x
    f = lam
    for _ in range(50):
        f -= (f + h * math.cos(f) - k * math.sin(f) - lam) / (1.0 - h * math.sin(f) - k * math.cos(f))
    b = 1.0 / (1.0 + math.sqrt(1.0 - h * h - k * k))
    n = math.sqrt(MU / a**3)
    r = a * (1.0 - k * math.cos(f) - h * math.sin(f))
    x1 = a * ((1.0 - h * h * b) * math.cos(f) + h * k * b * math.sin(f) - k)
    y1 = a * ((1.0 - k * k * b) * math.sin(f) + h * k * b * math.cos(f) - h)
    vx1 = n * a * a / r * (h * k * b * math.cos(f) - (1.0 - h * h * b) * math.sin(f))
    vy1 = n * a * a / r * ((1.0 - k * k * b) * math.cos(f) - h * k * b * math.sin(f))
    s = 1.0 + p * p + q * q
    fhat = np.array([1.0 - p * p + q * q, 2.0 * p * q, -2.0 * p]) / s
    ghat = np.array([2.0 * p * q, 1.0 + p * p - q * q, 2.0 * q]) / s
    return np.concatenate([x1 * fhat + y1 * ghat, vx1 * fhat + vy1 * ghat])


def numeric_jacobian(x):
    steps = [1e-3, 1e-7, 1e-7, 1e-7, 1e-7, 1e-7]
    j = np.zeros((6, 6))
    for c, step in enumerate(steps):
        plus, minus = np.array(x, float), np.array(x, float)
        plus[c] += step
        minus[c] -= step
        j[:, c] = (direct_cartesian(plus) - direct_cartesian(minus)) / (2.0 * step)
    return j


@pytest.mark.parametrize("cls", FILTERS)
@pytest.mark.parametrize("estimate_drag", [False, True])
def test_seed_covariance_is_the_inverse_jacobian_image(cls, estimate_drag):
    c = np.diag([0.04, 0.09, 0.01, 1e-8, 4e-8, 2.5e-9])
    c[0, 3] = c[3, 0] = 1e-5
    c[1, 2] = c[2, 1] = -0.01
    f = cls([observation("o1")], a_priori(c))
    f.estimate_drag = estimate_drag
    if estimate_drag:
        f.set_process_noise(ProcessNoise.default_equinoctial_with_drag())
    f.innovation_gate_chi_squared = 0.0  # reject: the step keeps the seed as its state
    step = f.solve().steps[0]
    # The observation shares the a-priori epoch: the pre-fit state is the seed itself.
    x = step.pre_fit_state.state_vector
    p = np.array(step.pre_fit_state.covariance.matrix)
    assert step.pre_fit_state.covariance.covariance_type == CovarianceType.Equinoctial
    assert len(x) == (7 if estimate_drag else 6)
    assert np.allclose(direct_cartesian(x[:6]), SAT_R + SAT_V, rtol=0, atol=1e-8)
    j_inverse = np.linalg.inv(numeric_jacobian(x[:6]))
    expected = j_inverse @ c @ j_inverse.T
    scale = np.sqrt(np.outer(np.diag(expected), np.diag(expected)))
    assert np.all(np.abs(p[:6, :6] - expected) <= 1e-6 * scale)
    if estimate_drag:
        assert x[6] == 2.2
        assert p[6, 6] == pytest.approx(1.1**2, rel=1e-12)
        assert np.all(p[6, :6] == 0.0) and np.all(p[:6, 6] == 0.0)


@pytest.mark.parametrize("cls", FILTERS)
def test_seed_failures(cls):
    hyperbolic = Satellite().with_cartesian_state(
        CartesianState(EPOCH, TEME, CartesianVector(*SAT_R), CartesianVector(0.0, 12.0, 0.0)))
    with pytest.raises(ValueError) as raised:
        cls([observation("o1")], hyperbolic).solve()
    assert str(raised.value) == ("filter initialization: seed state has no equinoctial form: "
                                 "non-elliptic state is unsupported")


@pytest.mark.parametrize("cls", FILTERS)
def test_changed_flags_after_seeding_fail_until_solve_reseeds(cls):
    f = cls([observation("o1")], a_priori())
    f.solve()
    f.estimate_drag = True
    f.set_process_noise(ProcessNoise.default_equinoctial_with_drag())
    with pytest.raises(ValueError) as raised:
        f.process_observation(observation("o2"))
    assert str(raised.value) == ("filter state has 6 elements but estimate_drag=true and estimate_srp=false call "
                                 "for 7; run solve to reseed the filter")
    assert f.accepted_observation_ids + f.rejected_observation_ids == ["o1"]
    assert len(f.solve().final_state.state_vector) == 7


# ---- settings and diagnostics ------------------------------------------------------------------------

@pytest.mark.parametrize("cls", FILTERS)
def test_new_filter_settings_and_diagnostics(cls):
    f = cls([], a_priori())
    assert f.innovation_gate_chi_squared is None
    e = f.innovation_gate_escalation
    assert (e.window, e.trigger_fraction, e.inflation_factor, e.maximum_rungs) == (40, 0.8, 16.0, 4)
    assert f.consistency_window == 100
    assert (f.estimate_drag, f.estimate_srp, f.adaptive_process_noise) == (False, False, False)
    assert f.process_noise_scale == 1.0 and f.escalation_rung_count == 0
    assert f.accepted_observation_ids == [] and f.rejected_observation_ids == []
    assert f.recent_rejection_fraction is None and f.recent_normalized_nis_mean is None


@pytest.mark.parametrize("cls", FILTERS)
@pytest.mark.parametrize("given, stored", [
    ((0, 1.5, 0.5, 0), (1, 1.0, 1.0, 1)),
    ((40, -0.2, 16.0, 4), (40, 0.8, 16.0, 4)),
    ((40, math.nan, math.nan, 4), (40, 0.8, 1.0, 4)),
])
def test_escalation_is_clamped_on_assignment(cls, given, stored):
    f = cls([], a_priori())
    assigned = InnovationGateEscalation(*given)
    f.innovation_gate_escalation = assigned
    e = f.innovation_gate_escalation
    assert (e.window, e.trigger_fraction, e.inflation_factor, e.maximum_rungs) == stored
    assert assigned.window == given[0] and assigned.maximum_rungs == given[3]
    f.innovation_gate_escalation = None
    assert f.innovation_gate_escalation is None


@pytest.mark.parametrize("cls", FILTERS)
def test_plain_assignments(cls):
    f = cls([], a_priori())
    f.innovation_gate_chi_squared = 0.0
    assert f.innovation_gate_chi_squared == 0.0
    f.innovation_gate_chi_squared = 9
    assert f.innovation_gate_chi_squared == 9.0 and isinstance(f.innovation_gate_chi_squared, float)
    f.consistency_window = 0
    assert f.consistency_window == 1
    f.estimate_srp = True
    assert f.estimate_srp is True


@pytest.mark.parametrize("cls", FILTERS)
@pytest.mark.parametrize("name, value, error, text", [
    ("estimate_drag", 1, TypeError, "argument 'value'"),
    ("innovation_gate_chi_squared", "9", TypeError, "argument 'value'"),
    ("innovation_gate_escalation", (40, 0.8, 16.0, 4), TypeError, "argument 'value'"),
    ("consistency_window", 2.5, TypeError, "argument 'value'"),
    ("consistency_window", -1, (OverflowError, ValueError, TypeError), None),
])
def test_wrong_values_change_nothing(cls, name, value, error, text):
    f = cls([], a_priori())
    before = getattr(f, name)
    with pytest.raises(error) as raised:
        setattr(f, name, value)
    if text is not None:
        assert text in str(raised.value)
    after = getattr(f, name)
    assert type(after) is type(before) and (after == before or name == "innovation_gate_escalation")


@pytest.mark.parametrize("cls", FILTERS)
@pytest.mark.parametrize("name", ["estimate_drag", "innovation_gate_escalation", "consistency_window",
                                  "adaptive_process_noise", "innovation_gate_chi_squared"])
def test_deleting_a_setting_is_refused(cls, name):
    with pytest.raises(AttributeError) as raised:
        delattr(cls([], a_priori()), name)
    assert str(raised.value) == "can't delete attribute"


@pytest.mark.parametrize("cls", FILTERS)
@pytest.mark.parametrize("name", ["process_noise_scale", "escalation_rung_count", "accepted_observation_ids",
                                  "rejected_observation_ids", "recent_rejection_fraction",
                                  "recent_normalized_nis_mean"])
def test_diagnostics_are_read_only(cls, name):
    with pytest.raises(AttributeError):
        setattr(cls([], a_priori()), name, 1)


@pytest.mark.parametrize("cls", FILTERS)
def test_a_rejecting_run_fills_the_diagnostics_and_climbs_one_rung(cls):
    ids = [f"o{i}" for i in range(50)]
    f = cls([observation(i) for i in ids], a_priori())
    f.innovation_gate_chi_squared = 0.0
    result = f.solve()
    assert result.accepted() == [False] * 50
    assert f.rejected_observation_ids == ids and f.accepted_observation_ids == []
    assert f.recent_rejection_fraction == 1.0
    chi = result.innovation_chi_squareds()
    assert f.recent_normalized_nis_mean == pytest.approx(sum(c / 2.0 for c in chi) / 50, rel=1e-12)
    # The 40th rejection fills the ladder's window: one rung, the covariance sixteen times larger.
    assert f.escalation_rung_count == 1
    steps = result.steps
    p39 = np.array(steps[39].pre_fit_state.covariance.matrix)
    p40 = np.array(steps[40].pre_fit_state.covariance.matrix)
    assert np.allclose(p40, 16.0 * p39, rtol=1e-12, atol=0)
    # A shorter window describes the newest entries at once.
    f.consistency_window = 10
    assert f.recent_normalized_nis_mean == pytest.approx(sum(c / 2.0 for c in chi[-10:]) / 10, rel=1e-12)
    # A new run starts its diagnostics afresh.
    f.innovation_gate_chi_squared = None
    f.solve()
    assert f.rejected_observation_ids == [] and f.escalation_rung_count == 0
    assert f.recent_rejection_fraction == 0.0


@pytest.mark.parametrize("cls", FILTERS)
def test_adaptive_toggle_resets_the_scales(cls):
    f = cls([], a_priori())
    if hasattr(f, "measurement_noise_scale"):
        f.measurement_noise_scale = 2.0
    f.adaptive_process_noise = True
    assert f.adaptive_process_noise is True and f.process_noise_scale == 1.0
    if hasattr(f, "measurement_noise_scale"):
        assert f.measurement_noise_scale == 1.0
    f.adaptive_process_noise = False
    assert f.process_noise_scale == 1.0


# ---- the records of a run ----------------------------------------------------------------------------

@pytest.mark.parametrize("cls", FILTERS)
def test_result_columns_and_copies(cls):
    f = cls([observation("a"), observation("b", ra=0.31)], a_priori())
    result = f.solve()
    assert len(result) == 2 == len(result.epochs_days()) == len(result.accepted())
    assert result.epochs_days() == [57745.0, 57745.0]
    flat = result.post_fit_states_flat()
    assert len(flat) == 2 * len(result.final_state.state_vector)
    assert flat[6:] == result.steps[1].post_fit_state.state_vector
    first, second = result.steps, result.steps
    assert first[0] is not second[0]
    assert first[0].observation_id == second[0].observation_id == "a"
    gain = first[1].kalman_gain
    assert len(gain) == 6 and all(len(row) == 2 for row in gain)
    s = first[1].innovation_covariance
    assert len(s) == 2 and all(len(row) == 2 for row in s)
    assert len(first[1].innovation) == 2 and first[1].reason is None
    state = result.final_state
    vector = state.state_vector
    vector[0] = -1.0
    assert result.final_state.state_vector[0] != -1.0
    f.solve()
    assert result.steps[0].observation_id == "a" and len(result) == 2


# ---- the maneuver monitor ----------------------------------------------------------------------------

def cusum(steps):
    """The two-sided CUSUM of one sensor whose observations carry right ascension and declination."""
    positive, negative = np.zeros(8), np.zeros(8)
    channel_epochs = [None] * 8
    last = None
    score = 0.0
    for innovation, s, t in steps:
        if not innovation:
            continue
        c = min(len(innovation), 2, len(s))
        z = {}
        for i in range(c):
            if s[i][i] > 0.0 and math.isfinite(math.sqrt(s[i][i])):
                value = innovation[i] / math.sqrt(s[i][i])
                if math.isfinite(value):
                    z[i] = value
        if last is None:
            if not z:
                continue
            last = t
        dt = max(t - last, 0.0)
        decay = math.exp(-dt / 3600.0) if dt < 3600.0 else 0.0
        last = t
        positive *= decay
        negative *= decay
        for k in sorted(z):
            w = 1.0 if channel_epochs[k] is None else min(max(t - channel_epochs[k], 0.0) / 6.0, 1.0)
            channel_epochs[k] = t
            positive[k] = max(positive[k] + (z[k] - 1.0) * w, 0.0)
            negative[k] = max(negative[k] + (-z[k] - 1.0) * w, 0.0)
        score = max(0.0, positive.max(), negative.max())
    return score


MONITOR_CHILD = """
    import json, math, sys
    import numpy as np
    import velunor.estimation
    from velunor.bodies import Satellite, Sensor
    from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.estimation import Observation, ProcessNoise
    from velunor.time import ModifiedJulianDate, TimeSpan

    Filter = getattr(velunor.estimation, sys.argv[1])
    TEME = ReferenceFrame.TEME
    t0 = ModifiedJulianDate(61190, 43_200_000_000_000, TimeSystem.UTC)
    truth = Satellite().with_cartesian_state(
        CartesianState(t0, TEME, CartesianVector(6778.137, 120.0, -35.0), CartesianVector(-0.12, 4.9, 5.85)))
    site = np.array([5000.0, 3000.0, 2500.0])
    rng = np.random.default_rng(11)
    sensor = Sensor(5e-5).with_id("site")
    observations, seconds = [], []
    for k in range(31):
        t = t0 + TimeSpan.from_seconds(10.0 * k)
        r = np.array(list(truth.get_state_at_epoch(t).position))
        los = r - site
        # From the 16th observation on the declination carries a bias of four standard deviations.
        bias = 2e-4 if k >= 15 else 0.0
        elements = TopocentricElements(math.atan2(los[1], los[0]) + rng.normal(0.0, 5e-5),
                                       math.asin(los[2] / np.linalg.norm(los)) + bias + rng.normal(0.0, 5e-5))
        origin = CartesianState(t, TEME, CartesianVector(*site), CartesianVector(0.0, 0.0, 0.0))
        o = Observation(sensor, TopocentricState(t, elements, TEME, origin)).with_light_time_correction(False)
        observations.append(o)
        seconds.append(10.0 * k)
    f = Filter(observations, truth)
    # The gate refuses the biased observations, so the bias stays in their innovations; rejected
    # steps feed the monitor like accepted ones.
    f.innovation_gate_chi_squared = 9.21
    result = f.solve()
    # Drag estimated, the first observation 150 s after the a priori: carrying the seed to it
    # through the filter's time update correlates the drag coefficient with the elements, so the
    # updates can move it.
    drag = Filter(observations[15:], truth)
    drag.estimate_drag = True
    drag.set_process_noise(ProcessNoise.default_equinoctial_with_drag())
    drag_result = drag.solve()
    seeded = drag_result.steps[0].pre_fit_state.covariance.matrix
    print(json.dumps({
        "drag_row": seeded[6][:6],
        "drag_values": [s.post_fit_state.state_vector[6] for s in drag_result.steps],
        "steps": [[s.innovation, s.innovation_covariance, t] for s, t in zip(result.steps, seconds)],
        "score": f.get_maneuver_detection_score("site"),
        "detected": f.get_maneuver_detected("site"),
        "other": f.get_maneuver_detection_score("elsewhere"),
        "rejected": len(f.rejected_observation_ids),
    }))
"""


@pytest.mark.parametrize("cls", FILTERS)
def test_maneuver_monitor_matches_a_numpy_cusum(tmp_path, cls):
    data = Path(__file__).resolve().parents[1] / "data"
    for source in (data / "ephemeris" / "finals.1980", data / "eop" / "tai-utc.dat",
                   data / "eop" / "space-weather.csv", data / "body_angles" / "sun.441",
                   data / "body_angles" / "moon.441"):
        shutil.copy(source, tmp_path / source.name)
    out = run_json_child(MONITOR_CHILD, tmp_path, cls.__name__, timeout=600)
    expected = cusum(out["steps"])
    assert out["rejected"] >= 10
    assert out["score"] == pytest.approx(expected, rel=1e-12, abs=1e-12)
    assert expected >= 12.0 and out["detected"]
    assert out["other"] is None
    assert any(value != 0.0 for value in out["drag_row"])
    assert all(math.isfinite(value) for value in out["drag_row"])
    assert out["drag_values"][-1] != 2.2


# ---- observations in time order ---------------------------------------------------------------

def radar_observation(identifier, seconds):
    """Geocentric angles and range of the a priori at EPOCH + seconds, its motion taken to second order
    (within ten kilometres of its orbit over three minutes, inside the radar's noise)."""
    epoch = ModifiedJulianDate(57745 + math.floor(seconds / 86400.0), round((seconds % 86400.0) * 1e9),
                               TimeSystem.UTC)
    g = -MU / math.sqrt(sum(x * x for x in SAT_R)) ** 3
    r = [p + v * seconds + 0.5 * g * p * seconds ** 2 for p, v in zip(SAT_R, SAT_V)]
    elements = TopocentricElements(math.atan2(r[1], r[0]), math.atan2(r[2], math.hypot(r[0], r[1])))
    elements.range = math.sqrt(sum(x * x for x in r))
    sensor = Sensor(1e-2).with_id("radar")
    sensor.range_noise = 20.0
    origin = CartesianState(epoch, TEME, CartesianVector(0.0, 0.0, 0.0), CartesianVector(0.0, 0.0, 0.0))
    o = Observation(sensor, TopocentricState(epoch, elements, TEME, origin))
    o.light_time_correction = False
    o.id = identifier
    return o


def small(f, name, size):
    setattr(f, name, size)
    return f


SEQUENTIAL = {
    "ekf": lambda: ExtendedKalmanFilter([], a_priori()),
    "ukf": lambda: UnscentedKalmanFilter([], a_priori()),
    "particle": lambda: small(ParticleFilter([], a_priori()), "num_particles", 40),
    "ensemble": lambda: small(EnsembleKalmanFilter([], a_priori()), "ensemble_size", 20),
    "adaptive": lambda: AdaptiveOrbitEstimator(a_priori(), []),
}


@pytest.mark.parametrize("kind", SEQUENTIAL)
def test_process_observation_refuses_one_older_than_the_filter(kind):
    # The steps stay at the a priori's epoch (no force model is needed): the refusal comes before any
    # propagation, and a second observation at the filter's own epoch is still taken.
    f = SEQUENTIAL[kind]()
    assert f.process_observation(radar_observation("o0", 0.0)) in (True, False)
    with pytest.raises(ValueError) as raised:
        f.process_observation(radar_observation("o-60", -60.0))
    assert str(raised.value) == (
        "observation epoch 2016-12-22T23:59:00.000000000Z is earlier than the filter epoch "
        "2016-12-23T00:00:00.000000000Z; process_observation takes observations in time order (solve sorts them)")
    with pytest.raises(ValueError, match="^observation epoch 2016-12-22T23:59:59.999999999Z is earlier"):
        f.process_observation(radar_observation("o-1ns", -1e-9))
    assert f.current_estimate.cartesian_state.epoch == EPOCH  # the refusals moved nothing
    assert f.process_observation(radar_observation("o0-again", 0.0)) in (True, False)
