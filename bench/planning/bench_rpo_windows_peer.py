#!/usr/bin/env python3
"""The peer side of bench_rpo_windows.cpp: scipy's solve_ivp (DOP853, rtol 1e-12) producing the
8,640 states of a day of the same natural-motion ellipse at a 10 s step, which is what the
closed-form scan evaluates (before any gate or refinement).

Usage: python3 bench/planning/bench_rpo_windows_peer.py
"""
import time

import numpy as np
from scipy.integrate import solve_ivp

N = 0.0011


def rhs(_t, s):
    x, y, z, vx, vy, vz = s
    return [vx, vy, vz, 3 * N * N * x + 2 * N * vy, -2 * N * vx, -N * N * z]


def main():
    a, phi, b, psi = 2.0, 0.3, 0.5, 1.1
    s0 = [0.5 * a * np.cos(phi), -a * np.sin(phi), b * np.cos(psi),
          -0.5 * a * N * np.sin(phi), -a * N * np.cos(phi), -b * N * np.sin(psi)]
    ts = np.arange(10.0, 86400.0 + 1, 10.0)
    best = float("inf")
    for _ in range(5):
        t0 = time.perf_counter()
        solve_ivp(rhs, (0.0, 86400.0), s0, method="DOP853", rtol=1e-12, atol=1e-15, t_eval=ts)
        best = min(best, time.perf_counter() - t0)
    print(f"solve_ivp DOP853, {len(ts)} states over a day: {best * 1e6:.0f} us (best of 5)")


if __name__ == "__main__":
    main()
