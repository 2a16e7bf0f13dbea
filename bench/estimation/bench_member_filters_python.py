"""Measurement updates of the sample-based filters at one epoch from Python, beside the same
update written in numpy on the same cloud, in the same run.

Particle filter: 1,000 particles drawn at the a-priori epoch (a forecast of no length, so no
propagation and no process noise), then one geocentric angles-and-range observation at that
epoch through ParticleFilter.process_observation; the numpy rows form the same residuals, the
innovation covariance, the log-likelihoods, the tempering exponent and the tempered weights of
the same cloud. The exponent is the result of forty halvings of [0, 1]; the library evaluates
only the halvings that a Newton bracket of the crossing does not already decide (the effective
sample size does not increase with the exponent when the weights are equal), so the numpy peer is
timed both ways: the forty halvings as written, and the same bracketed bisection. Both give the
library's exponent. The ratio is numpy time / velunor time (goal >= 1.5).

Ensemble Kalman filter: the same 1,000 members (the ensemble filter drawn with the same seed and
prior) and the same observation through EnsembleKalmanFilter.process_observation; the numpy row is
the perturbed-observation update vectorised over the members: residuals, Cartesian to equinoctial,
the circular-mean unwrapping of the mean longitudes, the two ensemble covariances, S, the gain and
the NIS through one Cholesky factor, the perturbations, the analysis and the Kepler solve back to
Cartesian.

Each row alternates the library and its peer (peer_timing.best_of_alternating) and reports the
best of each. Run from the repository root:
    PYTHONPATH=build/python python3 bench/estimation/bench_member_filters_python.py
"""

import sys
from pathlib import Path
import math

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of_alternating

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


def tempered_ess(logw, ll, beta):
    """E(beta) = (sum u)^2 / sum u^2 with u = exp(t - max t), and d ln E / d beta."""
    t = logw + beta * ll
    u = np.exp(t - t.max())
    uu = u * u
    s1, s2 = u.sum(), uu.sum()
    return s1 * s1 / s2, 2.0 * (u @ ll / s1 - uu @ ll / s2)


def tempering_exponent(logw, ll, threshold, bracketed):
    """Forty halvings of [0, 1] keeping E(lo) >= T > E(hi); with `bracketed`, the halvings that a
    Newton bracket (in ln beta) of the crossing decides are not evaluated, as the library does."""
    full = tempered_ess(logw, ll, 1.0)
    if full[0] >= threshold:
        return 1.0
    # With equal weights E(0) is the number of particles (as the library counts it).
    at_zero = np.isfinite(logw + 0.0 * ll).sum() if bracketed else tempered_ess(logw, ll, 0.0)[0]
    if at_zero < threshold:
        return 1.0
    a, b = 0.0, 1.0
    if bracketed:
        step_max, probe = 8.0 * math.log(2.0), 2.0 ** -42
        x, (ess, slope) = 1.0, full
        for _ in range(32):
            if b - a <= probe:
                break
            step = -(math.log(ess) - math.log(threshold)) / (x * slope) if slope != 0 else -step_max
            nxt = x * math.exp(min(max(step, -step_max), step_max))
            if abs(nxt - x) <= probe:
                break
            if not a < nxt < b:
                nxt = math.sqrt(a * b) if a > 0 else b * 2.0 ** -8
            x = nxt
            ess, slope = tempered_ess(logw, ll, x)
            if ess >= threshold:
                a = x
            else:
                b = x
        for p in (x - probe, x + probe):
            if a < p < b:
                if tempered_ess(logw, ll, p)[0] >= threshold:
                    a = p
                else:
                    b = p
    lo, hi = 0.0, 1.0
    for _ in range(40):
        mid = 0.5 * (lo + hi)
        if mid <= a:
            above = True
        elif mid >= b:
            above = False
        else:
            above = tempered_ess(logw, ll, mid)[0] >= threshold
            if above:
                a = mid
            else:
                b = mid
        if above:
            lo = mid
        else:
            hi = mid
    return lo if lo > 0 else hi


def numpy_update(cloud, z, sigmas, bracketed):
    """The particle update of one pass on uniform weights: the tempered weights and their exponent."""
    n = len(cloud)
    p = cloud[:, :3]
    h = np.column_stack([np.arctan2(p[:, 1], p[:, 0]), np.arctan2(p[:, 2], np.hypot(p[:, 0], p[:, 1])),
                         np.linalg.norm(p, axis=1)])
    r = z - h
    r[:, 0] = np.mod(r[:, 0] + math.pi, 2 * math.pi) - math.pi
    w = np.full(n, 1.0 / n)
    mean = w @ r
    d = r - mean
    s = (d * w[:, None]).T @ d + np.diag(np.square(sigmas))
    y = np.linalg.solve(np.linalg.cholesky(s), r.T)
    ll = -0.5 * np.einsum("ij,ij->j", y, y)
    logw = np.log(w)
    beta = tempering_exponent(logw, ll, 0.5 * n, bracketed)
    t = logw + beta * ll
    u = np.exp(t - t.max())
    return u / u.sum(), beta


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


def prepared(make, count):
    """`count` filters drawn at EPOCH, handed out one per timed call."""
    filters = []
    for _ in range(count):
        f = make()
        f.advance_to_epoch(EPOCH)
        filters.append(f)
    return filters


def row(label, ours, peer, peer_label="numpy"):
    print(f"{label}: velunor {ours * 1e3:.3f} ms, {peer_label} {peer * 1e3:.3f} ms, ratio {peer / ours:.2f}")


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
    cloud = prior_cloud()
    z = np.array([ra, dec, rng])
    sigmas = np.array([2e-6 / abs(math.cos(dec)), 2e-6, 3.0])

    def particle_filter():
        f = ParticleFilter([], sat)
        f.num_particles = N
        return f

    # Both numpy renditions reach one exponent, and their weights are the library's (same cloud,
    # same stream): equal effective sample sizes.
    check = particle_filter()
    check.advance_to_epoch(EPOCH)
    check.process_observation(obs)
    (plain, beta), (bracketed, beta_bracketed) = (numpy_update(cloud, z, sigmas, b) for b in (False, True))
    assert beta == beta_bracketed < 1.0
    for weights in (plain, bracketed):
        assert abs(check.effective_sample_size - 1.0 / (weights @ weights)) < 1e-6 * N

    for bracketed, peer_label in ((False, "numpy (forty halvings)"), (True, "numpy (bracketed as the library)")):
        filters = prepared(particle_filter, REPEATS)
        ours, peer = best_of_alternating(REPEATS, lambda: filters.pop().process_observation(obs),
                                         lambda: numpy_update(cloud, z, sigmas, bracketed))
        row(f"ParticleFilter update, {N} particles", ours, peer, peer_label)

    def ensemble_filter():
        f = EnsembleKalmanFilter([], sat)
        f.ensemble_size = N
        f.seed = SEED
        return f

    filters = prepared(ensemble_filter, REPEATS)
    generator = np.random.default_rng(1)
    ours, peer = best_of_alternating(REPEATS, lambda: filters.pop().process_observation(obs),
                                     lambda: numpy_ensemble_update(cloud, z, sigmas, generator))
    row(f"EnsembleKalmanFilter update, {N} members", ours, peer)


if __name__ == "__main__":
    main()
