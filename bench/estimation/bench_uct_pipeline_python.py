"""UCTCandidateGenerator.generate over the simulated nights of tests/python/uct_pipeline_scenarios.py on
one worker thread and on N, same run, with the refinement stage on its own.

Nights (--variants, default both):
- plain: ANIK G1, NIMIQ 4, SES-10 and TDRS 3 from two telescopes, tracklets every 80 minutes for 4
  hours, survey singles, junk and a conflicting repeated id (4 candidates);
- wide: the same night without survey singles plus UFO 10 (USA 146) and TELSTAR 11N, seen from the
  southern telescope (6 candidates), so that refinement has at least as many spans as the benchmark
  has worker threads.
python-sgp4 is the truth of both.

The worker count of a process is fixed at its first use, so each count runs in its own child process
of this run (the data directory holds the night's 2026 Earth-orientation, leap-second, space-weather
and Sun and Moon tables; numpy's BLAS threads are held to one). Each child builds the batch once and
calls generate --repeats times with default settings; the first call also loads the process-wide
tables, so the best of the calls is compared. bench_uct_refinement.cpp (BM_UCTRefineEightSpans) times
refinement serially and on N workers inside one process. No open peer runs a UCT pipeline: the figures
are the library's own scaling and throughput.

Prints, per night and N: how many cores N spinning processes get at the start (on a shared machine
the ceiling of any wall speed-up), the pipeline's stage times, the grouping pass's own split (evidence, scoring,
assembly) over the night's tracklets, the wall times and speed-up of the whole call and of the
refinement stage (its refinement_duration) beside their targets, and the load average of the (possibly
shared) machine. Asserts that every report is identical to the one-thread report apart from the stage
times.

Run from the repository root:
    PYTHONPATH=build/python:tests/python python3 bench/estimation/bench_uct_pipeline_python.py [--repeats R]
        [--variants V[,V...]] [--threads N[,N...]] [--revisits K]
"""

import argparse
import multiprocessing
import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "python"))

import uct_pipeline_scenarios as ps  # noqa: E402

STAGES = ("tracklet_formation_duration", "tracklet_fitting_duration", "candidate_grouping_duration",
          "hypothesis_generation_duration", "refinement_duration", "expansion_duration",
          "catalog_prefilter_duration", "catalog_postcheck_duration")


def without_times(record):
    out = {k: v for k, v in record.items()
           if k not in ("walls", "refinement_walls", "threads", "grouping_stages", "cpu_seconds")}
    out["diagnostics"] = {k: v for k, v in record["diagnostics"].items() if not k.endswith("_duration")}
    return out


def spin(seconds):
    start = time.process_time()
    while time.process_time() - start < seconds:
        pass


def cores_obtained(n, seconds=0.5):
    """How many cores n processes that each spin `seconds` of CPU get together: n on an idle machine,
    less on a busy one, where no wall speed-up can pass it."""
    with multiprocessing.Pool(n) as pool:
        start = time.perf_counter()
        pool.map(spin, [seconds] * n)
        return n * seconds / (time.perf_counter() - start)


def verdict(value, target):
    return f"target >= {target:.2f}  {'met' if value >= target else 'NOT met'}"


def stage_line(record):
    d = record["diagnostics"]
    g = record["grouping_stages"]
    return (", ".join(f"{s[:-9]} {d[s]:.3f}" for s in STAGES if d.get(s)) +
            f" s; grouping pass (best): evidence {g['evidence']:.3f}, scoring {g['scoring']:.3f}, "
            f"assembly {g['assembly']:.3f} s")


def cpu_note(record):
    """The CPU seconds of the fastest call over all threads, and the cores they amount to: on a shared
    machine a wall speed-up can stop at the cores the process was given, not at its own work."""
    k = record["walls"].index(min(record["walls"]))
    cpu = record["cpu_seconds"][k]
    return f"CPU {cpu:.3f} s, {cpu / record['walls'][k]:.2f} cores busy"


def report_night(variant, one, others, repeats, revisits):
    observations = one["observations"]
    candidates = len(one["candidates"])
    tracklets = one["diagnostics"].get("tracklet_count", 0)
    wall_1 = min(one["walls"])
    refine_1 = min(one["refinement_walls"])
    print(f"\nnight {variant}, {revisits} revisits: {observations} observations, {tracklets} tracklets "
          f"({tracklets * (tracklets - 1) // 2} tracklet pairs to score), {candidates} candidates, "
          f"{len(one['unassociated'])} unassociated, {len(one['catalog_pairs'])} catalog pairs; "
          f"best of {repeats} calls")
    print(f"   1 thread : stages (last call) {stage_line(one)}")
    print(f"   1 thread : generate {wall_1:.3f} s ({cpu_note(one)}), refinement {refine_1 * 1e3:.2f} ms; "
          f"{observations / wall_1:.1f} observations/s/core (aim >= 100)")
    for every in others:
        n = every["threads"]
        assert without_times(one) == without_times(every), f"{variant}: reports differ between 1 and {n} threads"
        wall_n = min(every["walls"])
        refine_n = min(every["refinement_walls"])
        speedup = wall_1 / wall_n
        refine_speedup = refine_1 / refine_n if refine_n > 0 else float("inf")
        print(f"  {n:2d} threads: stages (last call) {stage_line(every)}")
        whole = verdict(speedup, 1.0 + 0.25 * (n - 1)) + " (1 + 0.25 (N - 1))" if n <= 4 else "(target for N <= 4)"
        print(f"  {n:2d} threads: generate {wall_n:.3f} s ({cpu_note(every)}), speed-up {speedup:.2f}  {whole}")
        refine_note = verdict(refine_speedup, 1.0) + " (never slower)"
        if candidates >= n:
            refine_note += "; " + verdict(refine_speedup, 0.6 * n) + " (0.6 N, candidates >= N)"
        print(f"  {n:2d} threads: refinement {refine_n * 1e3:.2f} ms, speed-up {refine_speedup:.2f}  {refine_note}")
        print(f"  {n:2d} threads: reports identical to 1 thread: yes")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5, help="generate calls per worker count")
    parser.add_argument("--variants", default="plain,wide",
                        help="scenario variants (plain, wide, ekf, catalog, coorbital, burn), comma-separated")
    parser.add_argument("--threads", default="2,4",
                        help="the N of the comparison, comma-separated (0: one per logical processor)")
    parser.add_argument("--revisits", type=int, default=ps.REVISITS,
                        help="revisits per telescope, 80 min apart (default: the 4-hour night's 4)")
    args = parser.parse_args()
    counts = [int(text) for text in args.threads.split(",")]

    print(f"load average at the start: {', '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print("cores the machine gives to N spinning processes: " +
          ", ".join(f"N={n}: {cores_obtained(n):.2f}" for n in sorted({1, *counts}) if n > 0))
    with tempfile.TemporaryDirectory() as tmp:
        data = ps.night_data_directory(tmp)
        for variant in args.variants.split(","):
            runs = [ps.run_child(variant, count, data, repeats=args.repeats, revisits=args.revisits,
                                 grouping_stages=True) for count in [1] + counts]
            report_night(variant, runs[0], runs[1:], args.repeats, args.revisits)
    print(f"\nload average at the end: {', '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
