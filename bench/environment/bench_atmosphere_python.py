"""NRLMSISE-00 densities per second from Python: AtmosphereModel.nrlmsise00().density over 2,000
altitudes (one call per altitude, the altitude-only context), beside the peer pymsis (the NRL
Fortran, version 0 = NRLMSISE-00) on the same points in one vectorised call with the same inputs
(day 172, 12:00 UT, latitude and longitude 0, F10.7 = F10.7A = 150, every ap 4).

Run from the repository root:  PYTHONPATH=build/python python3 bench/environment/bench_atmosphere_python.py
"""

import sys
from pathlib import Path
import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of
from velunor.bodies import AtmosphereModel

N = 2_000


def main():
    altitudes = [float(h) for h in np.linspace(0.0, 1000.0, N)]
    model = AtmosphereModel.nrlmsise00()
    density = model.density

    ours = best_of(lambda: [density(h) for h in altitudes])

    try:
        import pymsis
    except ImportError:
        print(f"velunor AtmosphereModel.nrlmsise00().density: {N / ours:,.0f} densities/s ({ours * 1e3:.2f} ms)")
        print("pymsis is not installed: no peer row")
        return
    dates = np.full(N, np.datetime64("2003-06-21T12:00"))
    zeros = np.zeros(N)
    alts = np.array(altitudes)
    flux = np.full(N, 150.0)
    aps = np.full((N, 7), 4.0)

    def peer():
        return pymsis.calculate(dates, zeros, zeros, alts, flux, flux, aps, version=0)

    theirs = best_of(peer)
    rows = peer()[:, pymsis.Variable.MASS_DENSITY]
    worst = max(abs(density(h) / r - 1.0) for h, r in zip(altitudes, rows))

    print(f"{'':48s} {'densities/s':>14s} {'time (ms)':>10s}")
    print(f"{'velunor AtmosphereModel.nrlmsise00().density':48s} {N / ours:14,.0f} {ours * 1e3:10.2f}")
    print(f"{'pymsis.calculate(version=0), one vectorised call':48s} {N / theirs:14,.0f} {theirs * 1e3:10.2f}")
    print(f"ratio (pymsis time / velunor time): {theirs / ours:.2f}; largest relative difference {worst:.1e}")


if __name__ == "__main__":
    main()
