"""An independent numerical reference for SGP4-XP checks: fixed-step RK4 in TEME with the EGM96
field (zonal, or full to a degree and order), the Sun and the Moon from pyerfa (epv00, moon98,
rotated to the true equator of date with pnm80) and solar radiation pressure of 4.5e-6 N/m^2 at
1 AU times AGOM behind a cylindrical Earth shadow. Units km, km/s, s."""

from pathlib import Path

import erfa
import numpy as np

MU = 398600.4415
RE = 6378.1363
MU_SUN = 1.32712440018e11
MU_MOON = 4902.800066
AU = 149597870.7
EGM96 = Path(__file__).resolve().parents[1] / "data" / "gravity" / "EGM96_to_36.txt"


def _coefficients(nmax):
    c = np.zeros((nmax + 1, nmax + 1))
    s = np.zeros((nmax + 1, nmax + 1))
    for line in EGM96.read_text().splitlines():
        if line.startswith("#"):
            continue
        parts = line.split()
        n, m = int(parts[0]), int(parts[1])
        if n <= nmax:
            c[n, m], s[n, m] = float(parts[2]), float(parts[3])
    return c, s


def _legendre(nmax, x):
    """Fully normalised associated Legendre functions P[n][m](x)."""
    p = np.zeros((nmax + 1, nmax + 1))
    u = np.sqrt(max(0.0, 1 - x * x))
    p[0, 0] = 1.0
    for m in range(1, nmax + 1):
        p[m, m] = u * np.sqrt((2 * m + 1) / (2 * m) if m > 1 else 3.0) * p[m - 1, m - 1]
    for m in range(0, nmax):
        p[m + 1, m] = np.sqrt(2 * m + 3) * x * p[m, m]
    for n in range(2, nmax + 1):
        for m in range(0, n - 1):
            a = np.sqrt((4 * n * n - 1) / (n * n - m * m))
            b = np.sqrt(((n - 1) ** 2 - m * m) / (4 * (n - 1) ** 2 - 1))
            p[n, m] = a * (x * p[n - 1, m] - b * p[n - 2, m])
    return p


class Field:
    """EGM96 to degree nmax; zonal_only keeps the m = 0 terms (axially symmetric: no rotation)."""

    def __init__(self, nmax, zonal_only):
        self.nmax = nmax
        self.c, self.s = _coefficients(nmax)
        if zonal_only:
            self.c[:, 1:] = 0.0
            self.s[:, :] = 0.0

    def potential(self, r_fixed):
        x, y, z = r_fixed
        r = np.sqrt(x * x + y * y + z * z)
        lam = np.arctan2(y, x)
        p = _legendre(self.nmax, z / r)
        u = 0.0
        for n in range(2, self.nmax + 1):
            t = 0.0
            for m in range(0, n + 1):
                t += p[n, m] * (self.c[n, m] * np.cos(m * lam) + self.s[n, m] * np.sin(m * lam))
            u += (RE / r) ** n * t
        return MU / r * u

    def acceleration(self, r_fixed, h=1e-3):
        g = np.zeros(3)
        for k in range(3):
            d = np.zeros(3)
            d[k] = h
            g[k] = (self.potential(r_fixed + d) - self.potential(r_fixed - d)) / (2 * h)
        r = np.linalg.norm(r_fixed)
        return g - MU * r_fixed / r ** 3


class Reference:
    def __init__(self, epoch_jd, field, sun_moon=True, agom=0.0, tt_minus_utc=65.184):
        self.jd0 = epoch_jd  # UTC Julian date of the start
        self.field = field
        self.sun_moon = sun_moon
        self.agom = agom
        self.dtt = tt_minus_utc / 86400.0
        self.rotating = not np.all(field.c[:, 1:] == 0.0) or not np.all(field.s == 0.0)

    def _bodies(self, t):
        jd = self.jd0 + t / 86400.0
        pv_h, _ = erfa.epv00(2400000.5, jd + self.dtt - 2400000.5)
        sun = -pv_h[0] * AU
        moon = erfa.moon98(2400000.5, jd + self.dtt - 2400000.5)[0] * AU
        rot = erfa.pnm80(2400000.5, jd + self.dtt - 2400000.5)
        # true equator and equinox of date, then the mean equinox (TEME) by the equation of equinoxes
        eqe = erfa.eqeq94(2400000.5, jd + self.dtt - 2400000.5)
        c, s = np.cos(eqe), np.sin(eqe)
        r3 = np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]]).T
        return r3 @ rot @ sun, r3 @ rot @ moon

    def acceleration(self, t, r):
        if self.rotating:
            jd = self.jd0 + t / 86400.0
            g = erfa.gmst82(2400000.5, jd - 2400000.5)
            c, s = np.cos(g), np.sin(g)
            rz = np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]])
            a = rz.T @ self.field.acceleration(rz @ r)
        else:
            a = self.field.acceleration(r)
        if self.sun_moon or self.agom:
            sun, moon = self._bodies(t)
            if self.sun_moon:
                for body, mu in ((sun, MU_SUN), (moon, MU_MOON)):
                    d = body - r
                    a = a + mu * (d / np.linalg.norm(d) ** 3 - body / np.linalg.norm(body) ** 3)
            if self.agom:
                u = sun / np.linalg.norm(sun)
                along = r @ u
                lit = along > 0 or np.linalg.norm(r - along * u) > RE
                if lit:
                    d = np.linalg.norm(sun - r)
                    a = a - 4.5e-6 * self.agom * (AU / d) ** 2 * (sun - r) / d / 1000.0
        return a

    def propagate(self, r0, v0, times, step):
        """States at the given times (s, increasing from 0), RK4 with a fixed step."""
        y = np.concatenate([r0, v0]).astype(float)
        t = 0.0
        out = []

        def f(tt, yy):
            return np.concatenate([yy[3:], self.acceleration(tt, yy[:3])])

        for target in times:
            while t < target - 1e-9:
                h = min(step, target - t)
                k1 = f(t, y)
                k2 = f(t + h / 2, y + h / 2 * k1)
                k3 = f(t + h / 2, y + h / 2 * k2)
                k4 = f(t + h, y + h * k3)
                y = y + h / 6 * (k1 + 2 * k2 + 2 * k3 + k4)
                t += h
            out.append(y.copy())
        return np.array(out)


def ric(r, v, dr):
    """Radial, in-track (along), cross-track components of dr in the frame of (r, v)."""
    rh = r / np.linalg.norm(r)
    ch = np.cross(r, v)
    ch /= np.linalg.norm(ch)
    ih = np.cross(ch, rh)
    return np.array([dr @ rh, dr @ ih, dr @ ch])
