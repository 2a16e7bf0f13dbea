"""The Bulletin A columns of IERS finals (IAU 1980) rows, read independently of the library, for
the tests that rebuild Earth-fixed geometry with pyerfa."""

import math


def finals_1980(path):
    """MJD -> (xp [rad], yp [rad], UT1-UTC [s]): the Bulletin A columns of finals.1980 rows."""
    arcsec = math.pi / 648000.0
    return {int(line[7:12]): (float(line[18:27]) * arcsec, float(line[37:46]) * arcsec, float(line[58:68]))
            for line in path.read_text().splitlines()}


def cubic(rows, mjd, column):
    """4-point Lagrange interpolation over days floor(mjd) - 1 .. floor(mjd) + 2 (no leap second in 2026)."""
    base = math.floor(mjd)
    nodes = [base - 1, base, base + 1, base + 2]
    total = 0.0
    for j, nj in enumerate(nodes):
        weight = 1.0
        for k, nk in enumerate(nodes):
            if k != j:
                weight *= (mjd - nk) / (nj - nk)
        total += weight * rows[nj][column]
    return total
