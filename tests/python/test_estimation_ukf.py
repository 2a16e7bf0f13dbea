"""UnscentedKalmanFilter and SigmaPointParameters of velunor.estimation: the Python surface (types,
defaults, texts, copies, the result cache), and a real low-orbit pass: a CelesTrak element set of
2026-05-30 (tests/data/tle) propagated by the independent peer python-sgp4 as truth, observed by
one radar pass with angles and light time, the filter started 1 km and 1.4 m/s off."""

import json
import math

import pytest

from child_process import run_json_child
from filter_scenarios import DATA, HELPERS, a_priori, pass_data_directory
from velunor.bodies import Satellite
from velunor.estimation import SigmaPointParameters, UnscentedKalmanFilter
from velunor.time import TimeSpan

# ---- SigmaPointParameters ---------------------------------------------------------------------

@pytest.mark.parametrize("args, kwargs, expected", [
    ((), {}, (0.001, 2.0, 0.0)),
    ((0.5,), {}, (0.5, 2.0, 0.0)),
    ((), {"kappa": -3}, (0.001, 2.0, -3.0)),
    ((1, 0, 2), {}, (1.0, 0.0, 2.0)),
    ((), {"beta": -1.5, "alpha": 5e-324}, (5e-324, -1.5, 0.0)),
])
def test_sigma_point_parameters_store_values_unchanged(args, kwargs, expected):
    p = SigmaPointParameters(*args, **kwargs)
    assert (p.alpha, p.beta, p.kappa) == expected
    assert all(type(v) is float for v in (p.alpha, p.beta, p.kappa))


def test_sigma_point_parameters_surface():
    assert SigmaPointParameters.__text_signature__ == "(alpha=1e-3, beta=2.0, kappa=0.0)"
    assert SigmaPointParameters.__doc__.startswith("Sigma-point scaling parameters for the Van der Merwe scaled UKF.")
    assert "Attributes:" in SigmaPointParameters.__doc__
    docs = {name: getattr(SigmaPointParameters, name).__doc__ for name in ("alpha", "beta", "kappa")}
    assert docs == {"alpha": "Sigma-point spread parameter [dimensionless].",
                    "beta": "Distribution-shape parameter [dimensionless].",
                    "kappa": "Secondary scaling parameter [dimensionless]."}
    p = SigmaPointParameters()
    with pytest.raises(AttributeError):
        p.alpha = 0.1
    with pytest.raises(TypeError, match="argument 'alpha'"):
        SigmaPointParameters("0.1")
    with pytest.raises(TypeError, match="argument 'kappa'"):
        SigmaPointParameters(kappa=None)



# ---- UnscentedKalmanFilter: the surface without a run ----------------------------------------------

def fresh():
    return UnscentedKalmanFilter([], a_priori())


@pytest.mark.parametrize("name, signature", [
    ("solve", "($self)"),
    ("process_observation", "($self, observation)"),
    ("smooth", "($self)"),
    ("smoothed_residuals", "($self)"),
    ("with_a_priori_observations", "($self, a_priori_observations)"),
    ("set_process_noise", "($self, process_noise)"),
    ("inflate_covariance", "($self, factor)"),
    ("get_sigma_parameters", "($self)"),
    ("set_sigma_parameters", "($self, params)"),
    ("set_adaptive_process_noise_parameters", "($self, window, scale_min, scale_max, ewma)"),
    ("get_maneuver_detected", "($self, sensor_id)"),
    ("get_maneuver_detection_score", "($self, sensor_id)"),
    ("reset_maneuver_detector", "($self)"),
])
def test_method_signatures(name, signature):
    assert getattr(UnscentedKalmanFilter, name).__text_signature__ == signature


