"""The soft-band optimizers and the backfill through SensorNetwork.schedule_with_context.

Sensors at Canberra with permissive default constraints watch geostationary objects of the
CelesTrak "weather" group of 2026-05-30 (tests/data/tle) that stay 19-51 degrees above its horizon
for the whole horizon (and the eleven days around it), so every access window is the whole horizon
and the soft band is a packing problem whose optimum is found here by exact enumeration (and, for
two sensors, by trying every insertion order under the earliest-start rule). The schedules are made
in child processes whose data directory holds the 2026 finals.
"""

import itertools
import math
from pathlib import Path

import pytest

import access_geometry as geo
from child_process import data_directory, run_json_child
from velunor.bodies import GroundStation, Satellite, Sensor, SensorNetwork
from velunor.elements import TLE, GeodeticPosition
from velunor.enums import SensorDowntimeStrategy, SensorOptimizer, SensorTaskProvenance, SensorTaskType, TimeSystem
from velunor.events import SensorSchedulingOptions, SensorTaskRequest
from velunor.time import ModifiedJulianDate, TimeSpan

NS = 1_000_000_000
DAY = 61190  # 2026-05-30 UTC
CANBERRA = (math.radians(-35.40), math.radians(148.98), 0.69)
DURATIONS = [70, 60, 50, 45, 40, 35, 25]  # s
WEIGHTS = [10.0, 8.5, 7.0, 6.5, 6.0, 5.0, 3.5]
HORIZONS = {1: 150.0, 2: 170.0}  # s, per sensor count
OPTIMIZERS = {"greedy": SensorOptimizer.Greedy, "exact": SensorOptimizer.ConstraintProgramming,
              "chains": SensorOptimizer.EffectWeighted}

CHILD = f"""
import json, sys
sys.path.insert(0, {str(Path(__file__).parent)!r})
import velunor
velunor.set_thread_count(int(sys.argv[2]))
import test_sensor_schedule_optimizers as scenarios
print(json.dumps(getattr(scenarios, sys.argv[1])(*map(int, sys.argv[3:]))))
"""


def utc(seconds):
    days, rest = divmod(round(seconds * NS), 86400 * NS)
    return ModifiedJulianDate(DAY + days, rest, TimeSystem.UTC)


def seconds(epoch):
    return (epoch.days - DAY) * 86400.0 + epoch.nanoseconds / NS


# Geostationary objects in view of Canberra, highest elevation first (48-19 degrees).
IN_VIEW = ["HIMAWARI-9", "HIMAWARI-8", "GOES 14", "INSAT-3D", "GEO-KOMPSAT-2A", "FENGYUN 4A", "COMS 1",
           "FENGYUN 2G"]


def targets(count):
    lines = (geo.DATA / "tle" / "weather_2026-05-30.tle").read_text().splitlines()
    sets = {lines[k].strip(): (lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)}
    out = []
    for name in IN_VIEW[:count]:
        s = Satellite.from_tle(TLE(*sets[name]))
        s.id = name
        out.append(s)
    return out


def network_of(sensors):
    network = SensorNetwork()
    station = GroundStation(GeodeticPosition(*CANBERRA))
    for k in range(sensors):
        station.add_sensor(Sensor().with_id(f"c{k}"))
    network.add_ground_station(station)
    return network


def rows(schedule):
    return [[s.sensor.id, s.task.target.id, s.task.priority, seconds(s.start), seconds(s.end),
             "Backfill" if s.provenance == SensorTaskProvenance.Backfill else "Goal"]
            for s in schedule.scheduled_tasks]


# ---- scenarios, run in a child process with the 2026 finals ----------------------------------------

