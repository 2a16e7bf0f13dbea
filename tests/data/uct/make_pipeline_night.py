"""Writes pipeline_night.txt: one evening of telescope observations of two real geostationary
objects for the candidate pipeline tests, and pipeline_night_eight.txt: the same plan for eight
objects for the pipeline benchmark, from the CelesTrak element sets of 2026-05-30 propagated
with python-sgp4 2.27 (TEME). A one-off run; rerun it if the sets change.

Sites "north" and "south" of uct_sites.py. Each tracklet holds five light-time retarded angles 10 s
apart (the object at t − ρ/c, three iterations) with seeded Gaussian noise of one arcsecond (numpy
default_rng(20261217)); each single is one such angle pair on its own. t0 = 2026-05-30 21:30:00 UTC.

  ASTRA 1KR:    tracklets K0..K4 at t0, t0 + 2400 s, t0 + 4800 s, t0 + 7200 s, t0 + 9600 s (K1
                and K3 from the southern site); northern singles K5, K6 at t0 + 10800 s, + 12000 s
  EUTELSAT 36B: the same plan 300 s later, groups E0..E6
pipeline_night_eight.txt adds, each 300 s after the previous one, ASTRA 3B (groups B), EUTELSAT 16A
(F), SES-5 (S), ASTRA 2E (T), EUTELSAT 7C (C) and EUTELSAT 10B (D), with its own noise draws
(numpy default_rng(20261218)).
Line: group, sensor, observation id, MJD days, nanoseconds (UTC), right ascension, declination [rad],
observer x, y, z [km], vx, vy, vz [km/s] (TEME), the format of geo_pairs.txt. Observation ids are
"<group>-<k>". Last, per object, a line "truth", its group letter, MJD days, nanoseconds (UTC) of
t0 + 4800 s and the object's python-sgp4 TEME position [km] and velocity [km/s] at that epoch (no
light-time delay).
"""
import os
from pathlib import Path

import numpy as np

from uct_sites import angles_line, sets, truth_line

HERE = Path(__file__).parent
SOURCE = Path(os.environ.get("VELUNOR_SHARED_DATA", "/work/shared/data")) / "tle" / "celestrak_mirror_2026-05-30"


def write(file_name, objects, seed):
    names = [name for _, name in objects]
    sats = dict(zip(names, sets(SOURCE / "geo.tle", names)))
    rng = np.random.default_rng(seed)
    t0 = 21 * 3600 + 30 * 60
    plan = []
    for i, (prefix, name) in enumerate(objects):
        offset = 300.0 * i
        for j, start in enumerate((0.0, 2400.0, 4800.0, 7200.0, 9600.0)):
            plan.append((f"{prefix}{j}", name, "south" if j % 2 else "north", offset + start, 5))
        for j, start in ((5, 10800.0), (6, 12000.0)):
            plan.append((f"{prefix}{j}", name, "north", offset + start, 1))
    plan.sort(key=lambda p: p[3])
    out = []
    for group, name, site, start, count in plan:
        for k in range(count):
            out.append(angles_line(sats[name], group, k, site, t0 + start + 10.0 * k, rng))
    for prefix, name in objects:
        out.append(truth_line(sats[name], prefix, t0 + 4800.0))
    (HERE / file_name).write_text("\n".join(out) + "\n")


def main():
    two = [("K", "ASTRA 1KR"), ("E", "EUTELSAT 36B")]
    write("pipeline_night.txt", two, 20261217)
    write("pipeline_night_eight.txt", two + [("B", "ASTRA 3B"), ("F", "EUTELSAT 16A"), ("S", "SES-5"),
                                             ("T", "ASTRA 2E"), ("C", "EUTELSAT 7C"), ("D", "EUTELSAT 10B")],
          20261218)


if __name__ == "__main__":
    main()
