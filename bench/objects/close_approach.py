"""Satellite.get_close_approach on two one-day caches beside a numpy scan of the same arrays.

One thread, the crossing pair ONEWEB-0521 / ONEWEB-0631 of the CelesTrak "oneweb" group of
2026-05-30, each cached over 2026-05-30 UTC on a 60-second TEME grid (1,441 knots) beforehand:
  - velunor: `get_close_approach(other, start, end, 10.0)`, which screens the two stored grids
    directly (no propagation, no interpolation, a square root only on candidate segments) and
    refines the crossing on a cubic Hermite segment; the call includes copying the other
    satellite and the result object;
  - numpy: the smallest separation of the same position arrays (`ephemeris_positions`, read
    beforehand): `(d * d).sum(1)`, `argmin` and one square root, no refinement at all.
Ratio = numpy time / velunor time (at least 1 means the library's refined search is no slower
than numpy's unrefined scan). Best of many runs.

Run from the repository root:  PYTHONPATH=build/python python3 bench/objects/close_approach.py
"""

import time

import numpy as np

from velunor.bodies import Satellite
from velunor.elements import TLE
from velunor.enums import TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

ONEWEB_0521 = ("1 54139U 22138AC  26150.42188308  .00000004  00000+0 -22354-4 0  9990",
               "2 54139  87.9162 308.4944 0002051  93.2901 266.8467 13.19726195174422")
ONEWEB_0631 = ("1 55171U 23004AH  26150.49813091 -.00000028  00000+0 -10384-3 0  9997",
               "2 55171  87.9164 338.9559 0001837 105.4320 254.7016 13.18687769167344")
START = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
END = ModifiedJulianDate(61191, 0, TimeSystem.UTC)


def best_of(runs, fn):
    best, result = float("inf"), None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    a = Satellite.from_tle(TLE(*ONEWEB_0521, "ONEWEB-0521"))
    b = Satellite.from_tle(TLE(*ONEWEB_0631, "ONEWEB-0631"))
    for sat in (a, b):
        sat.cache_ephemeris(START, END, TimeSpan.from_seconds(60.0))
    pa = np.array(a.ephemeris_positions).reshape(-1, 3)
    pb = np.array(b.ephemeris_positions).reshape(-1, 3)

    def numpy_scan():
        d = pa - pb
        q = (d * d).sum(axis=1)
        k = int(q.argmin())
        return k, float(np.sqrt(q[k]))

    ours, approach = best_of(2000, lambda: a.get_close_approach(b, START, END, 10.0))
    peer, (k, distance) = best_of(2000, numpy_scan)
    print(f"velunor get_close_approach: {ours * 1e6:8.1f} us  ({approach.distance:.6f} km refined)")
    print(f"numpy scan of the arrays:   {peer * 1e6:8.1f} us  ({distance:.6f} km at knot {k}, unrefined)")
    print(f"ratio (numpy / velunor):    {peer / ours:8.2f}")


if __name__ == "__main__":
    main()
