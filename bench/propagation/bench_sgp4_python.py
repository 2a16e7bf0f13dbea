"""SGP4 propagations per second from Python, beside python-sgp4 on the same sets and epochs.

One thread, one run:
  - one element set (the ISS, near Earth) over 1,440 one-minute epochs;
  - 1,000 real element sets (the 2013 catalogue excerpt and the 2026 station sets, repeated to
    1,000; near-Earth and deep-space sets mixed) over the same 1,440 epochs each.
velunor: `SGP4.get_states_at_epochs` (the epochs as ModifiedJulianDate objects made once beforehand,
the result an Ephemeris). python-sgp4: `Satrec.sgp4_array` on Julian-date arrays made once
beforehand (its compiled SGP4, one call per set, results in NumPy arrays).

Run from the repository root:  PYTHONPATH=build/python python3 bench/propagation/bench_sgp4_python.py
"""

import sys
from pathlib import Path

import numpy as np
from sgp4.api import WGS72, Satrec

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of_alternating
from velunor.elements import TLE
from velunor.propagation import SGP4
from velunor.time import TimeSpan

DATA = Path(__file__).resolve().parents[2] / "tests" / "data" / "tle"
EPOCHS = 1440


def line_pairs():
    pairs = []
    for name in ("stations_2026-05-30.tle", "spacetrack_2013-10-23_first200.tle"):
        lines = [line.rstrip() for line in (DATA / name).read_text().splitlines()]
        pairs += [(a, b) for a, b in zip(lines, lines[1:]) if a.startswith("1 ") and b.startswith("2 ")]
    return pairs


def measure(pairs, runs):
    tles = [TLE(a, b) for a, b in pairs]
    epochs = [[tle.epoch + TimeSpan.from_minutes(m) for m in range(EPOCHS)] for tle in tles]
    props = [SGP4(tle) for tle in tles]
    sats = [Satrec.twoline2rv(a, b, WGS72) for a, b in pairs]
    jds = [(np.full(EPOCHS, s.jdsatepoch), s.jdsatepochF + np.arange(EPOCHS) / 1440.0) for s in sats]

    def ours():
        for prop, grid in zip(props, epochs):
            prop.get_states_at_epochs(grid)

    def peer():
        for sat, (jd, fr) in zip(sats, jds):
            sat.sgp4_array(jd, fr)

    total = len(pairs) * EPOCHS
    t_ours, t_peer = best_of_alternating(runs, ours, peer)
    return total / t_ours, total / t_peer


def main():
    pairs = line_pairs()
    iss = [p for p in pairs if p[0].startswith("1 25544")][:1]
    catalog = (pairs * (1000 // len(pairs) + 1))[:1000]
    print(f"{'case':<34}{'velunor [prop/s]':>18}{'python-sgp4 [prop/s]':>22}{'ratio':>8}")
    for label, sets, runs in (("1 set x 1,440 epochs", iss, 20), ("1,000 sets x 1,440 epochs", catalog, 3)):
        ours, peer = measure(sets, runs)
        print(f"{label:<34}{ours:18,.0f}{peer:22,.0f}{ours / peer:8.2f}")


if __name__ == "__main__":
    main()
