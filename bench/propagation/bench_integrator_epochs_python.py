"""Integrator.get_states_at_epochs beside the chained get_state_at_epoch loop.

The ISS element set of the CelesTrak stations file of 2026-05-30 (tests/data/tle), its osculating
TEME state at the set's epoch, the Precision preset of each stepper (Gauss-Jackson 8, Dormand-Prince
5(4), Runge-Kutta 4), and epoch lists at a 60 s spacing from the state's epoch (180, 360, 720 and
1441 epochs, the last one day). Two ways to the same states:

- list: one `get_states_at_epochs` call on a fresh Integrator;
- chained: a fresh Integrator and a Python loop of `get_state_at_epoch`, each call starting from the
  previous call's result.

A third row runs the list straddling the state's epoch (half the epochs before it). The data
directory is built from the fixtures of tests/data (finals, leap seconds, space weather, the DE421
Sun and Moon of 2026); the first propagation, which loads them, is not timed.

Run from the repository root:  PYTHONPATH=build/python python3 bench/propagation/bench_integrator_epochs_python.py
Optional arguments: the integrator names to run (GaussJackson8 DormandPrince54 RungeKutta4).
"""

import os
import shutil
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"
DIRECTORY = Path(tempfile.mkdtemp(prefix="velunor-bench-epochs-"))
for source in (DATA / "ephemeris" / "finals.1980", DATA / "eop" / "tai-utc.dat", DATA / "eop" / "space-weather.csv",
               DATA / "body_angles" / "sun.441", DATA / "body_angles" / "moon.441"):
    shutil.copy(source, DIRECTORY / source.name)
os.environ["VELUNOR_ASSET_DIRECTORY"] = str(DIRECTORY)
os.environ["VELUNOR_DATA_AUTO_UPDATE"] = "false"
sys.path.insert(0, str(Path(__file__).resolve().parents[2]))

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of  # noqa: E402
from velunor.bodies import Satellite  # noqa: E402
from velunor.elements import TLE  # noqa: E402
from velunor.enums import IntegratorType, PerformancePriority  # noqa: E402
from velunor.propagation import Integrator, IntegratorSettings  # noqa: E402
from velunor.time import TimeSpan  # noqa: E402

COUNTS = (180, 360, 720, 1441)
SPACING = TimeSpan.from_seconds(60.0)


def iss():
    lines = (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    i = next(k for k, line in enumerate(lines) if line.strip() == "ISS (ZARYA)")
    return TLE(lines[i + 1], lines[i + 2])


def settings(kind):
    if kind == "DormandPrince54":
        return IntegratorSettings.new_dp54(PerformancePriority.Precision)
    out = IntegratorSettings(PerformancePriority.Precision)
    if kind == "RungeKutta4":
        out.integrator_type = IntegratorType.RungeKutta4
    return out


def epochs(start, count, first=0):
    return [start + TimeSpan.from_seconds(60.0 * (first + k)) for k in range(count)]


def main():
    kinds = sys.argv[1:] or ["GaussJackson8", "DormandPrince54", "RungeKutta4"]
    element_set = iss()
    state = element_set.cartesian_state
    sat = Satellite()
    Integrator(settings("GaussJackson8")).get_state_at_epoch(epochs(state.epoch, 2)[1], state, sat)  # loads tables
    for kind in kinds:
        print(f"ISS, Precision preset, {kind}, epochs every 60 s (best of 3, s):")
        print(f"  {'epochs':>6} {'list':>9} {'chained':>9} {'ratio':>6} {'straddling list':>16}")
        for count in COUNTS:
            forward = epochs(state.epoch, count)
            around = epochs(state.epoch, count, first=-(count // 2))

            def listed(grid=forward):
                Integrator(settings(kind)).get_states_at_epochs(grid, state, sat)

            def chained():
                integrator = Integrator(settings(kind))
                current = state
                for epoch in forward:
                    current = integrator.get_state_at_epoch(epoch, current, sat)

            t_list = best_of(listed, 3)
            t_chain = best_of(chained, 3)
            t_around = best_of(lambda: listed(around), 3)
            print(f"  {count:>6} {t_list:>9.4f} {t_chain:>9.4f} {t_list / t_chain:>6.2f} {t_around:>16.4f}")


if __name__ == "__main__":
    main()
