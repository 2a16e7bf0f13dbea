#!/usr/bin/env python3
"""The peer side of bench_rpo_lambert_sweep.cpp: lamberthub's izzo2015 solving the same 1,770
candidates of tests/data/rpo/lambert_sweep_reference.txt from Python (the drift state built in
numpy, the states read at the knots), keeping the cheapest, as the C++ sweep does.

Usage: python3 bench/planning/bench_rpo_lambert_sweep_peer.py
"""
import math
import time
from pathlib import Path

import numpy as np
from lamberthub import izzo2015

DATA = Path(__file__).resolve().parents[2] / "tests/data/rpo/lambert_sweep_reference.txt"


def main():
    chaser, target = {}, {}
    for line in DATA.read_text().splitlines():
        tag, *rest = line.split()
        if tag == "param":
            _day, da, gap, n, mu, deadline, dep_step, tof_step = map(float, rest)
        elif tag in ("C", "T"):
            values = list(map(float, rest))
            (chaser if tag == "C" else target)[values[0]] = (np.array(values[1:4]), np.array(values[4:7]))
    remaining = deadline - round(-gap / (-1.5 * n * da) * 1e9) / 1e9

    def sweep():
        best, count = math.inf, 0
        dep = 0.0
        while dep <= remaining - tof_step:
            rc, vc = chaser[dep]
            tof = tof_step
            while dep + tof <= remaining:
                rt, vt = target[dep + tof]
                rn = np.linalg.norm(rt)
                h = np.cross(rt, vt)
                r_hat, n_hat = rt / rn, h / np.linalg.norm(h)
                theta = gap / rn
                direction = r_hat * math.cos(theta) + np.cross(n_hat, r_hat) * math.sin(theta)
                a = rn + da
                r2, v_drift = a * direction, math.sqrt(mu / a) * np.cross(n_hat, direction)
                v1, v2 = izzo2015(mu, rc, r2, tof, M=0, prograde=True, low_path=True, maxiter=35,
                                  atol=1e-12, rtol=1e-10)
                best = min(best, np.linalg.norm(v1 - vc) + np.linalg.norm(v_drift - v2))
                count += 1
                tof += tof_step
            dep += dep_step
        return best, count

    fastest = math.inf
    for _ in range(3):
        t0 = time.perf_counter()
        best, count = sweep()
        fastest = min(fastest, time.perf_counter() - t0)
    print(f"izzo2015 sweep, {count} candidates: {fastest * 1e3:.1f} ms (best of 3), best {best:.9f} km/s")


if __name__ == "__main__":
    main()
