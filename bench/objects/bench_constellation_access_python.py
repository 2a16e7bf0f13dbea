"""Constellation.get_horizon_access_report beside skyfield's find_events, in one run.

Workload: the first 30 CelesTrak Starlink sets of 2026-05-30 (all LEO) as one Constellation, two
ground sites (Canberra, Madrid), one day from 2026-05-30 00:00 UTC, 10-degree elevation threshold.
  - velunor: one get_horizon_access_report call for all 60 member-site pairs (observer grids built
    once, each member's states computed once per grid epoch and shared by both sites, members
    chunked over the pool).
  - skyfield 1.55: EarthSatellite.find_events for the same 60 pairs, satellites and sites built
    beforehand.
The best of several runs is reported with both window counts and the ratio (skyfield time over
velunor time).

Run from the repository root after building:
    PYTHONPATH=build/python python3 bench/objects/bench_constellation_access_python.py
The library reads the IERS finals and leap seconds of the day from a private data directory made
from tests/data. The Starlink file may be given in $VELUNOR_STARLINK_TLE.
"""

import math
import os
import shutil
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
STARLINK = Path(os.environ.get("VELUNOR_STARLINK_TLE",
                               "/work/shared/data/tle/celestrak_mirror_2026-05-30/starlink.tle"))
MEMBERS = 30
RUNS = 3
SITES = [("canberra", -35.4, 149.0), ("madrid", 40.4, -3.9)]

_data = Path(tempfile.mkdtemp()) / "data"
_data.mkdir()
for source in (ROOT / "tests/data/ephemeris/finals.1980", ROOT / "tests/data/eop/tai-utc.dat"):
    shutil.copy(source, _data / source.name)
os.environ.update(VELUNOR_ASSET_DIRECTORY=str(_data), VELUNOR_DATA_AUTO_UPDATE="false")

from skyfield.api import EarthSatellite, load, wgs84  # noqa: E402

import velunor  # noqa: E402
from velunor.bodies import Constellation, Satellite  # noqa: E402
from velunor.elements import TLE, GeodeticPosition  # noqa: E402
from velunor.enums import TimeSystem  # noqa: E402
from velunor.time import ModifiedJulianDate, TimeSpan  # noqa: E402


def element_sets():
    lines = [line.rstrip() for line in STARLINK.read_text().splitlines() if line.strip()]
    return [(lines[k].strip(), lines[k + 1], lines[k + 2]) for k in range(0, 3 * MEMBERS, 3)]


def best(function):
    times, result = [], None
    for _ in range(RUNS):
        t0 = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - t0)
    return min(times), result


def main():
    sets = element_sets()
    constellation = Constellation("bench")
    for name, first, second in sets:
        constellation[name] = Satellite.from_tle(TLE(first, second))
    observers = []
    for ident, lat, lon in SITES:
        site = GeodeticPosition(math.radians(lat), math.radians(lon), 0.0)
        site.id = ident
        observers.append(site)
    start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61191, 0, TimeSystem.UTC)
    threshold, shortest = math.radians(10.0), TimeSpan.from_seconds(0.0)

    ts = load.timescale()
    satellites = [EarthSatellite(first, second, name, ts) for name, first, second in sets]
    places = [wgs84.latlon(lat, lon) for _, lat, lon in SITES]
    t0, t1 = ts.utc(2026, 5, 30), ts.utc(2026, 5, 31)

    def peer():
        rises = 0
        for satellite in satellites:
            for place in places:
                _, events = satellite.find_events(place, t0, t1, altitude_degrees=10.0)
                rises += int((events == 0).sum())
        return rises

    mine, report = best(lambda: constellation.get_horizon_access_report(observers, start, end, threshold, shortest))
    theirs, rises = best(peer)
    pairs = len(sets) * len(SITES)
    print(f"{len(sets)} members x {len(SITES)} sites over one day, velunor pool of {velunor.get_thread_count()} threads")
    print(f"get_horizon_access_report   {mine * 1e3:9.1f} ms  {len(report.accesses)} windows  "
          f"{pairs / mine:9.0f} pairs/s")
    print(f"skyfield find_events        {theirs * 1e3:9.1f} ms  {rises} rises     "
          f"{pairs / theirs:9.0f} pairs/s   ratio {theirs / mine:.1f}")


if __name__ == "__main__":
    main()
