#!/usr/bin/env python3
"""Writes tests/data/estimation/ukf_filterpy_reference.txt: sigma points, unscented measurement
updates and Rauch-Tung-Striebel passes computed by the independent peer filterpy
(`filterpy.kalman.MerweScaledSigmaPoints`, `UnscentedKalmanFilter.update`,
`KalmanFilter.rts_smoother`) at explicit inputs drawn with a fixed seed, for the C++ tests of this
library's unscented filter with the same inputs.

Each record is a block of lines "key value value ...", values in %.17g; a block starts with its
kind (sigma, update, rts) and ends with "end".

sigma: n, alpha, beta, kappa, mean, covariance (row-major) -> points (row by row), Wm, Wc.
update: the prior mean and covariance of an n-element equinoctial-like state, the scaling, the
    measured z and the diagonal R, and the measurement each sigma point predicts (h below, stored
    so that the C++ test needs no copy of h) -> S, K, the posterior mean and covariance.
rts: N steps of a linear Gaussian system in the deviation δ from the state above,
    δ' = F δ + w, z = H δ + v, run by filterpy's KalmanFilter; every mean is written as state + δ -> per step the prior (x⁻, P⁻), the posterior (x⁺, P⁺), the cross covariance
    C = P⁺(k−1) Fᵀ between the state a step starts from and its prediction, and the smoothed means
    and covariances of rts_smoother.

Usage: python3 scripts/gen_ukf_filterpy_reference.py
"""
from pathlib import Path

import numpy as np
from filterpy.kalman import KalmanFilter, MerweScaledSigmaPoints, UnscentedKalmanFilter

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "tests/data/estimation/ukf_filterpy_reference.txt"

# An equinoctial low-orbit state [a km, af, ag, chi, psi, L rad] and its parameter entries.
MEAN = np.array([7000.0, 1.2e-3, -6.0e-4, 0.31, 0.22, 1.7, 0.021, 1.3])
SIGMAS = np.array([0.4, 4e-5, 4e-5, 2e-5, 2e-5, 6e-5, 3e-3, 0.1])


def covariance(rng, n):
    a = rng.standard_normal((n, n))
    q, _ = np.linalg.qr(a)
    corr = q @ np.diag(rng.uniform(0.2, 1.8, n)) @ q.T
    d = np.sqrt(np.diag(corr))
    corr = corr / np.outer(d, d)
    return np.outer(SIGMAS[:n], SIGMAS[:n]) * corr


def h(x):
    # A smooth nonlinear measurement of three channels.
    a, af, ag, chi, psi, l = x[:6]
    return np.array([a * np.cos(l) + 40.0 * chi, a * np.sin(l) * (1.0 + psi), a * (1.0 + af - 2.0 * ag)])


def line(out, key, values):
    out.append(key + " " + " ".join("%.17g" % v for v in np.ravel(values)))


def main():
    rng = np.random.default_rng(20261214)
    out = []
    for n, alpha, beta, kappa in [(6, 1e-3, 2.0, 0.0), (7, 1e-3, 2.0, 0.0), (8, 1e-3, 2.0, 0.0),
                                  (6, 0.5, 2.0, 1.0), (7, 1.0, 0.0, -4.0)]:
        mean = MEAN[:n]
        p = covariance(rng, n)
        points = MerweScaledSigmaPoints(n, alpha, beta, kappa)
        out.append("sigma")
        line(out, "n", [n])
        line(out, "parameters", [alpha, beta, kappa])
        line(out, "mean", mean)
        line(out, "covariance", p)
        line(out, "points", points.sigma_points(mean, p))
        line(out, "wm", points.Wm)
        line(out, "wc", points.Wc)
        out.append("end")

    for n, alpha, beta, kappa in [(6, 1e-3, 2.0, 0.0), (7, 1e-3, 2.0, 0.0), (6, 0.3, 2.0, 0.0)]:
        mean = MEAN[:n]
        p = covariance(rng, n)
        r = np.diag([0.05**2, 0.08**2, 0.02**2])
        points = MerweScaledSigmaPoints(n, alpha, beta, kappa)
        ukf = UnscentedKalmanFilter(dim_x=n, dim_z=3, dt=1.0, hx=h, fx=lambda x, dt: x, points=points)
        ukf.x = mean.copy()
        ukf.P = p.copy()
        ukf.sigmas_f = points.sigma_points(mean, p)
        z = h(mean) + rng.standard_normal(3) * np.sqrt(np.diag(r)) * 3.0
        predictions = np.array([h(s) for s in ukf.sigmas_f])
        ukf.update(z, R=r)
        out.append("update")
        line(out, "n", [n])
        line(out, "parameters", [alpha, beta, kappa])
        line(out, "mean", mean)
        line(out, "covariance", p)
        line(out, "z", z)
        line(out, "r", np.diag(r))
        line(out, "predictions", predictions)
        line(out, "s", ukf.S)
        line(out, "k", ukf.K)
        line(out, "posterior_mean", ukf.x)
        line(out, "posterior_covariance", ukf.P)
        out.append("end")

    for n, steps in [(6, 5), (7, 4)]:
        d = np.diag(SIGMAS[:n])
        f = np.eye(n) + 0.05 * d @ rng.standard_normal((n, n)) @ np.linalg.inv(d)
        q = covariance(rng, n) * 0.1
        hm = rng.standard_normal((3, n)) / SIGMAS[:n]
        kf = KalmanFilter(dim_x=n, dim_z=3)
        kf.x = np.zeros(n)
        kf.P = covariance(rng, n)
        kf.F, kf.Q, kf.H, kf.R = f, q, hm, np.eye(3)
        truth = rng.standard_normal(n) * SIGMAS[:n]
        priors, prior_covs, posts, post_covs, crosses = [], [], [], [], []
        for k in range(steps):
            crosses.append(kf.P @ f.T)
            kf.predict()
            priors.append(MEAN[:n] + kf.x)
            prior_covs.append(kf.P.copy())
            truth = f @ truth
            kf.update(hm @ truth + rng.standard_normal(3))
            posts.append(kf.x.copy())  # δ; shifted below
            post_covs.append(kf.P.copy())
        xs, ps, _, _ = kf.rts_smoother(np.array(posts), np.array(post_covs), [f] * steps, [q] * steps)
        posts = [MEAN[:n] + x for x in posts]
        xs = [MEAN[:n] + x for x in xs]
        out.append("rts")
        line(out, "n", [n])
        line(out, "steps", [steps])
        line(out, "predicted_states", priors)
        line(out, "predicted_covariances", prior_covs)
        line(out, "filtered_states", posts)
        line(out, "filtered_covariances", post_covs)
        line(out, "cross_covariances", crosses)
        line(out, "smoothed_states", xs)
        line(out, "smoothed_covariances", ps)
        out.append("end")

    header = ["# Computed by filterpy 2.0.0 (MerweScaledSigmaPoints, UnscentedKalmanFilter.update,",
              "# KalmanFilter.rts_smoother) with numpy; written by scripts/gen_ukf_filterpy_reference.py."]
    OUT.write_text("\n".join(header + out) + "\n")


if __name__ == "__main__":
    main()
