"""Writes prefilter_observations.txt: angles of the five real geosynchronous objects of
../tle/uct_geo_2026-05-30.tle for the catalog pre-filter tests, propagated with python-sgp4 2.27
(TEME). A one-off run; rerun it if the sets change.

Sites: geodetic 48.0 N, 11.0 E, 0.5 km ("north") and 44.0 N, 5.0 E, 0.3 km ("south") on WGS-84,
rotated into TEME by GMST (sgp4.propagation.gstime), velocity omega x r. Two collections, one per
site: "north" at 2026-05-30 21:30:00 UTC, "south" 1800 s later. In each, one observation per
object: the geometric line of sight (no light-time delay) turned away from the object by a planted
miss distance (km at the object's range, in a seeded random direction across the line of sight)
plus seeded Gaussian noise of one arcsecond per angle (numpy default_rng(20261217)); then one junk
observation 20 degrees off the first object. Misses sit well inside the grading bands (1 and 3 km
High, 20 km Medium, 200 km Low, 2000 km nothing) so that the noise cannot move a grade.

Line: collection, observation id, MJD days, nanoseconds (UTC), right ascension, declination [rad],
observer x, y, z [km], vx, vy, vz [km/s] (TEME), the object's catalog number ("-" for junk), and
the exact cross-line-of-sight distance [km] of the observed direction from the python-sgp4 position
at the python-sgp4 range (the chord 2 rho sin(angle / 2)).
"""
import math
from pathlib import Path

import numpy as np
from sgp4.api import Satrec, jday

from uct_sites import SITES, site_teme

HERE = Path(__file__).parent


def sets(path):
    lines = [line.rstrip("\r\n") for line in path.read_text().splitlines()]
    out = []
    for i in range(0, len(lines) - 2, 3):
        out.append((lines[i + 1][2:7], Satrec.twoline2rv(lines[i + 1], lines[i + 2])))
    return out


def turned(u, angle, rng):
    """u turned by `angle` towards a random direction across it."""
    w = rng.normal(size=3)
    w -= np.dot(w, u) * u
    w /= np.linalg.norm(w)
    return math.cos(angle) * u + math.sin(angle) * w


def main():
    sats = sets(HERE.parent / "tle" / "uct_geo_2026-05-30.tle")
    rng = np.random.default_rng(20261217)
    sigma = math.radians(1.0 / 3600.0)
    mjd0, t0 = 61190, 21 * 3600 + 30 * 60
    base_jd, base_fr = jday(2026, 5, 30, 0, 0, 0)
    plan = [("north", 0.0, [1.0, 20.0, 200.0, 3.0, 2000.0]), ("south", 1800.0, [200.0, 3.0, 2000.0, 20.0, 1.0])]
    out = []
    for site, offset, misses in plan:
        nanos = round((t0 + offset) * 1e9)
        days = mjd0 + nanos // 86_400_000_000_000
        nanos %= 86_400_000_000_000
        jd, fr = base_jd, base_fr + (t0 + offset) / 86400.0
        o, ov = site_teme(SITES[site], jd, fr)
        observer = " ".join(repr(float(v)) for v in (*o, *ov))
        lines = []
        for k, ((number, sat), miss) in enumerate(zip(sats, misses)):
            err, r, _ = sat.sgp4(jd, fr)
            assert err == 0
            d = np.array(r) - o
            rho = float(np.linalg.norm(d))
            u = turned(d / rho, 2.0 * math.asin(miss / (2.0 * rho)), rng)
            ra = float(math.atan2(u[1], u[0]) % (2 * math.pi) + rng.normal(0.0, sigma))
            dec = float(math.asin(u[2]) + rng.normal(0.0, sigma))
            seen = np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])
            chord = float(np.linalg.norm(seen * rho - d))
            lines.append(f"{site} {site}-{k} {days} {nanos} {ra!r} {dec!r} {observer} {number} {chord!r}")
            if k == 0:
                junk = turned(d / rho, math.radians(20.0), rng)
        ra = float(math.atan2(junk[1], junk[0]) % (2 * math.pi))
        dec = float(math.asin(junk[2]))
        lines.append(f"{site} {site}-junk {days} {nanos} {ra!r} {dec!r} {observer} - 0.0")
        out += lines
    (HERE / "prefilter_observations.txt").write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
