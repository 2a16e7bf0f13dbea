#!/usr/bin/env python3
"""A day of LEO orbits three ways: velunor's BatchIntegrator on the processor (all threads) and on
the GPU (Gauss-Jackson 8 kernels, Speed preset without drag: EGM96 to degree 12, Sun, Moon,
radiation pressure), beside heyoka's ensemble propagation (Taylor integrator, tolerance 1e-12,
EGM2008 12x12 with the TEME/ITRS rotation, Sun from VSOP2013, Moon from ELP2000, all threads).
The three force models are of the same size, not identical; the figure of merit is the time.

Run from the repository root after a build with the tests enabled:

    PYTHONPATH=build/python python3 bench/propagation/bench_gpu_gj8_peers.py --satellites 10000

On a software device (lavapipe) use far fewer satellites and
VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json VELUNOR_GPU_ALLOW_SOFTWARE=1.
The data directory of the tests (tests/data/gj8, 2013-10-23) is used unless VELUNOR_ASSET_DIRECTORY
is set. heyoka is optional: without it its line is skipped.
"""
import argparse
import math
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(ROOT / "tests" / "data" / "gj8"))
os.environ.setdefault("VELUNOR_DATA_AUTO_UPDATE", "false")

from velunor.bodies import Satellite  # noqa: E402
from velunor.elements import CartesianState, CartesianVector  # noqa: E402
from velunor.enums import DevicePreference, PerformancePriority, ReferenceFrame, TimeSystem  # noqa: E402
from velunor.propagation import BatchIntegrator  # noqa: E402
from velunor.time import ModifiedJulianDate, TimeSpan  # noqa: E402

MJD = 56588
DAY = 86400.0


def catalog(n):
    """Circular LEO orbits between 500 and 1200 km, spread in inclination and node (TEME km, km/s)."""
    out = []
    for i in range(n):
        radius = 6878.0 + 700.0 * (i % 97) / 96.0
        inc = 0.1 + 1.6 * (i % 61) / 60.0
        node = 2.0 * math.pi * (i % 89) / 89.0
        v = math.sqrt(398600.4415 / radius)
        out.append((radius * math.cos(node), radius * math.sin(node), 0.0,
                    -v * math.sin(node) * math.cos(inc), v * math.cos(node) * math.cos(inc), v * math.sin(inc)))
    return out


def velunor_batch(states):
    start = ModifiedJulianDate(MJD, 0, TimeSystem.UTC)
    batch = BatchIntegrator(PerformancePriority.Speed, drag=False)
    for i, s in enumerate(states):
        sat = Satellite()
        sat.id = str(i)
        sat.cartesian_state = CartesianState(start, ReferenceFrame.TEME, CartesianVector(*s[:3]),
                                             CartesianVector(*s[3:]))
        batch.add_satellite(sat)
    return batch


def time_velunor(batch, device):
    start = ModifiedJulianDate(MJD, 0, TimeSystem.UTC)
    end = ModifiedJulianDate(MJD + 1, 0, TimeSystem.UTC)
    t0 = time.perf_counter()
    batch.propagate_ephemeris(start, end, TimeSpan(0, 600 * 10**9), ReferenceFrame.TEME, device)
    return time.perf_counter() - t0


def time_heyoka(states):
    try:
        import heyoka as hy
        import numpy as np
    except ImportError:
        return None
    x, y, z, vx, vy, vz = hy.make_vars("x", "y", "z", "vx", "vy", "vz")
    t0_centuries = (MJD + 2400000.5 - 2451545.0 + 67.184 / DAY) / 36525.0  # TT
    tc = t0_centuries + hy.time / (DAY * 36525.0)
    field = hy.model.egm2008_acc(hy.model.rot_teme_itrs([x, y, z], time_expr=tc), 12, 12,
                                 mu=398600.4415, a=6378.1363)
    field = hy.model.rot_itrs_teme(field, time_expr=tc)
    moon = hy.model.elp2000_cartesian_fk5(time_expr=tc, thresh=1e-4)
    emb = hy.model.vsop2013_cartesian_icrf(3, time_expr=tc * 0.1, thresh=1e-4)
    sun = [-c * 149597870.7 for c in emb[:3]]

    def third(b, mu):
        d = [b[0] - x, b[1] - y, b[2] - z]
        d3 = (d[0] ** 2 + d[1] ** 2 + d[2] ** 2) ** 1.5
        b3 = (b[0] ** 2 + b[1] ** 2 + b[2] ** 2) ** 1.5
        return [mu * (d[k] / d3 - b[k] / b3) for k in range(3)]

    s_acc, m_acc = third(sun, 132712440018.0), third(moon, 4902.800066)
    dyn = [(x, vx), (y, vy), (z, vz)] + [(v, field[k] + s_acc[k] + m_acc[k]) for k, v in enumerate((vx, vy, vz))]
    ta = hy.taylor_adaptive(dyn, list(states[0]), tol=1e-12, compact_mode=True)
    grid = np.arange(0.0, DAY + 1.0, 600.0)

    def gen(task, i):
        task.time = 0.0
        task.state[:] = states[i]
        return task

    t0 = time.perf_counter()
    hy.ensemble_propagate_grid(ta, grid, len(states), gen)
    return time.perf_counter() - t0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--satellites", type=int, default=10000)
    args = parser.parse_args()
    states = catalog(args.satellites)
    batch = velunor_batch(states)
    print(f"-- one day, {args.satellites} LEO orbits, states every 10 minutes")
    print(f"velunor BatchIntegrator CPU : {time_velunor(batch, DevicePreference.CPU):8.3f} s")
    try:
        print(f"velunor BatchIntegrator GPU : {time_velunor(batch, DevicePreference.GPU):8.3f} s")
    except RuntimeError as error:
        print(f"velunor BatchIntegrator GPU : unavailable ({error})")
    heyoka_time = time_heyoka(states)
    if heyoka_time is None:
        print("heyoka ensemble            : heyoka is not installed")
    else:
        print(f"heyoka ensemble             : {heyoka_time:8.3f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
