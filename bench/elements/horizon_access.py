"""One day of horizon access for one LEO set over one ground site, beside skyfield.

One thread, the same satellite (the ISS of the CelesTrak "stations" group of 2026-05-30), site
(Canberra, 35.40 S 148.98 E, 0.69 km), day (2026-05-30 UTC) and 10 degree elevation threshold:
  - velunor: `GeodeticPosition.get_horizon_access_report` of a `Satellite` on the set: the site's
    60-second TEME grid, the satellite's SGP4 states at the grid epochs computed once, the sweep
    with its bisected edges and the report (IERS finals and leap seconds of tests/data);
  - skyfield 1.55: `EarthSatellite.find_events(wgs84.latlon(...), t0, t1, altitude_degrees=10)` with
    its built-in timescale, which propagates SGP4 itself as it searches.
Both find the same passes (printed). Best of several runs.

Run from the repository root:  PYTHONPATH=build/python python3 bench/elements/horizon_access.py
"""

import math
import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"
# The finals and leap seconds of the benchmark day, in a data directory of their own.
_data_dir = tempfile.mkdtemp(prefix="velunor-bench-")
shutil.copy(DATA / "ephemeris" / "finals.1980", Path(_data_dir) / "finals.1980")
shutil.copy(DATA / "eop" / "tai-utc.dat", Path(_data_dir) / "tai-utc.dat")
os.environ["VELUNOR_ASSET_DIRECTORY"] = _data_dir
os.environ["VELUNOR_DATA_AUTO_UPDATE"] = "false"

from skyfield.api import EarthSatellite, load, wgs84  # noqa: E402

from velunor.bodies import Satellite  # noqa: E402
from velunor.elements import TLE, GeodeticPosition  # noqa: E402
from velunor.enums import TimeSystem  # noqa: E402
from velunor.time import ModifiedJulianDate, TimeSpan  # noqa: E402

LAT, LON, HEIGHT = -35.40, 148.98, 0.69
THRESHOLD = 10.0
RUNS = 20


def best_of(runs, fn):
    best, result = float("inf"), None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    lines = [line.rstrip() for line in (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()]
    i = [line.strip() for line in lines].index("ISS (ZARYA)")

    satellite = Satellite.from_tle(TLE(lines[i + 1], lines[i + 2]))
    site = GeodeticPosition(math.radians(LAT), math.radians(LON), HEIGHT)
    start = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
    end = ModifiedJulianDate(61191, 0, TimeSystem.UTC)
    ours, report = best_of(RUNS, lambda: site.get_horizon_access_report(
        satellite, start, end, math.radians(THRESHOLD), TimeSpan.from_seconds(0.0)))

    ts = load.timescale()
    sat = EarthSatellite(lines[i + 1], lines[i + 2], "ISS (ZARYA)", ts)
    topos = wgs84.latlon(LAT, LON, elevation_m=HEIGHT * 1000.0)
    t0, t1 = ts.utc(2026, 5, 30), ts.utc(2026, 5, 31)
    theirs, (_, events) = best_of(RUNS, lambda: sat.find_events(topos, t0, t1, altitude_degrees=THRESHOLD))

    print(f"velunor  get_horizon_access_report: {ours * 1e3:8.3f} ms  ({len(report)} passes)")
    print(f"skyfield find_events:               {theirs * 1e3:8.3f} ms  ({int((events == 0).sum())} rises)")
    print(f"speed-up: {theirs / ours:.2f}x")
    shutil.rmtree(_data_dir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