def test_fresh_filter_reads_and_refusals():
    assert UnscentedKalmanFilter.__text_signature__ == "(observations, a_priori)"
    f = fresh()
    assert f.epoch is None and f.last_step is None and f.residuals == []
    assert f.smoothing_lag.in_days() == 5.0
    assert f.skip_failed_updates is False and f.robust_huber_threshold is None
    assert f.measurement_noise_scale == 1.0 and f.innovation_gate_chi_squared is None
    p = f.get_sigma_parameters()
    assert (p.alpha, p.beta, p.kappa) == (1e-3, 2.0, 0.0)
    f.set_sigma_parameters(SigmaPointParameters(0.5, 1.0, -2.0))
    p = f.get_sigma_parameters()
    assert (p.alpha, p.beta, p.kappa) == (0.5, 1.0, -2.0)
    f.inflate_covariance(2.0)  # nothing to inflate yet
    assert f.epoch is None
    for call, text in [
        (lambda: f.current_estimate, "filter has not been run"),
        (lambda: f.covariance, "filter has not been run"),
        (f.smooth, "cannot smooth: the filter has processed no observations"),
        (f.smoothed_residuals, "cannot smooth: the filter has processed no observations"),
        (f.solve, "no observations to process"),
        (lambda: UnscentedKalmanFilter([], Satellite()),
         "a_priori must have a cartesian_state to initialize the Kalman filter"),
    ]:
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == text


@pytest.mark.parametrize("call, error, text", [
    (lambda f: f.set_sigma_parameters(1.0), TypeError, "argument 'params'"),
    (lambda f: f.set_process_noise(None), TypeError, "argument 'process_noise'"),
    (lambda f: f.inflate_covariance("2"), TypeError, "argument 'factor'"),
    (lambda f: f.set_adaptive_process_noise_parameters(-1, 1.0, 2.0, 0.1), (TypeError, OverflowError, ValueError),
     None),
    (lambda f: f.with_a_priori_observations("abc"), TypeError, "argument 'a_priori_observations'"),
    (lambda f: UnscentedKalmanFilter("abc", a_priori()), TypeError, "argument 'observations'"),
    (lambda f: setattr(f, "smoothing_lag", None), TypeError, "argument 'value'"),
    (lambda f: delattr(f, "smoothing_lag"), AttributeError, "can't delete attribute"),
    (lambda f: setattr(f, "measurement_noise_scale", "x"), TypeError, "argument 'value'"),
])
def test_argument_errors_change_nothing(call, error, text):
    f = fresh()
    with pytest.raises(error) as raised:
        call(f)
    if text is not None:
        assert text in str(raised.value)
    assert f.measurement_noise_scale == 1.0 and f.smoothing_lag.in_days() == 5.0


def test_settings_round_trip():
    f = fresh()
    f.smoothing_lag = TimeSpan(0, 3_600_000_000_000)
    f.robust_huber_threshold = 2
    f.measurement_noise_scale = 3.0
    f.skip_failed_updates = True
    f.set_adaptive_process_noise_parameters(0, 0.5, 10.0, 0.2)
    assert f.smoothing_lag.in_hours() == 1.0
    assert f.robust_huber_threshold == 2.0 and f.measurement_noise_scale == 3.0 and f.skip_failed_updates
    f.adaptive_process_noise = True
    assert f.measurement_noise_scale == 1.0
    assert f.get_maneuver_detected("radar") is False and f.get_maneuver_detection_score("radar") is None


# ---- a real low-orbit pass ------------------------------------------------------------------------
#
# Truth: the ISS element set of 2026-05-30 (tests/data/tle/stations_2026-05-30.tle) propagated by
# python-sgp4 (TEME). The radar sits on the Earth's surface under the middle of the pass and turns
# with the Earth (ω = 7.292115e-5 rad/s about the TEME z axis). Its measurements are formed here:
# range at the epoch geometry, right ascension and declination of the target retarded by the
# one-way light time (iterated on the sgp4 truth), each with seeded Gaussian noise. The filter runs
# the library's own numerical propagator, so the check includes the force-model difference
# between SGP4 and the integrator over the pass.

