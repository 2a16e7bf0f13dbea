"""Compares velunor's Gauss (and Laplace) angles-only IOD with an independent textbook Gauss on real
geostationary arcs, against python-sgp4 truth.

The textbook method is Curtis, "Orbital Mechanics for Engineering Students", Algorithm 5.5 (the
eighth-degree polynomial in r2 with the truncated f and g series) and Algorithm 5.6 (iterative
improvement with exact universal-variable f and g, averaged with the previous values), in numpy.

Inputs are exactly what the UCT IOD dispatcher hands the solvers: each tracklet's fit (line of sight,
observer position and epoch at the fit epoch). Arcs:
- tests/data/uct/geo_pairs.txt: ASTRA 1KR from 48 N 11 E, five angles 10 s apart, 1" noise, with the
  python-sgp4 TEME state at each arc's middle observation;
- the TDRS 3 tracklets of the pipeline night (tests/python/uct_pipeline_scenarios.py, variant
  "ekf_tracklets"), whose span the dispatcher seeds from its three earliest fits.

For each triplet the script also prints the slope dF/dr of the series fixed point r = F(r) that the
library's first phase iterates with a relaxation of one half: the relaxed map contracts only for
-3 < dF/dr < 1. When the relaxed iteration does not settle, GaussIOD solves that fixed point as a
root of F(r) - r instead, so its row shows the distance the series fixed point itself allows.

Run from the worktree root after a build:
  PYTHONPATH=build/python:tests/python python3 scripts/compare_gauss_iod_geo.py
"""
import math
import sys
from pathlib import Path

import numpy as np

from velunor.bodies import Sensor
from velunor.elements import (CartesianState, CartesianVector, TopocentricElements, TopocentricState, Tracklet)
from velunor.enums import ReferenceFrame, TimeSystem, TrackletModality
from velunor.estimation import GaussIOD, LaplaceIOD, Observation
from velunor.time import ModifiedJulianDate

ROOT = Path(__file__).resolve().parents[1]
MU = 398600.4415  # the UCT dispatcher's default, km^3/s^2
ARCSEC = math.pi / 648000.0


# --- textbook Gauss (Curtis 5.5 and 5.6) ---------------------------------------------------------

def stumpff(z):
    if z > 1e-12:
        s = math.sqrt(z)
        return (1 - math.cos(s)) / z, (s - math.sin(s)) / s ** 3
    if z < -1e-12:
        s = math.sqrt(-z)
        return (math.cosh(s) - 1) / (-z), (math.sinh(s) - s) / s ** 3
    return 0.5 - z / 24 + z * z / 720, 1 / 6 - z / 120 + z * z / 5040


def universal_anomaly(dt, r0, vr0, alpha, mu):
    """Curtis Algorithm 3.3 (vr0 the radial velocity)."""
    x = math.sqrt(mu) * abs(alpha) * dt
    for _ in range(1000):
        c, s = stumpff(alpha * x * x)
        f = r0 * vr0 / math.sqrt(mu) * x * x * c + (1 - alpha * r0) * x ** 3 * s + r0 * x - math.sqrt(mu) * dt
        df = r0 * vr0 / math.sqrt(mu) * x * (1 - alpha * x * x * s) + (1 - alpha * r0) * x * x * c + r0
        step = f / df
        x -= step
        if abs(step) < 1e-12:
            return x
    raise RuntimeError("universal anomaly did not converge")