def packing_scenario(sensors):
    """One hard 10 s Sample and seven soft Dwells of mixed weight, scheduled by each optimizer."""
    network = network_of(sensors)
    sats = targets(8)
    requests = [SensorTaskRequest(sats[0], 1, [SensorTaskType.Sample])]
    for sat, d, w in zip(sats[1:], DURATIONS, WEIGHTS):
        r = SensorTaskRequest(sat, 5, [SensorTaskType.Dwell(TimeSpan.from_seconds(d))])
        r.effect_weight = w
        requests.append(r)
    context = network.prepare_scheduling_context(requests, utc(0), utc(HORIZONS[sensors]))
    out = {}
    for key, optimizer in OPTIMIZERS.items():
        schedule = network.schedule_with_context(
            context, requests, SensorSchedulingOptions(optimizer=optimizer, effect_weighted_chains=4))
        out[key] = {"rows": rows(schedule), "total": sum(s.task.effect_weight for s in schedule.scheduled_tasks),
                    "truncated": schedule.search_truncated}
    return out


def backfill_scenario():
    """One demand Sample at the horizon start and a RedundantCollection backfill spaced by 600 s."""
    network = network_of(1)
    sat = targets(1)[0]
    requests = [SensorTaskRequest(sat, 1, [SensorTaskType.Sample])]
    options = SensorSchedulingOptions(downtime_strategy=SensorDowntimeStrategy.RedundantCollection,
                                      minimum_revisit_gap=TimeSpan.from_seconds(600))
    schedule = network.schedule(requests, utc(0), utc(3600), options)
    return {"rows": rows(schedule), "satisfied": [e.satisfied for e in schedule.achieved_effects],
            "backfill": schedule.get_aggregate_utilization_by_provenance(SensorTaskProvenance.Backfill)}


def long_band_scenario():
    """100,000 cadence occurrences of a 10 s Sample every 10 s, through the exact optimizer."""
    network = network_of(1)
    sat = targets(1)[0]
    requests = [SensorTaskRequest(sat, 2, [SensorTaskType.Sample.with_revisit_interval(TimeSpan.from_seconds(10))])]
    options = SensorSchedulingOptions(optimizer=SensorOptimizer.ConstraintProgramming, local_search_pass_cap=0)
    # Six days before the element sets, so that the 11.6-day horizon stays inside the finals.
    schedule = network.schedule(requests, utc(-6 * 86400), utc(1_000_000 - 6 * 86400), options)
    starts = [seconds(s.start) + 6 * 86400 for s in schedule.scheduled_tasks]
    return {"count": len(starts), "unscheduled": len(schedule.unscheduled_tasks),
            "on_cadence": all(t == 10.0 * k for k, t in enumerate(starts))}


def large_band_scenario(sensors):
    """3,904 soft Dwells of 25-70 s, 488 on each of the eight objects in view (weights 1-4.5 by
    object), about twice what the sensors hold over the horizon, through the greedy and the exact
    optimizer."""
    network = network_of(sensors)
    horizon = {1: 100_000.0, 8: 15_000.0}[sensors]
    requests = []
    for k, sat in enumerate(targets(8)):
        dwells = [SensorTaskType.Dwell(TimeSpan.from_seconds(DURATIONS[(k + m) % 7])) for m in range(488)]
        r = SensorTaskRequest(sat, 5, dwells)
        r.effect_weight = 1.0 + 0.5 * k
        requests.append(r)
    out = {"horizon": horizon}
    for key in ("greedy", "exact"):
        schedule = network.schedule(requests, utc(0), utc(horizon),
                                    SensorSchedulingOptions(optimizer=OPTIMIZERS[key], local_search_pass_cap=0))
        out[key] = {"rows": rows(schedule), "unscheduled": len(schedule.unscheduled_tasks),
                    "total": sum(s.task.effect_weight for s in schedule.scheduled_tasks),
                    "truncated": schedule.search_truncated}
    return out


# ---- checks -------------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def eop(tmp_path_factory):
    return data_directory(tmp_path_factory.mktemp("eop"))


def knapsack_optimum(capacity):
    best = 0.0
    for mask in range(1 << len(DURATIONS)):
        chosen = [k for k in range(len(DURATIONS)) if mask >> k & 1]
        if sum(DURATIONS[k] for k in chosen) <= capacity:
            best = max(best, sum(WEIGHTS[k] for k in chosen))
    return best


