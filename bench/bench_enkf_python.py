"""The ensemble Kalman filter's measurement update at one epoch from Python, 1,000 members, beside
the same update written in numpy on the same ensemble in the same run.

Workload: a prior ensemble of 1,000 Cartesian TEME members drawn at the a-priori epoch, one
geocentric radar observation (right ascension, declination, range) at that epoch. velunor:
`EnsembleKalmanFilter.process_observation` (a zero-length forecast, then the perturbed-observation
update with the equinoctial gain). numpy: the same update vectorised over the members (residuals,
Cartesian → equinoctial, circular-mean unwrapping, the two ensemble covariances, S, K, the NIS, the
perturbations, the analysis and the Kepler solve back to Cartesian), on the ensemble velunor drew.
The best of several runs is reported with the ratio numpy / velunor (goal ≥ 1.5).

Run from the repository root:  PYTHONPATH=build/python python3 bench/bench_enkf_python.py
"""

import math
import sys
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))

import test_estimation_ensemble_kalman_filter as scenario  # noqa: E402  (fixtures and streams)
from velunor.estimation import EnsembleKalmanFilter  # noqa: E402

MU = scenario.MU
MEMBERS = 1000
REPEATS = 9
TWO_PI = 2.0 * math.pi


def best_of(run):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def wrap(x):
    return np.mod(np.fmod(x + math.pi, TWO_PI), TWO_PI) - math.pi


def to_equinoctial(c):
    r, v = c[:, :3], c[:, 3:6]
    rn = np.linalg.norm(r, axis=1)
    h = np.cross(r, v)
    e_vec = np.cross(v, h) / MU - r / rn[:, None]
    a = 1.0 / (2.0 / rn - np.einsum("ij,ij->i", v, v) / MU)
    w = h / np.linalg.norm(h, axis=1)[:, None]
    chi, psi = w[:, 0] / (1.0 + w[:, 2]), -w[:, 1] / (1.0 + w[:, 2])
    k = 1.0 / (1.0 + chi * chi + psi * psi)
    f = k[:, None] * np.stack([1 - chi * chi + psi * psi, 2 * chi * psi, -2 * chi], axis=1)
    g = k[:, None] * np.stack([2 * chi * psi, 1 + chi * chi - psi * psi, 2 * psi], axis=1)
    af, ag = np.einsum("ij,ij->i", e_vec, f), np.einsum("ij,ij->i", e_vec, g)
    x1, y1 = np.einsum("ij,ij->i", r, f), np.einsum("ij,ij->i", r, g)
    s = np.sqrt(1.0 - af * af - ag * ag)
    b = 1.0 / (1.0 + s)
    sin_f = ag + ((1 - ag * ag * b) * y1 - ag * af * b * x1) / (a * s)
    cos_f = af + ((1 - af * af * b) * x1 - ag * af * b * y1) / (a * s)
    big_f = np.arctan2(sin_f, cos_f)
    lon = np.mod(big_f + ag * np.cos(big_f) - af * np.sin(big_f), TWO_PI)
    return np.stack([a, af, ag, chi, psi, lon], axis=1)


def to_cartesian(x):
    a, af, ag, chi, psi, lon = x.T
    k = 1.0 / (1.0 + chi * chi + psi * psi)
    f = k[:, None] * np.stack([1 - chi * chi + psi * psi, 2 * chi * psi, -2 * chi], axis=1)
    g = k[:, None] * np.stack([2 * chi * psi, 1 + chi * chi - psi * psi, 2 * psi], axis=1)
    big_f = lon.copy()
    for _ in range(12):  # Kepler's equation in eccentric longitude
        big_f -= (big_f + ag * np.cos(big_f) - af * np.sin(big_f) - lon) / (1 - ag * np.sin(big_f) - af * np.cos(big_f))
    s = np.sqrt(1.0 - af * af - ag * ag)
    b = 1.0 / (1.0 + s)
    n = np.sqrt(MU / a ** 3)
    cf, sf = np.cos(big_f), np.sin(big_f)
    rr = a * (1 - af * cf - ag * sf)
    x1 = a * ((1 - ag * ag * b) * cf + ag * af * b * sf - af)
    y1 = a * ((1 - af * af * b) * sf + ag * af * b * cf - ag)
    dx1 = n * a * a / rr * (ag * af * b * cf - (1 - ag * ag * b) * sf)
    dy1 = n * a * a / rr * ((1 - af * af * b) * cf - ag * af * b * sf)
    return np.hstack([x1[:, None] * f + y1[:, None] * g, dx1[:, None] * f + dy1[:, None] * g])