def textbook_gauss(lines, observers, times, mu, improve, near=42164.0, max_iter=1000, tol=1e-8):
    """(r2, v2, iterations) of Algorithm 5.5, then of 5.6 when improve (iterations -1: no
    convergence in max_iter, the last iterate returned). The positive root nearest `near` is taken."""
    L = [np.asarray(x, float) for x in lines]
    R = [np.asarray(x, float) for x in observers]
    tau1, tau3 = times[0] - times[1], times[2] - times[1]
    tau = tau3 - tau1
    p = (np.cross(L[1], L[2]), np.cross(L[0], L[2]), np.cross(L[0], L[1]))
    d0 = L[0] @ p[0]
    D = np.array([[R[i] @ pj for pj in p] for i in range(3)])
    a_ = (-D[0, 1] * tau3 / tau + D[1, 1] + D[2, 1] * tau1 / tau) / d0
    b_ = (D[0, 1] * (tau3 ** 2 - tau ** 2) * tau3 / tau + D[2, 1] * (tau ** 2 - tau1 ** 2) * tau1 / tau) / (6 * d0)
    e_ = R[1] @ L[1]
    a = -(a_ * a_ + 2 * a_ * e_ + R[1] @ R[1])
    b = -2 * mu * b_ * (a_ + e_)
    c = -(mu * b_) ** 2
    roots = [z.real for z in np.roots([1, 0, a, 0, 0, b, 0, 0, c]) if abs(z.imag) < 1e-6 * abs(z) and z.real > 0]
    r23 = min(roots, key=lambda z: abs(z - near)) ** 3
    rho1 = ((6 * (D[2, 0] * tau1 / tau3 + D[1, 0] * tau / tau3) * r23
             + mu * D[2, 0] * (tau ** 2 - tau1 ** 2) * tau1 / tau3) / (6 * r23 + mu * (tau ** 2 - tau3 ** 2))
            - D[0, 0]) / d0
    rho2 = a_ + mu * b_ / r23
    rho3 = ((6 * (D[0, 2] * tau3 / tau1 - D[1, 2] * tau / tau1) * r23
             + mu * D[0, 2] * (tau ** 2 - tau3 ** 2) * tau3 / tau1) / (6 * r23 + mu * (tau ** 2 - tau1 ** 2))
            - D[2, 2]) / d0
    r1, r2, r3 = (R[i] + rho * L[i] for i, rho in enumerate((rho1, rho2, rho3)))
    f1, f3 = 1 - 0.5 * mu * tau1 ** 2 / r23, 1 - 0.5 * mu * tau3 ** 2 / r23
    g1, g3 = tau1 - mu * tau1 ** 3 / (6 * r23), tau3 - mu * tau3 ** 3 / (6 * r23)
    v2 = (-f3 * r1 + f1 * r3) / (f1 * g3 - f3 * g1)
    if not improve:
        return r2, v2, 0
    old = np.array([rho1, rho2, rho3])
    for it in range(1, max_iter + 1):
        r0, v0 = np.linalg.norm(r2), np.linalg.norm(v2)
        alpha = 2 / r0 - v0 * v0 / mu
        exact = []
        for t in (tau1, tau3):
            x = universal_anomaly(t, r0, v2 @ r2 / r0, alpha, mu)
            cz, sz = stumpff(alpha * x * x)
            exact.append((1 - x * x / r0 * cz, t - x ** 3 / math.sqrt(mu) * sz))
        f1, g1 = (f1 + exact[0][0]) / 2, (g1 + exact[0][1]) / 2
        f3, g3 = (f3 + exact[1][0]) / 2, (g3 + exact[1][1]) / 2
        den = f1 * g3 - f3 * g1
        c1, c3 = g3 / den, -g1 / den
        rho = np.array([(-D[0, 0] + D[1, 0] / c1 - D[2, 0] * c3 / c1) / d0,
                        (-c1 * D[0, 1] + D[1, 1] - c3 * D[2, 1]) / d0,
                        (-D[0, 2] * c1 / c3 + D[1, 2] / c3 - D[2, 2]) / d0])
        r1, r2, r3 = (R[i] + rho[i] * L[i] for i in range(3))
        v2 = (-f3 * r1 + f1 * r3) / den
        if np.all(np.abs(rho - old) < tol):
            return r2, v2, it
        old = rho
    return r2, v2, -1


def fixed_point_slope(lines, observers, times, mu):
    """(r, dF/dr) at the fixed point of r -> |R2 + rho2 L2| with rho2 from the series ratios of r."""
    L = [np.asarray(x, float) for x in lines]
    R = [np.asarray(x, float) for x in observers]
    tau1, tau3 = times[0] - times[1], times[2] - times[1]
    p2 = np.cross(L[0], L[2]) / (L[0] @ np.cross(L[1], L[2]))

    def F(r):
        f1, f3 = 1 - mu * tau1 ** 2 / (2 * r ** 3), 1 - mu * tau3 ** 2 / (2 * r ** 3)
        g1, g3 = tau1 - mu * tau1 ** 3 / (6 * r ** 3), tau3 - mu * tau3 ** 3 / (6 * r ** 3)
        den = f1 * g3 - f3 * g1
        d = R[1] - g3 / den * R[0] + g1 / den * R[2]
        return np.linalg.norm(R[1] + (p2 @ d) * L[1])

    lo, hi = 20000.0, 80000.0  # bisection on F(r) - r over the geosynchronous band
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if (F(lo) - lo) * (F(mid) - mid) <= 0:
            hi = mid
        else:
            lo = mid
    r = 0.5 * (lo + hi)
    return r, (F(r + 1.0) - F(r - 1.0)) / 2.0


# --- inputs ----------------------------------------------------------------------------------------

SENSOR = Sensor(ARCSEC)
SENSOR.id = "site"


def observation(epoch, ra, dec, position, velocity):
    origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*position), CartesianVector(*velocity))
    return Observation(SENSOR, TopocentricState(epoch, TopocentricElements(ra, dec), ReferenceFrame.TEME, origin))


