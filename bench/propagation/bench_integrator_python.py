"""The numerical integrator from Python: one LEO day under EGM2008 36x36, and batch throughput.

1. One run, one thread: `Integrator.get_state_at_epoch` one day ahead from a LEO state under the
   EGM2008 field to degree and order 36 alone (the default Gauss-Jackson 8, a fresh Integrator per
   run), beside heyoka's Taylor integrator (tolerance 1e-12) on the same field (heyoka's EGM2008
   model, the library's mu and radius) with the Earth turning at the same rate; heyoka's JIT
   compilation is excluded from its time. The Earth rotation differs in detail (the library uses
   UT1 and polar motion from the finals table), which does not change the cost.
2. BatchIntegrator.propagate_ephemeris: 64 LEO satellites over one day at a 60 s output step,
   satellites per second for 1, 2, 4 and 8 worker threads (one child process per thread count,
   since the pool size is fixed once per process).

Run from the repository root:  PYTHONPATH=build/python python3 bench/propagation/bench_integrator_python.py
heyoka is optional (pip install heyoka); without it the single-run comparison falls back to scipy's
DOP853 on a NumPy version of the same field at degree 36 (far slower; shown for scale only).
"""

import math
import os
import subprocess
import sys
import textwrap
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(ROOT / "tests" / "data" / "eop"))

from velunor.bodies import Satellite  # noqa: E402
from velunor.elements import CartesianState, CartesianVector  # noqa: E402
from velunor.enums import EarthGravityModel, PerformancePriority, ReferenceFrame, TimeSystem  # noqa: E402
from velunor.propagation import Integrator, IntegratorSettings  # noqa: E402
from velunor.time import ModifiedJulianDate  # noqa: E402

MU = 398600.4415
RADIUS_EGM2008 = 6378.136
OMEGA = 7.2921158553e-5
R0 = 6878.0
INCLINATION = 0.9
V0 = math.sqrt(MU / R0)
DAY = 86400.0


def best_of(runs, fn):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def velunor_day():
    settings = IntegratorSettings(PerformancePriority.Balanced)
    force = settings.force_model
    force.gravity_model = EarthGravityModel.EGM2008
    force.third_bodies = []
    force.use_srp = force.include_tides = force.include_drag = False
    settings.force_model = force
    epoch = ModifiedJulianDate(57735, 0, TimeSystem.UTC)
    state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(R0, 0.0, 0.0),
                           CartesianVector(0.0, V0 * math.cos(INCLINATION), V0 * math.sin(INCLINATION)))
    target = ModifiedJulianDate(57736, 0, TimeSystem.UTC)
    sat = Satellite()
    return best_of(5, lambda: Integrator(settings).get_state_at_epoch(target, state, sat))


def heyoka_day():
    import heyoka as hy
    import numpy as np

    x, y, z, vx, vy, vz = hy.make_vars("x", "y", "z", "vx", "vy", "vz")
    theta = OMEGA * hy.time
    c, s = hy.cos(theta), hy.sin(theta)
    body = [c * x + s * y, -s * x + c * y, z]
    ab = hy.model.egm2008_acc(body, 36, 36, mu=MU, a=RADIUS_EGM2008)
    acc = [c * ab[0] - s * ab[1], s * ab[0] + c * ab[1], ab[2]]
    initial = [R0, 0.0, 0.0, 0.0, V0 * math.cos(INCLINATION), V0 * math.sin(INCLINATION)]
    compile_start = time.perf_counter()
    # Compact mode: the 36x36 field is too large an expression to compile in full.
    ta = hy.taylor_adaptive(list(zip((x, y, z, vx, vy, vz), (vx, vy, vz, *acc))), initial, tol=1e-12,
                            compact_mode=True)
    compile_time = time.perf_counter() - compile_start

    def run():
        ta.state[:] = np.array(initial)
        ta.time = 0.0
        ta.propagate_until(DAY)

    return best_of(5, run), compile_time


