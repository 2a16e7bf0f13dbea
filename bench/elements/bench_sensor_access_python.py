"""Horizon access over one day of a real LEO ephemeris from a ground host, beside skyfield.

One thread, one run, the same satellite (the ISS of the CelesTrak "stations" group of 2026-05-30),
site (Canberra, 35.4 S 148.98 E, 0.69 km), day (2026-05-30 UTC) and 10 degree elevation mask:
  - velunor: `Ephemeris.get_horizon_sensor_access` of the site's TEME ephemeris (1,441 one-minute
    knots, built beforehand with the IERS finals excerpt of tests/data/access) to the ISS's
    (1,441 one-minute SGP4 knots, built beforehand with python-sgp4), zenith bore,
    `minimum_earth_angle` = 100 deg: the 60-second grid, margins, refined edges and the report;
  - skyfield 1.55: `EarthSatellite.find_events(wgs84.latlon(...), t0, t1, altitude_degrees=10)`
    with its builtin timescale (no download), which propagates SGP4 itself as it searches.
Both find the same passes (skyfield's elevation is geodetic and topocentric, ours geocentric, so
edges differ by seconds; the pass count is printed for both). Best of several runs.

Run from the repository root:  PYTHONPATH=build/python python3 bench/elements/bench_sensor_access_python.py
"""

import math
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "python"))
# The leap-second table takes the epochs to TT for the Sun and Moon series; without a configured
# data directory use the test excerpts, as the C++ benchmarks do.
os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(ROOT / "tests" / "data" / "eop"))

import access_geometry as geo  # noqa: E402
from skyfield.api import EarthSatellite, load, wgs84  # noqa: E402

from velunor.bodies import SensorConstraints  # noqa: E402
from velunor.elements import CartesianState, CartesianVector, Ephemeris, HorizonElements  # noqa: E402
from velunor.enums import ReferenceFrame, TimeSystem  # noqa: E402
from velunor.time import ModifiedJulianDate  # noqa: E402

DAY = 61190
LAT, LON, HEIGHT = -35.40, 148.98, 0.69
NS = 1_000_000_000


def ephemeris(name, state_at):
    states = []
    for k in range(1441):
        r, v = state_at(DAY + k * 60.0 / 86400.0)
        states.append(CartesianState(ModifiedJulianDate(DAY, k * 60 * NS, TimeSystem.UTC), ReferenceFrame.TEME,
                                     CartesianVector(*r), CartesianVector(*v)))
    return Ephemeris.from_teme_states(name, states)


def best_of(runs, fn):
    best, result = float("inf"), None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    lines = (ROOT / "tests" / "data" / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    line1, line2 = lines[1].rstrip(), lines[2].rstrip()
    rows = geo.read_finals(ROOT / "tests" / "data" / "access" / "finals_2026-05-29.all")
    r_itrf = geo.site_itrf(math.radians(LAT), math.radians(LON), HEIGHT)
    sat = geo.Satrec.twoline2rv(line1, line2, geo.WGS72)
    host = ephemeris("canberra", lambda t: geo.site_teme(rows, r_itrf, t))
    target = ephemeris("ISS", lambda t: geo.sat_teme(sat, t))
    bore = HorizonElements(0.0, math.pi / 2.0)
    constraints = SensorConstraints(minimum_earth_angle=math.radians(100.0))

    ts = load.timescale(builtin=True)
    satellite = EarthSatellite(line1, line2, "ISS", ts)
    site = wgs84.latlon(LAT, LON, elevation_m=HEIGHT * 1000.0)
    t0, t1 = ts.utc(2026, 5, 30), ts.utc(2026, 5, 31)

    ours, report = best_of(20, lambda: host.get_horizon_sensor_access(bore, target, constraints))
    peer, (_, events) = best_of(5, lambda: satellite.find_events(site, t0, t1, altitude_degrees=10.0))
    passes = sum(1 for e in events if e == 0)
    print(f"velunor get_horizon_sensor_access: {ours * 1e3:8.2f} ms  ({len(report)} windows)")
    print(f"skyfield find_events:              {peer * 1e3:8.2f} ms  ({passes} rises)")
    print(f"speed-up: {peer / ours:.1f}x")


if __name__ == "__main__":
    main()
