"""ManeuverPlanAssembler.solve from Python beside the same closed form in numpy, one thread, one run.

400 two-burn problems (a burn at the start and one at arrival, position and velocity target): a
chaser 0.3..5 km from a 7000 km circular chief, transfers of 600..4000 s, seeded. velunor: one
assembler per problem built beforehand, timed over `solve()` (which returns a ManeuverPlan). numpy:
per problem the two Clohessy-Wiltshire blocks and the drift residual formed with numpy and the 6 x 6
system solved with `numpy.linalg.solve`. The script checks that both give the same impulses
(1e-12 km/s) before timing them.

Run from the repository root:  PYTHONPATH=build/python python3 bench/planning/bench_targeting_python.py
"""

import sys
from pathlib import Path
import math
import random

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of_alternating
from velunor.elements import CartesianState, CartesianVector, RelativeWaypointTarget
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.propagation import ClohessyWiltshireModel, ManeuverPlanAssembler
from velunor.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
N = math.sqrt(MU / 7000.0**3)
COUNT = 400


def problems():
    rng = random.Random(20261215)
    out = []
    for _ in range(COUNT):
        rho = [rng.uniform(-1.0, 1.0) for _ in range(3)]
        scale = rng.uniform(0.3, 5.0) / math.sqrt(sum(x * x for x in rho))
        out.append(([x * scale for x in rho], [rng.uniform(-1e-3, 1e-3) for _ in range(3)],
                    [rng.uniform(-0.5, 0.5) for _ in range(3)], rng.uniform(600.0, 4000.0)))
    return out


def numpy_plan(r0, v0, rf, t):
    x0 = np.array([r0[0], r0[1], r0[2], v0[0] + N * r0[1], v0[1] - N * r0[0], v0[2]])
    xf = np.array([rf[0], rf[1], rf[2], N * rf[1], -N * rf[0], 0.0])

    def phi(tau):
        th = N * tau
        s, c = np.sin(th), np.cos(th)
        return np.array([
            [4 - 3 * c, 0, 0, s / N, 2 * (1 - c) / N, 0],
            [6 * (s - th), 1, 0, -2 * (1 - c) / N, (4 * s - 3 * th) / N, 0],
            [0, 0, c, 0, 0, s / N],
            [3 * N * s, 0, 0, c, 2 * s, 0],
            [-6 * N * (1 - c), 0, 0, -2 * s, 4 * c - 3, 0],
            [0, 0, -N * s, 0, 0, c]])

    full = phi(t)
    a = np.hstack([full[:, 3:], np.vstack([np.zeros((3, 3)), np.eye(3)])])
    return np.linalg.solve(a, xf - full @ x0)


def main():
    cases = problems()
    model = ClohessyWiltshireModel(N)
    t0 = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
    assemblers = []
    for r0, v0, rf, t in cases:
        arrival = t0 + TimeSpan.from_seconds(t)
        state = CartesianState(t0, ReferenceFrame.RIC, CartesianVector(*r0), CartesianVector(*v0))
        target = RelativeWaypointTarget(CartesianVector(*rf)).with_velocity(CartesianVector(0.0, 0.0, 0.0))
        t_exact = (arrival.days - t0.days) * 86400 + arrival.nanoseconds * 1e-9
        assemblers.append((ManeuverPlanAssembler(model, state, [t0, arrival], target, arrival), t_exact))
    inputs = [(np.array(r0), np.array(v0), np.array(rf), t) for (r0, v0, rf, _), (_, t) in zip(cases, assemblers)]

    for (assembler, _), (r0, v0, rf, t) in zip(assemblers, inputs):
        ours = [c for dv in assembler.solve().delta_vs for c in (dv.x, dv.y, dv.z)]
        assert np.allclose(ours, numpy_plan(r0, v0, rf, t), rtol=0, atol=1e-12)

    def ours():
        for assembler, _ in assemblers:
            assembler.solve()

    def peer():
        for r0, v0, rf, t in inputs:
            numpy_plan(r0, v0, rf, t)

    t_ours, t_peer = best_of_alternating(5, ours, peer)
    print(f"{'problems':<12}{'velunor [solve/s]':>20}{'numpy [solve/s]':>20}{'ratio':>10}")
    print(f"{COUNT:<12}{COUNT / t_ours:20,.0f}{COUNT / t_peer:20,.0f}{t_peer / t_ours:10.1f}")


if __name__ == "__main__":
    main()
