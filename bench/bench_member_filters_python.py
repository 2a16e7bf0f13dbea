"""Measurement updates of the sample-based filters at one epoch from Python, beside the same
update written in numpy on the same cloud, in the same run.

Particle filter: 1,000 particles drawn at the a-priori epoch (a forecast of no length, so no
propagation and no process noise), then one geocentric angles-and-range observation at that
epoch through ParticleFilter.process_observation; the numpy row forms the same residuals, the
innovation covariance, the log-likelihoods, the bisected tempering exponent and the weighted mean
and covariance of the same cloud. The ratio is numpy time / velunor time (goal >= 1.5).

Ensemble Kalman filter: the same 1,000 members (the ensemble filter drawn with the same seed and
prior) and the same observation through EnsembleKalmanFilter.process_observation; the numpy row is
the perturbed-observation update vectorised over the members: residuals, Cartesian to equinoctial,
the circular-mean unwrapping of the mean longitudes, the two ensemble covariances, S, the gain and
the NIS through one Cholesky factor, the perturbations, the analysis and the Kepler solve back to
Cartesian.

Run from the repository root:  PYTHONPATH=build/python python3 bench/bench_member_filters_python.py
"""

import math
import time

import numpy as np

from velunor.bodies import Satellite, Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import CovarianceType, ReferenceFrame, TimeSystem
from velunor.estimation import CovarianceMatrix, EnsembleKalmanFilter, Observation, ParticleFilter
from velunor.time import ModifiedJulianDate

N = 1_000
REPEATS = 15
EPOCH = ModifiedJulianDate(57745, 0, TimeSystem.UTC)
R0 = np.array([7000.0, 100.0, 50.0])
V0 = np.array([0.1, 7.4, 1.0])
PRIOR = np.diag([0.04, 0.09, 0.01, 1e-8, 4e-8, 1e-8])
MU = 398600.4415
TWO_PI = 2.0 * math.pi
MASK = (1 << 64) - 1
GAMMA = 0x9E3779B97F4A7C15
SEED = 5792036439498454130


def state(r, v):
    return CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(*map(float, r)), CartesianVector(*map(float, v)))


def mix(x):
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & MASK
    return x ^ (x >> 31)


def prior_cloud():
    """The filter's prior cloud, recomputed from its stream (SplitMix64, cosine Box-Muller)."""
    s = mix((SEED + GAMMA) & MASK)

    def uniform():
        nonlocal s
        s = (s + GAMMA) & MASK
        return (mix(s) >> 11) * 2.0 ** -53

    def normal():
        while True:
            u1, u2 = uniform(), uniform()
            if u1 > 1e-300:
                return math.cos(2.0 * math.pi * u2) * math.sqrt(-2.0 * math.log(u1))

    factor = np.linalg.cholesky(PRIOR)
    mean = np.concatenate([R0, V0])
    return np.array([mean + factor @ np.array([normal() for _ in range(6)]) for _ in range(N)])


def numpy_update(cloud, z, sigmas):
    n = len(cloud)
    p = cloud[:, :3]
    h = np.column_stack([np.arctan2(p[:, 1], p[:, 0]), np.arctan2(p[:, 2], np.hypot(p[:, 0], p[:, 1])),
                         np.linalg.norm(p, axis=1)])
    r = z - h
    r[:, 0] = np.mod(r[:, 0] + math.pi, 2 * math.pi) - math.pi
    w = np.full(n, 1.0 / n)
    d = r - w @ r
    s = (d * w[:, None]).T @ d + np.diag(np.square(sigmas))
    factor = np.linalg.cholesky(s)
    y = np.linalg.solve(factor, r.T)
    ll = -0.5 * np.einsum("ij,ij->j", y, y)
    logw = np.log(w)

    def tempered(beta):
        t = logw + beta * ll
        u = np.exp(t - t.max())
        return u / u.sum()

    def ess(x):
        return 1.0 / (x @ x)

    beta = 1.0
    if ess(tempered(1.0)) < 0.5 * n <= ess(tempered(0.0)):
        lo, hi = 0.0, 1.0
        for _ in range(40):
            mid = 0.5 * (lo + hi)
            if ess(tempered(mid)) >= 0.5 * n:
                lo = mid
            else:
                hi = mid
        beta = lo if lo > 0 else hi
    w = tempered(beta)
    mean = w @ cloud
    dx = cloud - mean
    cov = (dx * w[:, None]).T @ dx / (1.0 - w @ w)
    return mean, cov


# ---- the ensemble filter's update, vectorised -------------------------------------------------------

def wrap(x):
    return np.mod(np.fmod(x + math.pi, TWO_PI), TWO_PI) - math.pi


def equinoctial_frame(chi, psi):
    k = 1.0 / (1.0 + chi * chi + psi * psi)
    f = k[:, None] * np.stack([1 - chi * chi + psi * psi, 2 * chi * psi, -2 * chi], axis=1)
    g = k[:, None] * np.stack([2 * chi * psi, 1 + chi * chi - psi * psi, 2 * psi], axis=1)
    return f, g


