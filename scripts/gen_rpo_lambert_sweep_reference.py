#!/usr/bin/env python3
"""Writes tests/data/rpo/lambert_sweep_reference.txt: a pork-chop sweep of Lambert legs between two
real geostationary satellites onto a drift orbit about the second, solved by the independent peer
lamberthub (`izzo2015`, single revolution, prograde), for the C++ tests of this library's sweep.

Both arcs are TEME states from python-sgp4 (WGS-72) of the CelesTrak GEO element sets of
2026-05-30 (/work/shared/data/tle/celestrak_mirror_2026-05-30/geo.tle), every 300 s from
2026-05-30 00:00 UTC; the chaser is the first near-circular, near-equatorial satellite found
2 to 5 degrees behind the target. The grid: departures every 600 s from the first knot, flights
every 600 s (the first one step long), each pair ending at least the drift coast before the
deadline. The drift orbit's arrival state is the target's orbit raised by da and advanced by
gap / |r| along its direction of motion, at the circular speed of the raised radius (numpy).
The best leg is the grid minimum of |v1 - v_chaser| + |v_drift - v2|; its transfer is flown
under two-body gravity by scipy `solve_ivp` (DOP853, rtol 1e-12) to check that it closes.

Lines: "param mjd_day da gap n mu deadline_s dep_step_s tof_step_s"; "chaser name" and "target
name"; "C seconds x y z vx vy vz" and "T ..." knots (seconds after the start, km, km/s);
"best dep_s tof_s dv1x dv1y dv1z dv2x dv2y dv2z total"; "runner_up total"; "examined n".

Usage: python3 scripts/gen_rpo_lambert_sweep_reference.py
"""
import math
from pathlib import Path

import numpy as np
from lamberthub import izzo2015
from scipy.integrate import solve_ivp
from sgp4.api import Satrec

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "tests/data/rpo/lambert_sweep_reference.txt"
TLE = Path("/work/shared/data/tle/celestrak_mirror_2026-05-30/geo.tle")
MU = 398600.4418
DAY = 61190  # 2026-05-30 00:00 UTC
KNOT = 300.0
DEP_STEP = 600.0
TOF_STEP = 600.0
DEADLINE = 14 * 3600.0
DA = -50.0  # km: lower, pulls ahead
GAP = -80.0  # km: arrives behind the target


def load():
    lines = [line.rstrip() for line in TLE.read_text().splitlines()]
    return [(lines[k].strip(), Satrec.twoline2rv(lines[k + 1], lines[k + 2])) for k in range(0, len(lines) - 2, 3)]


def state(sat, seconds):
    jd, fr = 2400000.5 + DAY, seconds / 86400.0
    e, r, v = sat.sgp4(jd, fr)
    if e != 0:
        raise RuntimeError(f"sgp4 error {e}")
    return np.array(r), np.array(v)


def longitude(sat):
    r, _ = state(sat, 0.0)
    return math.degrees(math.atan2(r[1], r[0]))


def drift_arrival(r, v):
    rn = np.linalg.norm(r)
    h = np.cross(r, v)
    r_hat, n_hat = r / rn, h / np.linalg.norm(h)
    t_hat = np.cross(n_hat, r_hat)
    theta = GAP / rn
    direction = r_hat * math.cos(theta) + t_hat * math.sin(theta)
    a = rn + DA
    return a * direction, math.sqrt(MU / a) * np.cross(n_hat, direction)


def two_body(_t, y):
    r = y[:3]
    return np.concatenate([y[3:], -MU * r / np.linalg.norm(r) ** 3])


def main():
    quiet = [(name, sat) for name, sat in load()
             if sat.inclo < math.radians(0.1) and sat.ecco < 5e-4 and abs(sat.no_kozai * 1440 / (2 * math.pi) - 1.0027) < 1e-3]
    target_name, target = quiet[0]
    lon_t = longitude(target)
    chaser_name, chaser = next((name, sat) for name, sat in quiet[1:]
                               if 2.0 < (lon_t - longitude(sat)) % 360.0 < 5.0)
    r0, _ = state(target, 0.0)
    n = math.sqrt(MU / np.linalg.norm(r0) ** 3)
    rate = -1.5 * n * DA
    coast = -GAP / rate
    coast = round(coast * 1e9) / 1e9
    remaining = DEADLINE - coast
    knots = np.arange(0.0, DEADLINE + KNOT, KNOT)
    c_states = {t: state(chaser, t) for t in knots}
    t_states = {t: state(target, t) for t in knots}

    results = []
    examined = 0
    i = 0
    while i * DEP_STEP <= remaining - TOF_STEP:
        dep = i * DEP_STEP
        rc, vc = c_states[dep]
        j = 1
        while dep + j * TOF_STEP <= remaining:
            tof = j * TOF_STEP
            examined += 1
            rt, vt = t_states[dep + tof]
            r2, v_drift = drift_arrival(rt, vt)
            v1, v2 = izzo2015(MU, rc, r2, tof, M=0, prograde=True, low_path=True, maxiter=35, atol=1e-12, rtol=1e-10)
            dv1, dv2 = v1 - vc, v_drift - v2
            results.append((np.linalg.norm(dv1) + np.linalg.norm(dv2), dep, tof, dv1, dv2, rc, vc, r2))
            j += 1
        i += 1
    results.sort(key=lambda row: (row[0], row[1], row[2]))
    total, dep, tof, dv1, dv2, rc, vc, r2 = results[0]
    flown = solve_ivp(two_body, (0.0, tof), np.concatenate([rc, vc + dv1]), method="DOP853", rtol=1e-12, atol=1e-12)
    closure = np.linalg.norm(flown.y[:3, -1] - r2)
    assert closure < 1e-4, closure

    with OUT.open("w") as out:
        out.write(f"param {DAY} {DA!r} {GAP!r} {float(n)!r} {MU!r} {DEADLINE!r} {DEP_STEP!r} {TOF_STEP!r}\n")
        out.write(f"chaser {chaser_name}\ntarget {target_name}\n")
        for tag, states in (("C", c_states), ("T", t_states)):
            for t in knots:
                r, v = states[t]
                out.write(f"{tag} {float(t)!r} " + " ".join(repr(float(x)) for x in (*r, *v)) + "\n")
        out.write(f"best {dep!r} {tof!r} " + " ".join(repr(float(x)) for x in (*dv1, *dv2)) + f" {float(total)!r}\n")
        out.write(f"runner_up {float(results[1][0])!r}\n")
        out.write(f"examined {examined}\n")
    print(f"{chaser_name} -> {target_name}: {examined} candidates, best {total:.6f} km/s "
          f"(dep {dep:.0f} s, tof {tof:.0f} s), runner-up {results[1][0]:.6f}, closure {closure:.2e} km")


if __name__ == "__main__":
    main()
