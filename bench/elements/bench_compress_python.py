"""CompressedEphemeris.compress beside numpy's chebfit of the same segments, one thread, one run.

The arc: the ISS element set of the 2026 station file propagated with SGP4 over one day at 60-s
steps (1,441 states, TEME). Both sides fit 24 one-hour segments of degree 12 in x, y, z, vx, vy, vz,
a state on a seam belonging to both neighbouring segments.
velunor: `CompressedEphemeris.compress(ephemeris, 1 h, 12)`, the whole call (offsets, knot
gathering, 24 fits, result object). numpy: `numpy.polynomial.chebyshev.chebfit` of each segment's
61 x 6 ordinates at its normalised abscissae, with the abscissae and ordinate slices prepared
beforehand (only the fits are timed), which favours numpy.

Run from the repository root:  PYTHONPATH=build/python python3 bench/elements/bench_compress_python.py
"""

import time
from pathlib import Path

import numpy as np
from numpy.polynomial import chebyshev

from velunor.elements import TLE, CompressedEphemeris
from velunor.propagation import SGP4
from velunor.time import TimeSpan

TLE_FILE = Path(__file__).resolve().parents[2] / "tests" / "data" / "tle" / "stations_2026-05-30.tle"
STEP_S, KNOTS, SPAN_S, DEGREE = 60.0, 1441, 3600.0, 12


def best_of(runs, fn):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    lines = [line.rstrip() for line in TLE_FILE.read_text().splitlines()]
    tle = TLE(lines[1], lines[2])
    epochs = [tle.epoch + TimeSpan.from_seconds(STEP_S * k) for k in range(KNOTS)]
    ephemeris = SGP4(tle).get_states_at_epochs(epochs)
    span = TimeSpan.from_seconds(SPAN_S)

    t = np.arange(KNOTS) * STEP_S
    values = np.column_stack([np.array(ephemeris.positions).reshape(-1, 3),
                              np.array(ephemeris.velocities).reshape(-1, 3)])
    segments = []
    for b in range(int(np.ceil(t[-1] / SPAN_S))):
        a, e = SPAN_S * b, min(SPAN_S * (b + 1), t[-1])
        inside = (t >= a) & (t <= e)
        segments.append(((t[inside] - (a + e) / 2) / ((e - a) / 2), values[inside]))

    def ours():
        CompressedEphemeris.compress(ephemeris, span, DEGREE)

    def peer():
        for x, y in segments:
            chebyshev.chebfit(x, y, DEGREE)

    ours(), peer()
    runs = 200
    t_ours, t_peer = best_of(runs, ours), best_of(runs, peer)
    print(f"one-day 60-s arc, {len(segments)} segments of degree {DEGREE}, best of {runs}:")
    print(f"  velunor CompressedEphemeris.compress   {t_ours * 1e3:8.3f} ms")
    print(f"  numpy chebfit of the same segments     {t_peer * 1e3:8.3f} ms")
    print(f"  ratio numpy / velunor                  {t_peer / t_ours:8.2f}")


if __name__ == "__main__":
    main()
