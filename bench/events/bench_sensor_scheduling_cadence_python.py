"""A day of dense Sample cadences from whole-sky sensors, with the default options.

Six objects of the CelesTrak "stations" group of 2026-05-30 (tests/data/tle, every third set), a
Sample of each every C seconds over a day (86,400 / C occurrences each), priority 5, watched by S
whole-sky sensors (no mask, no steering constraints) of one station at Canberra: the scenario of
tests/python/test_interrupt.py, where the greedy pass leaves thousands of looks for the local
search. Default SensorSchedulingOptions. Each thread count runs in a child process of its own (the
worker count of a process is fixed at its first use, the 2026 finals as its data directory); the
scheduling call's wall and CPU time are reported with the looks placed, whether a search budget
ended a search (search_truncated), and whether the schedules of every thread count are identical.
With --reference FILE the schedules are written to FILE when it does not exist, and otherwise
compared with the ones it holds (a run of another build: the schedules of a change that must not
move any look).

Run from the repository root:
    PYTHONPATH=build/python python3 bench/events/bench_sensor_scheduling_cadence_python.py [--threads 8]
        [--cases 30:1,21:3] [--reference FILE]
"""

import argparse
import json
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parents[2]


def child(threads, cadence, sensors):
    sys.path.insert(0, str(HERE / "bench"))  # bench/ holds the shared helper modules
    from finals_2026_data import TESTS  # noqa: F401  sets the data directory before velunor loads

    import velunor
    from velunor.bodies import GroundStation, Satellite, Sensor, SensorNetwork
    from velunor.elements import TLE, GeodeticPosition
    from velunor.enums import SensorTaskType, TimeSystem
    from velunor.events import SensorSchedulingOptions, SensorTaskRequest
    from velunor.time import ModifiedJulianDate, TimeSpan

    velunor.set_thread_count(threads)
    lines = (TESTS / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    network = SensorNetwork()
    station = GroundStation(GeodeticPosition(-0.6178, 2.6002, 0.69))
    for k in range(sensors):
        station.add_sensor(Sensor().with_id(f"canberra{k}"))
    network.add_ground_station(station)
    requests = []
    for k in range(0, 18, 3):
        target = Satellite.from_tle(TLE(lines[k + 1], lines[k + 2]))
        target.id = lines[k].strip()
        every = SensorTaskType.Sample.with_revisit_interval(TimeSpan.from_seconds(cadence))
        requests.append(SensorTaskRequest(target, 5, [every]))
    start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61191, 0, TimeSystem.UTC)
    began = time.perf_counter()
    context = network.prepare_scheduling_context(requests, start, end)
    prepared = time.perf_counter()
    cpu = time.process_time()
    schedule = network.schedule_with_context(context, requests, SensorSchedulingOptions())
    done = time.perf_counter()
    cpu = time.process_time() - cpu
    looks = [[s.sensor.id, s.task.target.id, s.start.days, s.start.nanoseconds] for s in schedule.scheduled_tasks]
    print(json.dumps({"prepare": prepared - began, "schedule": done - prepared, "cpu": cpu, "looks": looks,
                      "unscheduled": len(schedule.unscheduled_tasks), "truncated": schedule.search_truncated}))


def run(threads, cadence, sensors):
    out = subprocess.run([sys.executable, __file__, "--child", str(threads), str(cadence), str(sensors)], check=True,
                         capture_output=True, text=True, timeout=3600)
    return json.loads(out.stdout.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, default=8, help="the worker count beside one (default 8)")
    parser.add_argument("--cases", default="30:1,21:3", help="cadence seconds:sensor count, comma separated")
    parser.add_argument("--reference", type=Path, help="schedules to compare with, written when missing")
    parser.add_argument("--child", nargs=3)
    args = parser.parse_args()
    if args.child:
        child(int(args.child[0]), float(args.child[1]), int(args.child[2]))
        return
    reference = json.loads(args.reference.read_text()) if args.reference and args.reference.exists() else None
    written = {}
    for case in args.cases.split(","):
        cadence, sensors = float(case.split(":")[0]), int(case.split(":")[1])
        one = run(1, cadence, sensors)
        many = run(args.threads, cadence, sensors)
        assert one["looks"] == many["looks"], f"schedules differ between 1 and {args.threads} threads"
        written[case] = one["looks"]
        same = ""
        if reference is not None and case in reference:
            same = "; same as reference: " + ("yes" if reference[case] == one["looks"] else "NO")
        print(f"cadence {cadence:5.1f} s, {sensors} sensor(s): {len(one['looks']):5d} placed, "
              f"{one['unscheduled']:5d} unplaced, truncated {one['truncated']}; schedule 1 thread "
              f"{one['schedule']:8.3f} s (CPU {one['cpu']:.3f} s), {args.threads} threads {many['schedule']:8.3f} s "
              f"(CPU {many['cpu']:.3f} s); access preparation {one['prepare']:.2f} s; identical: yes{same}", flush=True)
    if args.reference and reference is None:
        args.reference.write_text(json.dumps(written))


if __name__ == "__main__":
    main()