def to_equinoctial(c):
    r, v = c[:, :3], c[:, 3:6]
    rn = np.linalg.norm(r, axis=1)
    h = np.cross(r, v)
    e_vec = np.cross(v, h) / MU - r / rn[:, None]
    a = 1.0 / (2.0 / rn - np.einsum("ij,ij->i", v, v) / MU)
    w = h / np.linalg.norm(h, axis=1)[:, None]
    chi, psi = w[:, 0] / (1.0 + w[:, 2]), -w[:, 1] / (1.0 + w[:, 2])
    f, g = equinoctial_frame(chi, psi)
    af, ag = np.einsum("ij,ij->i", e_vec, f), np.einsum("ij,ij->i", e_vec, g)
    x1, y1 = np.einsum("ij,ij->i", r, f), np.einsum("ij,ij->i", r, g)
    s = np.sqrt(1.0 - af * af - ag * ag)
    b = 1.0 / (1.0 + s)
    sin_f = ag + ((1 - ag * ag * b) * y1 - ag * af * b * x1) / (a * s)
    cos_f = af + ((1 - af * af * b) * x1 - ag * af * b * y1) / (a * s)
    big_f = np.arctan2(sin_f, cos_f)
    return np.stack([a, af, ag, chi, psi, np.mod(big_f + ag * np.cos(big_f) - af * np.sin(big_f), TWO_PI)], axis=1)


def to_cartesian(x):
    a, af, ag, chi, psi, lon = x.T
    f, g = equinoctial_frame(chi, psi)
    big_f = lon.copy()
    for _ in range(12):  # Kepler's equation in the eccentric longitude
        big_f -= (big_f + ag * np.cos(big_f) - af * np.sin(big_f) - lon) / (1 - ag * np.sin(big_f) - af * np.cos(big_f))
    b = 1.0 / (1.0 + np.sqrt(1.0 - af * af - ag * ag))
    n = np.sqrt(MU / a ** 3)
    cf, sf = np.cos(big_f), np.sin(big_f)
    rr = a * (1 - af * cf - ag * sf)
    x1 = a * ((1 - ag * ag * b) * cf + ag * af * b * sf - af)
    y1 = a * ((1 - af * af * b) * sf + ag * af * b * cf - ag)
    dx1 = n * a * a / rr * (ag * af * b * cf - (1 - ag * ag * b) * sf)
    dy1 = n * a * a / rr * ((1 - af * af * b) * cf - ag * af * b * sf)
    return np.hstack([x1[:, None] * f + y1[:, None] * g, dx1[:, None] * f + dy1[:, None] * g])


def numpy_ensemble_update(members, z, sigmas, rng):
    p = members[:, :3]
    h = np.column_stack([np.arctan2(p[:, 1], p[:, 0]), np.arctan2(p[:, 2], np.hypot(p[:, 0], p[:, 1])),
                         np.linalg.norm(p, axis=1)])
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
    factor = np.linalg.cholesky(c * dy.T @ dy + np.diag(np.square(sigmas)))
    gain = np.linalg.solve(factor.T, np.linalg.solve(factor, (c * dx.T @ dy).T)).T
    nis = nu_mean @ np.linalg.solve(factor.T, np.linalg.solve(factor, nu_mean))
    xp = x + (nu + rng.standard_normal(nu.shape) * sigmas) @ gain.T
    xp[:, 0] = np.where(xp[:, 0] > 1.0, xp[:, 0], 1.0)
    xp[:, 5] = np.mod(xp[:, 5], TWO_PI)
    return to_cartesian(xp), nis


def ensemble_row(sat, obs, cloud, z, sigmas):
    ours = float("inf")
    for _ in range(REPEATS):
        f = EnsembleKalmanFilter([], sat)
        f.ensemble_size = N
        f.seed = SEED
        f.advance_to_epoch(EPOCH)
        start = time.perf_counter()
        f.process_observation(obs)
        ours = min(ours, time.perf_counter() - start)
    rng = np.random.default_rng(1)
    peer = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        numpy_ensemble_update(cloud, z, sigmas, rng)
        peer = min(peer, time.perf_counter() - start)
    print(f"EnsembleKalmanFilter update, {N} members: velunor {ours * 1e3:.3f} ms, numpy {peer * 1e3:.3f} ms, "
          f"ratio {peer / ours:.2f}")


def main():
    sat = Satellite().with_cartesian_state(state(R0, V0)).with_covariance(
        CovarianceMatrix.from_matrix(PRIOR.tolist(), CovarianceType.Inertial(ReferenceFrame.TEME)))
    truth = R0 + np.array([0.1, 0.4, 0.3])
    ra = math.atan2(truth[1], truth[0])
    dec = math.atan2(truth[2], math.hypot(truth[0], truth[1]))
    rng = float(np.linalg.norm(truth))
    sensor = Sensor(2e-6)
    sensor.range_noise = 3.0
    elements = TopocentricElements(ra, dec)
    elements.range = rng
    obs = Observation(sensor, TopocentricState(EPOCH, elements, ReferenceFrame.TEME, state((0, 0, 0), (0, 0, 0))))
    obs.light_time_correction = False

    ours = float("inf")
    for _ in range(REPEATS):
        f = ParticleFilter([], sat)
        f.num_particles = N
        f.advance_to_epoch(EPOCH)
        start = time.perf_counter()
        f.process_observation(obs)
        ours = min(ours, time.perf_counter() - start)

    cloud = prior_cloud()
    z = np.array([ra, dec, rng])
    sigmas = np.array([2e-6 / abs(math.cos(dec)), 2e-6, 3.0])
    peer = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        numpy_update(cloud, z, sigmas)
        peer = min(peer, time.perf_counter() - start)

    print(f"ParticleFilter update, {N} particles: velunor {ours * 1e3:.3f} ms, numpy {peer * 1e3:.3f} ms, "
          f"ratio {peer / ours:.2f}")
    ensemble_row(sat, obs, cloud, z, sigmas)


if __name__ == "__main__":
    main()
