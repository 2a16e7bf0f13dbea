"""The light-curve stability methods of Satellite beside the peers that do comparable work, same run.

Gregory-Loredo: 2,000 photometric points over a day, the 5,000-period logarithmic grid between 60 s
and 3,600 s, timed over `characterize_stability_gregory_loredo`, beside astropy's `LombScargle.power`
(one-term model) on the same 5,000 frequencies of the same points.

Quasi-periodic Gaussian process: 600 points (no subsample), timed over
`characterize_stability_quasi_periodic_gp` (200 coarse periods and up to 800 refined ones), beside
numpy building the same 1,000 quasi-periodic kernels from the precomputed time differences and
envelope and factoring each with `numpy.linalg.cholesky` (the likelihood's dominant cost, without the
solves), its BLAS held to one thread per process as the velunor side runs one factorisation per
worker (numpy's threaded Cholesky of 600 x 600 matrices loses badly once the cores are busy).

The light curves are synthetic (a two-harmonic tumbler with Gaussian noise; no real light curve is
at hand). Both sides run once before timing; each figure is the best of alternating rounds.

Run from the repository root:  PYTHONPATH=build/python python3 bench/objects/bench_stability_python.py
"""

import sys
from pathlib import Path
import math
import os
import random

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
from astropy.timeseries import LombScargle  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of_alternating  # noqa: E402
from velunor.bodies import Satellite, Sensor  # noqa: E402
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState  # noqa: E402
from velunor.enums import ReferenceFrame, TimeSystem  # noqa: E402
from velunor.estimation import Observation  # noqa: E402
from velunor.time import ModifiedJulianDate  # noqa: E402

NS = 1_000_000_000


def observations(count, span, period, seed):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        t = rng.uniform(0.0, span)
        epoch = ModifiedJulianDate(60000, int(round(t * NS)), TimeSystem.UTC)
        elements = TopocentricElements(0.1, 0.2)
        elements.right_ascension = None
        elements.declination = None
        elements.range = 1000.0
        origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(6378.0, 0.0, 0.0), None)
        observation = Observation(Sensor(), TopocentricState(epoch, elements, ReferenceFrame.TEME, origin))
        phase = 2 * math.pi * t / period
        observation.visual_magnitude = 8.0 + 0.6 * math.sin(phase) + 0.3 * math.cos(2 * phase) + rng.gauss(0.0, 0.05)
        out.append(observation)
    return out


def series(items):
    t = np.array(sorted(o.topocentric_state.epoch.nanoseconds * 1e-9 for o in items))
    by_time = sorted(items, key=lambda o: o.topocentric_state.epoch.nanoseconds)
    return t - t[0], np.array([o.visual_magnitude for o in by_time])


def gregory_loredo():
    items = observations(2000, 86400.0, 1234.0, 1)
    t, m = series(items)
    periods = np.exp(np.log(60.0) + np.arange(5000) * (np.log(3600.0) - np.log(60.0)) / 4999)
    frequency = 1.0 / periods
    satellite = Satellite()
    ours = lambda: satellite.characterize_stability_gregory_loredo(items, 60.0, 3600.0, 0.001)  # noqa: E731
    peer = lambda: LombScargle(t, m).power(frequency)  # noqa: E731
    ours(), peer()
    a, b = best_of_alternating(3, ours, peer)
    print(f"Gregory-Loredo, 2000 points x 5000 periods: velunor {a * 1e3:.1f} ms, "
          f"astropy LombScargle {b * 1e3:.1f} ms, ratio {b / a:.2f}")


def quasi_periodic_gp():
    items = observations(600, 7200.0, 480.0, 2)
    t, m = series(items)
    r = m - m.mean()
    v = np.sum(r ** 2) / (len(r) - 1)
    signal, length = 0.5 * v, 3600.0
    tau = t[:, None] - t[None, :]
    envelope = signal * np.exp(-tau ** 2 / (2 * length ** 2))
    diagonal = 0.5 * v * np.eye(len(t))
    periods = np.exp(np.log(300.0) + np.arange(1000) * (np.log(1200.0) - np.log(300.0)) / 999)

    def peer():
        for p in periods:
            np.linalg.cholesky(envelope * np.exp(-2 * np.sin(math.pi * tau / p) ** 2) + diagonal)

    satellite = Satellite()
    ours = lambda: satellite.characterize_stability_quasi_periodic_gp(items, 300.0, 1200.0)  # noqa: E731
    ours(), peer()
    a, b = best_of_alternating(2, ours, peer)
    print(f"Quasi-periodic GP, 600 points x ~1000 periods: velunor {a * 1e3:.1f} ms, "
          f"numpy kernels + Cholesky {b * 1e3:.1f} ms, ratio {b / a:.2f}")


if __name__ == "__main__":
    gregory_loredo()
    quasi_periodic_gp()
