"""Writes pair_scoring_reference.txt: numpy 2.4 / scipy 1.17 values that the pair-scoring tests
compare the library with (relative tolerance 1e-10). Inputs are drawn with numpy
default_rng(20261215); a one-off run, rerun it when a case changes.

Records, one per line, numbers in repr (shortest round-trip) form:
  logsumexp N t1 .. tN  value      scipy.special.logsumexp of the terms
  gaussian  mean(6) covariance(36, column by column)      a component, then another, then
  bhattacharyya D                  D = Δ·Σ⁻¹Δ/8 + ln(det Σ / √(det Σa det Σb))/2, Σ = (Σa + Σb)/2,
                                   by numpy.linalg.solve and slogdet
  particles SIDE N then N lines "particle weight state(6) covariance(36)"
  min_mahalanobis d2               smallest Δᵀ(Ca + Cb)⁻¹Δ over all pairs (numpy.linalg.solve)
  weighted_statistic x             −2 logsumexp(ln wa − ln Wa + ln wb − ln Wb − d²/2)
  mixture K N then N component lines "component mean(6) covariance(36)"  the farthest-point
                                   mixture of the a-side particles with K components (numpy.cov)
"""
import math
from pathlib import Path

import numpy as np
from scipy.special import logsumexp

HERE = Path(__file__).parent
rng = np.random.default_rng(20261215)
out = []


def fmt(values):
    return " ".join(repr(float(v)) for v in values)


def spd(scale_pos, scale_vel):
    a = rng.normal(size=(6, 6))
    m = a @ a.T / 6.0
    s = np.diag([scale_pos] * 3 + [scale_vel] * 3)
    return s @ m @ s + np.diag([scale_pos**2] * 3 + [scale_vel**2] * 3) * 0.1


def colmajor(m):
    return m.T.reshape(-1)  # column by column


# Log-sum-exp over wide dynamic ranges, in the listed order.
for terms in ([0.0], [-1000.0, -1001.0, -999.5], [3.0, -745.0, 1e-3, 2.5], list(rng.normal(size=20) * 300.0),
              [-1e5, -1e5 + 1e-9, -2e5]):
    out.append(f"logsumexp {len(terms)} {fmt(terms)} {float(logsumexp(terms))!r}")

# Bhattacharyya distances of Gaussian pairs at orbit-like scales.
for pos, vel, shift in ((1.0, 1e-3, 1.0), (50.0, 0.01, 30.0), (0.1, 1e-4, 0.0), (1e3, 0.1, 2e3)):
    ma = rng.normal(size=6) * np.array([pos] * 3 + [vel] * 3)
    mb = ma + rng.normal(size=6) * np.array([shift] * 3 + [shift * vel / pos] * 3)
    ca, cb = spd(pos, vel), spd(pos, vel)
    sigma = (ca + cb) / 2.0
    delta = ma - mb
    _, ld = np.linalg.slogdet(sigma)
    _, lda = np.linalg.slogdet(ca)
    _, ldb = np.linalg.slogdet(cb)
    d = delta @ np.linalg.solve(sigma, delta) / 8.0 + 0.5 * (ld - 0.5 * (lda + ldb))
    out.append(f"gaussian {fmt(ma)} {fmt(colmajor(ca))}")
    out.append(f"gaussian {fmt(mb)} {fmt(colmajor(cb))}")
    out.append(f"bhattacharyya {float(d)!r}")

# Two small particle clouds at one epoch: 7 and 5 particles a few km apart, km² covariances.
sides = {}
for side, n, centre in (("a", 7, np.array([42164.0, 0.0, 0.0, 0.0, 3.0747, 0.0])),
                        ("b", 5, np.array([42165.5, 1.0, -0.5, 0.0, 3.0745, 0.0001]))):
    states, covs, weights = [], [], []
    for _ in range(n):
        states.append(centre + rng.normal(size=6) * np.array([2.0, 2.0, 2.0, 1e-4, 1e-4, 1e-4]))
        covs.append(spd(2.0, 1e-3))
        weights.append(float(rng.uniform(0.1, 2.0)))
    sides[side] = (states, covs, weights)
    out.append(f"particles {side} {n}")
    for s, c, w in zip(states, covs, weights):
        out.append(f"particle {w!r} {fmt(s)} {fmt(colmajor(c))}")

(sa, ca_, wa), (sb, cb_, wb) = sides["a"], sides["b"]
d2 = np.array([[float((sa[i] - sb[j]) @ np.linalg.solve(ca_[i] + cb_[j], sa[i] - sb[j]))
                for j in range(len(sb))] for i in range(len(sa))])
out.append(f"min_mahalanobis {float(d2.min())!r}")
lw = [math.log(w) - math.log(sum(wa)) for w in wa]
lv = [math.log(w) - math.log(sum(wb)) for w in wb]
terms = [lw[i] + lv[j] - d2[i, j] / 2.0 for i in range(len(sa)) for j in range(len(sb))]
out.append(f"weighted_statistic {float(-2.0 * logsumexp(terms))!r}")


def mixture(states, k):
    pos = np.array([s[:3] for s in states])
    n = len(states)
    k = min(n, k)
    if k <= 1:
        groups = [list(range(n))]
    else:
        seeds = [0]
        while len(seeds) < k:
            dist = [min(float(((pos[p] - pos[s]) ** 2).sum()) for s in seeds) for p in range(n)]
            best = None
            for p in range(n):
                if p in seeds:
                    continue
                if best is None or dist[p] > dist[best]:
                    best = p
            seeds.append(best)
        owner = []
        for p in range(n):
            d = [float(((pos[p] - pos[s]) ** 2).sum()) for s in seeds]
            owner.append(int(np.argmin(d)))  # the first minimum: the earlier seed on a tie
        groups = [[p for p in range(n) if owner[p] == s] for s in range(len(seeds))]
    comps = []
    for g in groups:
        if not g:
            continue
        x = np.array([states[p] for p in g])
        mean = x.mean(axis=0)
        cov = np.cov(x.T, ddof=1) if len(g) > 1 else np.outer(x[0] - mean, x[0] - mean)
        comps.append((mean, cov + np.eye(6) * 1e-6))
    return comps


for k in (1, 3):
    comps = mixture(sa, k)
    out.append(f"mixture {k} {len(comps)}")
    for mean, cov in comps:
        out.append(f"component {fmt(mean)} {fmt(colmajor(cov))}")

(HERE / "pair_scoring_reference.txt").write_text("\n".join(out) + "\n")
