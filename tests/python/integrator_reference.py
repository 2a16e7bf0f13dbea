"""An independent force model for the integrator tests, written from published sources only.

- Gravity: the fully normalised EGM96 coefficients of tests/data/gravity/EGM96_to_36.txt (GM and
  reference radius as published with the model), evaluated with the V/W recursions of Montenbruck &
  Gill, Satellite Orbits (2000), section 3.2.
- Earth rotation: R = R2(-xp) R1(-yp) R3(GMST), GMST of the IAU 1982 model at UT1, UT1-UTC and the
  polar motion of the IERS finals file (Bulletin A columns), four-point Lagrange interpolation.
- Sun and Moon: the low-precision series of the Astronomical Almanac (Sun: section C; Moon: the
  main terms of longitude, latitude and distance), at TT days since J2000.0.
- Third bodies: -mu ((r - s)/|r - s|^3 + s/|s|^3).
"""

import math
from pathlib import Path

import numpy as np

DATA = Path(__file__).resolve().parents[1] / "data"

EGM96_GM = 398600.4415  # km^3/s^2
EGM96_RADIUS = 6378.1363  # km
MU_SUN = 132712440041.27942
MU_MOON = 4902.80011845755
OMEGA_EARTH = 7.2921158553e-5  # rad/s
ARCSEC = math.pi / (180.0 * 3600.0)


def _normalisation(n, m):
    factor = (2.0 - (m == 0)) * (2 * n + 1) * math.factorial(n - m) / math.factorial(n + m)
    return math.sqrt(factor)


class Gravity:
    """The spherical-harmonic field to a degree, from the published normalised coefficients."""

    def __init__(self, degree):
        self.degree = degree
        self.c = np.zeros((degree + 2, degree + 2))
        self.s = np.zeros((degree + 2, degree + 2))
        self.c[0, 0] = 1.0
        for line in (DATA / "gravity" / "EGM96_to_36.txt").read_text().splitlines():
            if line.startswith("#"):
                continue
            n, m, c, s = line.split()[:4]
            n, m = int(n), int(m)
            if n <= degree:
                k = _normalisation(n, m)
                self.c[n, m] = float(c) * k
                self.s[n, m] = float(s) * k

    def body_fixed(self, r):
        """Acceleration (km/s^2) at a body-fixed position (km), central term included."""
        N = self.degree
        R = EGM96_RADIUS
        x, y, z = r
        r2 = x * x + y * y + z * z
        rho = R * R / r2
        x0, y0, z0 = R * x / r2, R * y / r2, R * z / r2
        V = np.zeros((N + 2, N + 3))
        W = np.zeros((N + 2, N + 3))
        V[0, 0] = R / math.sqrt(r2)
        for n in range(1, N + 2):
            m = np.arange(n)
            prev2_v = V[n - 2, :n] if n >= 2 else np.zeros(n)
            prev2_w = W[n - 2, :n] if n >= 2 else np.zeros(n)
            V[n, :n] = ((2 * n - 1) * z0 * V[n - 1, :n] - (n + m - 1) * rho * prev2_v) / (n - m)
            W[n, :n] = ((2 * n - 1) * z0 * W[n - 1, :n] - (n + m - 1) * rho * prev2_w) / (n - m)
            V[n, n] = (2 * n - 1) * (x0 * V[n - 1, n - 1] - y0 * W[n - 1, n - 1])
            W[n, n] = (2 * n - 1) * (x0 * W[n - 1, n - 1] + y0 * V[n - 1, n - 1])
        ax = ay = az = 0.0
        for n in range(N + 1):
            c0 = self.c[n, 0]
            ax -= c0 * V[n + 1, 1]
            ay -= c0 * W[n + 1, 1]
            az += (n + 1) * (-c0 * V[n + 1, 0])
            if n == 0:
                continue
            m = np.arange(1, n + 1)
            c, s = self.c[n, 1:n + 1], self.s[n, 1:n + 1]
            f = (n - m + 2) * (n - m + 1)
            ax += np.sum(0.5 * (-c * V[n + 1, m + 1] - s * W[n + 1, m + 1])
                         + 0.5 * f * (c * V[n + 1, m - 1] + s * W[n + 1, m - 1]))
            ay += np.sum(0.5 * (-c * W[n + 1, m + 1] + s * V[n + 1, m + 1])
                         + 0.5 * f * (-c * W[n + 1, m - 1] + s * V[n + 1, m - 1]))
            az += np.sum((n - m + 1) * (-c * V[n + 1, m] - s * W[n + 1, m]))
        scale = EGM96_GM / (R * R)
        return np.array([ax, ay, az]) * scale