def fit_inputs(fit):
    """(line of sight, observer position, epoch seconds, Observation at the fit) of one fit."""
    st = fit.observer_state
    los = np.array([math.cos(fit.declination) * math.cos(fit.right_ascension),
                    math.cos(fit.declination) * math.sin(fit.right_ascension), math.sin(fit.declination)])
    position = (st.position.x, st.position.y, st.position.z)
    velocity = (st.velocity.x, st.velocity.y, st.velocity.z)
    return (los, np.array(position), fit.epoch.days * 86400.0 + fit.epoch.nanoseconds * 1e-9,
            observation(fit.epoch, fit.right_ascension, fit.declination, position, velocity))


def geo_pairs():
    """name -> (fit, truth state [km, km/s] at the fit epoch) of the ASTRA 1KR arcs A0..A3."""
    rows, truth = {}, {}
    for line in (ROOT / "tests" / "data" / "uct" / "geo_pairs.txt").read_text().splitlines():
        f = line.split()
        if f[0] == "truth":
            truth[f[1]] = np.array(list(map(float, f[4:10])))
        else:
            rows.setdefault(f[0], []).append(f)
    out = {}
    for name in ("A0", "A1", "A2", "A3"):
        obs = [observation(ModifiedJulianDate(int(r[3]), int(r[4]), TimeSystem.UTC), float(r[5]), float(r[6]),
                           list(map(float, r[7:10])), list(map(float, r[10:13]))) for r in rows[name]]
        out[name] = (Tracklet("site", obs, TrackletModality.OpticalAngles).fit(), truth[name])
    return out


def tdrs3():
    """'T0'..'T3' -> (fit, truth) of the TDRS 3 tracklets of the pipeline night."""
    import uct_pipeline_scenarios as ps
    sats = ps.load_satellites()
    detections, _ = ps.variant_detections("ekf_tracklets", sats)
    mine = [d for d in detections if d.truth == "TDRS 3"]
    groups = {}
    for d, o in zip(mine, ps.to_observations(mine)):
        groups.setdefault(round((d.offset - ps.NIGHT_OFFSET) // ps.REVISIT), []).append(o)
    out = {}
    for k in sorted(groups):
        fit = Tracklet("south", groups[k], TrackletModality.OpticalAngles).fit()
        jd = fit.epoch.days + fit.epoch.nanoseconds * 1e-9 / 86400.0 + 2400000.5
        _, r, v = sats["TDRS 3"].sgp4(math.floor(jd), jd - math.floor(jd))
        out[f"T{k}"] = (fit, np.array([*r, *v]))
    return out


def compare(arcs, triplets):
    for names in triplets:
        los, observers, times, obs = zip(*(fit_inputs(arcs[n][0]) for n in names))
        truth = arcs[names[1]][1]
        r_fixed, slope = fixed_point_slope(los, observers, times, MU)
        print(f"{'-'.join(names)}: tau1 {times[0] - times[1]:.0f} s, tau3 {times[2] - times[1]:.0f} s; "
              f"series fixed point |r2| {r_fixed:.1f} km, dF/dr {slope:.3f}")
        rows = [("velunor GaussIOD", lambda: GaussIOD(list(obs), MU, 100).solve()),
                ("velunor LaplaceIOD", lambda: LaplaceIOD(list(obs), MU).solve())]
        for label, solve in rows:
            try:
                s = solve()
            except ValueError as e:
                print(f"  {label:24s} failed: {e}")
                continue
            r = np.array([s.position.x, s.position.y, s.position.z])
            v = np.array([s.velocity.x, s.velocity.y, s.velocity.z])
            print(f"  {label:24s} {np.linalg.norm(r - truth[:3]):10.3f} km {np.linalg.norm(v - truth[3:]) * 1e3:9.3f} m/s")
        for improve, label in ((False, "textbook 5.5"), (True, "textbook 5.5 + 5.6")):
            r, v, it = textbook_gauss(los, observers, times, MU, improve)
            note = "" if not improve else (f"  ({it} iterations)" if it > 0 else "  (no convergence in 1000)")
            print(f"  {label:24s} {np.linalg.norm(r - truth[:3]):10.3f} km "
                  f"{np.linalg.norm(v - truth[3:]) * 1e3:9.3f} m/s{note}")


def main():
    compare(geo_pairs(), [("A0", "A1", "A2"), ("A0", "A2", "A3"), ("A1", "A2", "A3"), ("A0", "A1", "A3")])
    if len(sys.argv) < 2 or sys.argv[1] != "--geo-only":
        compare(tdrs3(), [("T0", "T1", "T2"), ("T1", "T2", "T3")])


if __name__ == "__main__":
    main()