PASS_CHILD = """
    import json, math, sys
    import numpy as np
    from velunor.bodies import Satellite, Sensor
    from velunor.elements import TopocentricElements, TopocentricState
    from velunor.enums import CovarianceType, ReferenceFrame
    from velunor.estimation import CovarianceMatrix, ExtendedKalmanFilter, Observation, UnscentedKalmanFilter
    from velunor.time import TimeSpan

    sys.path.insert(0, sys.argv[1])
    from filter_scenarios import PASS_MIDDLE as T_MID, pass_epoch as epoch, pass_site, pass_state as state, sgp4_truth

    truth = sgp4_truth(*json.load(sys.stdin))
    site = pass_site(truth)
    C = 299792.458

    rng = np.random.default_rng(7)
    SIGMA_ANGLE, SIGMA_RANGE = 5e-5, 0.01
    sensor = Sensor(SIGMA_ANGLE)
    sensor.range_noise = SIGMA_RANGE
    times = [T_MID + dt for dt in range(-240, 241, 20)]
    observations = []
    for t in times:
        rs, vs = site(t)
        r, _ = truth(t)
        tau = 0.0
        for _ in range(5):
            tau = np.linalg.norm(truth(t - tau)[0] - rs) / C
        los = truth(t - tau)[0] - rs
        ra = math.atan2(los[1], los[0]) + rng.normal(0.0, SIGMA_ANGLE)
        dec = math.asin(los[2] / np.linalg.norm(los)) + rng.normal(0.0, SIGMA_ANGLE)
        elements = TopocentricElements(ra, dec)
        elements.range = np.linalg.norm(r - rs) + rng.normal(0.0, SIGMA_RANGE)
        observations.append(Observation(sensor, TopocentricState(epoch(t), elements, ReferenceFrame.TEME,
                                                                 state(t, rs, vs))))

    r0, v0 = truth(times[0])
    offset_r = np.array([0.6, -0.64, 0.48])  # 1 km
    offset_v = np.array([-0.0008, 0.00096, 0.00072])  # 1.4 m/s
    sigmas = [1.0] * 3 + [2e-3] * 3
    a_priori = Satellite().with_cartesian_state(state(times[0], r0 + offset_r, v0 + offset_v)).with_covariance(
        CovarianceMatrix.from_matrix([[sigmas[i] ** 2 if i == j else 0.0 for j in range(6)] for i in range(6)],
                                     CovarianceType.Inertial(ReferenceFrame.TEME)))
    ukf = UnscentedKalmanFilter(observations, a_priori)
    result = ukf.solve()
    # Readers on several threads at once share the filter and meet at the result cache.
    import threading
    concurrent = [None] * 4
    def read(i):
        concurrent[i] = list(ukf.current_estimate.cartesian_state.position)
    threads = [threading.Thread(target=read, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    smoothed = ukf.current_estimate.cartesian_state
    same_for_all = concurrent == [list(smoothed.position)] * 4
    ukf.smoothing_lag = TimeSpan(0, 0)
    filtered = ukf.current_estimate
    r_end, v_end = truth(times[-1])
    fs = filtered.cartesian_state

    # The whole-arc smoother, its residuals, and the surface around a run.
    smooth = ukf.smooth()
    residuals = ukf.smoothed_residuals()
    partial = UnscentedKalmanFilter(observations[:20], a_priori)
    for o in observations[20:23]:
        partial.process_observation(o)
    try:
        partial.smoothed_residuals()
        mismatch = None
    except ValueError as e:
        mismatch = str(e)
    before = [row[:] for row in ukf.last_step.post_fit_state.covariance.matrix]
    ukf.inflate_covariance(2.0)
    after = ukf.last_step.post_fit_state.covariance.matrix
    primed = UnscentedKalmanFilter([], a_priori).with_a_priori_observations(observations[:5])
    unprimed = UnscentedKalmanFilter([], a_priori)
    unprimed.smoothing_lag = TimeSpan(0, 0)
    ekf = ExtendedKalmanFilter(observations, a_priori)
    ekf.solve()
    es = ekf.current_estimate.cartesian_state
    print(json.dumps({
        "ekf_minus_ukf": float(np.linalg.norm(np.array(list(es.position)) - np.array(list(fs.position)))),
        "smooth": len(smooth), "residuals": len(residuals), "same_for_all": same_for_all,
        "smooth_last_equals_filtered": list(smooth[-1].cartesian_state.position) == list(fs.position),
        "mismatch": mismatch,
        "doubled": all(abs(a - 2.0 * b) <= 1e-12 * abs(b) for ra, rb in zip(after, before) for a, b in zip(ra, rb)),
        "primed_steps": len(primed.accepted_observation_ids) + len(primed.rejected_observation_ids),
        "unprimed_steps": len(unprimed.with_a_priori_observations(observations[:5]).accepted_observation_ids),
        "steps": len(result), "accepted": sum(result.accepted()),
        "dr": float(np.linalg.norm(np.array(list(fs.position)) - r_end)),
        "dv": float(np.linalg.norm(np.array(list(fs.velocity)) - v_end)),
        "smoothed_minus_filtered": [a - b for a, b in zip(list(smoothed.position) + list(smoothed.velocity),
                                                          list(fs.position) + list(fs.velocity))],
    }))
"""


