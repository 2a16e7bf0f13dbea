"""Ground sites shared by the UCT data scripts beside this file: a geodetic site on WGS-84 rotated
into TEME by GMST (sgp4.propagation.gstime), its velocity ω × r. Also the element-set reader and the
angles and truth lines that make_geo_pairs.py and make_pipeline_night.py write alike."""
import math

import numpy as np
from sgp4.api import Satrec, jday
from sgp4.propagation import gstime

OMEGA = 7.292115146706979e-5
NORTH = (48.0, 11.0, 0.5)  # latitude [deg], longitude [deg], height [km]
SOUTH = (44.0, 5.0, 0.3)
SITES = {"north": NORTH, "south": SOUTH}


def site_teme(site, jd, fr):
    """TEME position [km] and velocity [km/s] of `site` (latitude, longitude, height) at jd + fr."""
    a, f = 6378.137, 1.0 / 298.257223563
    lat, lon, h = (math.radians(site[0]), math.radians(site[1]), site[2])
    e2 = f * (2 - f)
    n = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    x = (n + h) * math.cos(lat) * math.cos(lon)
    y = (n + h) * math.cos(lat) * math.sin(lon)
    z = (n * (1 - e2) + h) * math.sin(lat)
    g = gstime(jd + fr)
    r = np.array([x * math.cos(g) - y * math.sin(g), x * math.sin(g) + y * math.cos(g), z])
    return r, np.cross([0.0, 0.0, OMEGA], r)


# Telescope angles of python-sgp4 objects seen from these sites, as written by make_geo_pairs.py and
# make_pipeline_night.py: epochs counted in seconds from 2026-05-30 00:00 UTC (MJD 61190).
C = 299792.458  # speed of light [km/s]
SIGMA = math.radians(1.0 / 3600.0)  # one-arcsecond angle noise [rad]
MJD0 = 61190
BASE_JD, BASE_FR = jday(2026, 5, 30, 0, 0, 0)
DAY_NS = 86_400_000_000_000


def sets(path, names):
    """python-sgp4 Satrec of each of `names`, in that order, from the three-line sets in `path`."""
    lines = [line.rstrip("\r\n") for line in path.read_text().splitlines()]
    found = {}
    for i in range(0, len(lines) - 2):
        name = lines[i].strip()
        if name in names and lines[i + 1].startswith("1 "):
            found[name] = Satrec.twoline2rv(lines[i + 1], lines[i + 2])
    return [found[n] for n in names]


def epoch(seconds):
    """MJD days, nanoseconds of day (UTC) and the python-sgp4 jd, fr of `seconds` after MJD0,
    rounded to the nanosecond."""
    nanos = round(seconds * 1e9)
    return MJD0 + nanos // DAY_NS, nanos % DAY_NS, BASE_JD, BASE_FR + nanos / 1e9 / 86400.0


def angles_line(sat, group, k, site, seconds, rng):
    """Fixture line "<group> <site> <group>-<k> days nanos ra dec ox oy oz ovx ovy ovz": `sat` seen
    from SITES[site] at `seconds`, light-time retarded (the object at t − ρ/c, three iterations),
    with Gaussian noise of SIGMA drawn from `rng` on right ascension, then declination."""
    days, nanos, jd, fr = epoch(seconds)
    o, ov = site_teme(SITES[site], jd, fr)
    rho = 0.0
    for _ in range(3):
        err, r, _ = sat.sgp4(jd, fr - rho / C / 86400.0)
        assert err == 0
        rho = float(np.linalg.norm(np.array(r) - o))
    d = np.array(r) - o
    ra = float(math.atan2(d[1], d[0]) % (2 * math.pi) + rng.normal(0.0, SIGMA))
    dec = float(math.asin(d[2] / np.linalg.norm(d)) + rng.normal(0.0, SIGMA))
    return (f"{group} {site} {group}-{k} {days} {nanos} {ra!r} {dec!r} "
            + " ".join(repr(float(v)) for v in (*o, *ov)))


def truth_line(sat, label, seconds):
    """Fixture line "truth <label> days nanos x y z vx vy vz": the python-sgp4 TEME state of `sat`
    at `seconds` (no light-time delay)."""
    days, nanos, jd, fr = epoch(seconds)
    err, r, v = sat.sgp4(jd, fr)
    assert err == 0
    return f"truth {label} {days} {nanos} " + " ".join(repr(float(x)) for x in (*r, *v))
