"""Tracklet.get_candidate_grouping_report (default preset) beside numpy's batched linalg.solve of
the particle-pair systems the same pass would face without its pruning, same run.

The scenario is the 35-tracklet night of tests/python/uct_scenarios.py: five real geosynchronous
objects (python-sgp4 truth) seen every 40 minutes from one northern site, 5 light-time-corrected
angles per tracklet with one arcsecond of seeded noise. The default preset compares every pair of
tracklets by the Mahalanobis distances of their 256-particle hypothesis clouds: 256 x 256 particle
pairs per tracklet pair, each a 6 x 6 linear system. The peer solves, for each of the n(n-1)/2
pairs, its 65,536 symmetric positive-definite 6 x 6 systems with one batched `numpy.linalg.solve`
call (random well-conditioned matrices, seeded: LAPACK's cost does not depend on the values); the
systems are built beforehand and only the solves are timed. The library is timed over the whole
call: fits, clouds, spreads, scoring and assembly.

Run from the repository root:
    PYTHONPATH=build/python:tests/python python3 bench/estimation/bench_uct_grouping_python.py [--threads N]
"""

import argparse
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(ROOT / "tests" / "data" / "eop"))
sys.path.insert(0, str(ROOT / "tests" / "python"))

import numpy as np  # noqa: E402

import uct_scenarios as sc  # noqa: E402
import velunor  # noqa: E402
from velunor.elements import Tracklet  # noqa: E402
from velunor.estimation import UCTCandidateGroupingConfig  # noqa: E402

PARTICLES = 256


def numpy_pair_systems(rng):
    """One batch of PARTICLES^2 SPD 6x6 systems and right-hand sides; reused for every pair."""
    m = rng.standard_normal((PARTICLES * PARTICLES, 6, 6))
    a = m @ np.swapaxes(m, 1, 2) + 6.0 * np.eye(6)
    b = rng.standard_normal((PARTICLES * PARTICLES, 6, 1))
    return a, b


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, default=0, help="library worker threads (0: one per core)")
    args = parser.parse_args()
    if args.threads:
        velunor.set_thread_count(args.threads)

    tracklets, truth = sc.leftover_scenario()
    n = len(tracklets)
    pairs = n * (n - 1) // 2
    config = UCTCandidateGroupingConfig.default()

    Tracklet.get_candidate_grouping_report(tracklets, config)  # warm-up
    start = time.perf_counter()
    report = Tracklet.get_candidate_grouping_report(tracklets, config)
    library = time.perf_counter() - start
    purity, completeness = sc.purity_and_completeness(report, truth)

    a, b = numpy_pair_systems(np.random.default_rng(20260531))
    np.linalg.solve(a[:16], b[:16])  # warm-up
    start = time.perf_counter()
    for _ in range(pairs):
        np.linalg.solve(a, b)
    peer = time.perf_counter() - start

    stages = report.stages
    print(f"tracklets {n}, pairs {pairs}, particle-pair systems {pairs * PARTICLES * PARTICLES:,}")
    print(f"library  get_candidate_grouping_report(default): {library:8.3f} s "
          f"(evidence {stages.evidence.in_seconds():.3f} s, scoring {stages.scoring.in_seconds():.3f} s, "
          f"assembly {stages.assembly.in_seconds():.3f} s); spans {len(report)}, purity {purity:.2f}, "
          f"completeness {completeness:.2f}")
    print(f"numpy    batched linalg.solve of the same pairs' systems: {peer:8.3f} s")
    print(f"ratio    numpy / library: {peer / library:.1f}")


if __name__ == "__main__":
    main()
