"""Batch SGP4 propagations per second beside heyoka and python-sgp4, in one run.

Workload (the ephemeris-cache case of a constellation): 2,000 real element sets, every 7th set of
the 2013-10-23 Space-Track snapshot (about a fifth deep space), over 480 one-minute epochs from
2013-10-23 00:00 UTC.

Per core, on one pinned processor (--cpu, default 2; the script pins itself and its children):
  - velunor: `BatchSGP4::propagate` (CPU, TEME) through bench/propagation/bench_batch_sgp4.cpp on one pool
    thread, over the near-Earth sets (the ones heyoka propagates), the deep-space sets and all.
  - heyoka: `heyoka.model.sgp4_propagator` over the same near-Earth sets (it has no deep-space
    theory), `heyoka.set_nthreads(1)`, the compilation of the propagator excluded, the output array
    reused, in its two forms of times: minutes since each set's epoch (its fastest: no date
    arithmetic per call) and Julian-date pairs, both made once beforehand; each at its own batch
    width (`recommended_simd_size()`) and at the widths of HEYOKA_WIDTHS, 512-bit vectors
    included. The ratio is taken against heyoka's fastest line.
  - python-sgp4: `SatrecArray.sgp4` over all sets on Julian-date arrays made once beforehand.
Beside the wall-clock rate each velunor line gives the rate by the processor time the benchmark
process used (user + system, all threads), which a busy machine disturbs far less.

Threads: `Constellation.cache_ephemeris` from Python over the same sets and grid with velunor's
pool at 1, 2, 4, ... and N threads (--threads, default every processor this process may use),
the speed-up over one thread and the goal 0.75 N; with --cores (a list such as 4-7 or 0,2,4,6)
the runs are pinned to those processors, otherwise unpinned. Beside each time: the processor
time of the best call (user + system, all threads) and the median of the calls, and the page
faults per call (the median of the calls after the first two, which map the two generations of
arcs a cache holds while it replaces them), which show work that more threads add (contention,
fresh pages) apart from the waiting a busy machine adds; --rounds repeats the series (the load
changes between them) and ends with the speed-ups of each thread count's best time over all
rounds. --builds A,B (directories of built `velunor` packages, such as build/python) runs the
series for each in turn at every thread count, so that builds compared see the same load. Each
round ends with the machine's own ceiling at that moment (BM_MachineComputeScaling of --bench:
register-only work on the same processors), which on a virtual machine moves with the load, and
each thread count's speed-up as a fraction of the ceiling's at that count (goal 0.9).

GPU (--gpu): `Constellation.cache_ephemeris(device=GPU)` over the same sets and grid, all threads
(the decode runs on the pool), beside the CPU batch with the same pool, ephemerides included in
both. The adapter is the one the device context picks; for Mesa's lavapipe run with
VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json VELUNOR_GPU_ALLOW_SOFTWARE=1.

Items are propagations (sets × epochs); the best of several runs is reported, with the load
average before each measurement.

Run from the repository root after building with -DVELUNOR_BUILD_TESTS=ON:
    python3 bench/bench_batch_sgp4_peers.py [--bench build/velunor_bench] [--cpu 2] [--threads 8]
The snapshot path may be given in $VELUNOR_BATCH_SGP4_TLE.
"""

import argparse
import json
import os
import resource
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
from sgp4.api import WGS72, Satrec, SatrecArray

ROOT = Path(__file__).resolve().parents[1]
SNAPSHOT = Path(os.environ.get(
    "VELUNOR_BATCH_SGP4_TLE",
    "/work/shared/data/tle/celestrak_spacetrack_2013-10-23/spaceTrackTLEs_23_10_2013.txt"))
SETS = 2000
EPOCHS = 480
RUNS = 5
CACHE_RUNS = 25  # calls per thread count (best of them: this machine's clock varies); the first two map the cache's memory
START_JD = 2456588.5  # 2013-10-23 00:00 UTC (MJD 56588)


def load():
    return "load %.1f" % os.getloadavg()[0]


def element_sets():
    lines = SNAPSHOT.read_text().splitlines()
    pairs = [(a[:69], b[:69]) for a, b in zip(lines, lines[1:]) if a.startswith("1 ") and b.startswith("2 ")]
    out = []
    for first, second in pairs[::7]:
        s = Satrec.twoline2rv(first, second, WGS72)
        if s.error == 0 and len(out) < SETS:
            out.append((first, second, s))
    return out


