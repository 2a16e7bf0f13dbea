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
import math
import os
from pathlib import Path

import numpy as np
from sgp4.api import Satrec, jday

from uct_sites import SITES, site_teme

HERE = Path(__file__).parent
SOURCE = Path(os.environ.get("VELUNOR_SHARED_DATA", "/work/shared/data")) / "tle" / "celestrak_mirror_2026-05-30"
C = 299792.458


def sets(path, names):
    lines = [line.rstrip("\r\n") for line in path.read_text().splitlines()]
    found = {}
    for i in range(0, len(lines) - 2):
        name = lines[i].strip()
        if name in names and lines[i + 1].startswith("1 "):
            found[name] = Satrec.twoline2rv(lines[i + 1], lines[i + 2])
    return [found[n] for n in names]


def write(file_name, objects, seed):
    names = [name for _, name in objects]
    sats = dict(zip(names, sets(SOURCE / "geo.tle", names)))
    rng = np.random.default_rng(seed)
    sigma = math.radians(1.0 / 3600.0)
    mjd0, t0 = 61190, 21 * 3600 + 30 * 60
    base_jd, base_fr = jday(2026, 5, 30, 0, 0, 0)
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
            nanos = round((t0 + start + 10.0 * k) * 1e9)
            seconds = nanos / 1e9
            days = mjd0 + nanos // 86_400_000_000_000
            nanos %= 86_400_000_000_000
            jd, fr = base_jd, base_fr + seconds / 86400.0
            o, ov = site_teme(SITES[site], jd, fr)
            rho = 0.0
            for _ in range(3):
                err, r, _ = sats[name].sgp4(jd, fr - rho / C / 86400.0)
                assert err == 0
                rho = float(np.linalg.norm(np.array(r) - o))
            d = np.array(r) - o
            ra = float(math.atan2(d[1], d[0]) % (2 * math.pi) + rng.normal(0.0, sigma))
            dec = float(math.asin(d[2] / np.linalg.norm(d)) + rng.normal(0.0, sigma))
            out.append(f"{group} {site} {group}-{k} {days} {nanos} {ra!r} {dec!r} "
                       + " ".join(repr(float(v)) for v in (*o, *ov)))
    for prefix, name in objects:
        nanos = round((t0 + 4800.0) * 1e9)
        jd, fr = base_jd, base_fr + nanos / 1e9 / 86400.0
        err, r, v = sats[name].sgp4(jd, fr)
        assert err == 0
        out.append(f"truth {prefix} {mjd0 + nanos // 86_400_000_000_000} {nanos % 86_400_000_000_000} "
                   + " ".join(repr(float(x)) for x in (*r, *v)))
    (HERE / file_name).write_text("\n".join(out) + "\n")


def main():
    two = [("K", "ASTRA 1KR"), ("E", "EUTELSAT 36B")]
    write("pipeline_night.txt", two, 20261217)
    write("pipeline_night_eight.txt", two + [("B", "ASTRA 3B"), ("F", "EUTELSAT 16A"), ("S", "SES-5"),
                                             ("T", "ASTRA 2E"), ("C", "EUTELSAT 7C"), ("D", "EUTELSAT 10B")],
          20261218)


if __name__ == "__main__":
    main()
