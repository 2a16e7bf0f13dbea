"""Timing shared by the Python benchmarks that set the library against a peer: the best of several
runs, since the fastest run is the one least disturbed by the rest of the machine."""

import time


def best_of(run, repeats=7):
    """The best wall time [s] of `repeats` calls of `run`."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def best_of_alternating(runs, first, second):
    """The best time of each of two functions over `runs` rounds that run them in turn, so that a
    change of machine load during the benchmark touches both alike."""
    best = [float("inf"), float("inf")]
    for _ in range(runs):
        for k, fn in enumerate((first, second)):
            start = time.perf_counter()
            fn()
            best[k] = min(best[k], time.perf_counter() - start)
    return best