def best(function):
    times = []
    for _ in range(RUNS):
        t0 = time.perf_counter()
        function()
        times.append(time.perf_counter() - t0)
    return min(times)


def python_sgp4(sats):
    array = SatrecArray(sats)
    jd = np.full(EPOCHS, START_JD)
    fr = np.arange(EPOCHS) / 1440.0
    seconds = best(lambda: array.sgp4(jd, fr))
    return len(sats) * EPOCHS / seconds


# Batch widths tried beside heyoka's own (keyword arguments of sgp4_propagator): 8 lanes of 256-bit
# vectors and the 512-bit vectors heyoka leaves off by default (on this machine's AVX-512 Xeon,
# one pinned processor, load 18: own width 4 10.8M/s, 8 13.7M/s, 8 on 512-bit 16.3M/s, 16 14.5M/s
# with minutes; Julian-date pairs 3.7-4.9M/s).
HEYOKA_WIDTHS = ({"batch_size": 8}, {"batch_size": 8, "force_avx512": True}, {"batch_size": 16, "force_avx512": True})


def heyoka_near_earth(sats):
    """(near-Earth set count, [(form, width label, rate)]) of heyoka's SGP4 on one thread."""
    import heyoka as hy

    hy.set_nthreads(1)
    near = [s for s in sats if 2.0 * np.pi / s.no_kozai < 225.0]
    epoch = np.array([s.jdsatepoch for s in near])
    epoch_fraction = np.array([s.jdsatepochF for s in near])
    minutes = np.ascontiguousarray(((START_JD - epoch) - epoch_fraction)[None, :] * 1440.0
                                   + np.arange(EPOCHS, dtype=float)[:, None])
    rows = []
    for options in ({},) + HEYOKA_WIDTHS:
        propagator = hy.model.sgp4_propagator(near, **options)  # compiled here, outside the timing
        width = options.get("batch_size", hy.recommended_simd_size())
        label = f"width {width}" + (" (own)" if not options else "") + (" 512-bit" if options.get("force_avx512") else "")
        dates = np.zeros((EPOCHS, len(near)), dtype=propagator.jdtype)
        dates["jd"] = START_JD
        dates["frac"] = (np.arange(EPOCHS) / 1440.0)[:, None]
        out = np.empty((EPOCHS, propagator.nouts, len(near)))
        for form, times in (("minutes", minutes), ("Julian dates", dates)):
            propagator(times, out=out)
            rows.append((form, label, len(near) * EPOCHS / best(lambda: propagator(times, out=out))))
    return len(near), rows


