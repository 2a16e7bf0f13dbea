"""python-sgp4 2.27 reference of CSS (TIANHE) and TIANZHOU-10 of ../tle/stations_2026-05-30.tle.

Over 2026-05-30 00:00 .. 2026-05-31 00:00 UTC, TEME states every second; the smallest and largest
separation refined by Brent's method (scipy, xatol 1e-6 s) around the best samples; and at the
smallest separation the velocity of TIANZHOU-10 minus that of CSS (TIANHE) in m/s. Writes
peer_stations.txt: "minimum|seconds|km", "maximum|seconds|km", "delta_v|vx|vy|vz".
A one-off run; rerun it if the fixture changes.
"""
import numpy as np
from scipy.optimize import minimize_scalar
from sgp4.api import Satrec, SatrecArray, jday
from pathlib import Path

here = Path(__file__).parent
lines = here.parent.joinpath("tle", "stations_2026-05-30.tle").read_text().splitlines()
sets = {lines[k].strip(): Satrec.twoline2rv(lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)}
a, b = sets["CSS (TIANHE)"], sets["TIANZHOU-10"]
jd0, fr0 = jday(2026, 5, 30, 0, 0, 0)
t = np.arange(0.0, 86400.5, 1.0)
e, r, v = SatrecArray([a, b]).sgp4(np.full(t.shape, jd0), fr0 + t / 86400.0)
d = np.linalg.norm(r[0] - r[1], axis=1)


def sep(s):
    fr = fr0 + s / 86400.0
    return float(np.linalg.norm(np.subtract(a.sgp4(jd0, fr)[1], b.sgp4(jd0, fr)[1])))


def refine(k, sign):
    lo, hi = t[max(k - 1, 0)], t[min(k + 1, len(t) - 1)]
    res = minimize_scalar(lambda s: sign * sep(s), bounds=(lo, hi), method="bounded", options={"xatol": 1e-6})
    fun, s = min([(res.fun, res.x), (sign * d[k], t[k])])
    return sign * fun, s


mn = refine(int(np.argmin(d)), 1.0)
mx = refine(int(np.argmax(d)), -1.0)
fr = fr0 + mn[1] / 86400.0
dv = (np.subtract(b.sgp4(jd0, fr)[2], a.sgp4(jd0, fr)[2])) * 1000.0
out = [f"minimum|{mn[1]:.6f}|{mn[0]:.9f}", f"maximum|{mx[1]:.6f}|{mx[0]:.9f}",
       "delta_v|" + "|".join(f"{x:.9f}" for x in dv)]
here.joinpath("peer_stations.txt").write_text("\n".join(out) + "\n")
print(out)