def scipy_day():
    import numpy as np
    from scipy.integrate import solve_ivp

    sys.path.insert(0, str(ROOT / "tests" / "python"))
    import integrator_reference as ref

    gravity = ref.Gravity(36)

    def rhs(t, y):
        th = OMEGA * t
        c, s = math.cos(th), math.sin(th)
        r = y[:3]
        ab = gravity.body_fixed(np.array([c * r[0] + s * r[1], -s * r[0] + c * r[1], r[2]]))
        return np.concatenate([y[3:], [c * ab[0] - s * ab[1], s * ab[0] + c * ab[1], ab[2]]])

    initial = [R0, 0.0, 0.0, 0.0, V0 * math.cos(INCLINATION), V0 * math.sin(INCLINATION)]
    return best_of(1, lambda: solve_ivp(rhs, (0.0, DAY), initial, method="DOP853", rtol=1e-12, atol=1e-12))


BATCH_CHILD = textwrap.dedent(r"""
    import math, sys, time
    import velunor
    velunor.set_thread_count(int(sys.argv[1]))
    from velunor.bodies import Satellite
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import DevicePreference, PerformancePriority, ReferenceFrame, TimeSystem
    from velunor.propagation import BatchIntegrator
    from velunor.time import ModifiedJulianDate, TimeSpan
    start = ModifiedJulianDate(57540, 0, TimeSystem.UTC)
    end = ModifiedJulianDate(57541, 0, TimeSystem.UTC)
    batch = BatchIntegrator(PerformancePriority.Balanced, drag=False)
    for k in range(64):
        r = 6778.0 + 10.0 * k
        v = math.sqrt(398600.4415 / r)
        i = 0.3 + 0.02 * k
        s = Satellite()
        s.id = f"sat{k}"
        s.cartesian_state = CartesianState(start, ReferenceFrame.TEME, CartesianVector(r, 0.0, 0.0),
                                           CartesianVector(0.0, v * math.cos(i), v * math.sin(i)))
        batch.add_satellite(s)
    step = TimeSpan(0, 60 * 10**9)
    batch.propagate_ephemeris(start, end, step, ReferenceFrame.TEME, DevicePreference.CPU)  # tables loaded
    best = float("inf")
    for _ in range(3):
        t0 = time.perf_counter()
        batch.propagate_ephemeris(start, end, step, ReferenceFrame.TEME, DevicePreference.CPU)
        best = min(best, time.perf_counter() - t0)
    print(64 / best)
""")


def batch_throughput(threads):
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(ROOT / "tests" / "data" / "sun_moon"),
               VELUNOR_DATA_AUTO_UPDATE="false")
    out = subprocess.run([sys.executable, "-c", BATCH_CHILD, str(threads)], env=env, capture_output=True,
                         text=True, check=True)
    return float(out.stdout.strip().splitlines()[-1])


def main():
    ours = velunor_day()
    print(f"velunor Integrator (GJ8), 1 day LEO, EGM2008 36x36: {ours * 1e3:8.2f} ms")
    try:
        theirs, compile_time = heyoka_day()
        print(f"heyoka taylor_adaptive tol 1e-12, same field:      {theirs * 1e3:8.2f} ms "
              f"(JIT {compile_time:.1f} s excluded)")
        print(f"ratio heyoka / velunor: {theirs / ours:.2f}")
    except ImportError:
        theirs = scipy_day()
        print(f"scipy DOP853 rtol 1e-12 (NumPy field, for scale):  {theirs * 1e3:8.2f} ms")
        print(f"ratio scipy / velunor: {theirs / ours:.1f}")
    print("BatchIntegrator, 64 LEO satellites, 1 day at 60 s, TEME:")
    for threads in (1, 2, 4, 8):
        print(f"  {threads} thread(s): {batch_throughput(threads):8.1f} satellites/s")


if __name__ == "__main__":
    main()
