"""Constellation cache build and states at an epoch per second, beside python-sgp4, in one run.

Workload: 2,000 real element sets, every 7th set of the 2013-10-23 Space-Track snapshot (about a
fifth deep space), as one Constellation keyed by satellite number.
  - cache_ephemeris over one day at a 300-second step in TEME on the CPU (289 epochs per member),
    beside python-sgp4's `SatrecArray.sgp4` over the same Julian-date grid made once beforehand;
    items are propagations (members × epochs).
  - get_states_at_epoch_columns at one epoch, beside `SatrecArray.sgp4` at that epoch; items are
    members. The constellation's cost includes the two Python lists it returns.
The best of several runs is reported, with the thread count of velunor's pool.

Run from the repository root after building:
    PYTHONPATH=build/python python3 bench/objects/bench_constellation_python.py
The snapshot path may be given in $VELUNOR_BATCH_SGP4_TLE.
"""

import os
import time
from pathlib import Path

import numpy as np
from sgp4.api import WGS72, Satrec, SatrecArray

import velunor
from velunor.bodies import Constellation, Satellite
from velunor.elements import TLE
from velunor.enums import TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

SNAPSHOT = Path(os.environ.get(
    "VELUNOR_BATCH_SGP4_TLE",
    "/work/shared/data/tle/celestrak_spacetrack_2013-10-23/spaceTrackTLEs_23_10_2013.txt"))
SETS = 2000
STEP = 300.0
EPOCHS = 289
RUNS = 5
DAY = 56588  # 2013-10-23
START_JD = 2400000.5 + DAY


def element_sets():
    lines = SNAPSHOT.read_text().splitlines()
    pairs = [(a[:69], b[:69]) for a, b in zip(lines, lines[1:]) if a.startswith("1 ") and b.startswith("2 ")]
    out = []
    for first, second in pairs[::7]:
        if Satrec.twoline2rv(first, second, WGS72).error == 0 and len(out) < SETS:
            out.append((first, second))
    return out


def best(function):
    times = []
    for _ in range(RUNS):
        t0 = time.perf_counter()
        function()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    sets = element_sets()
    constellation = Constellation("bench")
    for first, second in sets:
        constellation[first[2:7].strip()] = Satellite.from_tle(TLE(first, second))
    start = ModifiedJulianDate(DAY, 0, TimeSystem.UTC)
    end = start + TimeSpan.from_seconds(STEP * (EPOCHS - 1))
    step = TimeSpan.from_seconds(STEP)
    array = SatrecArray([Satrec.twoline2rv(a, b, WGS72) for a, b in sets])
    jd = np.full(EPOCHS, START_JD)
    fr = np.arange(EPOCHS) * STEP / 86400.0

    n = len(sets)
    cache = best(lambda: constellation.cache_ephemeris(start, end, step))
    peer = best(lambda: array.sgp4(jd, fr))
    epoch = start + TimeSpan.from_seconds(4321.0)
    states = best(lambda: constellation.get_states_at_epoch_columns(epoch))
    peer_one = best(lambda: array.sgp4(np.array([START_JD]), np.array([4321.0 / 86400.0])))

    print(f"{n} members, {EPOCHS} epochs, velunor pool of {velunor.get_thread_count()} threads")
    print(f"cache_ephemeris              {n * EPOCHS / cache:14,.0f} propagations/s")
    print(f"python-sgp4 SatrecArray      {n * EPOCHS / peer:14,.0f} propagations/s   ratio {peer / cache:.2f}")
    print(f"get_states_at_epoch_columns  {n / states:14,.0f} members/s")
    print(f"python-sgp4 at one epoch     {n / peer_one:14,.0f} members/s   ratio {peer_one / states:.2f}")


if __name__ == "__main__":
    main()
