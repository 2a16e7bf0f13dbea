#!/usr/bin/env python3
"""Writes tests/data/rpo/family_reference.txt: independent answers from numpy and scipy for the
C++ tests of this library's relative-orbit family insertions and inspection tours, all in
Clohessy-Wiltshire motion about a circular chief.

Sections (numbers in repr form, one record per line):
- "cpa x0 B L A d": the closest approach of a drift pass, from a dense numpy scan of the squared
  distance D(u) over the flown phase [0, 2 L / (1.5 |x0|)] refined by two finer scans.
- "fmc n R arc_span plane_angle legs duration": a forced-motion polygon (duration 0 means the
  natural arc_span / n), followed by "velocity vx vy vz" lines: the rotating-frame departure
  velocity of each leg, the minimum-norm solution of scipy.linalg.lstsq (cond 1e-12) of
  Phi_rv v = r_(k+1) - Phi_rr r_k between the vertices at range R.
- "hop n leg start_x start_y start_z" followed by "waypoint x y z" lines and
  "best i0 i1 ... total": the cheapest rest-to-rest tour by brute force over every order
  (itertools.permutations, lexicographic, strict improvement), each hop priced with
  numpy.linalg.solve.
- "visit a phi b psi vx vy vz tolerance dwell" for the centred ellipse
  x = (a/2) cos(nt + phi), y = -a sin(nt + phi), z = b cos(nt + psi) with n = 0.0011 rad/s over one
  day: "span start end" lines (seconds) where the chaser is inside the sphere, edges by scipy
  brentq (xtol 1e-9 s) inside a 1 s scan, then "done".

Usage: python3 scripts/gen_rpo_family_reference.py
"""
from itertools import permutations
from pathlib import Path

import numpy as np
from scipy.linalg import lstsq
from scipy.optimize import brentq

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "tests/data/rpo/family_reference.txt"
DAY = 86400.0


def r(x):
    return repr(float(x))


def blocks(n, t):
    th = n * t
    s, c = np.sin(th), np.cos(th)
    rr = np.array([[4 - 3 * c, 0, 0], [6 * (s - th), 1, 0], [0, 0, c]])
    rv = np.array([[s, 2 * (1 - c), 0], [-2 * (1 - c), 4 * s - 3 * th, 0], [0, 0, s]]) / n
    vr = n * np.array([[3 * s, 0, 0], [-6 * (1 - c), 0, 0], [0, 0, -s]])
    vv = np.array([[c, 2 * s, 0], [-2 * s, 4 * c - 3, 0], [0, 0, c]])
    return rr, rv, vr, vv


def cpa(x0, b, lead, amp):
    a0 = abs(x0)
    phase_ca = lead / (1.5 * a0)
    theta0 = (np.pi if x0 > 0 else 0.0) - phase_ca
    y0 = lead if x0 > 0 else -lead

    def d2(u):
        return ((amp * np.cos(theta0 + u) + x0) ** 2
                + (y0 - u * 1.5 * x0 - 2 * amp * np.sin(theta0 + u)) ** 2
                + (b * np.sin(theta0 + u)) ** 2)

    lo, hi = 0.0, 2.0 * phase_ca
    for _ in range(3):
        u = np.linspace(lo, hi, 400001)
        k = int(np.argmin(d2(u)))
        h = u[1] - u[0]
        lo, hi = max(u[0], u[k] - 2 * h), min(u[-1], u[k] + 2 * h)
    u = np.linspace(lo, hi, 400001)
    return float(np.sqrt(np.min(d2(u))))


def fmc(n, radius, arc, alpha, legs, duration):
    total = duration if duration > 0 else arc / n
    t_leg = total / legs
    rr, rv, _, _ = blocks(n, t_leg)
    th = arc * np.arange(legs + 1) / legs
    verts = np.stack([radius * np.cos(th), radius * np.sin(th) * np.cos(alpha),
                      radius * np.sin(th) * np.sin(alpha)], axis=1)
    out = []
    for k in range(legs):
        q = verts[k + 1] - rr @ verts[k]
        v, *_ = lstsq(rv, q, cond=1e-12)
        out.append(v)
    return out