def numpy_update(members, z, sigmas, rng):
    r = members[:, :3]
    h = np.stack([np.arctan2(r[:, 1], r[:, 0]), np.arctan2(r[:, 2], np.hypot(r[:, 0], r[:, 1])),
                  np.linalg.norm(r, axis=1)], axis=1)
    nu = z - h
    nu[:, 0] = wrap(nu[:, 0])
    nu_mean = nu.mean(axis=0)
    x = to_equinoctial(members)
    centre = math.atan2(np.sin(x[:, 5]).sum(), np.cos(x[:, 5]).sum())
    x[:, 5] = centre + wrap(x[:, 5] - centre)
    dx = x - x.mean(axis=0)
    dx[:, 5] = wrap(dx[:, 5])
    dy = nu_mean - nu
    c = 1.0 / (len(members) - 1)
    s = c * dy.T @ dy + np.diag(np.square(sigmas))
    factor = np.linalg.cholesky(s)
    gain = np.linalg.solve(factor.T, np.linalg.solve(factor, (c * dx.T @ dy).T)).T
    nis = nu_mean @ np.linalg.solve(factor.T, np.linalg.solve(factor, nu_mean))
    eps = rng.standard_normal((len(members), len(z))) * sigmas
    xp = x + (nu + eps) @ gain.T
    xp[:, 0] = np.where(xp[:, 0] > 1.0, xp[:, 0], 1.0)
    xp[:, 5] = np.mod(xp[:, 5], TWO_PI)
    return to_cartesian(xp), nis


def main():
    obs = scenario.truth_observation()
    e = obs.topocentric_state.elements
    z = np.array([e.right_ascension, e.declination, e.range])
    sigmas = np.array([1e-4 / max(abs(math.cos(z[1])), 1e-6), 1e-4, 0.02])
    seed = 2026
    members = scenario.draw(scenario.Stream(seed, 0), np.concatenate([scenario.R0, scenario.V0]),
                            np.linalg.cholesky(scenario.PRIOR), MEMBERS)

    def ours():
        f = EnsembleKalmanFilter([], scenario.a_priori(scenario.PRIOR))
        f.ensemble_size = MEMBERS
        f.seed = seed
        f.advance_to_epoch(scenario.EPOCH)
        start = time.perf_counter()
        f.process_observation(obs)
        return time.perf_counter() - start

    velunor_time = min(ours() for _ in range(REPEATS))
    rng = np.random.default_rng(1)
    numpy_time = best_of(lambda: numpy_update(members, z, sigmas, rng))
    # The vectorised peer must do the same update: its analysis mean agrees with velunor's to the
    # spread of the perturbations.
    f = EnsembleKalmanFilter([], scenario.a_priori(scenario.PRIOR))
    f.ensemble_size = MEMBERS
    f.seed = seed
    f.process_observation(obs)
    ours_mean = scenario.estimate_of(f)
    peer_mean = numpy_update(members, z, sigmas, rng)[0].mean(axis=0)
    print(f"EnKF update, {MEMBERS} members, one radar observation at the ensemble epoch")
    print(f"  velunor process_observation: {velunor_time * 1e3:8.3f} ms")
    print(f"  numpy (vectorised)         : {numpy_time * 1e3:8.3f} ms")
    print(f"  ratio numpy / velunor      : {numpy_time / velunor_time:8.2f}  (goal >= 1.5)")
    print(f"  |mean difference|          : {np.linalg.norm(ours_mean[:3] - peer_mean[:3]) * 1e3:.3f} m")


if __name__ == "__main__":
    main()
