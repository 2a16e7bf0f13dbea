"""EnsembleKalmanFilter of velunor.estimation: its Python surface (signatures, defaults, clamps, texts,
exception types) and its arithmetic against numpy.

numpy 2.4.6 is the independent peer: the tests write the random streams themselves (SplitMix64
output k + 1 of the seed starts stream k; uniforms from the top 53 bits; the cosine branch of
Box-Muller, one normal per pair), draw the prior ensemble at the a-priori epoch, and redo the
perturbed-observation update with their own Cartesian/equinoctial maps and geocentric angle/range
model. At the a-priori epoch the forecasts have zero length, so nothing is propagated and no process
noise is drawn: the filter's ensemble mean and covariance must equal the numpy ones (1e-8 km and
1e-11 km/s; covariances 1e-7 relative to their scale).

A real pass: the ISS radar pass of test_estimation_ekf.py (python-sgp4 2.27 truth of the CelesTrak
element set of 2026-05-30, range and light-time-retarded angles with seeded noise), the filter
started 0.8 km and 1.1 m/s off: it must end within tens of metres, its position NEES and mean NIS
inside two-sided 99.9 % chi-square bounds. The same filter with 100 members on the pass that the
particle filter's test uses (filter_scenarios.mixed_pass: the radar and a telescope in turn, angles
only from the telescope) must end within tens of metres with its position NEES inside the same
bounds; measured: 13 m, NEES 3.0.

One epoch, two sensors (a geocentric radar and an off-centre telescope), 400 members: the analysis
ensemble against the Gaussian posterior of sequential linear updates (numpy) and against filterpy
2.0.0's EnsembleKalmanFilter (test-only peer) on the same problem: means within 0.5 σ, sigmas
within 15 % (the sampling error of 400 members is about 4 %).
"""

import json
import math
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest
from scipy.stats import chi2

from filter_scenarios import (EPOCH, R0, V0, Stream, a_priori, cartesian_to_equinoctial, central_jacobian, draw,
                              equinoctial_to_cartesian, geocentric_model, geocentric_observation, mixed_pass,
                              pass_data_directory, position_error_and_nees)
from velunor.bodies import Satellite, Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import CovarianceType, ReferenceFrame
from velunor.estimation import EnsembleKalmanFilter, Observation

DEFAULT_SEED = 5003019001474147684

# ---- numpy model (the maps, streams and geocentric model are in filter_scenarios.py) ----------------

def wrap(x):
    return math.fmod(x + math.pi, 2 * math.pi) % (2 * math.pi) - math.pi


def numpy_update(members, z, sigmas, stream):
    n_members = len(members)
    r = np.array([z - geocentric_model(c) for c in members])
    r[:, 0] = [wrap(v) for v in r[:, 0]]
    r_mean = r.mean(axis=0)
    x = np.array([cartesian_to_equinoctial(c) for c in members])
    centre = math.atan2(np.sin(x[:, 5]).sum(), np.cos(x[:, 5]).sum())
    x[:, 5] = [centre + wrap(v - centre) for v in x[:, 5]]
    x_mean = x.mean(axis=0)
    dy = r_mean - r
    dx = x - x_mean
    dx[:, 5] = [wrap(v) for v in dx[:, 5]]
    p_yy = dy.T @ dy / (n_members - 1)
    p_xy = dx.T @ dy / (n_members - 1)
    noise = np.diag(np.square(sigmas))
    s = p_yy + noise
    gain = p_xy @ np.linalg.inv(s)
    nis = r_mean @ np.linalg.solve(s, r_mean)
    eps = draw(stream, np.zeros(len(z)), np.linalg.cholesky(noise), n_members)
    out = []
    for xi, ri, ei in zip(x, r, eps):
        xp = xi + gain @ (ri + ei)
        xp[0] = xp[0] if xp[0] > 1.0 else 1.0
        xp[5] = math.fmod(xp[5], 2 * math.pi) % (2 * math.pi)
        out.append(equinoctial_to_cartesian(xp))
    return np.array(out), nis


# ---- fixtures --------------------------------------------------------------------------------------

PRIOR = np.diag([0.25, 0.16, 0.09, 4e-8, 2.5e-9, 1e-8])
PRIOR[0, 1] = PRIOR[1, 0] = 0.05
PRIOR[0, 3] = PRIOR[3, 0] = 1e-5


def truth_observation(d_ra=2e-5, d_dec=-1e-5, d_range=0.1, r=R0):
    ra, dec, rng = geocentric_model(r)
    return geocentric_observation(ra + d_ra, dec + d_dec, rng + d_range)