def hop_cost(n, leg, p, q):
    rr, rv, vr, vv = blocks(n, leg)
    v0 = np.linalg.solve(rv, q - rr @ p)
    vf = vr @ p + vv @ v0
    return np.linalg.norm(v0) + np.linalg.norm(vf)


def best_tour(n, leg, start, points):
    k = len(points)
    first = [hop_cost(n, leg, start, points[j]) for j in range(k)]
    pair = [[hop_cost(n, leg, points[i], points[j]) for j in range(k)] for i in range(k)]
    best, best_total = None, None
    for order in permutations(range(k)):
        total = first[order[0]] if k else 0.0
        for i in range(1, k):
            total += pair[order[i - 1]][order[i]]
        if best_total is None or best_total > total:
            best, best_total = order, total
    return best, best_total


N = 0.0011


def ellipse(t, a, phi, b, psi):
    u, w = N * t + phi, N * t + psi
    return np.array([0.5 * a * np.cos(u), -a * np.sin(u), b * np.cos(w)])


def spans(a, phi, b, psi, view, tol):
    def margin(t):
        return tol - np.linalg.norm(ellipse(t, a, phi, b, psi) - view)

    ts = np.arange(0.0, DAY + 0.5, 1.0)
    ms = np.array([margin(t) for t in ts])
    out, start = [], 0.0 if ms[0] >= 0 else None
    for k in range(1, len(ts)):
        if ms[k - 1] >= 0 > ms[k]:
            out.append((start, brentq(margin, ts[k - 1], ts[k], xtol=1e-9)))
            start = None
        elif ms[k - 1] < 0 <= ms[k]:
            start = brentq(margin, ts[k - 1], ts[k], xtol=1e-9)
    if start is not None:
        out.append((start, DAY))
    return out


def main():
    lines = []
    for x0, b, lead, amp in [(2.0, 0.0, 10.0, 0.5), (2.0, 0.3, 10.0, 2.0), (2.0, 0.7, 10.0, 3.0),
                             (1.0, 0.4, 7.0, 1.5), (-1.5, 0.2, 5.0, 2.5), (-0.8, 1.1, 12.0, 0.8)]:
        lines.append(" ".join(["cpa", r(x0), r(b), r(lead), r(amp), r(cpa(x0, b, lead, amp))]))
    for n, radius, arc, alpha, legs, duration in [(0.0011, 2.0, 2 * np.pi, 0.0, 8, 0.0),
                                                  (0.0011, 1.5, np.pi, 0.4, 5, 4000.0),
                                                  (0.0011, 3.0, 1.5, 1.2, 3, 0.0),
                                                  (0.001, 2.0, 2 * np.pi, 0.0, 1, 0.0)]:
        lines.append(" ".join(["fmc", r(n), r(radius), r(arc), r(alpha), str(legs), r(duration)]))
        for v in fmc(n, radius, arc, alpha, legs, duration):
            lines.append("velocity " + " ".join(r(x) for x in v))
    rng = np.random.default_rng(51)
    for n, leg, count in [(0.0011, 1400.0, 5), (0.001, 1570.8, 8)]:
        start = rng.uniform(-2, 2, 3)
        points = [rng.uniform(-3, 3, 3) for _ in range(count)]
        lines.append(" ".join(["hop", r(n), r(leg)] + [r(x) for x in start]))
        for p in points:
            lines.append("waypoint " + " ".join(r(x) for x in p))
        order, total = best_tour(n, leg, start, points)
        lines.append("best " + " ".join(str(i) for i in order) + " " + r(total))
    for a, phi, b, psi, view, tol, dwell in [(2.0, 0.3, 0.5, 1.1, (0.9, 0.8, 0.2), 0.6, 300.0),
                                             (4.0, -0.7, 1.0, 0.2, (0.1, -3.9, -0.7), 0.5, 600.0)]:
        lines.append(" ".join(["visit", r(a), r(phi), r(b), r(psi)] + [r(x) for x in view] + [r(tol), r(dwell)]))
        for s, e in spans(a, phi, b, psi, np.array(view), tol):
            lines.append(f"span {s!r} {e!r}")
        lines.append("done")
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
