"""UCTCandidateGenerator.generate over the simulated night of tests/python/uct_pipeline_scenarios.py
(ANIK G1, NIMIQ 4, SES-10 and TDRS 3 from two telescopes: tracklets every 80 minutes for 4 hours,
survey singles, junk and a conflicting repeated id; python-sgp4 truth) on one worker thread and on N
(all by default, or several counts), same run.

The worker count of a process is fixed at its first use, so each count runs in its own child process
(the data directory holds the night's 2026 Earth-orientation, leap-second, space-weather and Sun and
Moon tables). Each child builds the batch once and calls generate --repeats times with default
settings; the first call also loads the process-wide tables, so the best of the calls is compared. No
open peer runs a UCT pipeline: the figures are the library's own scaling and throughput.

Prints the wall times, the speed-up of the whole call and of the refinement stage (its
refinement_duration) for each N, observations per second per core, the targets beside them and the load
average of the (possibly shared) machine; asserts that every report is identical to the one-thread
report apart from the stage times.

Run from the repository root:
    PYTHONPATH=build/python:tests/python python3 bench/bench_uct_pipeline_python.py [--repeats R] [--variant V]
        [--threads N[,N...]] [--revisits K]
e.g. --threads 2,4 for the one-, two- and four-thread figures of one run.
"""

import argparse
import os
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))

import uct_pipeline_scenarios as ps  # noqa: E402


def without_times(record):
    out = {k: v for k, v in record.items() if k not in ("walls", "refinement_walls", "threads")}
    out["diagnostics"] = {k: v for k, v in record["diagnostics"].items() if not k.endswith("_duration")}
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5, help="generate calls per worker count")
    parser.add_argument("--variant", default="plain", help="scenario variant (plain, ekf, catalog, coorbital, burn)")
    parser.add_argument("--threads", default="0",
                        help="the N of the comparison, or several separated by commas (0: one per logical processor)")
    parser.add_argument("--revisits", type=int, default=ps.REVISITS,
                        help="revisits per telescope, 80 min apart (default: the 4-hour night's 4)")
    args = parser.parse_args()
    counts = [int(text) for text in args.threads.split(",")]

    print(f"load average at the start: {', '.join(f'{x:.2f}' for x in os.getloadavg())}")
    with tempfile.TemporaryDirectory() as tmp:
        data = ps.night_data_directory(tmp)
        one = ps.run_child(args.variant, 1, data, repeats=args.repeats, revisits=args.revisits)
        others = [ps.run_child(args.variant, count, data, repeats=args.repeats, revisits=args.revisits)
                  for count in counts]

    for every in others:
        assert without_times(one) == without_times(every), f"reports differ between 1 and {every['threads']} threads"
    observations = one["observations"]
    candidates = len(one["candidates"])
    wall_1 = min(one["walls"])
    refine_1 = min(one["refinement_walls"])

    d = one["diagnostics"]
    stages = ("tracklet_formation_duration", "tracklet_fitting_duration", "candidate_grouping_duration",
              "hypothesis_generation_duration", "refinement_duration", "expansion_duration",
              "catalog_prefilter_duration", "catalog_postcheck_duration")
    tracklets = d.get("tracklet_count", 0)
    print(f"variant {args.variant}, {args.revisits} revisits: {observations} observations, {tracklets} tracklets "
          f"({tracklets * (tracklets - 1) // 2} tracklet pairs to score), "
          f"{candidates} candidates, {len(one['unassociated'])} unassociated, "
          f"{len(one['catalog_pairs'])} catalog pairs; best of {args.repeats} calls")
    print("stages on 1 thread (last call): " + ", ".join(f"{s[:-9]} {d[s]:.3f} s" for s in stages if s in d))
    print(f"generate   1 thread : {wall_1:8.3f} s   (all calls: {', '.join(f'{w:.3f}' for w in one['walls'])})")
    print(f"observations/s/core  : {observations / wall_1:8.1f} on 1 thread   aim >= 100  "
          f"{'met' if observations / wall_1 >= 100.0 else 'NOT met'}")
    for every in others:
        n = every["threads"]
        wall_n = min(every["walls"])
        refine_n = min(every["refinement_walls"])
        speedup = wall_1 / wall_n
        refine_speedup = refine_1 / refine_n if refine_n > 0 else float("inf")
        whole_target = 1.0 + 0.25 * (n - 1)
        refine_target = 0.6 * min(n, candidates)
        e = every["diagnostics"]
        print(f"stages on {n} threads (last call): " + ", ".join(f"{s[:-9]} {e[s]:.3f} s" for s in stages if s in e))
        print(f"generate  {n:2d} threads: {wall_n:8.3f} s   (all calls: {', '.join(f'{w:.3f}' for w in every['walls'])})")
        print(f"speed-up whole call  : {speedup:6.2f}   target >= {whole_target:.2f} (1 + 0.25 (N - 1))"
              f"  {'met' if speedup >= whole_target else 'NOT met'}")
        refine_note = (f"target >= {refine_target:.2f} (0.6 min(N, candidates))"
                       f"  {'met' if refine_speedup >= refine_target else 'NOT met'}" if n <= 4
                       else f"(target defined for N <= 4; 0.6 min(4, candidates) = {0.6 * min(4, candidates):.2f})")
        print(f"speed-up refinement  : {refine_speedup:6.2f}   ({refine_1:.3f} s -> {refine_n:.3f} s)  {refine_note}")
        print(f"observations/s/core  : {observations / (wall_n * n):8.1f} on {n} threads")
        print("reports identical on 1 and", n, "threads: yes")
    print(f"load average at the end: {', '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
