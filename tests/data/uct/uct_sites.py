"""Ground sites shared by the UCT data scripts beside this file: a geodetic site on WGS-84 rotated
into TEME by GMST (sgp4.propagation.gstime), its velocity ω × r."""
import math

import numpy as np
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
