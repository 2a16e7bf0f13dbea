"""A night of sensor scheduling at scale with the default options, on one worker thread and on N.

Three observatories (Haleakala, Cerro Tololo, La Palma) with a 20 degree mask, each with one
sensor slewing at 2 deg/s with 5 s settle and 2 s setup, watch the 50 objects of the CelesTrak
"weather" group of 2026-05-30 (tests/data/tle) that tests/python/test_sensor_schedule_repointing.py
uses, over six hours. Looks: a Sample of every object at a fixed revisit (7200, 3600, 1800, 900
and 450 s give 150, 300, 600, 1,200 and 2,400 occurrences), priorities 2-4, default SensorSchedulingOptions
(greedy placement, local search with its pass cap of 2). Requests: N one-off Samples spread
over the 50 objects in turn (N/50 requests of each).

The worker count of a process is fixed at its first use, so each count runs in a child process
of its own (the 2026 finals as its data directory); the access preparation is timed apart from
the scheduling call, whose wall time is reported with the process CPU time it took (on a shared
machine the wall time of one thread can be well above its CPU time). The schedules of every thread
count must be identical; whether a search budget ended a search (search_truncated) is reported.
With --reference FILE the schedules are written to FILE when it does not exist, and otherwise
compared with the ones it holds (a run of another build: the schedules of a change that must not
move any look).

Run from the repository root:
    PYTHONPATH=build/python python3 bench/events/bench_sensor_scheduling_night_python.py [--threads 8]
        [--looks 150,300,600,1200,2400] [--requests 1000,2000,4000,8000] [--reference FILE]

Measured 2026-12-17 on an 8-core AMD EPYC (one thread, `--child 1 <kind> <n>` on `taskset -c 0,1`,
process CPU of the scheduling call, min / median of 5-11 runs, the build before and after
interleaved, schedules the same as a reference written before on every line and on 8 threads):
at 2,400 looks the pair loop visited 6.25 M partners, 5.95 M of them pairs in which the look
without a room of its own cannot go where the other leaves room; those are now stepped over in
bulk and charged their steps together (0.690 -> 0.600 s), a look's slot on a trial timeline is
kept while the placements stay (174 k of 265 k searches on changed timelines were repeats;
0.600 -> 0.447 s), and the pass goes only through the first looks that may visit a pair (1.46 M
-> 181 k first looks; 0.433 -> 0.400 s median). 150 / 300 / 600 / 1,200 / 2,400 looks: 0.002 /
0.005 / 0.009 / 0.059 / 0.40 s; requests 1,000 / 2,000 / 4,000 / 8,000: 0.061 / 0.211 / 0.447 /
1.96 s, as before. What is left at 2,400 looks is the trials themselves: 76,784 reach placing
the candidate, and in 59,526 of them the second look then finds no place.

Later the same day (same setup, 7-11 runs, CPU 0,1 shared with other work, so medians scatter by
10 %): a pair takes the candidate's slot from the single move of one of its looks wherever that
walk read nothing up to the other, now also with repointing (only a walk ending on a start it
bracketed tries starts past its slot, and it tells how far). Searches for the candidate's slot in
pair trials: 70,918 -> 28,369 at 2,400 looks, 4,137 -> 1,447 at 1,200, 127,575 -> 40,140 at
8,000 requests. 1,200 / 2,400 looks: 0.059 / 0.411 -> 0.055 / 0.353 s median (min 0.056 / 0.400
-> 0.054 / 0.335); requests 8,000: 2.13 -> 1.92 s min, the others as before. A bound on the gaps
of a trial timeline (a look fits only in a gap of its duration and the least slew gap on both
sides) rules out 62 k of 265 k trial searches at 2,400 looks, but costs about as much as the
searches it saves, and was left out.

Then, on a machine twice as slow as before and moving from run to run, counted in instructions
instead (`valgrind --tool=callgrind --toggle-collect='*schedule_greedy*'` on the real python3
binary, one thread; the same count on every run): the per-thread tables of Earth-fixed rotations
and lines of sight grow now while a run replaces their entries faster than it reuses them. At 8,000
requests the rotations worked out went 1.57 M -> 159,000 and the lines of sight 1.80 M -> 499,000,
and the scheduling call 11.14 -> 7.81 G instructions; requests 1,000 / 2,000 / 4,000: 328 / 1,215
/ 2,582 -> 315 / 1,090 / 1,949 M; looks 150 / 300 / 600 / 1,200 / 2,400: 7.41 / 17.7 / 41.1 / 287 /
2,062 -> 7.46 / 17.8 / 41.5 / 288 / 2,026 M (the small ones about 45,000 more, a one-off). The
schedules are those of the build before on every line, on 1 and 8 threads. Per look or request the
count still rises until the night is full (from 600 looks, from 1,000 requests) and then stays
nearly flat: 16,000 requests took 1.76 times the time of 8,000 (3.31 / 1.88 s, the build before,
both truncated). Of the local search, the last pass, which places nothing (the search stops after
it), is about 40 %: 1,200 looks 48.6 ms (36 looks placed) and 27.5 ms; 2,400 looks 219 and 134
ms; 4,000 requests 306 and 148 ms; at 8,000 the budget ends the first pass (1.64 s).
"""

