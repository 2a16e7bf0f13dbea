"""The probability of collision from Python beside scipy and numpy peers, in one run.

1. Foster Pc: `CloseApproachReport.get_probability_of_collision` on 100 random encounters (50-500 m
   misses, 20-200 m sigmas, 5-30 m combined radius, seeded) beside scipy's `dblquad` of the same
   bivariate normal over the same disc in the encounter plane (the projection done in numpy
   beforehand, so scipy is timed over the integral alone). Both give the same Pc (1e-6 relative or
   1e-11 absolute, the two quadratures' own error) before timing. Ratio = scipy time / velunor time.
2. Monte Carlo: `get_monte_carlo_probability_of_collision` with 1,000,000 LinearRelative samples
   on the pool beside a vectorised numpy re-implementation of the same SplitMix64 / Box-Muller
   streams (same hits within 2). Ratio = numpy time / velunor time.

Run from the repository root:  PYTHONPATH=build/python python3 bench/events/bench_collision_probability_python.py
"""

import math
import random
import sys
from pathlib import Path

import numpy as np
from scipy import integrate, stats

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "python"))

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of  # noqa: E402
from velunor.elements import CartesianState, CartesianVector  # noqa: E402
from velunor.enums import CovarianceType, ReferenceFrame, TimeSystem  # noqa: E402
from velunor.estimation import CovarianceMatrix  # noqa: E402
from velunor.events import CloseApproachReport, MonteCarloPcSettings  # noqa: E402
from velunor.time import ModifiedJulianDate  # noqa: E402

import test_events_collision_probability as reference  # noqa: E402

J2000 = CovarianceType.Inertial(ReferenceFrame.J2000)
EPOCH = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
COUNT = 100


def state(r, v):
    return CartesianState(EPOCH, ReferenceFrame.J2000, CartesianVector(*r), CartesianVector(*v))


def covariance(block):
    m = np.zeros((6, 6))
    m[:3, :3] = block
    for i in range(3, 6):
        m[i, i] = 1e-8
    return CovarianceMatrix.from_matrix(m.tolist(), J2000)


def encounters():
    rng = random.Random(20261215)
    cases = []
    for _ in range(COUNT):
        miss = [rng.uniform(-0.5, 0.5) for _ in range(3)]
        velocity = [rng.uniform(-10, 10) for _ in range(3)]
        a = np.array([[rng.gauss(0, 1) for _ in range(3)] for _ in range(3)])
        block = a @ a.T * rng.uniform(0.02, 0.2) ** 2 / 3 + np.eye(3) * 1e-6
        cases.append((np.array(miss), np.array(velocity), block, rng.uniform(0.005, 0.03)))
    return cases


def scipy_disc(mean, sigma, radius):
    density = stats.multivariate_normal(mean, np.diag(sigma ** 2))
    value, _ = integrate.dblquad(lambda w, u: density.pdf([u, w]), -radius, radius,
                                 lambda u: -math.sqrt(max(radius * radius - u * u, 0.0)),
                                 lambda u: math.sqrt(max(radius * radius - u * u, 0.0)), epsabs=1e-13)
    return value


def main():
    cases = encounters()
    origin = np.array([7000.0, 0.0, 0.0])
    zero = covariance(np.zeros((3, 3)))
    calls = [(state(origin, (0, 0, 0)), state(origin + r, v), zero, covariance(c), radius * 500, radius * 500)
             for r, v, c, radius in cases]
    planes = [(reference.plane(r, v, c), radius) for r, v, c, radius in cases]
    pc = CloseApproachReport.get_probability_of_collision
    ours = [pc(*call) for call in calls]
    peer = [scipy_disc(mean, sigma, radius) for (mean, sigma, _), radius in planes]
    for a, b in zip(ours, peer):
        assert abs(a - b) <= max(1e-6 * abs(b), 1e-11), (a, b)
    t_ours = best_of(lambda: [pc(*call) for call in calls])
    t_peer = best_of(lambda: [scipy_disc(mean, sigma, radius) for (mean, sigma, _), radius in planes], repeats=3)
    print(f"{'Foster Pc':<24}{'velunor [Pc/s]':>16}{'scipy dblquad [Pc/s]':>24}{'ratio':>10}")
    print(f"{COUNT:<24}{COUNT / t_ours:16,.0f}{COUNT / t_peer:24,.0f}{t_peer / t_ours:10.1f}")

    a, b = reference.A, reference.B
    samples, seed = 1_000_000, 777
    settings = MonteCarloPcSettings(samples=samples, seed=seed)
    mc = CloseApproachReport.get_monte_carlo_probability_of_collision
    result = mc(a, b, reference.COV_A, reference.COV_B, 10, 10, settings)
    r = np.subtract(reference.R_B, reference.R_A)
    v = np.subtract(reference.V_B, reference.V_A)
    c = reference.P_A + reference.P_B
    hits = reference.numpy_linear_relative_hits(r, v, c, 0.02, samples, seed)
    assert abs(hits - result.hits) <= 2, (hits, result.hits)
    t_ours = best_of(lambda: mc(a, b, reference.COV_A, reference.COV_B, 10, 10, settings))
    t_peer = best_of(lambda: reference.numpy_linear_relative_hits(r, v, c, 0.02, samples, seed), repeats=3)
    print(f"{'Monte Carlo samples':<24}{'velunor [ms]':>16}{'numpy streams [ms]':>24}{'ratio':>10}")
    print(f"{samples:<24}{t_ours * 1e3:16.1f}{t_peer * 1e3:24.1f}{t_peer / t_ours:10.1f}")


if __name__ == "__main__":
    main()
