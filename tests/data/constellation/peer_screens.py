"""python-sgp4 2.27 brute-force close-approach scan of starlink_2026-05-30_first260.tle.

Every pair of the 260 sets over 2026-05-30 00:00 .. 2026-05-31 00:00 UTC: TEME states every 60 s,
each segment whose end separations could reach 10 km at a relative speed of at most 16 km/s
(segment bound) refined by Brent's method (scipy, xatol 1e-6 s) on exact python-sgp4 states; the
pair's smallest separation when it is at most 10 km. Writes peer_screens.txt: one row per pair,
"id_a|id_b|seconds after 00:00 UTC|distance km", ids in byte order, rows sorted.
A one-off run; rerun it if the fixture changes.
"""
import numpy as np
from scipy.optimize import minimize_scalar
from sgp4.api import Satrec, jday
from pathlib import Path

from peer_scan import grid_states, separation, write_pairs

here = Path(__file__).parent
lines = here.joinpath("starlink_2026-05-30_first260.tle").read_text().splitlines()
names, sats = [], []
for k in range(0, len(lines) - 2, 3):
    names.append(lines[k].rstrip("\r").strip())
    sats.append(Satrec.twoline2rv(lines[k + 1].rstrip("\r"), lines[k + 2].rstrip("\r")))

THRESHOLD, STEP, VMAX = 10.0, 60.0, 16.0
jd0, fr0 = jday(2026, 5, 30, 0, 0, 0)
t, r, v = grid_states(sats, jd0, fr0, STEP)
distance = separation(sats, jd0, fr0)

best = {}
n = len(sats)
for i in range(n):
    d = np.linalg.norm(r[i + 1:] - r[i], axis=2)  # (n - i - 1, samples)
    lo = np.minimum(d[:, :-1], d[:, 1:]) - VMAX * STEP / 2
    for jj, k in zip(*np.nonzero(lo <= THRESHOLD)):
        j = i + 1 + jj
        res = minimize_scalar(lambda s: distance(i, j, s), bounds=(t[k], t[k + 1]), method="bounded",
                              options={"xatol": 1e-6})
        found = min((res.fun, res.x), (d[jj, k], t[k]), (d[jj, k + 1], t[k + 1]))
        if (i, j) not in best or found[0] < best[(i, j)][0]:
            best[(i, j)] = found

print(write_pairs(here / "peer_screens.txt", names, best, THRESHOLD), "pairs")
