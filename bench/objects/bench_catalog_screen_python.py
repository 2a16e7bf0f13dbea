"""The whole catalog screened for close approaches: the 2013-10-23 Space-Track snapshot (every set
that parses, about 14,900) cached at 300 s in TEME over one day and screened at 10 km with
Constellation.get_ca_report_vs_many, then the same catalog twice (the copy's mean anomalies moved
by 90 degrees, about 30,000 members). Each figure is the best of a few runs in a fresh process
with a pool of the given size, and the screen's own log line gives the pairs left after each stage:
the radius bands (apogee/perigee sieve), the segment balls of the time filter (orbit-path
geometry within each 300-s step, counted in pair-steps), the hull bounds on the pieces and the
whole step before the minimisation (pair-steps minimised), and the pairs with an approach. The
machine is shared: the screen's CPU time (all threads) is printed beside the wall time.

Run from the repository root after building (threads 6 and 1 by default; VELUNOR_BENCH_RUNS
runs each, default 2):
    PYTHONPATH=build/dev/python taskset -c 0-5 python3 bench/objects/bench_catalog_screen_python.py [threads ...]
The snapshot path may be given in $VELUNOR_CATALOG_TLE.

Measured 2026-12-16 on cores 0-5 of a shared machine (load average 11-19 on its 8 cores, so a
process got one to three cores whatever its pool size: compare CPU times). 14,917 members: 38,279
approaches; 44.3 M of 111.3 M pairs within the radius bands (12.7 G pair-steps), 24.5 M pair-steps
met in the time sieve, 3.0 M minimised. 6 threads: cache 0.35 s + screen 13.5 s (CPU 20.7 s);
1 thread: screen 18.2 s (CPU 18.1 s). Before the time sieve (every radius-passing pair's 288 steps
bounded one by one), in the same hour: screen 46.5 s on 6 threads (CPU 92.1 s), the same report.
29,834 members: 153,026 approaches, 98.1 M pair-steps met; 6 threads: screen 69.5 s (CPU 76.2 s);
1 thread: CPU 74.2 s (load average 18).
The 29 sets that SGP4 cannot carry through the day have no cache: the 27 that fail at the window's
start answer their pairs from one failed state each, and the two that fail within it share their
states on the search's grid with all their pairs.
Re-measured at 14:50 UTC the same day (load average 4-7, VELUNOR_BENCH_RUNS=1, 1 and 2 threads on
cores 0-5), the build before these changes against after, the same reports (digests) throughout:
14,917 members, 1 thread: screen 20.0 s (CPU 20.0 s) before, 15.3 s (CPU 15.3 s) after; 2 threads:
10.1 s (CPU 20.0 s) before, 7.8 s (CPU 15.4 s) after, so the CPU time on 2 threads equals the one
on 1 (no serial stage shows at this pool size). 29,834 members, 2 threads: 32.7 s (CPU 64.5 s)
before, 23.8 s (CPU 45.9 s) after. The time sieve's own steps (cell grids, their sorts and the
piece bounds) are now most of the CPU time (perf record -F 499 on 1 thread: sieve_step and its pair
lambda 52 %, the cell sort 9 %, the segment screening and Hermite minima 11 %; the failing sets'
pairs under 6 %, where SGP4 and its trigonometry took about 18 % before).
29,834 members, 2 threads at 16:50 UTC (load average 18-24), the screen's stages timed apart: radius
bounds and member views 1.0 s, the choice of the grid group and its pair counts 1.2 s, the time
sieve 22.8 s, the pairs off the grid 8.4 s, of which one member that SGP4 cannot carry through the
day (with 17,983 partners, each a propagated search) held one worker for 3.8 s: on a pool of 8 that
member alone outlasted the rest of its stage. Its partners are now screened in tasks of 16 pairs
(the other stages were already spread by step or by member); the pairs of the grid group within
the radius bands are counted from sorted bounds instead of pair by pair; the time sieve sorts its
cells by a least-significant-digit radix pass over dense cell numbers instead of a comparison sort
(perf: the cell sort from 6 % to 2.5 % of the CPU time), reads the piece balls of a grid in member
order and those of a pair side by side, and keeps its buffers from step to step. Measured between
17:37 and 17:45 UTC (load average 22-26), the build before these changes against after, the same
reports and stage lines throughout (digests dde6755b... and f6b7548d...): 29,834 members, 2
threads: screen 29.5 s (CPU 49.2 s) before, 22.6 s (CPU 42.9 s) after, so the two workers are
busy 95 % of the screen instead of 83 %; 1 thread, both builds side by side: screen 56.5 s (CPU
48.1 s) before, 52.2 s (CPU 42.6 s) after. 14,917 members, 2 threads: 7.8 s (CPU 15.0 s) before,
7.7 s (CPU 14.8 s) after; 1 thread side by side: CPU 17.6 s before, 14.9 s after. Sixteen pieces
per step met 29.2 M pair-steps of the catalog twice instead of 98.1 M but took 8 % more CPU time
(1 thread each, side by side, with the comparison sort), so eight stay.
Piece balls in single precision for the pairs (each member's eight in two cache lines), the grids'
copy widened to double once per piece; the build before against after, interleaved in fresh
processes (--child, VELUNOR_BENCH_RUNS=1). The reports are the same (dde6755b..., f6b7548d...);
the time sieve meets 474 more pair-steps of the catalog twice (130 of the catalog), the balls grown
by their rounding, and none more reaches the minimisation. At 20:05-20:09 UTC (load average 3-5):
29,834 members, 1 thread CPU 35.7 and 33.4 s before, 33.8 and 32.1 s after; 2 threads screen 16.0
and 16.2 s (CPU 31.6, 32.0 s) before, 15.8 and 15.8 s (CPU 31.2, 31.2 s) after; 14,917 members, 1
thread 12.2, 11.3, 11.7 s before, 11.3, 12.0, 11.7 s after. Within the hour one build's own runs
spread by 10-25 % with the load (the catalog twice on 1 thread from 39 to 49 s at load 7-12), so
only interleaved runs compare. Converting the single-precision balls candidate by candidate in the
sweeps cost 6 % (14,917 members, 1 thread, 13.3 s against 12.5 s, three pairs of runs). Reading
each pair's samples from the cache arrays instead of the step's copy raised the catalog twice from
42.5 to 70 s of CPU on 1 thread: the pairs' stage is bound by memory latency, which is why a
step's working set matters (about 20 MB before, 16 MB after, against 2 MB of cache per core; the
workers share the rest, the likely reason CPU time grows with the pool, not measurable on this
shared machine at 2 threads). Cells of twice the 99th-percentile ball instead of the 99.9th took
50.4 s of CPU against 45.7 s (one pair of runs, load average 11; more members search beyond their
neighbours), so the 99.9th stays. perf (1 thread, catalog twice):
the sieve's steps and pairs 54 %, the segment screening and Hermite minima 12 %, the cell sort
2 %, the pairs of the two sets that fail within the day (propagated searches against cache
interpolation) about 20 %.
On 1 thread (taskset -c 6, load average 2-4, 2026-12-16 22:50-00:10 UTC), perf record with
--call-graph dwarf over 14,917 members: the time sieve 62 % of the screen (its steps 31 % on their
own, the pairs of the steps 17 %, the segment screening and Hermite minima 10 %, the cell sort 3 %),
the pairs of the sets that fail within the day 26 %. Within the steps, finding a cell's neighbouring
cells (a cursor per forward column, advanced cell by cell, and the column's cells within one z step
scanned one by one) took about a fifth: it now counts the cells below a key four at a time, takes
the cell above as the next one and counts a column's at most three cells in a row without a branch
on each. With a piece ball started from the point and slope that ended the one before and the grid's
balls asked for ahead, the same reports and stage lines: 14,917 members, best of 3 runs in a process,
interleaved: screen 13.36, 12.98, 13.87 s after against 14.13, 15.12, 15.47 s before; 29,834 members,
one run each, interleaved: 54.2, 47.2, 52.4, 52.8 s after against 53.2, 47.9, 50.2, 52.8 s before,
the last pair under perf with 33,834 samples in the sieve's functions after against 34,225 before
(runs of one build spread by 10 % within the hour), so the catalog twice gains nothing that these
runs resolve. Tried
and not kept, each interleaved with the build before it, no gain beyond that spread: numbering each
step's members along a Z-order curve of their mid-step positions so that the pairs read neighbours'
balls and samples close together (the pairs' time halved but the curve's sort and the stores out of
order took as much); testing the grid candidates four at a time with AVX, or with the outcome
counted instead of branched on; collecting a piece's met pairs and asking for their balls and
samples eight pairs ahead; testing a pair's eight pieces at once with SSE2 instead of the earlier
and later pieces one by one.
The pairs of the two sets that fail within the day (a propagated search each, against about 18,000
partners) asked every partner for its states through a copy of it and the general state query. A
partner whose cache covers the window now answers from that cache as the query would (a TEME state
as stored; a copy only for an epoch outside the cache); the cache lookups at the failing set's grid
epochs are taken once, of one partner's cache, and serve every partner whose cache has the same knot
epochs, grid and timeline; the set's own grid states are found from the last one read instead of by
a search per query. Not done: reading a partner's stored knot where a sample falls on one, since
the interpolation there gives the velocity as (v h) / h, which may differ from the stored v in the
last bit. The same reports and stage lines. perf record -F 499 --call-graph dwarf, 1 thread, 14,917
members: samples under these searches 1,957 of 7,639 (25.6 %) before, 1,503 of 7,373 (20.4 %) after
(what is left: the Hermite interpolation 28 %, the pair samples and the scan 31 %, SGP4 at the
refinements' epochs 17 %); 29,834 members at -F 199: 3,259 of 10,737 (30.4 %) before, 2,434 of 8,958
(27.2 %) after. Interleaved in fresh processes (--child, VELUNOR_BENCH_RUNS=1, taskset -c 6, load
average 2-3, 2026-12-17 02:16-02:21 UTC), screen CPU: 14,917 members 14.69, 14.05, 13.73 s before,
13.84, 13.13, 12.68 s after; 29,834 members 52.58, 49.24 s before, 47.98, 47.35 s after.
Every pair of those sets fails, with the set's own failure at the first grid epoch where SGP4 fails
(02:18 and 13:57 UTC; in the catalog twice also 03:08 and 14:16): their DEBUG lines at both sizes
name only those epochs, since no refinement of a minimum before them asks for a failing state.
Sampled every 0.5 s, the radius of each of the two sets first dips below one Earth radius inside
the interval that ends at that epoch, which the search never refines. The search of such a pair
now runs only the refinements of the grid intervals where the set's SGP4 may fail: elsewhere a bound of the near-Earth record over the
interval (drag polynomials, eccentricity, semi-latus rectum, radius at any anomaly) shows that it
answers, and the partner's cache answers every query from its knots, so nothing there can fail
first. 148 of the 836 intervals of one set stay open, 15 of 137 of the other. The same reports,
failure lines (all 432,158 and 1,728,661 of them, in order) and stage lines. perf record -F 199,
1 thread, 29,834 members, whole process: 11,098 samples before, 8,739 after; the failing pairs'
functions (Hermite lookups, pair samples, the scan, SGP4) 2,344 before, 502 after. Interleaved in
fresh processes (--child, VELUNOR_BENCH_RUNS=1, taskset -c 3, load average 3-6, 2026-12-17
04:28-04:37 UTC), screen CPU: 14,917 members 15.16, 15.98, 16.06 s before, 12.22, 13.90, 11.21 s
after; 29,834 members 47.86, 50.11, 47.97 s before, 37.00, 46.65, 38.00 s after.
Within the time sieve's steps on 14,917 members (cycle counts per stage, 1 thread): bounding the
pieces 10 %, the grids (sorts and copies) 14 %, the neighbour sweeps with the pairs they screen
70 %, of which the pairs about three fifths; the sweeps test 317 M candidates in 184 M runs (1.7 a
run), 37.6 M meet, 24.5 M are screened. The members of a step now take slots in the order of the
cells of their chord midpoints, and the balls and samples that the pairs read are kept by slot (the
members still bounded in group order, the order of their arrays in memory, then copied: bounded in
slot order, the reads of the samples missed their pages' translations, and stored in slot order the
stores waited on their lines: either was slower than the build before in single runs); each grid carries its members' balls of the
piece before, so that the third of the met candidates that met there are passed over without
reading the members' balls; and a cell's members and its forward runs are listed once, each member
walking one list instead of six runs. The same reports and stage lines. Interleaved in fresh
processes (--child, VELUNOR_BENCH_RUNS=1, taskset -c 2, load average 3-6, 2026-12-17 04:33-04:54
UTC), screen CPU: 29,834 members 57.02, 52.28, 48.73, 47.54, 47.55, 54.17 s before (mean 51.2),
49.21, 45.64, 48.56, 43.82, 45.54, 49.41 s after (mean 47.0); 14,917 members 12.92, 17.04, 17.26,
14.96, 13.98, 12.79 s before, 15.61, 15.06, 13.35, 16.68, 13.71, 12.46 s after (no difference these
runs resolve). perf record -F 199 -g, 1 thread, 29,834 members: the sieve's functions 7,859 of 11,610
samples before, 5,850 of 9,278 after (the rest 3,751 and 3,428); its pairs' lambda from 28.8 % to
12.2 %.
On the calling thread, between the pairs' screening and the report (29,834 members, 4 threads,
timed apart): the failed pairs' texts, kept now only while the screen's DEBUG records are, took
0.11 s to free (1.7 M copies); the members' segment balls, now made only for the members screened
one by one, 0.1-0.3 s of the views' making; the sieve's check of the samples and its approaches,
the per-primary sorts and the report's order 0.2 s, now on the pool or sorted on keys. With the
three changes above, 8 threads, best of 2 runs in a fresh process, interleaved with the build
before them (--child 8 2, VELUNOR_BENCH_RUNS=1, load average 1-4, 2026-12-17 05:00 UTC), cache +
screen: 7.23, 7.06, 8.51 s before (CPU 50.9, 49.3, 59.7 s), 5.50, 5.90, 6.12 s after (CPU 38.5,
42.5, 43.2 s); with VELUNOR_BENCH_RUNS=2, three processes: 5.29, 4.87, 4.84 s (CPU 38.1, 35.4,
36.2 s). The first cache in a process takes twice as long as the next (0.38 s against 0.15 s for
29,834 members on 8 threads): its gigabyte of states is touched for the first time.
"""

