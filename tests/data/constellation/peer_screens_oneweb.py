"""python-sgp4 brute-force close-approach scan of oneweb_2026-05-30.tle (the whole CelesTrak "oneweb"
group of 2026-05-30, 651 sets).

Every pair over 2026-05-30 00:00 .. 2026-05-31 00:00 UTC, TEME states every 10 s. A segment is a
candidate when its lower bound of the separation, (d0 + d1 - V h) / 2 with V the larger end
relative speed plus 0.02 km/s² (twice the largest gravity in LEO) times h, admits 10 km. Each
candidate segment is refined on exact python-sgp4 separations by golden section with parabolic
steps (scipy's bounded Brent, xatol 1e-6 s); the smallest of that answer and the segment ends is
the segment's minimum, and a pair's smallest minimum is written when it is at most 10 km. Writes
peer_screens_oneweb.txt: one row per pair, "id_a|id_b|seconds after 00:00 UTC|distance km", ids
the five-digit catalogue numbers in byte order, rows sorted. A one-off run (a few minutes); rerun
it if the fixture changes.
"""
from pathlib import Path

import numpy as np
from scipy.optimize import minimize_scalar
from sgp4.api import Satrec, jday

from peer_scan import grid_states, separation, write_pairs

here = Path(__file__).parent
THRESHOLD, STEP, ACCEL = 10.0, 10.0, 0.02

lines = here.joinpath("oneweb_2026-05-30.tle").read_text().splitlines()
names = [lines[k + 1][2:7] for k in range(0, len(lines) - 2, 3)]
sats = [Satrec.twoline2rv(lines[k + 1].rstrip("\r"), lines[k + 2].rstrip("\r")) for k in range(0, len(lines) - 2, 3)]

jd0, fr0 = jday(2026, 5, 30, 0, 0, 0)
t, r, v = grid_states(sats, jd0, fr0, STEP)
distance = separation(sats, jd0, fr0)

best = {}
n = len(sats)
for i in range(n - 1):
    dp = r[i + 1:] - r[i]
    d = np.linalg.norm(dp, axis=2)
    w = np.linalg.norm(v[i + 1:] - v[i], axis=2)
    speed = np.maximum(w[:, :-1], w[:, 1:]) + ACCEL * STEP
    lower = (d[:, :-1] + d[:, 1:] - speed * STEP) / 2
    for jj, k in zip(*np.nonzero(lower <= THRESHOLD)):
        j = i + 1 + jj
        res = minimize_scalar(lambda x: distance(i, j, x), bounds=(t[k], t[k + 1]), method="bounded",
                              options={"xatol": 1e-6})
        found = min((res.fun, res.x), (d[jj, k], t[k]), (d[jj, k + 1], t[k + 1]))
        if (i, j) not in best or found[0] < best[(i, j)][0]:
            best[(i, j)] = found

print(n, "sets,", write_pairs(here / "peer_screens_oneweb.txt", names, best, THRESHOLD), "pairs")
