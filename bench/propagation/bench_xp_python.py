"""SGP4-XP from Python beside python-sgp4's GP SGP4 on the same LEO set and epochs.

One thread, one run: a fresh `SGP4` built from a type-4 (SGP4-XP) element set of the ISS (BTERM
0.01 m^2/kg, AGOM 0.01 m^2/kg) and `get_states_at_epochs` over 1,440 one-minute epochs (made once
beforehand), against python-sgp4's `Satrec.twoline2rv` + `sgp4_array` of the same ISS as a GP set
over the same epochs. No SGP4-XP peer exists; the goal is a ratio of at least 0.25.

Run from the repository root:  PYTHONPATH=build/python python3 bench/propagation/bench_xp_python.py
"""

import time

import numpy as np
from sgp4.api import WGS72, Satrec

from velunor.elements import TLE
from velunor.propagation import SGP4
from velunor.time import TimeSpan

EPOCHS = 1440
GP = ("1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
      "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014")
XP = ("1 25544U 98067A   26150.51748228  .00011776  10000-1  10000-1 4  9998", GP[1])


def best_of(runs, fn):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    tle = TLE(*XP)
    epochs = [tle.epoch + TimeSpan.from_minutes(m) for m in range(EPOCHS)]
    sat = Satrec.twoline2rv(*GP, WGS72)
    jd, fr = np.full(EPOCHS, sat.jdsatepoch), sat.jdsatepochF + np.arange(EPOCHS) / 1440.0

    def ours():
        SGP4(tle).get_states_at_epochs(epochs)

    def peer():
        Satrec.twoline2rv(*GP, WGS72).sgp4_array(jd, fr)

    t_ours, t_peer = best_of(30, ours), best_of(30, peer)
    print(f"{'case':<40}{'velunor XP [prop/s]':>22}{'python-sgp4 GP [prop/s]':>25}{'ratio':>8}")
    print(f"{'fresh propagator + 1,440 epochs, LEO':<40}{EPOCHS / t_ours:22,.0f}{EPOCHS / t_peer:25,.0f}"
          f"{t_peer / t_ours:8.2f}")


if __name__ == "__main__":
    main()