def test_real_leo_pass_against_sgp4_truth(tmp_path):
    lines = (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    directory = pass_data_directory(tmp_path)
    out = run_json_child(PASS_CHILD, directory, HELPERS, stdin=json.dumps([lines[1].rstrip(), lines[2].rstrip()]),
                         timeout=600)
    assert out["steps"] == 25 and out["accepted"] == 25
    assert out["smooth"] == out["residuals"] == 25 and out["smooth_last_equals_filtered"]
    assert out["mismatch"] == "smoothed-state count 3 does not match observation count 23"
    assert out["doubled"] and out["same_for_all"]
    # Only the observation at the seed epoch lies in [seed − lag, seed]; with no lag none is used.
    assert out["primed_steps"] == 1 and out["unprimed_steps"] == 0
    assert out["dr"] < 0.1
    assert out["dv"] < 3e-4
    # The extended filter on the same pass ends within 20 m of the unscented one.
    assert out["ekf_minus_ukf"] < 0.02
    # The default (smoothed) estimate at the last observation is the filtered state there, which
    # the whole-arc smoother's last state also equals; both are within 100 m of the sgp4 truth.
    assert out["smoothed_minus_filtered"] == [0.0] * 6


# ---- drag estimation against the library's own propagator ---------------------------------------
#
# Truth: a 350 km orbit integrated by the library with its drag coefficient 2.2 (space weather of
# tests/data/eop, 2026-05-30). The radar measures range and angles every ten minutes for six hours
# from an observer 500 km below the satellite (a geometry chosen for observability, not a site);
# the filter starts from the truth state with the drag coefficient 1.5 times too large.

DRAG_CHILD = """
    import json, math
    import numpy as np
    from velunor.bodies import Satellite, Sensor
    from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.estimation import Observation, ProcessNoise, UnscentedKalmanFilter
    from velunor.time import ModifiedJulianDate, TimeSpan

    t0 = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
    r = 6378.137 + 350.0
    v = math.sqrt(398600.4415 / r)
    state = CartesianState(t0, ReferenceFrame.TEME, CartesianVector(r, 0.0, 0.0),
                           CartesianVector(0.0, v * math.cos(0.9), v * math.sin(0.9)))
    truth = Satellite().with_cartesian_state(state)
    rng = np.random.default_rng(11)
    sensor = Sensor(1e-5)
    sensor.range_noise = 0.01
    observations = []
    for k in range(1, 37):
        epoch = t0 + TimeSpan.from_seconds(600.0 * k)
        s = truth.get_state_at_epoch(epoch, ReferenceFrame.TEME)
        p = np.array(list(s.position))
        site = p * (1.0 - 500.0 / np.linalg.norm(p))
        los = p - site
        rng_km = float(np.linalg.norm(los))
        e = TopocentricElements(math.atan2(los[1], los[0]) + rng.normal(0.0, 1e-5 / math.cos(math.asin(los[2] / rng_km))),
                                math.asin(los[2] / rng_km) + rng.normal(0.0, 1e-5))
        e.range = rng_km + rng.normal(0.0, 0.01)
        origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*site), CartesianVector(0.0, 0.0, 0.0))
        o = Observation(sensor, TopocentricState(epoch, e, ReferenceFrame.TEME, origin)).with_light_time_correction(False)
        observations.append(o)
    a_priori = Satellite().with_cartesian_state(state)
    a_priori.drag_coefficient = 3.3
    ukf = UnscentedKalmanFilter(observations, a_priori)
    ukf.estimate_drag = True
    ukf.set_process_noise(ProcessNoise.cartesian([1e-15] * 3, [0.0]))
    result = ukf.solve()
    print(json.dumps({"drag": result.final_state.state_vector[6], "accepted": sum(result.accepted()),
                      "estimate_drag": ukf.current_estimate.drag_coefficient}))
"""


def test_drag_coefficient_recovered(tmp_path):
    out = run_json_child(DRAG_CHILD, pass_data_directory(tmp_path), timeout=600)
    assert out["accepted"] == 36
    assert abs(out["drag"] - 2.2) < 0.3
    assert abs(out["estimate_drag"] - 2.2) < 0.3
