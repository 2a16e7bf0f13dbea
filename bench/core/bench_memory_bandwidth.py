"""Memory bandwidth of this machine on 1, 2, 4 and 8 threads.

One `Constellation.cache_ephemeris` call of the batch SGP4 bench (2,000 sets x 480 epochs) writes
about 115 MB of states (120 bytes each) and reads none back. This writes the same amount into an
array already in memory (a fill: every line is fetched before it is written, as the states'
lines are) and copies it between two arrays, split over threads (numpy releases the interpreter
lock for both), and prints the best of 15 runs. The fill time on N threads is the least time a
call on N threads spends writing its states; where the rate stops rising with threads, a call
that writes that much cannot scale further.

    taskset -c 0-7 python3 bench/core/bench_memory_bandwidth.py
"""

import threading
import time

import numpy as np

BYTES = 115_000_000


def main():
    n = BYTES // 8
    dst = np.zeros(n)
    src = np.ones(n)
    dst[:] = 2.0  # every page of both arrays mapped before timing

    def fill(lo, hi):
        dst[lo:hi] = 3.0

    def copy(lo, hi):
        dst[lo:hi] = src[lo:hi]

    def shortest(threads, work):
        edges = np.linspace(0, n, threads + 1).astype(int)
        best = float("inf")
        for _ in range(15):
            workers = [threading.Thread(target=work, args=(edges[k], edges[k + 1])) for k in range(threads)]
            start = time.perf_counter()
            for w in workers:
                w.start()
            for w in workers:
                w.join()
            best = min(best, time.perf_counter() - start)
        return best

    for threads in (1, 2, 4, 8):
        w = shortest(threads, fill)
        t = shortest(threads, copy)
        print(f"{threads} threads: fill of {BYTES / 1e6:.0f} MB in {w * 1e3:.1f} ms ({BYTES / w / 1e9:.1f} GB/s), "
              f"copy in {t * 1e3:.1f} ms ({BYTES / t / 1e9:.1f} GB/s)")


if __name__ == "__main__":
    main()
