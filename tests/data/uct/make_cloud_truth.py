"""Writes cloud_truth.txt: short telescope tracklets of real satellites with their true topocentric
range and range rate, for the admissible-region tests. Element sets: CelesTrak of 2026-05-30
(geo.tle: ASTRA 1KR, a geostationary set, and the first set of inclination above 5 degrees, an
inclined geosynchronous one; stations.tle: ISS (ZARYA)), propagated with python-sgp4 2.27 (TEME).
A one-off run; rerun it if the sets change.

Site: geodetic 48.0 N, 11.0 E, 0.5 km on WGS-84, rotated into TEME by GMST (sgp4.propagation.gstime);
its TEME velocity is Earth rotation, omega x r with omega = 7.292115146706979e-5 rad/s. Each tracklet
has 5 geometric detections (no light time) 10 s apart, starting at the first 10-s step of
2026-05-30 UTC where the object stands above 20 degrees elevation; angles carry seeded Gaussian noise
of one arcsecond (numpy default_rng(20261215)).

Lines:
  T name n_obs truth_range_km truth_range_rate_km_s    (truth at the middle detection's epoch)
  O mjd_days nanoseconds ra dec ox oy oz ovx ovy ovz   (UTC, rad, km, km/s, TEME), n_obs lines
"""
import math
import os
from pathlib import Path

import numpy as np
from sgp4.api import Satrec, jday

from uct_sites import NORTH, site_teme

HERE = Path(__file__).parent
SOURCE = Path(os.environ.get("VELUNOR_SHARED_DATA", "/work/shared/data")) / "tle" / "celestrak_mirror_2026-05-30"


def three_line_sets(path):
    lines = [line.rstrip("\r\n") for line in path.read_text().splitlines()]
    out = []
    for i in range(0, len(lines) - 2):
        if lines[i + 1].startswith("1 ") and lines[i + 2].startswith("2 ") and not lines[i].startswith(("1 ", "2 ")):
            out.append((lines[i].strip(), lines[i + 1], lines[i + 2]))
    return out


def main():
    geo = three_line_sets(SOURCE / "geo.tle")
    stations = three_line_sets(SOURCE / "stations.tle")
    chosen = [next(s for s in geo if s[0] == "ASTRA 1KR")]
    chosen.append(next(s for s in geo if float(s[2][8:16]) > 5.0))
    chosen.append(next(s for s in stations if s[0] == "ISS (ZARYA)"))
    rng = np.random.default_rng(20261215)
    sigma = math.radians(1.0 / 3600.0)
    base_jd, base_fr = jday(2026, 5, 30, 0, 0, 0)
    mjd0 = 61190  # 2026-05-30
    out = []
    for name, l1, l2 in chosen:
        sat = Satrec.twoline2rv(l1, l2)
        start = None
        for step in range(0, 86400, 10):
            jd, fr = base_jd, base_fr + step / 86400.0
            err, r, _ = sat.sgp4(jd, fr)
            assert err == 0
            o, _ = site_teme(NORTH, jd, fr)
            d = np.array(r) - o
            if np.dot(d, o / np.linalg.norm(o)) / np.linalg.norm(d) > math.sin(math.radians(20.0)):
                start = step
                break
        assert start is not None, name
        rows = []
        truth = None
        for k in range(5):
            seconds = start + 10 * k
            jd, fr = base_jd, base_fr + seconds / 86400.0
            err, r, v = sat.sgp4(jd, fr)
            assert err == 0
            o, ov = site_teme(NORTH, jd, fr)
            d = np.array(r) - o
            w = np.array(v) - ov
            rho = float(np.linalg.norm(d))
            if k == 2:
                truth = (rho, float(np.dot(d, w) / rho))
            ra = float(math.atan2(d[1], d[0]) % (2 * math.pi) + rng.normal(0.0, sigma))
            dec = float(math.asin(d[2] / rho) + rng.normal(0.0, sigma))
            rows.append(f"O {mjd0} {seconds * 1_000_000_000} {ra!r} {dec!r} "
                        + " ".join(repr(float(x)) for x in (*o, *ov)))
        out.append(f"T {name.replace(' ', '_')} 5 {truth[0]!r} {truth[1]!r}")
        out.extend(rows)
    (HERE / "cloud_truth.txt").write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
