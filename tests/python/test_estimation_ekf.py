"""ExtendedKalmanFilter: its Python surface, its updates against numpy, and a real pass.

numpy 2.4.6 is the independent peer of the linear algebra: from a step record's predicted state
(equinoctial x, P) the tests rebuild the measurement Jacobian themselves (their own equinoctial to
Cartesian map and geocentric angle/range model, differentiated by central differences), then form
S = H P Hᵀ + R, K = P Hᵀ inv(S), χ² and the Joseph covariance, and the predicted covariance
Φ P Φᵀ + Q of a short step with their own two-body Φ and process-noise image. Central differences
of well-scaled maps agree with analytic derivatives to ~1e-9 relative, inside the 1e-6 checked.

Consistency: with the library's own propagation as truth, the end-state NEES summed over five
noise draws lies inside the χ²(30) 99.9 % bounds (measured 27.1) and every step's NIS inside the
χ²(3) ones.

The drag check: six hours of radar passes over the library's own propagation with drag coefficient
2.2 bring an estimate started at 3.3 back within 0.3 (the drag column of the transition matrix and
the cross covariances it builds are what move it).

The real check: the ISS element set of the CelesTrak stations file of 2026-05-30
(tests/data/tle/stations_2026-05-30.tle) propagated by python-sgp4 2.27 is the truth of one
eight-minute radar pass (range and light-time-retarded angles from an Earth-fixed site, with seeded
noise); the filter, with the library's default process noise, starts 1 km and 1.4 m/s off and must
end within 0.1 km and 3e-4 km/s of the truth, its average NIS inside the two-sided 99.9 % χ² bounds.
These steps propagate, so they run in a child process whose data directory holds the 2026 tables.
"""

import math
from pathlib import Path

import numpy as np
import pytest
from scipy.stats import chi2
from sgp4.api import Satrec

from filter_scenarios import (DATA, MU, cartesian_to_equinoctial, central_jacobian, equinoctial_to_cartesian,
                              geocentric_model, geocentric_observation, pass_data_directory, state)
from velunor.bodies import Satellite
from velunor.enums import CovarianceType, ReferenceFrame, TimeSystem
from velunor.estimation import (CovarianceMatrix, ExtendedKalmanFilter, FilterResult, FilterStepResult, ProcessNoise,
                                UnscentedKalmanFilter)
from velunor.time import ModifiedJulianDate

C = 299792.458
DAY = 61190  # 2026-05-30, the day of the element set


