"""Writes geo_pairs.txt: telescope tracklets of real geostationary objects for the measurement-space
and contradiction tests of pair scoring, from the CelesTrak element sets of 2026-05-30 propagated
with python-sgp4 2.27 (TEME). A one-off run; rerun it if the sets change.

Sites: geodetic 48.0 N, 11.0 E, 0.5 km ("north") and 44.0 N, 5.0 E, 0.3 km ("south") on WGS-84,
rotated into TEME by GMST (sgp4.propagation.gstime), velocity ω × r. Each tracklet holds five
light-time retarded angles 10 s apart (the object at t − ρ/c, three iterations) with seeded Gaussian
noise of one arcsecond (numpy default_rng(20261216)). t0 = 2026-05-30 21:30:00 UTC.

Tracklets (id: object, site, start):
  A0 ASTRA 1KR north t0          A1 ASTRA 1KR north t0 + 600 s    A2 ASTRA 1KR north t0 + 1500 s
  A3 ASTRA 1KR north t0 + 5000 s A4 ASTRA 1KR north t0 + 86164.0905 s + 600 s
  S1 ASTRA 1KR south t0 + 600 s  B0 ASTRA 1N north t0 + 5 s (interleaved with A0)
  C1 EUTELSAT 36B north t0 + 600 s
Line: tracklet, sensor, observation id, MJD days, nanoseconds (UTC), right ascension, declination
[rad], observer x, y, z [km], vx, vy, vz [km/s] (TEME). After each tracklet's five lines, a line
"truth", tracklet, MJD days, nanoseconds (UTC) of its middle observation, and the object's python-sgp4
TEME position [km] and velocity [km/s] at that epoch (no light-time delay).
"""
import os
from pathlib import Path

import numpy as np

from uct_sites import angles_line, sets, truth_line

HERE = Path(__file__).parent
SOURCE = Path(os.environ.get("VELUNOR_SHARED_DATA", "/work/shared/data")) / "tle" / "celestrak_mirror_2026-05-30"


def main():
    names = ["ASTRA 1KR", "ASTRA 1N", "EUTELSAT 36B"]
    sats = dict(zip(names, sets(SOURCE / "geo.tle", names)))
    rng = np.random.default_rng(20261216)
    t0 = 21 * 3600 + 30 * 60
    plan = [("A0", "ASTRA 1KR", "north", 0.0), ("A1", "ASTRA 1KR", "north", 600.0),
            ("A2", "ASTRA 1KR", "north", 1500.0), ("A3", "ASTRA 1KR", "north", 5000.0),
            ("A4", "ASTRA 1KR", "north", 86164.0905 + 600.0), ("S1", "ASTRA 1KR", "south", 600.0),
            ("B0", "ASTRA 1N", "north", 5.0), ("C1", "EUTELSAT 36B", "north", 600.0)]
    out = []
    for tracklet, name, site, start in plan:
        for k in range(5):
            out.append(angles_line(sats[name], tracklet, k, site, t0 + start + 10.0 * k, rng))
        out.append(truth_line(sats[name], tracklet, t0 + start + 10.0 * 2))
    (HERE / "geo_pairs.txt").write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