def velunor_bench(binary, name, threads):
    """(wall-clock rate, processor-time rate, sets) of one benchmark of bench_batch_sgp4.cpp."""
    env = dict(os.environ, VELUNOR_BENCH_THREADS=str(threads))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run = subprocess.run([str(binary), f"--benchmark_filter=^{name}/", "--benchmark_format=json",
                          f"--benchmark_repetitions={RUNS}"],
                         env=env, check=True, capture_output=True, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    rows = [b for b in json.loads(run.stdout)["benchmarks"] if b.get("run_type") == "iteration"]
    rate = max(b["items_per_second"] for b in rows)
    items = sum(b["items_per_second"] * b["real_time"] * b["iterations"] / 1e3 for b in rows)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    # The processor time includes the set-up of the process (reading and initialising the sets),
    # so this rate is a lower bound.
    return rate, items / cpu, int(rows[0]["sets"])


CACHE_SCRIPT = r"""
import resource, sys, time
import velunor
from velunor.bodies import Constellation, Satellite
from velunor.elements import TLE
from velunor.enums import DevicePreference, TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan
threads, epochs, runs = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
device = getattr(DevicePreference, sys.argv[4])
velunor.set_thread_count(threads)
lines = sys.stdin.read().split("\n")
constellation = Constellation("bench")
for first, second in zip(lines[0::2], lines[1::2]):
    constellation[first[2:7].strip()] = Satellite.from_tle(TLE(first, second))
start = ModifiedJulianDate(56588, 0, TimeSystem.UTC)
step = TimeSpan.from_seconds(60.0)
end = start + TimeSpan.from_seconds(60.0 * (epochs - 1))
times = []
for _ in range(runs):
    f0 = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    c0 = time.process_time()
    t0 = time.perf_counter()
    constellation.cache_ephemeris(start, end, step, device=device)
    t1 = time.perf_counter()
    c1 = time.process_time()
    times.append((t1 - t0, c1 - c0, resource.getrusage(resource.RUSAGE_SELF).ru_minflt - f0))
wall, cpu, _ = min(times)
median = sorted(times, key=lambda t: t[1])[len(times) // 2][1]
# The first two calls map the memory of the two generations of arcs a replacing call holds.
faults = sorted(t[2] for t in times[2:])[(len(times) - 2) // 2]
print(wall, cpu, median, faults, velunor.get_thread_count())
"""


def machine_scaling(binary, cores=None):
    """{threads: best wall seconds} of BM_MachineComputeScaling (bench_machine_scaling.cpp): work
    that stays in registers, whose speed-up over one thread is the most any compute-bound call
    reaches on this machine at that moment; on `cores` when given."""
    pin = (lambda: os.sched_setaffinity(0, cores)) if cores else None
    run = subprocess.run([str(binary), "--benchmark_filter=^BM_MachineComputeScaling/", "--benchmark_format=json",
                          "--benchmark_repetitions=3"], check=True, capture_output=True, text=True, preexec_fn=pin)
    best = {}
    for row in json.loads(run.stdout)["benchmarks"]:
        if row.get("run_type") == "iteration":
            threads = int(row["threads"])
            best[threads] = min(best.get(threads, row["real_time"]), row["real_time"])
    return best


def parse_cores(text):
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


def cache_ephemeris(sets, threads, device="CPU", cores=None, build=None):
    """(wall seconds, processor seconds) of the best `Constellation.cache_ephemeris` call with a
    pool of `threads`, the median processor seconds, the median page faults of a call after the
    first two, and the pool's size; on `cores` when given."""
    # The package of $PYTHONPATH when set (another build to compare), else this tree's build.
    # `build` when given.
    env = dict(os.environ, PYTHONPATH=build or os.environ.get("PYTHONPATH") or str(ROOT / "build" / "python"))
    text = "\n".join(f"{a}\n{b}" for a, b, _ in sets)
    pin = (lambda: os.sched_setaffinity(0, cores)) if cores else None
    run = subprocess.run([sys.executable, "-c", CACHE_SCRIPT, str(threads), str(EPOCHS), str(CACHE_RUNS), device],
                         input=text, env=env, check=True, capture_output=True, text=True, preexec_fn=pin)
    seconds, cpu, median, faults, pool = run.stdout.split()
    return float(seconds), float(cpu), float(median), int(faults), int(pool)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", type=Path, default=ROOT / "build" / "velunor_bench")
    parser.add_argument("--cpu", type=int, default=2)
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--skip-threads", action="store_true")
    parser.add_argument("--cores", type=parse_cores, help="processors for the thread runs, e.g. 4-7")
    parser.add_argument("--only-threads", action="store_true", help="only the thread runs")
    parser.add_argument("--gpu", action="store_true", help="only the GPU against the CPU batch")
    parser.add_argument("--rounds", type=int, default=1, help="times the thread series is run")
    parser.add_argument("--builds", type=lambda text: text.split(","),
                        help="package directories compared in the thread runs, e.g. build/python,/tmp/old")
    args = parser.parse_args()
    sets = element_sets()
    sats = [s for _, _, s in sets]
    print(f"{len(sats)} sets x {EPOCHS} one-minute epochs")
    if args.gpu:
        print(f"-- Constellation.cache_ephemeris, {args.threads} threads, GPU against the CPU batch")
        for device in ("CPU", "GPU"):
            print(f"   ({load()})", end="")
            seconds, _, _, _, pool = cache_ephemeris(sets, args.threads, device)
            print(f" {device}: {len(sets) * EPOCHS / seconds:14,.0f} /s ({seconds * 1e3:.0f} ms, {pool} threads)")
        return

    if args.only_threads:
        thread_runs(sets, args)
        return
    everywhere = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {args.cpu})
    print(f"-- one core: pinned to processor {args.cpu}")
    rates = {}
    for name, label in (("BM_BatchSgp4NearEarth", "near-Earth"), ("BM_BatchSgp4DeepSpace", "deep-space"),
                        ("BM_BatchSgp4CacheEphemeris", "all")):
        print(f"   ({load()})", end="")
        wall, cpu, count = velunor_bench(args.bench, name, 1)
        rates[label] = wall
        print(f" velunor BatchSGP4 {label:10s} {count:5d} sets: {wall:14,.0f} /s wall, {cpu:14,.0f} /s processor")
    print(f"   ({load()}) heyoka sgp4_propagator, near-Earth sets:")
    near, rows = heyoka_near_earth(sats)
    for form, label, rate in rows:
        print(f"      {form:12s} {label:22s} {near:5d} sets: {rate:14,.0f} /s")
    print(f"   ({load()})", end="")
    print(f" python-sgp4 SatrecArray  {len(sats):5d} sets: {python_sgp4(sats):14,.0f} /s")
    for form in ("minutes", "Julian dates"):
        form_rows = [row for row in rows if row[0] == form]
        own = next(rate for _, label, rate in form_rows if "own" in label)
        fastest = max(form_rows, key=lambda row: row[2])
        print(f"   velunor near-Earth / heyoka {form}: {rates['near-Earth'] / fastest[2]:.2f} against its fastest "
              f"({fastest[1]}), {rates['near-Earth'] / own:.2f} against its own width (goal 2 against the fastest)")
    os.sched_setaffinity(0, everywhere)

    if not args.skip_threads:
        thread_runs(sets, args)