class Finals:
    """UT1-UTC (s) and polar motion (rad) from an IERS finals file, Bulletin A columns."""

    def __init__(self, path):
        self.rows = {}
        for line in Path(path).read_text().splitlines():
            if len(line) < 68 or not line[7:15].strip():
                continue
            mjd = int(float(line[7:15]))
            self.rows[mjd] = (float(line[18:27]) * ARCSEC, float(line[37:46]) * ARCSEC, float(line[58:68]))

    def at(self, mjd_utc):
        base = math.floor(mjd_utc)
        nodes = [base - 1, base, base + 1, base + 2]
        out = np.zeros(3)
        for j, xj in enumerate(nodes):
            w = 1.0
            for k, xk in enumerate(nodes):
                if k != j:
                    w *= (mjd_utc - xk) / (xj - xk)
            out += w * np.array(self.rows[xj])
        return out  # xp, yp, ut1-utc


def _r1(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[1, 0, 0], [0, c, s], [0, -s, c]])


def _r2(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, 0, -s], [0, 1, 0], [s, 0, c]])


def _r3(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]])


def gmst_1982(mjd_ut1):
    """IAU 1982 Greenwich mean sidereal time (rad)."""
    t = (mjd_ut1 - 51544.5) / 36525.0
    seconds = 67310.54841 + (876600.0 * 3600.0 + 8640184.812866) * t + 0.093104 * t * t - 6.2e-6 * t ** 3
    return (seconds % 86400.0) / 86400.0 * 2.0 * math.pi


def earth_rotation(finals, mjd_utc):
    xp, yp, dut1 = finals.at(mjd_utc)
    theta = gmst_1982(mjd_utc + dut1 / 86400.0)
    return _r2(-xp) @ _r1(-yp) @ _r3(theta)


def sun_position(days_tt):
    """Astronomical Almanac low-precision Sun (km, mean equator of date)."""
    g = math.radians((357.528 + 0.9856003 * days_tt) % 360.0)
    lam = math.radians((280.46 + 0.9856474 * days_tt) % 360.0 + 1.915 * math.sin(g) + 0.02 * math.sin(2 * g))
    eps = math.radians(23.439 - 4e-7 * days_tt)
    r = (1.00014 - 0.01671 * math.cos(g) - 0.00014 * math.cos(2 * g)) * 149597870.7
    return np.array([r * math.cos(lam), r * math.cos(eps) * math.sin(lam), r * math.sin(eps) * math.sin(lam)])


def moon_position(days_tt):
    """Astronomical Almanac low-precision Moon, main terms (km, mean equator of date)."""
    t = days_tt / 36525.0
    lam = math.radians(218.316 + 13.176396 * days_tt + 6.289 * math.sin(math.radians(134.963 + 13.064993 * days_tt)))
    beta = math.radians(5.128 * math.sin(math.radians(93.272 + 13.22935 * days_tt)))
    r = 385001.0 - 20905.0 * math.cos(math.radians(134.963 + 13.064993 * days_tt))
    eps = math.radians(23.439291 - 0.0130042 * t)
    ecl = r * np.array([math.cos(beta) * math.cos(lam), math.cos(beta) * math.sin(lam), math.sin(beta)])
    return _r1(-eps) @ ecl


def third_body(r, s, mu):
    d = r - s
    return -mu * (d / np.linalg.norm(d) ** 3 + s / np.linalg.norm(s) ** 3)
