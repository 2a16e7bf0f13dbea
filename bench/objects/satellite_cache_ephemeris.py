"""Satellite.cache_ephemeris of an SGP4 satellite over one day at 10 s (8,641 TEME states), beside
the peer python-sgp4 (Satrec.sgp4_array, the C++ SGP4 in one vectorised call) on the same epochs.

Each velunor run builds the cache afresh (a new copy of the satellite without a cache) and hands
back the deep copy of the ephemeris the method returns; the peer computes position and velocity
arrays only. The ratio is peer time / velunor time (>= 1 means velunor is at least as fast).

Run from the repository root:  PYTHONPATH=build/python python3 bench/objects/satellite_cache_ephemeris.py
"""

import sys
from pathlib import Path
import numpy as np
from sgp4.api import WGS72, Satrec

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of
from velunor.bodies import Satellite
from velunor.elements import TLE
from velunor.time import TimeSpan

ISS = (
    "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
    "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014",
)
STEP_S = 10
DAY_S = 86_400
REPEATS = 9


def main():
    tle = TLE(*ISS)
    satellite = Satellite.from_tle(tle)
    start = tle.epoch
    end = start + TimeSpan.from_seconds(DAY_S)
    step = TimeSpan.from_seconds(STEP_S)
    states = DAY_S // STEP_S + 1

    def ours():
        return satellite.clear_ephemeris_cache().cache_ephemeris(start, end, step)

    assert ours().number_of_states == states
    velunor_time = best_of(ours, REPEATS)

    peer = Satrec.twoline2rv(*ISS, WGS72)
    offsets = np.arange(states, dtype=float) * STEP_S / 86_400.0
    jd = np.full(states, peer.jdsatepoch)
    fr = peer.jdsatepochF + offsets

    def theirs():
        return peer.sgp4_array(jd, fr)

    errors, _, _ = theirs()
    assert not errors.any()
    peer_time = best_of(theirs, REPEATS)

    print(f"velunor Satellite.cache_ephemeris: {states / velunor_time:,.0f} states/s ({velunor_time * 1e3:.2f} ms)")
    print(f"python-sgp4 Satrec.sgp4_array:     {states / peer_time:,.0f} states/s ({peer_time * 1e3:.2f} ms)")
    print(f"ratio (peer time / velunor time):  {peer_time / velunor_time:.2f}")


if __name__ == "__main__":
    main()
