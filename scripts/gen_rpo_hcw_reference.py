#!/usr/bin/env python3
"""Writes tests/data/rpo/hcw_reference.txt: relative coasts and burn-joined trajectories about a
circular chief, integrated by the independent peer scipy (`solve_ivp`, DOP853, rtol 1e-12) from
the Hill-Clohessy-Wiltshire equations, for the C++ tests of this library's closed-form
relative trajectories.

    x'' = 3 n^2 x + 2 n y',   y'' = -2 n x',   z'' = -n^2 z     (rotating axes, RIC)

States are written in the static convention (the rotating velocity plus omega x r, omega =
(0, 0, n)). Burns are velocity kicks applied as given: the peer sums kicks that share an instant
and folds one at the start into the initial velocity, with no closed form anywhere.

Each case is a block:
    case NAME
    n MEAN_MOTION
    initial x y z vx vy vz
    burn OFFSET_S dvx dvy dvz        (zero or more, in the order the caller hands them over)
    end OFFSET_S
    sample OFFSET_S SEGMENT x y z vx vy vz    (one per sample)
    done
Offsets are whole seconds after the initial epoch. A sample at an interior burn instant is
written twice: on the segment that ends there (pre-burn) and the one that starts there.

Usage: python3 scripts/gen_rpo_hcw_reference.py
"""
from pathlib import Path

import numpy as np
from scipy.integrate import solve_ivp

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "tests/data/rpo/hcw_reference.txt"
DAY = 86400


def rhs(n):
    def f(_t, s):
        x, y, z, vx, vy, vz = s
        return [vx, vy, vz, 3 * n * n * x + 2 * n * vy, -2 * n * vx, -n * n * z]
    return f


def to_hill(n, s):
    x, y, z, vx, vy, vz = s
    return np.array([x, y, z, vx + n * y, vy - n * x, vz])


def to_static(n, h):
    x, y, z, vx, vy, vz = h
    return np.array([x, y, z, vx - n * y, vy + n * x, vz])


def build_case(name, n, initial, burns, end, samples):
    kicks = {}
    for t, dv in burns:
        kicks[t] = kicks.get(t, np.zeros(3)) + np.asarray(dv, dtype=float)
    start_state = np.asarray(initial, dtype=float).copy()
    if 0 in kicks:
        start_state[3:] += kicks.pop(0)
    interior = sorted(t for t in kicks if 0 < t < end)
    bounds = [0] + interior + [end]
    segments = []
    hill = to_hill(n, start_state)
    for k in range(len(bounds) - 1):
        t0, t1 = bounds[k], bounds[k + 1]
        sol = solve_ivp(rhs(n), (t0, t1), hill, method="DOP853", rtol=1e-12, atol=1e-15, dense_output=True)
        segments.append(sol)
        hill = sol.y[:, -1].copy()
        if k + 1 < len(bounds) - 1:
            hill[3:] += kicks[t1]  # the kick is the same in both conventions
    lines = [f"case {name}", f"n {n!r}", "initial " + " ".join(repr(float(v)) for v in initial)]
    for t, dv in burns:
        lines.append(f"burn {t} " + " ".join(repr(float(v)) for v in dv))
    lines.append(f"end {end}")
    for t in samples:
        for k in range(len(segments)):
            if bounds[k] <= t <= bounds[k + 1]:
                h = segments[k].sol(t) if t != bounds[k + 1] else segments[k].y[:, -1]
                if t == bounds[k]:
                    h = segments[k].y[:, 0]
                s = to_static(n, h)
                lines.append(f"sample {t} {k} " + " ".join(repr(float(v)) for v in s))
    lines.append("done")
    return lines


def main():
    n_leo = 0.0011
    n_geo = 7.292115e-5
    out = []
    grid = list(range(0, DAY + 1, 3600)) + [DAY - 1, 123, 4567]
    # A natural-motion ellipse about a GEO chief with a cross-track swing and a slow drift.
    out += build_case("geo_coast", n_geo, [1.5, -2.0, 0.7, 1e-5, -2.0 * n_geo * 1.5 + 2e-6, -3e-5], [], DAY,
                      sorted(set(grid)))
    # A low-orbit coast with radial, in-track and cross-track motion.
    out += build_case("leo_coast", n_leo, [0.3, 1.2, -0.4, 2e-4, -1e-4, 3e-4], [], DAY, sorted(set(grid)))
    # Burns handed over out of order: two share an instant, one sits at the start and one at
    # the end; the end one changes nothing.
    burns = [
        (50000, [1e-4, 0.0, -2e-5]),
        (7200, [-3e-4, 2e-4, 1e-4]),
        (0, [5e-5, -5e-5, 0.0]),
        (50000, [2e-5, 3e-5, 4e-5]),
        (DAY, [1.0, 1.0, 1.0]),
        (30000, [0.0, -1e-4, 0.0]),
    ]
    samples = sorted(set(grid + [7200, 30000, 50000, 7199, 50001]))
    out += build_case("leo_polygon", n_leo, [0.2, -1.0, 0.1, 0.0, 1e-4, -1e-4], burns, DAY, samples)
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
