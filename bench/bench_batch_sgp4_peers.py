"""Batch SGP4 propagations per second beside heyoka and python-sgp4, in one run.

Workload (the ephemeris-cache case of a constellation): 2,000 real element sets, every 7th set of
the 2013-10-23 Space-Track snapshot (about a fifth deep space), over 480 one-minute epochs from
2013-10-23 00:00 UTC.
  - velunor: `BatchSGP4::propagate` (CPU, TEME) through bench/bench_batch_sgp4.cpp, on one pool
    thread and on every processor this process may use (P = len(os.sched_getaffinity(0))).
  - heyoka: `heyoka.model.sgp4_propagator` over its near-Earth sets only (it has no deep-space
    theory), `heyoka.set_nthreads(1)`, the compilation of the propagator excluded, dates as
    Julian-date pairs made once beforehand.
  - python-sgp4: `SatrecArray.sgp4` over all sets on Julian-date arrays made once beforehand.
Items are propagations (sets × epochs); the best of several runs is reported.

Run from the repository root after building with -DVELUNOR_BUILD_TESTS=ON:
    python3 bench/bench_batch_sgp4_peers.py [path/to/velunor_bench]
The snapshot path may be given in $VELUNOR_BATCH_SGP4_TLE.
"""

import json
import os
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
START_JD = 2456588.5  # 2013-10-23 00:00 UTC (MJD 56588)


def satellites():
    lines = SNAPSHOT.read_text().splitlines()
    pairs = [(a[:69], b[:69]) for a, b in zip(lines, lines[1:]) if a.startswith("1 ") and b.startswith("2 ")]
    out = []
    for first, second in pairs[::7]:
        s = Satrec.twoline2rv(first, second, WGS72)
        if s.error == 0 and len(out) < SETS:
            out.append(s)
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


def heyoka_near_earth(sats):
    import heyoka as hy

    hy.set_nthreads(1)
    near = [s for s in sats if 2.0 * np.pi / s.no_kozai < 225.0]
    propagator = hy.model.sgp4_propagator(near)  # compiled here, outside the timing
    dates = np.zeros((EPOCHS, len(near)), dtype=propagator.jdtype)
    dates["jd"] = START_JD
    dates["frac"] = (np.arange(EPOCHS) / 1440.0)[:, None]
    out = np.empty((EPOCHS, propagator.nouts, len(near)))
    propagator(dates, out=out)
    seconds = best(lambda: propagator(dates, out=out))
    return len(near), len(near) * EPOCHS / seconds


def velunor(binary, threads):
    env = dict(os.environ, VELUNOR_BENCH_THREADS=str(threads))
    run = subprocess.run([str(binary), "--benchmark_filter=BM_BatchSgp4CacheEphemeris",
                          "--benchmark_format=json", f"--benchmark_repetitions={RUNS}"],
                         env=env, check=True, capture_output=True, text=True)
    rates = [b["items_per_second"] for b in json.loads(run.stdout)["benchmarks"] if b.get("run_type") == "iteration"]
    return max(rates)


def main():
    binary = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "velunor_bench"
    sats = satellites()
    processors = len(os.sched_getaffinity(0))
    print(f"{len(sats)} sets x {EPOCHS} epochs")
    one = velunor(binary, 1)
    print(f"velunor BatchSGP4, 1 thread:          {one:14,.0f} propagations/s (all sets)")
    many = velunor(binary, processors)
    print(f"velunor BatchSGP4, {processors:2d} threads:         {many:14,.0f} propagations/s "
          f"({many / one:.2f}x one thread, target {0.75 * min(processors, 16):.2f}x)")
    near, rate = heyoka_near_earth(sats)
    print(f"heyoka sgp4_propagator, 1 thread:    {rate:14,.0f} propagations/s ({near} near-Earth sets)")
    print(f"python-sgp4 SatrecArray:             {python_sgp4(sats):14,.0f} propagations/s (all sets)")
    print(f"velunor 1 thread / heyoka:           {one / rate:.2f}")


if __name__ == "__main__":
    main()