def estimate_of(f):
    c = f.current_estimate.cartesian_state
    return np.array([*list(c.position), *list(c.velocity)])


def assert_ensemble(f, members):
    mean = members.mean(axis=0)
    got = estimate_of(f)
    np.testing.assert_allclose(got[:3], mean[:3], rtol=0, atol=1e-8)
    np.testing.assert_allclose(got[3:], mean[3:], rtol=0, atol=1e-11)
    want = np.cov(members.T)
    cov = f.covariance
    assert cov.covariance_type == CovarianceType.Inertial(ReferenceFrame.TEME)
    scale = np.sqrt(np.outer(np.diag(want), np.diag(want)))
    assert np.abs((np.array(cov.matrix) - want) / scale).max() < 1e-7


# ---- the Python surface ----------------------------------------------------------------------------

@pytest.mark.parametrize("name, signature", [
    ("solve", "($self)"),
    ("process_observation", "($self, observation)"),
    ("advance_to_epoch", "($self, epoch)"),
    ("set_process_noise", "($self, process_noise)"),
    ("set_innovation_gate_chi_squared", "($self, gate)"),
    ("set_measurement_noise_scale", "($self, scale)"),
])
def test_method_signatures(name, signature):
    assert getattr(EnsembleKalmanFilter, name).__text_signature__ == signature


def test_fresh_filter_defaults_and_refusals():
    assert EnsembleKalmanFilter.__text_signature__ == "(observations, a_priori)"
    f = EnsembleKalmanFilter([], a_priori())
    assert (f.ensemble_size, f.seed, f.inflation) == (100, DEFAULT_SEED, 1.0)
    assert f.epoch is None
    assert (f.last_update_accepted, f.last_innovation_chi_squared, f.last_measurement_dimension) == (None, None, None)
    assert f.accepted_observation_ids == [] and f.rejected_observation_ids == []
    for call, error, text in [
        (lambda: f.current_estimate, ValueError, "filter has not processed any observation"),
        (lambda: f.covariance, ValueError, "filter has not processed any observation"),
        (f.solve, ValueError, "no observations to process"),
        (lambda: EnsembleKalmanFilter([], Satellite()), ValueError,
         "a_priori must have a cartesian_state to initialize the Kalman filter"),
        (lambda: EnsembleKalmanFilter("abc", a_priori()), TypeError, None),
        (lambda: EnsembleKalmanFilter([], None), TypeError, None),
        (lambda: f.advance_to_epoch(5.0), TypeError, None),
    ]:
        with pytest.raises(error) as raised:
            call()
        if text is not None:
            assert str(raised.value) == text
    assert f.epoch is None and f.accepted_observation_ids == []


@pytest.mark.parametrize("name, value, stored", [
    ("ensemble_size", 0, 2),
    ("ensemble_size", 1, 2),
    ("ensemble_size", 7, 7),
    ("seed", 2**64 - 1, 2**64 - 1),
    ("inflation", 0.5, 1.0),
    ("inflation", float("nan"), 1.0),
    ("inflation", 1.02, 1.02),
    ("inflation", 3, 3.0),
])
def test_setters_clamp(name, value, stored):
    f = EnsembleKalmanFilter([], a_priori())
    setattr(f, name, value)
    assert getattr(f, name) == stored


@pytest.mark.parametrize("name, value, error, text", [
    ("seed", -1, ValueError, "seed must be a non-negative integer, got -1"),
    ("ensemble_size", -3, ValueError, "ensemble_size must be a non-negative integer, got -3"),
    ("seed", 2**64, ValueError, "seed must be at most 18446744073709551615, got 18446744073709551616"),
    ("inflation", "2", TypeError, "argument 'value'"),
    ("ensemble_size", 2.5, TypeError, "argument 'value'"),
    ("current_estimate", None, AttributeError, None),
    ("epoch", None, AttributeError, None),
])
def test_setter_refusals(name, value, error, text):
    f = EnsembleKalmanFilter([], a_priori())
    with pytest.raises(error) as raised:
        setattr(f, name, value)
    if text is not None:
        assert text in str(raised.value)


def test_deleting_a_property_is_refused():
    f = EnsembleKalmanFilter([], a_priori())
    for name in ("inflation", "seed", "ensemble_size"):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(f, name)


# ---- arithmetic against numpy at the a-priori epoch ------------------------------------------------

