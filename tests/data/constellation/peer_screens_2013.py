"""python-sgp4 brute-force close-approach scan of spacetrack_2013-10-23_leo_every12.tle.

The fixture: every 12th two-line set, in file order, of the 2013-10-23 Space-Track snapshot whose
apogee lies below 2000 km altitude (the LEO band), taken with --write-fixture from the shared
snapshot given as the argument.

The scan: every pair of those sets over 2013-10-23 00:00 .. 2013-10-24 00:00 UTC, TEME states every
60 s. A segment is a candidate when its lower bound of the separation, (d0 + d1 - V h) / 2 with V
the larger end relative speed plus 0.02 km/s² (twice the largest gravity in LEO) times h, admits
10 km. In a candidate segment the cubic Hermite relative position (end positions and velocities) is
sampled densely for its minimum; Brent's method (scipy, bounded to the segment, xatol 1e-6 s) runs
on exact python-sgp4 separations, and the smallest of Brent's answer, the exact separation at the
Hermite minimum and the segment ends is the segment's minimum. A pair's smallest such minimum is
reported when it is at most 10 km. Writes peer_screens_2013.txt: one row per pair,
"id_a|id_b|seconds after 00:00 UTC|distance km", ids the five-digit catalogue numbers in byte order,
rows sorted. A one-off run; rerun it if the fixture changes.
"""
import sys
from pathlib import Path

import numpy as np
from scipy.optimize import minimize_scalar
from sgp4.api import Satrec, jday

from peer_scan import grid_states, separation, write_pairs

here = Path(__file__).parent
FIXTURE = here / "spacetrack_2013-10-23_leo_every12.tle"
THRESHOLD, STEP, ACCEL, EVERY, APOGEE = 10.0, 60.0, 0.02, 12, 2000.0


def apogee_altitude(lines):
    sat = Satrec.twoline2rv(*lines)
    return (sat.a * (1.0 + sat.ecco) - 1.0) * sat.radiusearthkm


if len(sys.argv) == 3 and sys.argv[1] == "--write-fixture":
    lines = Path(sys.argv[2]).read_text().splitlines()
    sets = [(lines[k], lines[k + 1]) for k in range(0, len(lines) - 1, 2)]
    leo = [s for s in sets if apogee_altitude(s) < APOGEE]
    FIXTURE.write_text("".join(f"{a}\n{b}\n" for a, b in leo[::EVERY]))

lines = FIXTURE.read_text().splitlines()
names = [lines[k][2:7] for k in range(0, len(lines) - 1, 2)]
sats = [Satrec.twoline2rv(lines[k], lines[k + 1]) for k in range(0, len(lines) - 1, 2)]

jd0, fr0 = jday(2013, 10, 23, 0, 0, 0)
t, r, v = grid_states(sats, jd0, fr0, STEP)
distance = separation(sats, jd0, fr0)


S = np.linspace(0.0, 1.0, 2001)
H00, H10, H01, H11 = 2 * S**3 - 3 * S**2 + 1, S**3 - 2 * S**2 + S, 3 * S**2 - 2 * S**3, S**3 - S**2


def hermite_minimum(dp0, dv0, dp1, dv1):
    p = np.outer(H00, dp0) + STEP * np.outer(H10, dv0) + np.outer(H01, dp1) + STEP * np.outer(H11, dv1)
    return S[int(np.argmin(np.einsum("ij,ij->i", p, p)))]


best = {}
n = len(sats)
for i in range(n - 1):
    dp = r[i + 1:] - r[i]
    dv = v[i + 1:] - v[i]
    d = np.linalg.norm(dp, axis=2)
    w = np.linalg.norm(dv, axis=2)
    speed = np.maximum(w[:, :-1], w[:, 1:]) + ACCEL * STEP
    lower = (d[:, :-1] + d[:, 1:] - speed * STEP) / 2
    for jj, k in zip(*np.nonzero(lower <= THRESHOLD)):
        j = i + 1 + jj
        s = t[k] + STEP * hermite_minimum(dp[jj, k], dv[jj, k], dp[jj, k + 1], dv[jj, k + 1])
        res = minimize_scalar(lambda x: distance(i, j, x), bounds=(t[k], t[k + 1]), method="bounded",
                              options={"xatol": 1e-6})
        found = min((res.fun, res.x), (distance(i, j, s), s), (d[jj, k], t[k]), (d[jj, k + 1], t[k + 1]))
        if (i, j) not in best or found[0] < best[(i, j)][0]:
            best[(i, j)] = found

print(n, "sets,", write_pairs(here / "peer_screens_2013.txt", names, best, THRESHOLD), "pairs")