def station_lines(name):
    lines = (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    i = next(k for k, line in enumerate(lines) if line.strip() == name)
    return lines[i + 1], lines[i + 2]


ISS = station_lines("ISS (ZARYA)")


def epoch_at(seconds):
    return ModifiedJulianDate(DAY, int(round((13.0 * 3600.0 + seconds) * 1e9)), TimeSystem.UTC)


def peer_state(epoch):
    sat = Satrec.twoline2rv(*ISS)
    error, r, v = sat.sgp4(2400000.5 + epoch.days, epoch.nanoseconds / 86400e9)
    assert error == 0
    return np.array(r), np.array(v)


def a_priori(epoch, dr=(0.0, 0.0, 0.0), dv=(0.0, 0.0, 0.0), covariance=None):
    r, v = peer_state(epoch)
    sat = Satellite().with_cartesian_state(state(epoch, r + np.array(dr), v + np.array(dv)))
    if covariance is not None:
        sat = sat.with_covariance(CovarianceMatrix(covariance, CovarianceType.Inertial(ReferenceFrame.TEME)))
    return sat


# ---- numpy model (the equinoctial maps and the geocentric model are in filter_scenarios.py) ----------

ELEMENT_STEPS = [1e-4, 1e-7, 1e-7, 1e-7, 1e-7, 1e-7]


def element_jacobian(x):
    """∂(r, v)/∂(a, af, ag, chi, psi, L) of the numpy map by central differences."""
    return central_jacobian(equinoctial_to_cartesian, x[:6], ELEMENT_STEPS)


def numpy_update(x, p, z, sigmas, wrap_ra=True):
    """The textbook EKF update of the geocentric (RA, Dec, range) model in elements."""
    c = equinoctial_to_cartesian(x)
    hc = central_jacobian(geocentric_model, c, [1e-4] * 3 + [1e-7] * 3)
    n = len(x)
    h = np.zeros((3, n))
    h[:, :6] = hc @ element_jacobian(x)
    r = np.diag(np.square(sigmas))
    y = z - geocentric_model(c)
    if wrap_ra:
        y[0] = (y[0] + math.pi) % (2 * math.pi) - math.pi
    s = h @ p @ h.T + r
    k = p @ h.T @ np.linalg.inv(s)
    ikh = np.eye(n) - k @ h
    return {"y": y, "S": s, "K": k, "chi2": y @ np.linalg.solve(s, y), "x": np.array(x) + k @ y,
            "P": ikh @ p @ ikh.T + k @ r @ k.T}


def assert_scaled_close(got, want, row_scale, column_scale, tol):
    """|got − want| within tol of each entry's natural scale (row σ times column σ)."""
    got, want = np.array(got, dtype=float), np.array(want, dtype=float)
    assert got.shape == want.shape
    scale = np.outer(row_scale, column_scale)
    worst = np.abs((got - want) / scale).max()
    assert worst < tol, worst


def covariance_of(filter_state):
    return np.array(filter_state.covariance.matrix, dtype=float)


# ---- the Python surface ---------------------------------------------------------------------------

@pytest.mark.parametrize("name, signature", [
    ("solve", "($self)"),
    ("process_observation", "($self, observation)"),
    ("set_a_priori", "($self, a_priori)"),
    ("set_observations", "($self, observations)"),
    ("set_process_noise", "($self, process_noise)"),
    ("set_adaptive_process_noise_parameters", "($self, window, scale_min, scale_max, ewma)"),
    ("get_maneuver_detected", "($self, sensor_id)"),
    ("get_maneuver_detection_score", "($self, sensor_id)"),
    ("reset_maneuver_detector", "($self)"),
])
def test_text_signatures(name, signature):
    assert getattr(ExtendedKalmanFilter, name).__text_signature__ == signature
    assert ExtendedKalmanFilter.__text_signature__ == "(observations, a_priori)"


T0 = epoch_at(0.0)


def test_a_fresh_filter_has_no_state():
    f = ExtendedKalmanFilter([], a_priori(T0))
    assert (f.epoch, f.last_step, f.residuals, f.analytic_jacobian) == (None, None, [], True)
    assert (f.estimate_drag, f.estimate_srp, f.innovation_gate_chi_squared) == (False, False, None)
    for name in ("covariance", "current_estimate"):
        with pytest.raises(ValueError, match="^filter has not been run$"):
            getattr(f, name)
    with pytest.raises(ValueError, match="^no observations to process$"):
        f.solve()
    assert (f.get_maneuver_detected("radar"), f.get_maneuver_detection_score("radar")) == (False, None)


@pytest.mark.parametrize("call, error, text", [
    (lambda f: ExtendedKalmanFilter([], Satellite()), ValueError,
     "a_priori must have a cartesian_state to initialize the Kalman filter"),
    (lambda f: ExtendedKalmanFilter("abc", a_priori(T0)), TypeError,
     "argument 'observations': Can't extract `str` to `Vec`"),
    (lambda f: ExtendedKalmanFilter([1], a_priori(T0)), TypeError, None),
    (lambda f: f.process_observation(1), TypeError,
     "argument 'observation': 'int' object cannot be cast as 'Observation'"),
    (lambda f: f.set_adaptive_process_noise_parameters(-1, 1.0, 2.0, 0.1), ValueError,
     "window must be a non-negative integer, got -1"),
    (lambda f: f.set_adaptive_process_noise_parameters(1, "x", 2.0, 0.1), TypeError,
     "argument 'scale_min': must be real number, not str"),
    (lambda f: f.set_process_noise(None), TypeError, None),
])
def test_bad_arguments(call, error, text):
    f = ExtendedKalmanFilter([], a_priori(T0))
    with pytest.raises(error) as info:
        call(f)
    if text is not None:
        assert str(info.value) == text
    assert (f.epoch, f.residuals) == (None, [])


def test_properties_refuse_deletion_and_wrong_types():
    f = ExtendedKalmanFilter([], a_priori(T0))
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del f.analytic_jacobian
    with pytest.raises(TypeError):
        f.analytic_jacobian = 1
    f.analytic_jacobian = False
    assert f.analytic_jacobian is False


# ---- updates against numpy (every observation at the a-priori epoch: no propagation) ---------------

SIGMAS = [1.0, 1.0, 1.0, 1e-3, 1e-3, 1e-3]


def offsets_filter(analytic, gate=None, offsets=((2e-4, -1e-4, 0.5), (-1e-4, 2e-4, -0.3), (5e-5, 5e-5, 0.1))):
    r, _ = peer_state(T0)
    ra, dec = math.atan2(r[1], r[0]), math.atan2(r[2], math.hypot(r[0], r[1]))
    observations = [geocentric_observation(ra + a, dec + d, np.linalg.norm(r) + g, epoch=T0) for a, d, g in offsets]
    f = ExtendedKalmanFilter(observations, a_priori(T0, dr=(0.3, -0.2, 0.1), dv=(1e-4, 0.0, -1e-4), covariance=SIGMAS))
    f.analytic_jacobian = analytic
    f.innovation_gate_chi_squared = gate
    return f, observations


def measured_values(obs):
    e = obs.topocentric_state.elements
    return np.array([e.right_ascension, e.declination, e.range])


@pytest.mark.parametrize("analytic", [True, False])
def test_updates_equal_the_numpy_joseph_update(analytic):
    f, observations = offsets_filter(analytic)
    result = f.solve()
    assert isinstance(result, FilterResult) and len(result) == 3
    previous = None
    for step, obs in zip(result.steps, observations):
        assert isinstance(step, FilterStepResult) and step.accepted
        x, p = np.array(step.pre_fit_state.state_vector), covariance_of(step.pre_fit_state)
        if previous is not None:  # a zero-length step: the prediction is the last post-fit state
            assert x.tolist() == previous.state_vector
            np.testing.assert_array_equal(p, covariance_of(previous))
        z = measured_values(obs)
        sig_ra = 1e-4 / max(abs(math.cos(z[1])), 1e-6)
        ref = numpy_update(x, p, z, [sig_ra, 1e-4, 0.02])
        # The differenced mode's one-sided steps move K by ~1e-6 relative; the analytic one agrees
        # with the central differences of the numpy model to ~1e-9.
        tol = 1e-6 if analytic else 3e-5
        np.testing.assert_allclose(step.innovation, ref["y"], rtol=tol, atol=1e-12)
        s_scale = np.sqrt(np.diag(ref["S"]))
        p_scale = np.sqrt(np.diag(p))
        assert_scaled_close(step.innovation_covariance, ref["S"], s_scale, s_scale, tol)
        assert_scaled_close(step.kalman_gain, ref["K"], p_scale, 1.0 / s_scale, tol)
        assert step.innovation_chi_squared == pytest.approx(ref["chi2"], rel=tol)
        post = step.post_fit_state
        # K·y carries the gain's agreement times the innovation's size in σ.
        assert_scaled_close(np.array(post.state_vector)[:, None], ref["x"][:, None], p_scale,
                            [max(1.0, math.sqrt(ref["chi2"]))], tol)
        post_scale = np.sqrt(np.diag(ref["P"]))
        assert_scaled_close(covariance_of(post), ref["P"], post_scale, post_scale, 10 * tol)
        assert post.covariance.covariance_type == CovarianceType.Equinoctial
        previous = post
    assert result.final_state.state_vector == result.steps[-1].post_fit_state.state_vector
    assert f.last_step.post_fit_state.state_vector == result.final_state.state_vector


def test_gate_rejections_keep_the_prediction_and_are_listed():
    f, observations = offsets_filter(True, gate=1e-9)
    result = f.solve()
    assert result.accepted() == [False, False, False]
    assert f.rejected_observation_ids == [o.id for o in observations]
    for step in result.steps:
        assert step.post_fit_state.state_vector == step.pre_fit_state.state_vector
        assert len(step.innovation) == 3 and len(step.kalman_gain) == 6


def test_a_nan_measurement_is_never_accepted():
    f, observations = offsets_filter(True)
    f.solve()
    # A NaN range cannot be measured (the record refuses it); one whose squared innovation overflows
    # stands for it.
    with pytest.raises(ValueError, match=r"^range must be finite and >= 0; got NaN$"):
        geocentric_observation(0.1, 0.2, float("nan"), epoch=T0)
    bad = geocentric_observation(0.1, 0.2, 1e300, epoch=T0)
    before = f.last_step.post_fit_state.state_vector
    assert f.process_observation(bad) is False
    assert f.last_step.post_fit_state.state_vector == before
    assert all(math.isfinite(v) for v in f.covariance.matrix[0])


def test_current_estimate_and_covariance():
    f, _ = offsets_filter(True)
    f.estimate_drag = True
    f.set_process_noise(ProcessNoise.default_equinoctial_with_drag())
    f.solve()
    cov = f.covariance
    assert cov.covariance_type == CovarianceType.Equinoctial and len(cov.matrix) == 7
    assert cov.matrix == [list(r) for r in zip(*cov.matrix)]
    sat = f.current_estimate
    assert sat.covariance.covariance_type == CovarianceType.Inertial(ReferenceFrame.TEME)
    assert len(sat.covariance.matrix) == 7
    c = equinoctial_to_cartesian(f.last_step.post_fit_state.state_vector)
    s = sat.cartesian_state
    assert [s.position.x, s.position.y, s.position.z] == pytest.approx(c[:3], abs=1e-6)
    # J P Jᵀ with the numpy Jacobian.
    j = element_jacobian(f.last_step.post_fit_state.state_vector)
    p = np.array(cov.matrix)[:6, :6]
    np.testing.assert_allclose(np.array(sat.covariance.matrix)[:6, :6], j @ p @ j.T, rtol=1e-5,
                               atol=1e-6 * np.abs(j @ p @ j.T).max())


def test_single_observations_are_stored_and_residuals_follow_the_estimate():
    f, observations = offsets_filter(True)
    assert f.process_observation(observations[0]) is True
    assert f.epoch == T0 and f.last_step.observation_id == observations[0].id
    residuals = f.residuals  # the three given and the one processed
    assert len(residuals) == 4
    est = f.current_estimate.cartesian_state
    rho = math.dist([est.position.x, est.position.y, est.position.z], [0.0, 0.0, 0.0])
    assert residuals[3].range == pytest.approx(observations[0].topocentric_state.elements.range - rho, abs=1e-9)
    # The next solve processes the stored four and keeps them.
    assert len(f.solve()) == 4 and len(f.residuals) == 4


def test_changed_flags_with_a_current_state_fail_the_next_step_and_solve_reseeds():
    f, observations = offsets_filter(True)
    f.solve()
    f.estimate_drag = True
    f.set_process_noise(ProcessNoise.default_cartesian_with_drag())
    before = f.last_step.post_fit_state.state_vector
    with pytest.raises(ValueError, match="filter state has 6 elements .* call for 7"):
        f.process_observation(observations[0])
    # Nothing stored, nothing moved.
    assert len(f.residuals) == 3 and f.last_step.post_fit_state.state_vector == before
    assert len(f.solve().final_state.state_vector) == 7


@pytest.mark.parametrize("filter_class", [ExtendedKalmanFilter, UnscentedKalmanFilter])
@pytest.mark.parametrize("drag, srp, size", [(False, True, 7), (True, False, 7), (True, True, 8), (False, False, 6)])
def test_parameter_flags_resize_the_built_in_process_noise(filter_class, drag, srp, size):
    _, observations = offsets_filter(True)
    f = filter_class(observations, a_priori(T0, dr=(0.3, -0.2, 0.1), dv=(1e-4, 0.0, -1e-4), covariance=SIGMAS))
    f.estimate_drag, f.estimate_srp = True, True  # the built-in model follows every change
    f.estimate_drag, f.estimate_srp = drag, srp
    assert len(f.solve().final_state.state_vector) == size


@pytest.mark.parametrize("filter_class", [ExtendedKalmanFilter, UnscentedKalmanFilter])
def test_a_process_noise_the_caller_set_is_kept_and_a_mismatch_names_the_remedy(filter_class):
    _, observations = offsets_filter(True)
    f = filter_class(observations, a_priori(T0, dr=(0.3, -0.2, 0.1), dv=(1e-4, 0.0, -1e-4), covariance=SIGMAS))
    custom = ProcessNoise.cartesian([2e-15] * 3, [])
    f.set_process_noise(custom)
    f.estimate_srp = True
    with pytest.raises(ValueError) as info:
        f.solve()
    assert str(info.value) == (
        "process-noise dimension 6 does not match the 7-element filter state (estimate_drag=false, "
        "estimate_srp=true); call set_process_noise with a matching ProcessNoise (e.g. "
        "ProcessNoise.default_cartesian_with_drag() for a 7-element state)")
    assert f.epoch is None and f.last_step is None


# ---- steps that propagate: in a child process with the 2026 tables ---------------------------------

import json  # noqa: E402

from child_process import run_json_child  # noqa: E402

HELPERS = str(Path(__file__).resolve().parent)  # the folder of filter_scenarios.py, for the child processes


# The child builds the observations from the request (TEME observer states and measured values),
# runs the filter and reports every step, the final estimate and, on request, states that the
# satellite's own propagator gives for a moved drag coefficient.
FILTER_CHILD = """
    import json, sys
    from velunor.bodies import Satellite
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.estimation import ExtendedKalmanFilter, ProcessNoise
    from velunor.time import ModifiedJulianDate

    req = json.load(sys.stdin)
    sys.path.insert(0, req["helpers"])
    from filter_scenarios import equinoctial_to_cartesian, request_a_priori, request_observations
    def epoch(ns):
        return ModifiedJulianDate(req["day"], ns, TimeSystem.UTC)
    def state(e, r, v):
        return CartesianState(e, ReferenceFrame.TEME, CartesianVector(*r), CartesianVector(*v))
    observations = request_observations(req)
    t0 = epoch(req["a_priori"]["ns"])
    sat = request_a_priori(req)
    f = ExtendedKalmanFilter(observations, sat)
    f.estimate_drag = req["drag"]
    f.set_process_noise(ProcessNoise.cartesian([req["psd"]] * 3, [1e-8] if req["drag"] else []))
    result = f.solve()
    out = {"steps": [{"pre_x": s.pre_fit_state.state_vector, "pre_p": s.pre_fit_state.covariance.matrix,
                      "post_x": s.post_fit_state.state_vector, "post_p": s.post_fit_state.covariance.matrix,
                      "gain": s.kalman_gain, "chi2": s.innovation_chi_squared, "accepted": s.accepted}
                     for s in result.steps]}
    est = f.current_estimate.cartesian_state
    out["final"] = [est.position.x, est.position.y, est.position.z, est.velocity.x, est.velocity.y, est.velocity.z]
    out["final_covariance"] = f.current_estimate.covariance.matrix
    # The propagator's states for the drag column: the first post-fit state carried to the second
    # epoch with the drag coefficient as estimated and moved by the filter's step (0.5·2.2).
    if req["drag"]:
        c = equinoctial_to_cartesian(result.steps[0].post_fit_state.state_vector)
        out["drag_states"] = {}
        for key, drag in (("nominal", 2.2), ("moved", 3.3)):
            s = Satellite().with_cartesian_state(state(t0, c[:3].tolist(), c[3:6].tolist()))
            s.drag_coefficient = drag
            p = s.get_state_at_epoch(epoch(req["observations"][1]["ns"]), ReferenceFrame.TEME)
            out["drag_states"][key] = [p.position.x, p.position.y, p.position.z,
                                       p.velocity.x, p.velocity.y, p.velocity.z]
    print(json.dumps(out))
"""

OMEGA_EARTH = 7.292115e-5  # rad/s


def site_state(center, t):
    """An Earth-fixed site under the orbit at `center` s, at t s: rotated about z, in TEME."""
    r, _ = peer_state(epoch_at(center))
    base = r / np.linalg.norm(r) * 6378.137
    a = OMEGA_EARTH * (t - center)
    rz = np.array([[math.cos(a), -math.sin(a), 0.0], [math.sin(a), math.cos(a), 0.0], [0.0, 0.0, 1.0]])
    pos = rz @ base
    return pos, np.cross([0.0, 0.0, OMEGA_EARTH], pos)


def radar_measurements(times, center, rng, angular, range_noise):
    out = []
    for t in times:
        r, v = peer_state(epoch_at(t))
        site_r, site_v = site_state(center, t)
        rel = r - site_r
        tau = 0.0
        for _ in range(10):  # light-time-retarded line of sight for the angles
            tau = np.linalg.norm(rel - v * tau) / C
        los = rel - v * tau
        dec = math.atan2(los[2], math.hypot(los[0], los[1]))
        ra = math.atan2(los[1], los[0]) + rng.normal() * angular / max(abs(math.cos(dec)), 1e-6)
        dec += rng.normal() * angular
        out.append({"ns": int(round((13 * 3600 + t) * 1e9)), "ra": ra, "dec": dec,
                    "range": float(np.linalg.norm(rel)) + rng.normal() * range_noise,
                    "site_r": site_r.tolist(), "site_v": site_v.tolist()})
    return out


def request(times, center, a_priori_offset, drag=False, psd=1e-15, seed=3, angular=1e-4, range_noise=0.02):
    rng = np.random.default_rng(seed)
    r0, v0 = peer_state(epoch_at(times[0]))
    dr, dv = a_priori_offset
    return {"day": DAY, "helpers": HELPERS, "angular": angular, "range_noise": range_noise, "light_time": True,
            "drag": drag, "psd": psd, "drag_value": 2.2,
            "observations": radar_measurements(times, center, rng, angular, range_noise),
            "a_priori": {"ns": int(round((13 * 3600 + times[0]) * 1e9)), "r": (r0 + dr).tolist(),
                         "v": (v0 + dv).tolist(), "sigmas": [2.0] * 3 + [2e-3] * 3}}


def test_a_radar_pass_of_the_iss_recovers_the_python_sgp4_truth(tmp_path):
    # A pass over a site under the track at 13:05 UTC, a sample every 10 s from 13:01 to 13:09 (the
    # site sees the orbit above ~5° elevation); the a priori 1 km and 1.4 m/s off the truth.
    # Measured: 50 m and 2.2e-4 km/s at the end, mean NIS 3.4 of 3 channels.
    times = [60.0 + 10.0 * k for k in range(49)]
    offset = (np.array([0.6, -0.64, 0.48]), np.array([0.0008, 0.0008, -0.0008]) * (1.4 / math.sqrt(3 * 0.64)))
    assert np.linalg.norm(offset[0]) == pytest.approx(1.0, abs=1e-3)
    assert np.linalg.norm(offset[1]) == pytest.approx(1.4e-3, abs=1e-6)
    req = request(times, 300.0, offset)
    out = run_json_child(FILTER_CHILD, pass_data_directory(tmp_path), stdin=json.dumps(req), timeout=600)
    r, v = peer_state(epoch_at(times[-1]))
    final = np.array(out["final"])
    assert np.linalg.norm(final[:3] - r) < 0.1
    assert np.linalg.norm(final[3:] - v) < 3e-4
    chi = np.array([s["chi2"] for s in out["steps"]])
    assert all(s["accepted"] for s in out["steps"])
    # The average NIS of N three-channel steps: N·mean ~ χ²(3N); two-sided 99.9 % bounds.
    n = len(chi)
    assert chi2.ppf(0.0005, 3 * n) / n < chi.mean() < chi2.ppf(0.9995, 3 * n) / n


def test_short_steps_predict_phi_p_phi_t_plus_q_and_drag_columns(tmp_path):
    # The a priori at the first epoch, so the first step updates without propagating.
    times = [240.0, 300.0, 360.0]
    req = request(times, 300.0, (np.zeros(3), np.zeros(3)), drag=True, psd=1e-10)
    out = run_json_child(FILTER_CHILD, pass_data_directory(tmp_path), stdin=json.dumps(req), timeout=600)
    step1, step2 = out["steps"][0], out["steps"][1]
    x1, p1 = np.array(step1["post_x"]), np.array(step1["post_p"])
    dt = 60.0
    # Φ of the elements; its drag column from the propagator's states with drag 2.2 and 3.3.
    phi = np.eye(7)
    phi[5, 0] = -1.5 * math.sqrt(MU / x1[0] ** 3) / x1[0] * dt
    p2 = np.array(step2["pre_p"])
    # Before the first real step no cross covariance exists, so P⁻[:6, 6] = Φ[:6, 6]·P⁺[6, 6].
    assert np.abs(p1[:6, 6]).max() == 0.0
    column = p2[:6, 6] / p1[6, 6]
    nominal, moved = (np.array(out["drag_states"][k]) for k in ("nominal", "moved"))
    assert np.abs(column).max() > 0.0
    # The same two propagations by the library's propagator, converted by the numpy map.
    diff = cartesian_to_equinoctial(moved) - cartesian_to_equinoctial(nominal)
    diff[5] = (diff[5] + math.pi) % (2 * math.pi) - math.pi
    expected = diff / 1.1
    # The two conversions differ in their last bits (a few ulp of each element, over the step 1.1),
    # and a minute of drag moves chi by ~1e-13 only.
    roundoff = 8 * np.finfo(float).eps * np.maximum(np.abs(x1[:6]), 1.0) / 1.1
    assert np.all(np.abs(column - expected) <= 1e-4 * np.abs(expected) + roundoff)
    # The orbital block: Φ P Φᵀ + Q, Q the coupled noise of the step mapped by the numpy Jacobian.
    q = np.zeros((6, 6))
    psd = 1e-10
    for i in range(3):
        q[i, i] = psd * dt ** 3 / 3
        q[i, i + 3] = q[i + 3, i] = psd * dt ** 2 / 2
        q[i + 3, i + 3] = psd * dt
    j_inv = np.linalg.inv(element_jacobian(x1))
    want = phi[:6, :6] @ p1[:6, :6] @ phi[:6, :6].T + j_inv @ q @ j_inv.T
    scale = np.sqrt(np.outer(np.diag(want), np.diag(want)))
    assert np.abs((p2[:6, :6] - want) / scale).max() < 1e-6
    # The drag row of the second gain is no longer zero.
    assert np.abs(np.array(step2["gain"])[6]).max() > 0.0


# States of the library's own propagator from one state, drag coefficient as given.
TRUTH_CHILD = """
    import json, sys
    from velunor.bodies import Satellite
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.time import ModifiedJulianDate

    req = json.load(sys.stdin)
    e0 = ModifiedJulianDate(req["day"], req["ns"][0], TimeSystem.UTC)
    s = Satellite().with_cartesian_state(CartesianState(e0, ReferenceFrame.TEME, CartesianVector(*req["r"]),
                                                        CartesianVector(*req["v"])))
    s.drag_coefficient = req["drag"]
    out = []
    for ns in req["ns"]:
        p = s.get_state_at_epoch(ModifiedJulianDate(req["day"], ns, TimeSystem.UTC), ReferenceFrame.TEME)
        out.append([p.position.x, p.position.y, p.position.z, p.velocity.x, p.velocity.y, p.velocity.z])
    print(json.dumps(out))
"""


def test_six_hours_of_radar_passes_recover_a_drag_coefficient_off_by_half(tmp_path):
    # Truth: the library's propagator with drag coefficient 2.2 from the ISS state at 13:00 UTC;
    # 32 Earth-fixed sites see it above 10° elevation, a sample every 30 s over six hours. The
    # filter starts from 3.3 (1.5×) with the drag coefficient estimated.
    directory = pass_data_directory(tmp_path)
    r0, v0 = peer_state(epoch_at(0.0))
    grid = np.arange(0.0, 6 * 3600.0, 30.0)
    ns = [int(round((13 * 3600 + x) * 1e9)) for x in grid]
    truth = np.array(run_json_child(TRUTH_CHILD, directory, timeout=600, stdin=json.dumps(
        {"day": DAY, "r": r0.tolist(), "v": v0.tolist(), "drag": 2.2, "ns": ns})))
    sites = [6378.137 * np.array([math.cos(la) * math.cos(lo), math.cos(la) * math.sin(lo), math.sin(la)])
             for la in np.radians([-40.0, -10.0, 20.0, 45.0]) for lo in np.radians(np.arange(0.0, 360.0, 45.0))]
    rng = np.random.default_rng(5)
    observations = []
    for k, t in enumerate(grid):
        spin = OMEGA_EARTH * t
        rz = np.array([[math.cos(spin), -math.sin(spin), 0.0], [math.sin(spin), math.cos(spin), 0.0], [0, 0, 1.0]])
        for base in sites:
            site_r = rz @ base
            rel = truth[k, :3] - site_r
            if rel @ site_r / (np.linalg.norm(rel) * np.linalg.norm(site_r)) < math.sin(math.radians(10.0)):
                continue
            dec = math.atan2(rel[2], math.hypot(rel[0], rel[1]))
            observations.append({
                "ns": ns[k], "ra": math.atan2(rel[1], rel[0]) + rng.normal() * 1e-4 / math.cos(dec),
                "dec": dec + rng.normal() * 1e-4, "range": float(np.linalg.norm(rel)) + rng.normal() * 0.02,
                "site_r": site_r.tolist(), "site_v": np.cross([0.0, 0.0, OMEGA_EARTH], site_r).tolist()})
    hours = {int((o["ns"] - ns[0]) // 3.6e12) for o in observations}
    assert hours == {0, 1, 2, 3, 4, 5}
    req = {"day": DAY, "angular": 1e-4, "range_noise": 0.02, "light_time": False, "drag": True, "psd": 1e-15,
           "helpers": HELPERS, "observations": observations,
           "a_priori": {"ns": ns[0], "r": (truth[0, :3] + [0.3, -0.3, 0.2]).tolist(), "drag": 3.3,
                        "v": (truth[0, 3:] + [3e-4, -2e-4, 1e-4]).tolist(), "sigmas": [1.0] * 3 + [1e-3] * 3}}
    out = run_json_child(FILTER_CHILD, directory, stdin=json.dumps(req), timeout=900)
    # Measured: 2.25 at the end of the arc.
    assert abs(out["steps"][-1]["post_x"][6] - 2.2) < 0.3
    assert out["steps"][0]["pre_x"][6] == 3.3


def test_nees_over_noise_draws_and_nis_of_every_step_are_consistent(tmp_path):
    # Truth from the library's own propagator (the filter's model), one pass over a site under the
    # track, 49 samples; five noise draws. End-state NEES: the sum over draws ~ χ²(6·5); every
    # step's NIS inside its two-sided 99.9 % χ²(3) bounds.
    directory = pass_data_directory(tmp_path)
    r0, v0 = peer_state(epoch_at(60.0))
    times = [60.0 + 10.0 * k for k in range(49)]
    ns = [int(round((13 * 3600 + x) * 1e9)) for x in times]
    truth = np.array(run_json_child(TRUTH_CHILD, directory, timeout=600, stdin=json.dumps(
        {"day": DAY, "r": r0.tolist(), "v": v0.tolist(), "drag": 2.2, "ns": ns})))
    sigmas = np.array([1.0] * 3 + [1e-3] * 3)
    nees = []
    for seed in range(5):
        rng = np.random.default_rng(100 + seed)
        observations = []
        for k, t in enumerate(times):
            site_r, site_v = site_state(300.0, t)
            rel = truth[k, :3] - site_r
            dec = math.atan2(rel[2], math.hypot(rel[0], rel[1]))
            observations.append({
                "ns": ns[k], "ra": math.atan2(rel[1], rel[0]) + rng.normal() * 1e-4 / math.cos(dec),
                "dec": dec + rng.normal() * 1e-4, "range": float(np.linalg.norm(rel)) + rng.normal() * 0.02,
                "site_r": site_r.tolist(), "site_v": site_v.tolist()})
        start = truth[0] + rng.normal(size=6) * sigmas  # the a priori drawn from its own covariance
        req = {"day": DAY, "helpers": HELPERS, "angular": 1e-4, "range_noise": 0.02, "light_time": False,
               "drag": False, "psd": 1e-15, "observations": observations,
               "a_priori": {"ns": ns[0], "r": start[:3].tolist(), "v": start[3:].tolist(), "sigmas": sigmas.tolist()}}
        out = run_json_child(FILTER_CHILD, directory, stdin=json.dumps(req), timeout=600)
        error = np.array(out["final"]) - truth[-1]
        nees.append(error @ np.linalg.solve(np.array(out["final_covariance"]), error))
        chi = np.array([s["chi2"] for s in out["steps"]])
        assert np.all((chi > chi2.ppf(0.0005, 3)) & (chi < chi2.ppf(0.9995, 3))), chi
    assert chi2.ppf(0.0005, 30) < sum(nees) < chi2.ppf(0.9995, 30), nees