import argparse
import json
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parents[2]
HORIZON = 6 * 3600.0


def child(threads, kind, count):
    sys.path.insert(0, str(HERE / "bench"))  # bench/ holds the shared helper modules
    import math

    from finals_2026_data import TESTS  # noqa: F401  sets the data directory before velunor loads

    import velunor
    from velunor.bodies import GroundStation, Satellite, Sensor, SensorConstraints, SensorNetwork, \
        SensorSteeringConstraints
    from velunor.elements import TLE, GeodeticPosition
    from velunor.enums import SensorTaskType, TimeSystem
    from velunor.events import SensorSchedulingOptions, SensorTaskRequest
    from velunor.time import ModifiedJulianDate, TimeSpan

    velunor.set_thread_count(threads)
    day = 61190
    sites = [(20.7083, -156.2572, 3.058), (-30.1690, -70.8063, 2.207), (28.7606, -17.8816, 2.396)]
    network = SensorNetwork()
    for k, (lat, lon, h) in enumerate(sites):
        station = GroundStation(GeodeticPosition(math.radians(lat), math.radians(lon), h))
        sensor = Sensor().with_id(f"site{k}")
        sensor.constraints = SensorConstraints(minimum_earth_angle=math.radians(110.0))
        sensor.steering_constraints = SensorSteeringConstraints(math.radians(2.0), 5.0, 2.0)
        station.add_sensor(sensor)
        network.add_ground_station(station)
    lines = (TESTS / "tle" / "weather_2026-05-30.tle").read_text().splitlines()
    sets = [(lines[k].strip(), lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)]
    high = [s for s in sets if float(s[2][52:63]) < 3.0]
    low = [s for s in sets if float(s[2][52:63]) >= 3.0]
    targets = []
    for name, l1, l2 in (high + low)[:50]:
        sat = Satellite.from_tle(TLE(l1, l2))
        sat.id = name
        targets.append(sat)

    def utc(seconds):
        return ModifiedJulianDate(day, round(seconds * 1e9), TimeSystem.UTC)

    if kind == "looks":
        every = SensorTaskType.Sample.with_revisit_interval(TimeSpan.from_seconds(HORIZON * 50 / count))
        requests = [SensorTaskRequest(t, 2 + k % 3, [every]) for k, t in enumerate(targets)]
    else:
        requests = [SensorTaskRequest(targets[k % len(targets)], 2 + k % 3, [SensorTaskType.Sample])
                    for k in range(count)]
    options = SensorSchedulingOptions()
    started = time.perf_counter()
    context = network.prepare_scheduling_context(requests, utc(0.0), utc(HORIZON))
    prepared = time.perf_counter()
    cpu = time.process_time()
    schedule = network.schedule_with_context(context, requests, options)
    done = time.perf_counter()
    cpu = time.process_time() - cpu
    looks = [[s.sensor.id, s.task.target.id, s.start.days, s.start.nanoseconds] for s in schedule.scheduled_tasks]
    print(json.dumps({"prepare": prepared - started, "schedule": done - prepared, "cpu": cpu, "looks": looks,
                      "unscheduled": len(schedule.unscheduled_tasks), "truncated": schedule.search_truncated}))


def run(threads, kind, count):
    out = subprocess.run([sys.executable, __file__, "--child", str(threads), kind, str(count)], check=True,
                         capture_output=True, text=True, timeout=3600)
    return json.loads(out.stdout.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, default=8, help="the worker count beside one (default 8)")
    parser.add_argument("--looks", default="150,300,600,1200,2400")
    parser.add_argument("--requests", default="1000,2000,4000,8000")
    parser.add_argument("--reference", type=Path, help="schedules to compare with, written when missing")
    parser.add_argument("--child", nargs=3)
    args = parser.parse_args()
    if args.child:
        child(int(args.child[0]), args.child[1], int(args.child[2]))
        return
    reference = json.loads(args.reference.read_text()) if args.reference and args.reference.exists() else None
    written = {}
    for kind, counts in (("looks", args.looks), ("requests", args.requests)):
        for count in [int(c) for c in counts.split(",") if c]:
            one = run(1, kind, count)
            many = run(args.threads, kind, count)
            assert one["looks"] == many["looks"], f"schedules differ between 1 and {args.threads} threads"
            key = f"{kind} {count}"
            written[key] = one["looks"]
            same = ""
            if reference is not None and key in reference:
                same = "; same as reference: " + ("yes" if reference[key] == one["looks"] else "NO")
            print(f"{kind:8s} {count:5d}: {len(one['looks']):5d} placed, {one['unscheduled']:5d} unplaced, "
                  f"truncated {one['truncated']}; "
                  f"schedule 1 thread {one['schedule']:8.3f} s (CPU {one['cpu']:.3f} s), {args.threads} threads "
                  f"{many['schedule']:8.3f} s (CPU {many['cpu']:.3f} s); access preparation {one['prepare']:.2f} s / "
                  f"{many['prepare']:.2f} s; identical: yes{same}",
                  flush=True)
    if args.reference and reference is None:
        args.reference.write_text(json.dumps(written))


if __name__ == "__main__":
    main()