def best_insertion_order(horizon):
    """Every order, each Dwell at the earliest start of two sensors packed from the horizon start
    (the first one opened by the hard Sample), the lower sensor on equal starts."""
    best = 0.0
    for order in itertools.permutations(range(len(DURATIONS))):
        loads, value = [10.0, 0.0], 0.0
        for k in order:
            s = 1 if loads[1] < loads[0] else 0
            if loads[s] + DURATIONS[k] <= horizon:
                loads[s] += DURATIONS[k]
                value += WEIGHTS[k]
        best = max(best, value)
    return best


@pytest.mark.parametrize("sensors", [1, 2])
def test_exact_optimizer_reaches_the_packing_optimum_and_chains_lie_between(eop, sensors):
    out = run_json_child(CHILD, eop, "packing_scenario", 2, sensors)
    horizon = HORIZONS[sensors]
    best = 1.0 + (knapsack_optimum(horizon - 10.0) if sensors == 1 else best_insertion_order(horizon))
    assert out["greedy"]["total"] < best
    assert out["exact"]["total"] == best
    assert not out["exact"]["truncated"]  # the optimum of a search that ended within its budget
    assert out["greedy"]["total"] <= out["chains"]["total"] <= best
    hard = [r for r in out["greedy"]["rows"] if r[2] == 1]
    assert hard == [["c0", hard[0][1], 1, 0.0, 10.0, "Goal"]]
    for key in ("exact", "chains"):
        assert [r for r in out[key]["rows"] if r[2] == 1] == hard
        for sensor in ("c0", "c1"):
            looks = [r for r in out[key]["rows"] if r[0] == sensor]
            assert all(b[3] >= a[4] for a, b in zip(looks, looks[1:]))
            assert all(r[4] <= horizon for r in looks)


def test_optimizers_give_the_same_schedule_for_one_and_several_threads(eop):
    assert run_json_child(CHILD, eop, "packing_scenario", 1, 2) == run_json_child(CHILD, eop, "packing_scenario", 4, 2)


def test_backfill_repeats_start_where_first_fit_puts_them(eop):
    out = run_json_child(CHILD, eop, "backfill_scenario", 2)
    assert [r[3] for r in out["rows"]] == [0.0, 610.0, 1220.0, 1830.0, 2440.0, 3050.0]
    assert [r[5] for r in out["rows"]] == ["Goal"] + ["Backfill"] * 5
    assert out["satisfied"] == [True]
    assert out["backfill"] == pytest.approx(50.0 / 3600.0)


def test_a_hundred_thousand_cadence_occurrences_go_through_the_exact_optimizer(eop):
    out = run_json_child(CHILD, eop, "long_band_scenario", 2, timeout=600)
    assert out == {"count": 100_000, "unscheduled": 0, "on_cadence": True}


@pytest.mark.parametrize("sensors", [1, 8])
def test_the_exact_optimizer_stops_at_its_work_budget_on_thousands_of_looks(eop, sensors):
    # Each node tests every unplaced look on every sensor, walking past the looks in the way: the
    # node budget alone let this run for hours. The work budget ends the search with the best
    # schedule found, which the schedule says, never below the greedy one.
    out = run_json_child(CHILD, eop, "large_band_scenario", 2, sensors, timeout=120)
    greedy, exact = out["greedy"], out["exact"]
    assert 0 < greedy["unscheduled"] < 3904 and not greedy["truncated"]
    assert exact["truncated"]
    assert exact["total"] >= greedy["total"]
    assert len(exact["rows"]) + exact["unscheduled"] == 3904
    for sensor in {r[0] for r in exact["rows"]}:
        looks = [r for r in exact["rows"] if r[0] == sensor]
        assert all(b[3] >= a[4] for a, b in zip(looks, looks[1:]))
        assert looks[0][3] >= 0.0 and looks[-1][4] <= out["horizon"]