import hashlib
import json
import os
import subprocess
import sys
import time
from pathlib import Path

CATALOG = Path(os.environ.get(
    "VELUNOR_CATALOG_TLE",
    "/work/shared/data/tle/celestrak_spacetrack_2013-10-23/spaceTrackTLEs_23_10_2013.txt"))
THRESHOLD = 10.0
STEP = 300.0
DAY = 56588  # 2013-10-23
RUNS = int(os.environ.get("VELUNOR_BENCH_RUNS", "2"))
SHIFT_DEGREES = 90.0


def checksum(line):
    return str(sum(int(c) if c.isdigit() else (1 if c == "-" else 0) for c in line[:68]) % 10)


def shifted(l1, l2):
    """The set with its mean anomaly moved by SHIFT_DEGREES (members are keyed by position, so the
    copy may keep its catalogue number)."""
    anomaly = (float(l2[43:51]) + SHIFT_DEGREES) % 360.0
    l2 = l2[:43] + f"{anomaly:8.4f}" + l2[51:68]
    return l1, l2 + checksum(l2)


def element_sets(copies):
    from velunor.elements import TLE
    lines = CATALOG.read_text().splitlines()
    pairs = [(a[:69], b[:69]) for a, b in zip(lines, lines[1:]) if a.startswith("1 ") and b.startswith("2 ")]
    sets = []
    for l1, l2 in pairs:
        try:
            TLE(l1, l2)
        except Exception:
            continue
        sets.append((l1, l2))
    if copies == 2:
        sets = sets + [shifted(l1, l2) for l1, l2 in sets]
    return sets


