"""Close-approach pairs screened per second from Python: Constellation.get_ca_report_vs_many
(every pair of one constellation, 10 km) over about 450 mixed-regime members of the 2013-10-23
Space-Track catalog (every 33rd set: LEO, MEO, GEO and HEO) cached at 300 s over one day, beside a
numpy brute force over the same cached arrays in the same run: every pair and every segment,
the closest approach of the straight-line relative motion across the segment.

Run from the repository root:
    PYTHONPATH=build/python python3 bench/objects/bench_constellation_screens_python.py

Measured 2026-12-15 on 8 workers of a shared machine (load average 22-26): 453 members, 102,378
pairs; three runs gave ratios 39.1, 35.6 and 33.4 (median 35.6; about 2.0 million pairs/s against
numpy's 57,000-60,000). On one worker the screen takes 0.046 s, a ratio near 30. Before the
segment bounds (every local minimum of the sampled separation minimised) the ratio was 6.4.
"""

import os
import time
from pathlib import Path

import numpy as np

import velunor
from velunor.bodies import Constellation, Satellite
from velunor.elements import TLE
from velunor.enums import TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

CATALOG = Path("/work/shared/data/tle/celestrak_spacetrack_2013-10-23/spaceTrackTLEs_23_10_2013.txt")
EVERY = 33
THRESHOLD = 10.0
STEP = 300.0
DAY = 56588  # 2013-10-23
REPEATS = 3


def best_of(run):
    best, result = float("inf"), None
    for _ in range(REPEATS):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def numpy_brute_force(positions, velocities):
    """Pairs whose segment-wise linear closest approach is within the threshold."""
    n = positions.shape[0]
    found = 0
    for i in range(n - 1):
        dp = positions[i + 1:] - positions[i]
        dv = velocities[i + 1:] - velocities[i]
        p0, v0 = dp[:, :-1], dv[:, :-1]
        w = np.einsum("pkc,pkc->pk", v0, v0)
        c = np.einsum("pkc,pkc->pk", p0, v0)
        t = np.clip(-c / np.where(w > 1e-20, w, 1.0), 0.0, STEP)
        closest = p0 + v0 * t[..., None]
        d = np.sqrt(np.einsum("pkc,pkc->pk", closest, closest))
        found += int(np.count_nonzero(d.min(axis=1) <= THRESHOLD))
    return found


def main():
    lines = CATALOG.read_text().splitlines()
    sets = [(lines[k], lines[k + 1]) for k in range(0, len(lines) - 1, 2)][::EVERY]
    c = Constellation()
    for l1, l2 in sets:
        sat = Satellite.from_tle(TLE(l1, l2))
        c.add_satellite(sat.id, sat)
    start = ModifiedJulianDate(DAY, 0, TimeSystem.UTC)
    end = ModifiedJulianDate(DAY + 1, 0, TimeSystem.UTC)
    c.cache_ephemeris(start, end, TimeSpan.from_seconds(STEP))
    keys = [k for k in c.keys() if c.get_ephemeris_positions(k) is not None]
    n = len(keys)
    pairs = n * (n - 1) // 2

    ours, report = best_of(lambda: c.get_ca_report_vs_many(start, end, THRESHOLD))
    positions = np.array([np.reshape(c.get_ephemeris_positions(k), (-1, 3)) for k in keys])
    velocities = np.array([np.reshape(c.get_ephemeris_velocities(k), (-1, 3)) for k in keys])
    peer, peer_found = best_of(lambda: numpy_brute_force(positions, velocities))

    print(f"{n} members, {pairs:,} pairs, {positions.shape[1]} samples each; {velunor.get_thread_count()} workers, "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"velunor get_ca_report_vs_many: {pairs / ours:,.0f} pairs/s ({ours:.3f} s, "
          f"{len(report.close_approaches)} approaches)")
    print(f"numpy brute force:             {pairs / peer:,.0f} pairs/s ({peer:.3f} s, {peer_found} pairs)")
    print(f"ratio: {peer / ours:.1f}")


if __name__ == "__main__":
    main()
