"""The exact soft-band optimizer from Python, beside scipy's mixed-integer solver (HiGHS) on the
same 0/1 knapsack.

One Canberra sensor with permissive default constraints watching geostationary objects of the
weather group of 2026-05-30 (tests/data/tle) that stay in view, so every access window is the whole
200 s horizon; one hard 10 s Sample and a soft band of seven Dwells (70, 60, 50, 45, 40, 35, 25 s,
weights 10, 8.5, 7, 6.5, 6, 5, 3.5).
velunor: `SensorNetwork.schedule_with_context` on a prepared context with
`SensorOptimizer.ConstraintProgramming` (greedy placement, local search, the branch and bound over
insertion orders, accounting and conversion of the result to Python objects).
scipy: `scipy.optimize.milp` on the knapsack max w.x, d.x <= 190 s, x binary.
Both must reach the same optimum.

Run from the repository root:  PYTHONPATH=build/python python3 bench/events/bench_sensor_scheduling_optimizers_python.py
"""

import sys
from pathlib import Path
import shutil

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from finals_2026_data import DATA_DIR, TESTS  # sets the data directory before velunor loads

from scipy.optimize import Bounds, LinearConstraint, milp  # noqa: E402

from peer_timing import best_of_alternating  # noqa: E402
from velunor.bodies import GroundStation, Satellite, Sensor, SensorNetwork  # noqa: E402
from velunor.elements import TLE, GeodeticPosition  # noqa: E402
from velunor.enums import SensorOptimizer, SensorTaskType, TimeSystem  # noqa: E402
from velunor.events import SensorSchedulingOptions, SensorTaskRequest  # noqa: E402
from velunor.time import ModifiedJulianDate, TimeSpan  # noqa: E402

DAY = 61190
HORIZON = 200.0
DURATIONS = [70, 60, 50, 45, 40, 35, 25]
WEIGHTS = [10.0, 8.5, 7.0, 6.5, 6.0, 5.0, 3.5]
# Geostationary, 19-51 degrees above Canberra all day.
IN_VIEW = ["HIMAWARI-9", "HIMAWARI-8", "GOES 14", "INSAT-3D", "GEO-KOMPSAT-2A", "FENGYUN 4A", "COMS 1",
           "FENGYUN 2G"]


def main():
    lines = (TESTS / "tle" / "weather_2026-05-30.tle").read_text().splitlines()
    sets = {lines[k].strip(): (lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)}
    sats = []
    for name in IN_VIEW:
        s = Satellite.from_tle(TLE(*sets[name]))
        s.id = name
        sats.append(s)
    network = SensorNetwork()
    station = GroundStation(GeodeticPosition(np.radians(-35.40), np.radians(148.98), 0.69))
    station.add_sensor(Sensor().with_id("c0"))
    network.add_ground_station(station)
    requests = [SensorTaskRequest(sats[0], 1, [SensorTaskType.Sample])]
    for sat, d, w in zip(sats[1:], DURATIONS, WEIGHTS):
        r = SensorTaskRequest(sat, 5, [SensorTaskType.Dwell(TimeSpan.from_seconds(d))])
        r.effect_weight = w
        requests.append(r)
    start = ModifiedJulianDate(DAY, 0, TimeSystem.UTC)
    end = ModifiedJulianDate(DAY, int(HORIZON * 1e9), TimeSystem.UTC)
    context = network.prepare_scheduling_context(requests, start, end)
    options = SensorSchedulingOptions(optimizer=SensorOptimizer.ConstraintProgramming)
    greedy = SensorSchedulingOptions()

    weights, durations = np.array(WEIGHTS), np.array(DURATIONS, dtype=float)
    constraint = LinearConstraint(durations[np.newaxis, :], -np.inf, HORIZON - 10.0)

    def ours():
        return network.schedule_with_context(context, requests, options)

    def peer():
        return milp(-weights, constraints=[constraint], integrality=np.ones(7), bounds=Bounds(0, 1))

    schedule = ours()
    soft = sum(s.task.effect_weight for s in schedule.scheduled_tasks if s.task.priority > 1)
    greedy_soft = sum(s.task.effect_weight for s in network.schedule_with_context(context, requests, greedy)
                      .scheduled_tasks if s.task.priority > 1)
    result = peer()
    assert result.success and soft == -result.fun, (soft, result.fun)
    best_ours, best_peer = best_of_alternating(50, ours, peer)
    print(f"soft-band optimum {soft} (greedy {greedy_soft}), milp {-result.fun}")
    print(f"velunor schedule_with_context (ConstraintProgramming)  {best_ours * 1e3:8.3f} ms")
    print(f"scipy milp (HiGHS) on the knapsack                     {best_peer * 1e3:8.3f} ms")
    print(f"ratio                                                  {best_peer / best_ours:8.1f}")
    shutil.rmtree(DATA_DIR, ignore_errors=True)


if __name__ == "__main__":
    main()
