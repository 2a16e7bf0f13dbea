#!/usr/bin/env python3
"""Times the numpy/scipy re-implementation of the success model's rules
(scripts/gen_rpo_success_reference.py, with scipy.stats.multivariate_normal.cdf for the pairs)
on the case of bench/planning/bench_rpo_success.cpp: a GEO perch, a six-hour window and two one-hour
visits sampled each minute, seven gates with lighting.

Usage: python3 bench/bench_rpo_success_peer.py
"""
import importlib.util
import time
from pathlib import Path

import numpy as np
from scipy.stats import multivariate_normal

ROOT = Path(__file__).resolve().parent.parent
spec = importlib.util.spec_from_file_location("peer", ROOT / "scripts/gen_rpo_success_reference.py")
peer = importlib.util.module_from_spec(spec)
spec.loader.exec_module(peer)


def mvn_pair(h, k, r):
    if np.isnan(r) or np.isnan(h) or np.isnan(k) or h == -peer.INF or k == -peer.INF:
        return 0.0
    if h == peer.INF:
        return float(peer.ndtr(k))
    if k == peer.INF:
        return float(peer.ndtr(h))
    return float(multivariate_normal.cdf([h, k], mean=[0, 0], cov=[[1, r], [r, 1]]))


peer.bvn = mvn_pair


def main():
    n, h = peer.N, peer.hours
    case = dict(traj=peer.Trajectory(n, np.array([0.0, 1.5, 0.0, -n * 1.5, 0.0, 0.0]), [], h(7)),
                step=60.0, c=(1.3, 1.62, 1e-4, 0.3, False, False),
                chief=peer.Chief(peer.GEO_RADIUS, 5.497787143782138, h(-1), h(8)))
    walk = peer.Walk(n, (0.02, 0.05, 0.02), 0.03,
                     [(0, np.array([0.0, 0.0, 2e-5])), (peer.to_ns(5400.0), np.array([1e-5, 0.0, 0.0]))], 0)
    reqs = [dict(label="window", start=0, end=h(6), required=7200.0),
            dict(label="visit1", start=h(1), end=h(2), required=1800.0, wp=(0.03, 1.52, 0.0, 0.15)),
            dict(label="visit2", start=h(3), end=h(4), required=1800.0, wp=(-0.02, 1.45, 0.01, 0.15))]
    began = time.perf_counter()
    records = []
    for req in reqs:
        gates = peer.enabled(case["c"], "wp" in req)
        records += peer.score(case, walk, req, gates, peer.sample(case, req, gates))
    probability, binding = peer.compose(walk, records)
    elapsed = time.perf_counter() - began
    print(f"peer evaluate: {elapsed * 1e3:.1f} ms per call, probability {probability:.12f}, gates {len(binding)}")


if __name__ == "__main__":
    main()