@pytest.mark.parametrize("covariance, seed", [(PRIOR, 12345), (None, DEFAULT_SEED)])
def test_prior_ensemble_equals_the_numpy_draw(covariance, seed):
    f = EnsembleKalmanFilter([], a_priori(covariance))
    f.ensemble_size = 50
    f.seed = seed
    f.advance_to_epoch(EPOCH)
    p0 = covariance if covariance is not None else np.diag([0.25] * 3 + [2.5e-9] * 3)
    members = draw(Stream(seed, 0), np.concatenate([R0, V0]), np.linalg.cholesky(p0), 50)
    assert_ensemble(f, members)
    assert f.epoch == EPOCH
    assert f.last_update_accepted is None  # a forecast is not an update


def rotated_to_zero_longitude():
    """R0, V0 turned about z so that the mean longitude is 0: the members' longitudes straddle 0 and 2π."""
    angle = -cartesian_to_equinoctial(np.concatenate([R0, V0]))[5]
    rot = np.array([[math.cos(angle), -math.sin(angle), 0.0], [math.sin(angle), math.cos(angle), 0.0], [0, 0, 1.0]])
    return rot @ R0, rot @ V0


@pytest.mark.parametrize("scale, straddle", [(1.0, False), (-2.0, False), (1.0, True)])
def test_update_equals_the_numpy_equinoctial_gain_update(scale, straddle):
    seed = 777
    r, v = rotated_to_zero_longitude() if straddle else (R0, V0)
    f = EnsembleKalmanFilter([], a_priori(PRIOR, r, v))
    f.ensemble_size = 60
    f.seed = seed
    f.set_measurement_noise_scale(scale)
    obs = truth_observation(r=r)
    assert f.process_observation(obs) is True
    members = draw(Stream(seed, 0), np.concatenate([r, v]), np.linalg.cholesky(PRIOR), 60)
    if straddle:
        longitudes = np.array([cartesian_to_equinoctial(c)[5] for c in members])
        assert longitudes.min() < 0.01 and longitudes.max() > 2 * math.pi - 0.01
    e = obs.topocentric_state.elements
    z = np.array([e.right_ascension, e.declination, e.range])
    sigmas = abs(scale) * np.array([1e-4 / max(abs(math.cos(z[1])), 1e-6), 1e-4, 0.02])
    updated, nis = numpy_update(members, z, sigmas, Stream(seed, 1))
    assert_ensemble(f, updated)
    assert f.last_innovation_chi_squared == pytest.approx(nis, rel=1e-9)
    assert (f.last_update_accepted, f.last_measurement_dimension) == (True, 3)
    assert f.accepted_observation_ids == [obs.id] and f.rejected_observation_ids == []


def test_gate_rejection_keeps_the_ensemble_and_the_streams():
    obs = truth_observation(d_ra=5e-3)
    f = EnsembleKalmanFilter([], a_priori(PRIOR))
    f.ensemble_size = 30
    f.set_innovation_gate_chi_squared(9.0)
    f.advance_to_epoch(EPOCH)
    before = np.array(f.covariance.matrix)
    assert f.process_observation(obs) is False
    np.testing.assert_array_equal(np.array(f.covariance.matrix), before)
    assert f.last_update_accepted is False and f.last_innovation_chi_squared > 9.0
    assert f.rejected_observation_ids == [obs.id] and f.accepted_observation_ids == []
    # The rejection drew nothing: the next accepted update matches a filter that never saw it.
    g = EnsembleKalmanFilter([], a_priori(PRIOR))
    g.ensemble_size = 30
    g.advance_to_epoch(EPOCH)
    f.set_innovation_gate_chi_squared(None)
    good = truth_observation()
    assert f.process_observation(good) and g.process_observation(good)
    assert f.covariance.matrix == g.covariance.matrix


def test_solve_resets_and_repeats_bit_for_bit():
    observations = [truth_observation(), truth_observation(d_ra=-1e-5, d_range=-0.05)]
    f = EnsembleKalmanFilter(observations, a_priori(PRIOR))
    f.ensemble_size = 40
    extra = truth_observation()
    f.process_observation(extra)
    first = f.solve()
    assert f.accepted_observation_ids == [o.id for o in observations]
    second = f.solve()
    assert first.cartesian_state.position.x == second.cartesian_state.position.x
    assert first.covariance.matrix == second.covariance.matrix
    f.seed = 1
    third = f.solve()
    assert third.covariance.matrix != first.covariance.matrix


