"""States per second of the frame conversions from Python, beside pyerfa + NumPy doing the same
rotation in the same run.

One epoch, 10,000 LEO position/velocity pairs:
  - velunor flat batches: TEME.to_itrf_batch_flat (IAU 1982 GMST and finals.1980 polar motion) and
    GCRS.to_itrf_batch_flat (CIO-based IAU 2006/2000, finals.2000), each call including its epoch
    conversion and Earth-orientation lookup, from flat Python float lists to flat float lists;
  - the same through the per-state methods (TEME.to_itrf, GCRS.to_itrf) in a Python loop;
  - the peer: ERFA builds the matrix (gmst82 + rz + pom00 for TEME-ITRF; c2t06a, or the
    xy06/s06/c2ixys/era00/pom00 chain with dX, dY, for GCRS-ITRS) from Earth-orientation values
    looked up beforehand, and NumPy applies it to (10000, 3) arrays with the ω × r velocity term; its
    per-state loop builds the matrix and multiplies one state at a time. One more peer row starts and
    ends with the flat float lists the velunor flat batches take and give.

Run from the repository root:  PYTHONPATH=build/python python3 bench/frames/bench_frames_python.py
"""

import os
import time
from pathlib import Path

os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(Path(__file__).resolve().parents[2] / "tests" / "data" / "eop"))

import erfa  # noqa: E402
import numpy as np  # noqa: E402

from velunor.data import VeluNorData  # noqa: E402
from velunor.enums import PerformancePriority, TimeSystem  # noqa: E402
from velunor.frames import GCRS, TEME  # noqa: E402
from velunor.time import ModifiedJulianDate  # noqa: E402

N = 10_000
LOOP_N = 1_000
OMEGA = np.array([0.0, 0.0, 7.2921158553e-5])
EPOCH = ModifiedJulianDate(57745, 25_000_000_000_000, TimeSystem.UTC)


def states(n):
    rng = np.random.default_rng(7)
    directions = rng.normal(size=(n, 3))
    directions /= np.linalg.norm(directions, axis=1)[:, None]
    positions = directions * rng.uniform(6700.0, 7500.0, size=(n, 1))
    velocities = np.cross(directions, rng.normal(size=(n, 3)))
    velocities *= 7.5 / np.linalg.norm(velocities, axis=1)[:, None]
    return positions, velocities


def best_seconds(fn, repeat):
    fn()  # tables loaded, memos and caches warm
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def erfa_times():
    """(TT, UT1) two-part Julian dates and the finals values of EPOCH, looked up once."""
    utc1, utc2 = 2400000.5 + EPOCH.days, EPOCH.nanoseconds / 86_400e9
    tt = erfa.taitt(*erfa.utctai(utc1, utc2))
    f2000 = VeluNorData.finals2000.at(EPOCH)
    f1980 = VeluNorData.finals1980.at(EPOCH)
    return utc1, utc2, tt, f1980, f2000


def main():
    positions, velocities = states(N)
    flat_r, flat_v = positions.ravel().tolist(), velocities.ravel().tolist()
    tuples_r = [tuple(r) for r in positions[:LOOP_N].tolist()]
    tuples_v = [tuple(v) for v in velocities[:LOOP_N].tolist()]
    utc1, utc2, (tt1, tt2), f1980, f2000 = erfa_times()
    ut1_1980 = erfa.utcut1(utc1, utc2, f1980.ut1_utc)
    ut1_2000 = erfa.utcut1(utc1, utc2, f2000.ut1_utc)

    def erfa_teme_matrix():
        return erfa.pom00(f1980.polar_x, f1980.polar_y, 0.0) @ erfa.rz(erfa.gmst82(*ut1_1980), np.eye(3))

    def erfa_gcrs_matrix_2000a():
        x, y = erfa.xy06(tt1, tt2)
        rc2i = erfa.c2ixys(x + f2000.dx, y + f2000.dy, erfa.s06(tt1, tt2, x, y))
        return erfa.c2tcio(rc2i, erfa.era00(*ut1_2000), erfa.pom00(f2000.polar_x, f2000.polar_y, erfa.sp00(tt1, tt2)))

    def erfa_gcrs_matrix_c2t06a():
        return erfa.c2t06a(tt1, tt2, *ut1_2000, f2000.polar_x, f2000.polar_y)

    def erfa_teme_batch():
        m = erfa_teme_matrix()
        r = positions @ m.T
        return r, velocities @ m.T - np.cross(OMEGA, r)

    def erfa_gcrs_batch(matrix):
        m = matrix()
        r = positions @ m.T
        return r, velocities @ m.T - np.cross(OMEGA, r)

    def erfa_gcrs_lists(matrix):
        # The same inputs and outputs as the flat batch: flat float lists.
        m = matrix()
        r = np.asarray(flat_r).reshape(-1, 3) @ m.T
        v = np.asarray(flat_v).reshape(-1, 3) @ m.T - np.cross(OMEGA, r)
        return r.ravel().tolist(), v.ravel().tolist()

    def erfa_loop(matrix):
        for i in range(LOOP_N):
            m = matrix()
            r = m @ positions[i]
            _ = m @ velocities[i] - np.cross(OMEGA, r)

    speed, precision = PerformancePriority.Speed, PerformancePriority.Precision
    rows = [
        ("velunor TEME.to_itrf_batch_flat", N, lambda: TEME.to_itrf_batch_flat(EPOCH, flat_r, flat_v)),
        ("erfa gmst82+pom00, numpy matmul", N, erfa_teme_batch),
        ("velunor TEME.to_itrf loop", LOOP_N,
         lambda: [TEME.to_itrf(EPOCH, r, v) for r, v in zip(tuples_r, tuples_v)]),
        ("erfa gmst82+pom00 loop", LOOP_N, lambda: erfa_loop(erfa_teme_matrix)),
        ("velunor GCRS.to_itrf_batch_flat Speed", N,
         lambda: GCRS.to_itrf_batch_flat(EPOCH, flat_r, flat_v, speed)),
        ("velunor GCRS.to_itrf_batch_flat Precision", N,
         lambda: GCRS.to_itrf_batch_flat(EPOCH, flat_r, flat_v, precision)),
        ("erfa c2t06a, numpy matmul", N, lambda: erfa_gcrs_batch(erfa_gcrs_matrix_c2t06a)),
        ("erfa xy06 chain + dX dY, numpy matmul", N, lambda: erfa_gcrs_batch(erfa_gcrs_matrix_2000a)),
        ("erfa c2t06a, numpy, flat lists in and out", N, lambda: erfa_gcrs_lists(erfa_gcrs_matrix_c2t06a)),
        ("velunor GCRS.to_itrf loop Speed", LOOP_N,
         lambda: [GCRS.to_itrf(EPOCH, r, v, speed) for r, v in zip(tuples_r, tuples_v)]),
        ("erfa c2t06a loop", LOOP_N, lambda: erfa_loop(erfa_gcrs_matrix_c2t06a)),
    ]
    print(f"{N} states per batch call, {LOOP_N} per loop; best of several runs")
    print(f"{'case':<44}{'states/s':>14}{'ms per call':>14}")
    for name, count, fn in rows:
        seconds = best_seconds(fn, repeat=15 if count == N else 5)
        print(f"{name:<44}{count / seconds:>14,.0f}{seconds * 1e3:>14.3f}")


if __name__ == "__main__":
    main()
