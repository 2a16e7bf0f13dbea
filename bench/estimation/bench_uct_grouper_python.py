"""UCTTrackletGrouper.screen of one arriving tracklet into a 34-tracklet pool beside one batch
Tracklet.get_candidate_grouping_report over the same 35 tracklets, same configuration, same run.

The scenario is the 35-tracklet night of tests/python/uct_scenarios.py: five real geosynchronous
objects (python-sgp4 truth) seen every 40 minutes from one northern site. The screen derives one
tracklet's evidence (its fit and 256-particle hypothesis cloud) and scores at most 34 pairs, then
re-assembles the whole pool; the batch pass derives all 35 clouds and scores all 595 pairs. Each
screen starts from a pool seeded with the other 34 (the seed is not timed); the arriving tracklet
is each of the night's last five in turn. Both reports are checked equal before timing.

Run from the repository root:
    PYTHONPATH=build/python:tests/python python3 bench/estimation/bench_uct_grouper_python.py [--threads N]
"""

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(ROOT / "tests" / "data" / "eop"))
sys.path.insert(0, str(ROOT / "tests" / "python"))

import uct_scenarios as sc  # noqa: E402
import velunor  # noqa: E402
from velunor.elements import Tracklet  # noqa: E402
from velunor.estimation import UCTCandidateGroupingConfig, UCTTrackletGrouper  # noqa: E402


def spans(report):
    return [(s.id, s.score) for s in report.spans], report.ungrouped_tracklet_ids


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, default=0, help="library worker threads (0: one per core)")
    parser.add_argument("--preset", default="default", choices=("default", "measurement_first", "accuracy_first"))
    args = parser.parse_args()
    if args.threads:
        velunor.set_thread_count(args.threads)
    config = getattr(UCTCandidateGroupingConfig, args.preset)()
    tracklets, _ = sc.leftover_scenario()

    batch_times, screen_times = [], []
    for k in range(len(tracklets) - 5, len(tracklets)):
        arriving = tracklets[k]
        held = tracklets[:k] + tracklets[k + 1:]
        grouper = UCTTrackletGrouper(config)
        grouper.seed(held)
        start = time.perf_counter()
        screened = grouper.screen(arriving)
        screen_times.append(time.perf_counter() - start)

        start = time.perf_counter()
        batch = Tracklet.get_candidate_grouping_report(held + [arriving], config)
        batch_times.append(time.perf_counter() - start)
        assert spans(screened.report) == spans(batch)

    screen = statistics.median(screen_times)
    batch = statistics.median(batch_times)
    print(f"preset {args.preset}, {len(tracklets)} tracklets, median of {len(screen_times)}")
    print(f"  screen one into 34 : {screen * 1e3:9.2f} ms")
    print(f"  batch pass over 35 : {batch * 1e3:9.2f} ms")
    print(f"  ratio              : {batch / screen:9.1f}")


if __name__ == "__main__":
    main()