def test_failed_updates_leave_the_filter_usable():
    f = EnsembleKalmanFilter([], a_priori(PRIOR))
    f.ensemble_size = 20
    f.advance_to_epoch(EPOCH)
    before = f.covariance.matrix
    # A scale whose square overflows gives an infinite noise covariance the factorisation refuses.
    f.set_measurement_noise_scale(1e200)
    with pytest.raises(ValueError, match="^Cholesky decomposition failed for innovation covariance$"):
        f.process_observation(truth_observation())
    assert f.covariance.matrix == before and f.last_update_accepted is None
    # A NaN a-priori covariance is refused where it is built, before any filter holds it.
    bad = PRIOR.copy()
    bad[2, 2] = float("nan")
    with pytest.raises(ValueError, match=r"^rows\[2\]\[2\] must be finite; got NaN$"):
        a_priori(bad)
    # A zero scale gives a zero noise covariance, which the factorisation repairs.
    f.set_measurement_noise_scale(0.0)
    assert f.process_observation(truth_observation()) is True


def test_an_ensemble_too_large_raises_memory_error():
    f = EnsembleKalmanFilter([], a_priori())
    f.ensemble_size = 2**64 - 1
    with pytest.raises(MemoryError, match="^cannot allocate an ensemble of 18446744073709551615 members$"):
        f.advance_to_epoch(EPOCH)
    assert f.epoch is None
    f.ensemble_size = 5
    f.advance_to_epoch(EPOCH)
    assert f.epoch == EPOCH


# ---- one epoch, several sensors: the Gaussian posterior and filterpy ---------------------------------

SITE = np.array([5500.0, -3000.0, 1200.0])  # a second, off-centre observer (TEME, km)


def site_model(c):
    rho = c[:3] - SITE
    return np.array([math.atan2(rho[1], rho[0]), math.atan2(rho[2], math.hypot(rho[0], rho[1]))])


def telescope_observation(ra, dec, angular=5e-5):
    sensor = Sensor(angular)
    sensor.id = "telescope"
    origin = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(*SITE), CartesianVector(0.0, 0.0, 0.0))
    obs = Observation(sensor, TopocentricState(EPOCH, TopocentricElements(float(ra), float(dec)),
                                               ReferenceFrame.TEME, origin))
    obs.light_time_correction = False
    return obs


def test_several_sensors_at_one_epoch_match_the_gaussian_posterior_and_filterpy():
    truth = np.concatenate([R0, V0])
    radar_z = geocentric_model(truth) + np.array([3e-5, -2e-5, 0.15])
    scope_z = site_model(truth) + np.array([-4e-5, 6e-5])
    radar_sigmas = np.array([1e-4 / max(abs(math.cos(radar_z[1])), 1e-6), 1e-4, 0.02])
    scope_sigmas = np.array([5e-5 / max(abs(math.cos(scope_z[1])), 1e-6), 5e-5])

    f = EnsembleKalmanFilter([], a_priori(PRIOR))
    f.ensemble_size = 400
    assert f.process_observation(geocentric_observation(*radar_z)) is True
    assert f.process_observation(telescope_observation(*scope_z)) is True
    mean = estimate_of(f)
    sigma = np.sqrt(np.diag(np.array(f.covariance.matrix)))

    # The Gaussian posterior: sequential linear updates about the current mean (the prior spread
    # is far inside the measurement model's curvature, so linearisation error is negligible).
    x, p = truth.copy(), PRIOR.copy()
    for model, z, s in ((geocentric_model, radar_z, radar_sigmas), (site_model, scope_z, scope_sigmas)):
        h = central_jacobian(model, x)
        y = z - model(x)
        y[0] = wrap(y[0])
        k = p @ h.T @ np.linalg.inv(h @ p @ h.T + np.diag(s ** 2))
        x, p = x + k @ y, (np.eye(6) - k @ h) @ p
    exact_sigma = np.sqrt(np.diag(p))
    assert np.all(np.abs(mean - x) < 0.5 * exact_sigma), (mean - x) / exact_sigma
    assert np.all(np.abs(sigma / exact_sigma - 1.0) < 0.15), sigma / exact_sigma

    # filterpy 2.0.0's EnsembleKalmanFilter (test-only peer) on the same problem.
    filterpy_kalman = pytest.importorskip("filterpy.kalman")
    np.random.seed(4)
    peer = filterpy_kalman.EnsembleKalmanFilter(x=truth.copy(), P=PRIOR.copy(), dim_z=3, dt=1.0, N=400,
                                                hx=geocentric_model, fx=lambda state, dt: state)
    peer.R = np.diag(radar_sigmas ** 2)
    peer.update(radar_z)
    peer.dim_z, peer.hx, peer.R = 2, site_model, np.diag(scope_sigmas ** 2)
    peer._mean_z = np.zeros(2)  # the perturbation mean filterpy sizes at construction
    peer.update(scope_z)
    peer_sigma = np.sqrt(np.diag(np.cov(peer.sigmas.T)))
    assert np.all(np.abs(mean - peer.sigmas.mean(axis=0)) < 0.5 * exact_sigma)
    assert np.all(np.abs(sigma / peer_sigma - 1.0) < 0.15), sigma / peer_sigma