def child(threads, copies):
    import logging
    import velunor
    velunor.set_thread_count(threads)
    from velunor.bodies import Constellation, Satellite
    from velunor.elements import TLE
    from velunor.enums import TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan

    stages = []

    class Keep(logging.Handler):
        def emit(self, record):
            message = record.getMessage()
            if "pairs passed radius filter" in message or message.startswith("Close approach stages"):
                stages.append(message)

    logging.getLogger("velunor").addHandler(Keep())
    logging.getLogger("velunor").setLevel(logging.INFO)

    sets = element_sets(copies)
    start = ModifiedJulianDate(DAY, 0, TimeSystem.UTC)
    end = ModifiedJulianDate(DAY + 1, 0, TimeSystem.UTC)
    best_cache, best_screen, best_cpu, found = float("inf"), float("inf"), float("inf"), None
    for _ in range(RUNS):
        c = Constellation()
        for k, (l1, l2) in enumerate(sets):
            c.add_satellite(f"{k:06d}", Satellite.from_tle(TLE(l1, l2)).with_id(f"{k:06d}"))
        t0 = time.perf_counter()
        c.cache_ephemeris(start, end, TimeSpan.from_seconds(STEP))
        t1 = time.perf_counter()
        stages.clear()
        c1 = time.process_time()
        report = c.get_ca_report_vs_many(start, end, THRESHOLD)
        t2 = time.perf_counter()
        best_cpu = min(best_cpu, time.process_time() - c1)
        best_cache, best_screen = min(best_cache, t1 - t0), min(best_screen, t2 - t1)
        rows = sorted((a.primary_id, a.secondary_id, a.epoch.days, a.epoch.nanoseconds, a.distance)
                      for a in report.close_approaches)
        assert found is None or rows == found, "two runs gave different reports"
        found = rows
    print(json.dumps({"members": len(sets), "cache": best_cache, "screen": best_screen, "cpu": best_cpu,
                      "approaches": len(found), "stages": stages, "digest": hashlib.sha256(repr(found).encode()).hexdigest()}))


def main():
    threads = [int(a) for a in sys.argv[1:]] or [6, 1]
    for copies in (1, 2):
        digests = set()
        for n in threads:
            done = subprocess.run([sys.executable, __file__, "--child", str(n), str(copies)],
                                  capture_output=True, text=True, timeout=1800, env=os.environ.copy())
            if done.returncode != 0:
                print(done.stderr)
                raise SystemExit(1)
            out = json.loads(done.stdout.strip().splitlines()[-1])
            digests.add(out["digest"])
            total = out["cache"] + out["screen"]
            print(f"{out['members']:,} members, {n} threads: cache {out['cache']:.3f} s + screen {out['screen']:.3f} s"
                  f" = {total:.3f} s (screen CPU time {out['cpu']:.1f} s); {out['approaches']} approaches,"
                  f" digest {out['digest'][:8]} (load average {os.getloadavg()[0]:.1f})")
            for line in out["stages"]:
                print(f"    {line}")
        print(f"    reports identical across thread counts: {len(digests) == 1}")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--child":
        child(int(sys.argv[2]), int(sys.argv[3]))
    else:
        main()
