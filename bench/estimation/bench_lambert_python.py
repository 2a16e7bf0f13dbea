"""LambertIOD.solve from Python beside lamberthub's izzo2015 (numba, compiled and warm) on the same
transfers, one thread, one run.

300 transfers from LEO (6,700..7,500 km) to GEO radius in random directions (seeded), flights of
3..12 h, prograde and retrograde alternating. velunor: one `LambertIOD` per transfer built
beforehand, timed over `solve()` (which returns a LambertSolution object). izzo2015: the position
arrays built beforehand, timed over `izzo2015(mu, r1, r2, tof, M=0, prograde=...)` with its default
tolerances. Both are called once before timing. The script checks that both give the same
velocities (1e-6 relative at izzo2015's default tolerances) before timing them.

Run from the repository root:  PYTHONPATH=build/python python3 bench/estimation/bench_lambert_python.py
"""

import sys
import math
import os
import random
from pathlib import Path

os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(Path(__file__).resolve().parents[2] / "tests" / "data" / "eop"))

import numpy as np  # noqa: E402
from lamberthub import izzo2015  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of_alternating  # noqa: E402
from velunor.elements import CartesianState, CartesianVector  # noqa: E402
from velunor.enums import ReferenceFrame, TimeSystem  # noqa: E402
from velunor.estimation import LambertIOD  # noqa: E402
from velunor.time import ModifiedJulianDate, TimeSpan  # noqa: E402

MU = 398600.4418
COUNT = 300


def direction(rng):
    while True:
        v = [rng.uniform(-1.0, 1.0) for _ in range(3)]
        n = math.sqrt(sum(x * x for x in v))
        if 0.1 < n <= 1.0:
            return [x / n for x in v]


def transfers():
    rng = random.Random(20260531)
    cases = []
    while len(cases) < COUNT:
        a, b = direction(rng), direction(rng)
        if abs(sum(x * y for x, y in zip(a, b))) > 0.999:
            continue
        cases.append(([x * rng.uniform(6700.0, 7500.0) for x in a], [x * 42164.0 for x in b],
                      rng.uniform(3 * 3600.0, 12 * 3600.0), len(cases) % 2 == 0))
    return cases


def main():
    cases = transfers()
    epoch = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
    problems = [LambertIOD(CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*r1), None),
                           CartesianState(epoch + TimeSpan.from_seconds(tof), ReferenceFrame.TEME,
                                          CartesianVector(*r2), None), MU, prograde)
                for r1, r2, tof, prograde in cases]
    arrays = [(np.array(r1), np.array(r2), tof, prograde) for r1, r2, tof, prograde in cases]

    for problem, (r1, r2, tof, prograde) in zip(problems, arrays):
        ours = problem.solve().v1
        theirs = izzo2015(MU, r1, r2, tof, M=0, prograde=prograde)[0]
        assert math.dist((ours.x, ours.y, ours.z), theirs) <= 1e-6 * math.dist(theirs, (0, 0, 0))

    def ours():
        for problem in problems:
            problem.solve()

    def peer():
        for r1, r2, tof, prograde in arrays:
            izzo2015(MU, r1, r2, tof, M=0, prograde=prograde)

    t_ours, t_peer = best_of_alternating(5, ours, peer)
    print(f"{'transfers':<12}{'velunor [solve/s]':>20}{'izzo2015 [solve/s]':>22}{'ratio':>10}")
    print(f"{COUNT:<12}{COUNT / t_ours:20,.0f}{COUNT / t_peer:22,.0f}{t_peer / t_ours:10.1f}")


if __name__ == "__main__":
    main()