def test_solve_is_bit_identical_on_one_and_several_threads():
    script = textwrap.dedent(f"""
        import sys
        sys.path.insert(0, {str(Path(__file__).parent)!r})
        import velunor
        velunor.set_thread_count(int(sys.argv[1]))
        import test_estimation_ensemble_kalman_filter as t
        from velunor.estimation import EnsembleKalmanFilter
        truth = t.np.concatenate([t.R0, t.V0])
        observations = [t.truth_observation(), t.telescope_observation(*t.site_model(truth))]
        f = EnsembleKalmanFilter(observations, t.a_priori(t.PRIOR))
        f.ensemble_size = 300
        s = f.solve()
        print(repr((list(s.cartesian_state.position), list(s.cartesian_state.velocity), s.covariance.matrix)))
    """)
    outputs = []
    for threads in (1, 4):
        done = subprocess.run([sys.executable, "-c", script, str(threads)], capture_output=True, text=True,
                              env=dict(os.environ), timeout=300)
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1] and len(outputs[0]) > 500


# ---- a real pass: the ISS radar pass of test_estimation_ekf.py -----------------------------------------

ENKF_CHILD = """
    import json, sys
    from velunor.estimation import EnsembleKalmanFilter

    req = json.load(sys.stdin)
    sys.path.insert(0, req["helpers"])
    from filter_scenarios import request_a_priori, request_observations
    observations = request_observations(req)
    sat = request_a_priori(req)
    f = EnsembleKalmanFilter(observations, sat)
    nis = []
    for o in observations:  # in epoch order already
        f.process_observation(o)
        nis.append(f.last_innovation_chi_squared)
    est = f.current_estimate
    c = est.cartesian_state
    print(json.dumps({"final": [*list(c.position), *list(c.velocity)], "covariance": est.covariance.matrix,
                      "nis": nis, "accepted": len(f.accepted_observation_ids)}))
"""


def test_a_radar_pass_of_the_iss_recovers_the_python_sgp4_truth(tmp_path):
    # The pass, noise and seed of the extended filter's real-pass test; the a priori 0.8 km and
    # 1.1 m/s off the python-sgp4 truth, 100 members.
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import test_estimation_ekf as ekf
    from child_process import run_json_child

    times = [60.0 + 10.0 * k for k in range(49)]
    offset = (np.array([0.48, -0.512, 0.384]), np.array([0.00064, 0.00064, -0.00064]))
    req = ekf.request(times, 300.0, offset)
    out = run_json_child(ENKF_CHILD, pass_data_directory(tmp_path), stdin=json.dumps(req), timeout=600)
    r, v = ekf.peer_state(ekf.epoch_at(times[-1]))
    final = np.array(out["final"])
    assert out["accepted"] == len(times)
    # Measured: 46 m and 1.9e-4 km/s at the end, position NEES 2.4, mean NIS 3.5 of 3 channels.
    assert np.linalg.norm(final[:3] - r) < 0.08
    assert np.linalg.norm(final[3:] - v) < 3e-4
    error = final[:3] - r
    nees = error @ np.linalg.solve(np.array(out["covariance"])[:3, :3], error)
    assert chi2.ppf(0.0005, 3) < nees < chi2.ppf(0.9995, 3)
    n = len(out["nis"])
    assert chi2.ppf(0.0005, 3 * n) / n < np.mean(out["nis"]) < chi2.ppf(0.9995, 3 * n) / n


def test_a_radar_and_telescope_pass_of_the_iss_recovers_the_python_sgp4_truth(tmp_path):
    truth, steps = mixed_pass(tmp_path, "EnsembleKalmanFilter", 100)
    assert all(s["accepted"] for s in steps)
    error, nees = position_error_and_nees(truth, steps[-1])
    assert error < 0.05
    assert chi2.ppf(0.0005, 3) < nees < chi2.ppf(0.9995, 3)

