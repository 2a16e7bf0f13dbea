"""Per-call cost of two proximity-operations entry points from Python beside the same arithmetic in
Python, one thread.

- evaluate_rpo_margin over 2,000 seeded RIC states (range floor, ceiling, range-rate cap, sun-angle
  floor and a target-eclipse gate, with an illumination) beside the same fold written in pure Python
  on floats.
- ClosedFormTrajectory.get_relative_state at 2,000 epochs of a one-day coast about a GEO chief beside
  a numpy 6 x 6 Clohessy-Wiltshire transition product per epoch (the matrix formed with numpy, the
  static/rotating velocity conversion on both sides).

Both sides give the same numbers (checked before timing). Run from the repository root:
    PYTHONPATH=build/python python3 bench/planning/bench_rpo_python.py
"""

import sys
from pathlib import Path
import math
import random

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of_alternating
from velunor.elements import CartesianState, CartesianVector
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.propagation import (ClohessyWiltshireModel, ClosedFormTrajectory, RPOConstraints, RPOIllumination,
                                 evaluate_rpo_margin)
from velunor.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
R = 42164.0
N = math.sqrt(MU / R**3)
COUNT = 2_000
T0 = ModifiedJulianDate(60000, 0, TimeSystem.UTC)


def python_margin(r, v, light, c):
    rho2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2]
    rho = math.sqrt(rho2)
    if not math.isfinite(rho) or rho2 == 0.0:
        return -math.inf
    m = min(rho - c[0], c[1] - rho)
    if not c[2] >= math.inf:
        if v is None:
            return -math.inf
        m = min(m, c[2] - abs(r[0] * v[0] + r[1] * v[1] + r[2] * v[2]) / rho)
    lit = light[0] - c[3]
    if not c[4]:
        lit = min(light[1], lit)
    if not c[5]:
        lit = min(light[2], lit)
    return -math.inf if math.isnan(m) or math.isnan(lit) else min(m, lit)


def margin_rows():
    rng = random.Random(20261215)
    constraints = RPOConstraints()
    constraints.minimum_range, constraints.maximum_range = 2.0, 40.0
    constraints.maximum_range_rate, constraints.minimum_sun_angle = 0.01, 0.4
    constraints.allow_target_eclipse = False
    plain = (2.0, 40.0, 0.01, 0.4, False, True)
    ours, theirs = [], []
    for _ in range(COUNT):
        r = [rng.gauss(0.0, 20.0) for _ in range(3)]
        v = [rng.gauss(0.0, 0.005) for _ in range(3)]
        sun = [rng.gauss(0.0, 1.5e8) for _ in range(3)]
        light = RPOIllumination.from_geometry(CartesianVector(R + r[0], r[1], r[2]), CartesianVector(R, 0.0, 0.0),
                                              CartesianVector(*sun))
        state = CartesianState(T0, ReferenceFrame.RIC, CartesianVector(*r), CartesianVector(*v))
        ours.append((state, light))
        theirs.append((r, v, (light.sun_angle, light.target_eclipse_margin, light.sensor_eclipse_margin)))
    return constraints, plain, ours, theirs


def numpy_phi(t):
    s, c = math.sin(N * t), math.cos(N * t)
    return np.array([
        [4 - 3 * c, 0, 0, s / N, 2 * (1 - c) / N, 0],
        [6 * (s - N * t), 1, 0, -2 * (1 - c) / N, (4 * s - 3 * N * t) / N, 0],
        [0, 0, c, 0, 0, s / N],
        [3 * N * s, 0, 0, c, 2 * s, 0],
        [-6 * N * (1 - c), 0, 0, -2 * s, 4 * c - 3, 0],
        [0, 0, -N * s, 0, 0, c],
    ])


def numpy_state(x0, t):
    x = numpy_phi(t) @ x0
    return x[:3], x[3:] + np.array([-N * x[1], N * x[0], 0.0])  # rotating back to static


def main():
    constraints, plain, ours, theirs = margin_rows()
    for (state, light), (r, v, lit) in zip(ours, theirs):
        a, b = evaluate_rpo_margin(state, light, constraints), python_margin(r, v, lit, plain)
        assert a == b or abs(a - b) <= 1e-12 * max(1.0, abs(b)), (a, b)
    margin_ours, margin_theirs = best_of_alternating(
        7, lambda: [evaluate_rpo_margin(s, l, constraints) for s, l in ours],
        lambda: [python_margin(r, v, l, plain) for r, v, l in theirs])

    position, velocity = (2.0, -5.0, 1.0), (0.0004, -0.0003, 0.0002)
    initial = CartesianState(T0, ReferenceFrame.RIC, CartesianVector(*position), CartesianVector(*velocity))
    trajectory = ClosedFormTrajectory.coast(ClohessyWiltshireModel(N), initial, T0 + TimeSpan.from_days(1.0))
    seconds = [86400.0 * k / COUNT for k in range(COUNT)]
    epochs = [T0 + TimeSpan.from_seconds(t) for t in seconds]
    x0 = np.array([*position, velocity[0] + N * position[1], velocity[1] - N * position[0], velocity[2]])
    for t, epoch in zip(seconds[::97], epochs[::97]):
        got = trajectory.get_relative_state(0, epoch)
        p, w = numpy_state(x0, t)
        assert np.max(np.abs(np.array([got.position.x, got.position.y, got.position.z]) - p)) < 1e-9
        assert np.max(np.abs(np.array([got.velocity.x, got.velocity.y, got.velocity.z]) - w)) < 1e-12
    get = trajectory.get_relative_state
    state_ours, state_theirs = best_of_alternating(
        7, lambda: [get(0, e) for e in epochs], lambda: [numpy_state(x0, t) for t in seconds])

    print(f"{'':58s} {'calls/s':>12s} {'us/call':>8s}")
    for label, t in [("velunor evaluate_rpo_margin", margin_ours), ("pure-Python margin fold", margin_theirs),
                     ("velunor ClosedFormTrajectory.get_relative_state", state_ours),
                     ("numpy 6x6 transition product", state_theirs)]:
        print(f"{label:58s} {COUNT / t:12,.0f} {t / COUNT * 1e6:8.2f}")
    print(f"evaluate_rpo_margin speed-up over pure Python: {margin_theirs / margin_ours:.1f}x")
    print(f"get_relative_state speed-up over numpy: {state_theirs / state_ours:.1f}x")


if __name__ == "__main__":
    main()
