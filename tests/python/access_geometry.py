"""Independent geometry for the sensor-access checks: ground sites in TEME from WGS-84 with the
IAU-82 sidereal time, UT1 and polar motion of the IERS finals (Vallado's PEF/TEME conventions),
satellites from python-sgp4, the low-precision analytic Sun, the Earth's shadow cylinder, and a
bisection root finder. Written with numpy only; nothing here calls the library."""

import math
from pathlib import Path

import numpy as np
from sgp4.api import WGS72, Satrec

DATA = Path(__file__).resolve().parents[1] / "data"
WGS84_A, WGS84_F = 6378.137, 1.0 / 298.257223563
E2 = WGS84_F * (2.0 - WGS84_F)
ARCSEC = math.pi / (180.0 * 3600.0)
EARTH_RATE = 7.2921158553e-5  # rad/s
TT_MINUS_UTC_2026 = 69.184  # s: 37 leap seconds + 32.184


def read_finals(path):
    """MJD -> (xp [rad], yp [rad], UT1-UTC [s]) from the Bulletin A columns of finals.all lines."""
    rows = {}
    for line in Path(path).read_text().splitlines():
        rows[int(float(line[7:15]))] = (float(line[18:27]) * ARCSEC, float(line[37:46]) * ARCSEC,
                                        float(line[58:68]))
    return rows


def _daily(rows, mjd, k):
    day = math.floor(mjd)
    f = mjd - day
    return rows[day][k] * (1.0 - f) + rows[day + 1][k] * f


def site_itrf(latitude, longitude, height):
    n = WGS84_A / math.sqrt(1.0 - E2 * math.sin(latitude) ** 2)
    return np.array([(n + height) * math.cos(latitude) * math.cos(longitude),
                     (n + height) * math.cos(latitude) * math.sin(longitude),
                     ((1.0 - E2) * n + height) * math.sin(latitude)])


def gmst82(mjd_ut1):
    """IAU 1982 GMST in erfa's gmst82 arrangement on the two-part date (2400000.5, MJD): the
    centuries from the day count's difference from J2000, the seconds of the day from the fractions,
    so no bits of the day are lost to a one-double Julian date."""
    t = (mjd_ut1 + (2400000.5 - 2451545.0)) / 36525.0
    seconds = (24110.54841 - 43200.0) + (8640184.812866 + (0.093104 - 6.2e-6 * t) * t) * t
    seconds += 86400.0 * (math.fmod(mjd_ut1, 1.0) + 0.5)
    return (seconds % 86400.0) * 2.0 * math.pi / 86400.0


def site_teme(rows, r_itrf, mjd_utc):
    """(position, velocity) of an Earth-fixed site in TEME at a UTC MJD."""
    xp, yp, dut1 = (_daily(rows, mjd_utc, k) for k in range(3))
    cx, sx, cy, sy = math.cos(xp), math.sin(xp), math.cos(yp), math.sin(yp)
    r_pef = np.array([[cx, 0.0, -sx], [sx * sy, cy, cx * sy], [sx * cy, -sy, cx * cy]]) @ r_itrf
    theta = gmst82(mjd_utc + dut1 / 86400.0)
    c, s = math.cos(theta), math.sin(theta)
    r = np.array([c * r_pef[0] - s * r_pef[1], s * r_pef[0] + c * r_pef[1], r_pef[2]])
    return r, np.array([-EARTH_RATE * r[1], EARTH_RATE * r[0], 0.0])


def satellites(path):
    lines = Path(path).read_text().splitlines()
    return {lines[k].strip(): Satrec.twoline2rv(lines[k + 1], lines[k + 2], WGS72) for k in range(0, len(lines) - 2, 3)}


def sat_teme(sat, mjd_utc):
    jd = mjd_utc + 2400000.5
    error, r, v = sat.sgp4(math.floor(jd), jd - math.floor(jd))
    assert error == 0
    return np.array(r), np.array(v)


def analytic_sun(mjd_utc):
    """The low-precision solar series (mean equator of date), km."""
    d = mjd_utc + TT_MINUS_UTC_2026 / 86400.0 + 2400000.5 - 2451545.0
    rad = math.pi / 180.0
    g = ((357.528 + 0.9856003 * d) % 360.0) * rad
    lam = ((280.46 + 0.9856474 * d + 1.915 * math.sin(g) + 0.02 * math.sin(2.0 * g)) % 360.0) * rad
    eps = (23.439 - 4e-7 * d) * rad
    r = (1.00014 - 0.01671 * math.cos(g) - 0.00014 * math.cos(2.0 * g)) * 149597870.7
    return np.array([r * math.cos(lam), r * math.cos(eps) * math.sin(lam), r * math.sin(eps) * math.sin(lam)])


def shadow_distance(p, sun):
    """Signed distance from the shadow cylinder of radius 6378.137 km behind the Earth (km)."""
    u = sun / np.linalg.norm(sun)
    a = p @ u
    d = np.linalg.norm(p - a * u)
    if a >= 0.0:
        return a if d < 6378.137 else math.hypot(a, d - 6378.137)
    return d - 6378.137 if d >= 6378.137 else -min(6378.137 - d, -a)


def angle(a, b):
    return math.acos(max(-1.0, min(1.0, (a @ b) / (np.linalg.norm(a) * np.linalg.norm(b)))))


def windows(func, t0, t1, step_days=10.0 / 86400.0, tol_days=1e-6 / 86400.0):
    """The intervals of [t0, t1] (UTC MJD) where func >= 0, edges bisected to tol_days."""
    ts = list(np.arange(t0, t1, step_days)) + [t1]
    edges = []
    prev_t, prev = ts[0], func(ts[0])
    inside = prev >= 0.0
    start = t0 if inside else None
    for t in ts[1:]:
        v = func(t)
        if (v >= 0.0) != (prev >= 0.0):
            lo, hi, f_lo = prev_t, t, prev
            while hi - lo > tol_days:
                mid = 0.5 * (lo + hi)
                f_mid = func(mid)
                if (f_mid >= 0.0) == (f_lo >= 0.0):
                    lo, f_lo = mid, f_mid
                else:
                    hi = mid
            edge = 0.5 * (lo + hi)
            if v >= 0.0:
                start = edge
            else:
                edges.append((start, edge))
                start = None
        prev_t, prev = t, v
    if start is not None:
        edges.append((start, t1))
    return edges
