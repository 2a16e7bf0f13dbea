"""Batch least-squares orbit determination from Python: BatchLeastSquares.solve on about 100 mixed
radar (range, range rate) and telescope (angles, light time) observations of the ISS element set
of 2026-05-30 simulated over 12 hours with seeded noise, beside scipy.optimize.least_squares
('lm') driving python-sgp4's sgp4_array on the same data, model, weights and seed, from the same
start (the a-priori state at the solve epoch as mean equinoctial elements). Both fit the six
mean equinoctial elements; each run starts from a fresh estimator.

Run from the repository root:
    PYTHONPATH=build/python VELUNOR_ASSET_DIRECTORY=tests/data/eop python3 bench/estimation/bench_batch_least_squares.py
"""

import math
import os
import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(ROOT / "tests" / "data" / "eop"))
sys.path.insert(0, str(ROOT / "tests" / "python"))

from sgp4.api import Satrec  # noqa: E402

import test_estimation_batch_least_squares as scenario  # noqa: E402  (simulation and peer model)
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of  # noqa: E402
from velunor.estimation import BatchLeastSquares  # noqa: E402


def main():
    iss = scenario.Scenario(scenario.ISS, hours=12.0, step=15.0, count=100, seed=20260530)
    a_priori = scenario.apriori(scenario.ISS)
    peer = scenario.Peer(iss, bstar=Satrec.twoline2rv(*scenario.ISS).bstar)
    start = scenario.seed_elements(a_priori, peer.epoch)

    fits = []

    def ours():
        fit = BatchLeastSquares(iss.observations, a_priori)
        fit.solve()
        fits.append(fit)

    def theirs():
        return peer.fit(start)

    t_ours = best_of(ours)
    t_theirs = best_of(theirs)
    fit = fits[-1]
    optimum, covariance, _ = theirs()
    gap = scenario.sigma_distance(scenario.tle_equinoctial(fit.current_estimate.tle), optimum, covariance)

    rows = sum(2 for _ in iss.observations)
    print(f"{len(iss.observations)} observations ({rows} measured values), {iss.solve_seconds / 3600:.1f} h arc")
    print(f"{'':58s} {'time (ms)':>10s}")
    print(f"{'velunor BatchLeastSquares.solve (analytic Jacobian)':58s} {t_ours * 1e3:10.2f}"
          f"   iterations {fit.iteration_count}, weighted RMS {fit.weighted_rms:.3f}")
    print(f"{'scipy least_squares(lm) + python-sgp4 sgp4_array':58s} {t_theirs * 1e3:10.2f}")
    print(f"ratio (peer time / velunor time): {t_theirs / t_ours:.2f}; "
          f"largest element gap {max(gap):.3f} sigma")


if __name__ == "__main__":
    main()
