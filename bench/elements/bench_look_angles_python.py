"""Look angles per call from Python, beside skyfield on the same element set, site and epochs.

One thread, one run: the ISS of the 2026-05-30 CelesTrak station file seen from Canberra at 1,440
one-minute epochs, one call per epoch on both sides.
velunor: `SGP4.get_state_at_epoch` (TEME) then `HorizonState.from_cartesian` with the site as an
ITRF state (the epochs and site states made once beforehand; the satellite goes TEME -> ITRF with
the IERS finals, the site's east-north-up axes from its geodetic inversion).
skyfield: `(satellite - site).at(t).altaz()` with `t` one Time object per epoch made once beforehand
(its builtin timescale; no polar motion).

The data directory for the library is a temporary copy of the 2026 finals rows of
tests/data/ephemeris and the leap-second table of tests/data/eop.

Run from the repository root:  PYTHONPATH=build/python python3 bench/elements/bench_look_angles_python.py
"""

import sys
from pathlib import Path
import math
import shutil

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from finals_2026_data import DATA_DIR, TESTS  # sets the data directory before velunor loads

from skyfield.api import EarthSatellite, load, wgs84  # noqa: E402

from peer_timing import best_of_alternating  # noqa: E402
from velunor.elements import TLE, CartesianState, CartesianVector, HorizonState  # noqa: E402
from velunor.enums import ReferenceFrame  # noqa: E402
from velunor.propagation import SGP4  # noqa: E402
from velunor.time import TimeSpan  # noqa: E402

EPOCHS = 1440
LATITUDE, LONGITUDE, HEIGHT = -35.40, 148.98, 0.69  # deg, deg, km: Canberra
A, F = 6378.137, 1.0 / 298.257223563


def site_itrf():
    lat, lon = math.radians(LATITUDE), math.radians(LONGITUDE)
    e2 = F * (2.0 - F)
    n = A / math.sqrt(1.0 - e2 * math.sin(lat) ** 2)
    return ((n + HEIGHT) * math.cos(lat) * math.cos(lon), (n + HEIGHT) * math.cos(lat) * math.sin(lon),
            ((1.0 - e2) * n + HEIGHT) * math.sin(lat))


def main():
    lines = [line.rstrip() for line in (TESTS / "tle" / "stations_2026-05-30.tle").read_text().splitlines()]
    i = [line.strip() for line in lines].index("ISS (ZARYA)")
    tle = TLE(lines[i + 1], lines[i + 2])
    sgp4 = SGP4(tle)
    epochs = [tle.epoch + TimeSpan.from_minutes(m) for m in range(EPOCHS)]
    r_site = CartesianVector(*site_itrf())
    sites = [CartesianState(e, ReferenceFrame.ITRF, r_site, CartesianVector(0.0, 0.0, 0.0)) for e in epochs]

    ts = load.timescale(builtin=True)
    satellite = EarthSatellite(lines[i + 1], lines[i + 2], "ISS", ts)
    topos = wgs84.latlon(LATITUDE, LONGITUDE, elevation_m=HEIGHT * 1000.0)
    relative = satellite - topos
    times = [ts.tt_jd(satellite.epoch.tt + m / 1440.0) for m in range(EPOCHS)]

    def ours():
        for epoch, site in zip(epochs, sites):
            HorizonState.from_cartesian(site, sgp4.get_state_at_epoch(epoch))

    def peer():
        for t in times:
            relative.at(t).altaz()

    # Both sides see the same sky: the elevations agree to the size of the models' differences.
    worst = 0.0
    for epoch, site, t in list(zip(epochs, sites, times))[::60]:
        el = HorizonState.from_cartesian(site, sgp4.get_state_at_epoch(epoch)).elements.elevation
        worst = max(worst, abs(math.degrees(el) - relative.at(t).altaz()[0].degrees))
    t_ours, t_peer = best_of_alternating(5, ours, peer)
    print(f"{'case':<36}{'velunor [us/call]':>19}{'skyfield [us/call]':>20}{'ratio':>8}")
    print(f"{'ISS from Canberra, 1,440 epochs':<36}{t_ours / EPOCHS * 1e6:19.2f}{t_peer / EPOCHS * 1e6:20.2f}"
          f"{t_peer / t_ours:8.1f}")
    print(f"largest elevation difference over 24 samples: {worst * 3600.0:.2f} arcsec")
    shutil.rmtree(DATA_DIR, ignore_errors=True)


if __name__ == "__main__":
    main()
