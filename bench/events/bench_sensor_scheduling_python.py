"""The preparation half of sensor scheduling from Python, beside skyfield's rise/set search on the
same geometry.

One day (2026-05-30 UTC) of ten low-Earth objects of the CelesTrak "stations" group
(tests/data/tle), seen from two sites (Canberra and Madrid) with a 10-degree elevation mask.
velunor: `SensorNetwork.prepare_scheduling_context` with two identical sensors per site: every
target propagated once by SGP4 at 60 s, the shared sampling grid and each site's grid built once,
all 40 (sensor, target) access searches with refined edges, on the worker pool.
skyfield: `EarthSatellite.find_events(site, t0, t1, altitude_degrees=10)` for the 20 site-target
pairs, one thread.

Run from the repository root:  PYTHONPATH=build/python python3 bench/events/bench_sensor_scheduling_python.py
"""

import sys
from pathlib import Path
import math
import shutil

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from finals_2026_data import DATA_DIR, TESTS  # sets the data directory before velunor loads

from skyfield.api import EarthSatellite, load, wgs84  # noqa: E402

from peer_timing import best_of_alternating  # noqa: E402
from velunor.bodies import GroundStation, Satellite, Sensor, SensorConstraints, SensorNetwork  # noqa: E402
from velunor.elements import TLE, GeodeticPosition  # noqa: E402
from velunor.enums import SensorTaskType, TimeSystem  # noqa: E402
from velunor.events import SensorTaskRequest  # noqa: E402
from velunor.time import ModifiedJulianDate  # noqa: E402

DAY = 61190
SITES = [(-35.40, 148.98, 0.69), (40.43, -4.25, 0.83)]  # deg, deg, km


def main():
    lines = (TESTS / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    sets = [(lines[k].strip(), lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)]
    leo = [s for s in sets if float(s[2][52:63]) > 11.0][:10]  # mean motion above 11 rev/day

    network = SensorNetwork()
    mask = SensorConstraints(minimum_earth_angle=math.pi / 2.0 + math.radians(10.0))
    for k, (lat, lon, h) in enumerate(SITES):
        station = GroundStation(GeodeticPosition(math.radians(lat), math.radians(lon), h))
        for j in range(2):
            sensor = Sensor().with_id(f"site{k}-sensor{j}")
            sensor.constraints = mask
            station.add_sensor(sensor)
        network.add_ground_station(station)
    requests = []
    for name, l1, l2 in leo:
        sat = Satellite.from_tle(TLE(l1, l2))
        sat.id = name
        requests.append(SensorTaskRequest(sat, 1, [SensorTaskType.Sample]))
    start, end = ModifiedJulianDate(DAY, 0, TimeSystem.UTC), ModifiedJulianDate(DAY + 1, 0, TimeSystem.UTC)

    ts = load.timescale(builtin=True)
    t0, t1 = ts.utc(2026, 5, 30), ts.utc(2026, 5, 31)
    satellites = [EarthSatellite(l1, l2, name, ts) for name, l1, l2 in leo]
    sites = [wgs84.latlon(lat, lon, elevation_m=h * 1000.0) for lat, lon, h in SITES]

    def ours():
        return network.prepare_scheduling_context(requests, start, end)

    def peer():
        return [sat.find_events(site, t0, t1, altitude_degrees=10.0) for site in sites for sat in satellites]

    context = ours()
    events = peer()
    rises = sum(int((kinds == 0).sum()) for _, kinds in events)
    best_ours, best_peer = best_of_alternating(5, ours, peer)
    print(f"{len(leo)} targets, {len(SITES)} sites: {context!r}, skyfield rises {rises}")
    print(f"velunor prepare_scheduling_context  {best_ours * 1e3:9.1f} ms")
    print(f"skyfield find_events (20 pairs)      {best_peer * 1e3:9.1f} ms")
    print(f"ratio                                {best_peer / best_ours:9.1f}")
    shutil.rmtree(DATA_DIR, ignore_errors=True)


if __name__ == "__main__":
    main()