def thread_runs(sets, args):
    where = f"pinned to processors {sorted(args.cores)}" if args.cores else "unpinned"
    counts = [1]
    while counts[-1] * 2 < args.threads:
        counts.append(counts[-1] * 2)
    if args.threads > 1:
        counts.append(args.threads)
    builds = args.builds or [None]
    best = {}  # (build, threads) -> the best wall time over all rounds
    for round_ in range(args.rounds):
        print(f"-- Constellation.cache_ephemeris from Python, {where}"
              + (f", round {round_ + 1}" if args.rounds > 1 else ""))
        one = {}
        walls = {}  # (build, threads) -> this round's wall time, beside this round's ceiling
        for threads in counts:
            for build in builds:
                print(f"   ({load()})", end="")
                wall, cpu, median, faults, pool = cache_ephemeris(sets, threads, cores=args.cores, build=build)
                one.setdefault(build, wall)
                walls[build, pool] = wall
                best[build, pool] = min(best.get((build, pool), wall), wall)
                label = f"{build}: " if build else ""
                print(f" {label}{pool} threads: {len(sets) * EPOCHS / wall:14,.0f} /s ({wall * 1e3:5.1f} ms, processor "
                      f"{cpu * 1e3:5.1f} ms, median {median * 1e3:5.1f} ms, {faults} page faults a call), "
                      f"speed-up {one[build] / wall:.2f} (goal {0.75 * pool:.2f})")
        if args.bench.exists():
            ceiling = machine_scaling(args.bench, args.cores)
            print(f"   ({load()}) machine ceiling (register-only work), speed-up over one thread: "
                  + ", ".join(f"{n} threads {ceiling[1] / ceiling[n]:.2f}" for n in sorted(ceiling) if n > 1))
            for build in builds:
                label = f"{build}: " if build else ""
                times = {pool: wall for (name, pool), wall in walls.items() if name == build}
                shared = [n for n in sorted(times) if n > 1 and n in ceiling and 1 in times]
                if shared:
                    print(f"   {label}this round's speed-up as a fraction of the ceiling's (goal 0.9): "
                          + ", ".join(f"{n} threads {(times[1] / times[n]) / (ceiling[1] / ceiling[n]):.2f}"
                                      for n in shared))
    if args.rounds > 1:
        # A round's one-thread time moves with the machine's clock from one run to the next; the
        # best of every round for each thread count compares the calls each at their fastest.
        print("-- best of all rounds")
        for build in builds:
            label = f"{build}: " if build else ""
            one = best[build, 1]
            for (name, pool), wall in sorted(best.items(), key=lambda item: item[0][1]):
                if name == build:
                    print(f"   {label}{pool} threads: {wall * 1e3:5.1f} ms, speed-up {one / wall:.2f} "
                          f"(goal {0.75 * pool:.2f})")


if __name__ == "__main__":
    main()
