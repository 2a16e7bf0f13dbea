"""Writes cascade_frames.txt: one telescope's interleaved detections of four co-located GEOs
(ASTRA 1KR, 1L, 1M, 1N at 19.2 E) and the ISS, from the CelesTrak element sets of 2026-05-30,
propagated with python-sgp4 2.27 (TEME). A one-off run; rerun it if the sets change.

Site: geodetic 48.0 N, 11.0 E, 0.5 km on WGS-84, rotated into TEME by GMST (sgp4.propagation.gstime).
Frames every 5 s in two windows of 150 s, 1800 s apart; the ISS only in the first (it has set by
the second). Angles carry seeded Gaussian noise of one arcsecond (numpy default_rng(20261214)).
Line: object, MJD days, nanoseconds (UTC), right ascension, declination [rad], observer x, y, z
[km, TEME]; detections of one frame in a seeded shuffled order.
"""
import math
import os
import sys
from pathlib import Path

import numpy as np
from sgp4.api import jday

HERE = Path(__file__).parent
sys.path.insert(0, str(HERE.resolve().parent / "uct"))
from uct_sites import NORTH, sets, site_teme  # noqa: E402  (the site and element-set reader of the UCT data scripts)

SOURCE = Path(os.environ.get("VELUNOR_SHARED_DATA", "/work/shared/data")) / "tle" / "celestrak_mirror_2026-05-30"


def main():
    geos = ["ASTRA 1KR", "ASTRA 1L", "ASTRA 1M", "ASTRA 1N"]
    sats = dict(zip(geos, sets(SOURCE / "geo.tle", geos)))
    sats["ISS"] = sets(SOURCE / "stations.tle", ["ISS (ZARYA)"])[0]
    rng = np.random.default_rng(20261214)
    sigma = math.radians(1.0 / 3600.0)
    # Start of the first window: an ISS pass above 20 degrees elevation seen from the site.
    start_mjd_seconds = None
    base_jd, base_fr = jday(2026, 5, 30, 0, 0, 0)
    for step in range(0, 86400, 10):
        jd, fr = base_jd, base_fr + step / 86400.0
        _, r, _ = sats["ISS"].sgp4(jd, fr)
        o = site_teme(NORTH, jd, fr)[0]
        d = np.array(r) - o
        up = o / np.linalg.norm(o)
        if np.dot(d, up) / np.linalg.norm(d) > math.sin(math.radians(20.0)):
            start_mjd_seconds = step
            break
    mjd0 = 61190  # 2026-05-30
    out = []
    for window, names in ((0, list(sats)), (1800, geos)):
        for k in range(31):
            seconds = start_mjd_seconds + window + 5 * k
            jd, fr = base_jd, base_fr + seconds / 86400.0
            o = site_teme(NORTH, jd, fr)[0]
            frame = []
            for name in names:
                err, r, _ = sats[name].sgp4(jd, fr)
                assert err == 0
                d = np.array(r) - o
                ra = float(math.atan2(d[1], d[0]) + rng.normal(0.0, sigma))
                dec = float(math.asin(d[2] / np.linalg.norm(d)) + rng.normal(0.0, sigma))
                frame.append(f"{name.replace(' ', '_')} {mjd0} {seconds * 1_000_000_000} {ra!r} {dec!r} "
                             f"{float(o[0])!r} {float(o[1])!r} {float(o[2])!r}")
            rng.shuffle(frame)
            out.extend(frame)
    (HERE / "cascade_frames.txt").write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
