#!/usr/bin/env python3
"""Writes tests/data/rpo/window_reference.txt: the spans over one day in which a centred
natural-motion ellipse about a circular chief (n = 0.0011 rad/s)

    x = (a/2) cos(nt + phi),  y = -a sin(nt + phi),  z = b cos(nt + psi)

keeps its range inside [minimum, maximum] and its range rate under a cap, with every edge a
root found by the independent peer scipy (`brentq`, xtol 1e-9 s) inside a 1 s scan, for the C++
tests of this library's condition windows.

Each line: a phi b psi minimum_range maximum_range maximum_range_rate, then "window start end"
lines (seconds after the start), then "done".

Usage: python3 scripts/gen_rpo_window_reference.py
"""
from pathlib import Path

import numpy as np
from scipy.optimize import brentq

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "tests/data/rpo/window_reference.txt"
N = 0.0011
DAY = 86400.0


def state(t, a, phi, b, psi):
    u, w = N * t + phi, N * t + psi
    r = np.array([0.5 * a * np.cos(u), -a * np.sin(u), b * np.cos(w)])
    # static velocity: rotating velocity plus omega x r
    vr = np.array([-0.5 * a * N * np.sin(u), -a * N * np.cos(u), -b * N * np.sin(w)])
    v = vr + np.array([-N * r[1], N * r[0], 0.0])
    return r, v


def margin(t, case):
    a, phi, b, psi, rmin, rmax, rate_max = case
    r, v = state(t, a, phi, b, psi)
    rho = np.linalg.norm(r)
    g = min(rho - rmin, rmax - rho)
    if np.isfinite(rate_max):
        g = min(g, rate_max - abs(r @ v / rho))
    return g


def windows(case):
    ts = np.arange(0.0, DAY + 0.5, 1.0)
    ms = np.array([margin(t, case) for t in ts])
    out, start = [], 0.0 if ms[0] >= 0 else None
    for k in range(1, len(ts)):
        if ms[k - 1] >= 0 > ms[k]:
            out.append((start, brentq(margin, ts[k - 1], ts[k], args=(case,), xtol=1e-9)))
            start = None
        elif ms[k - 1] < 0 <= ms[k]:
            start = brentq(margin, ts[k - 1], ts[k], args=(case,), xtol=1e-9)
    if start is not None:
        out.append((start, DAY))
    return out


def main():
    cases = [
        (2.0, 0.3, 0.5, 1.1, 0.0, 1.8, float("inf")),
        (2.0, 0.3, 0.5, 1.1, 1.2, 1.9, float("inf")),
        (1.0, -0.7, 1.0, 0.2, 0.0, float("inf"), 1.0e-3),
    ]
    lines = []
    for case in cases:
        lines.append(" ".join(repr(float(v)) for v in case))
        for s, e in windows(case):
            lines.append(f"window {s!r} {e!r}")
        lines.append("done")
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
