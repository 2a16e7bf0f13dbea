"""Memory copy bandwidth of this machine on 1, 2, 4 and 8 threads.

One `Constellation.cache_ephemeris` call of the batch SGP4 bench (2,000 sets x 480 epochs) writes
about 115 MB of states; this copies the same amount between two arrays already in memory, split
over threads (numpy releases the interpreter lock for the copies), and prints the best of 15 runs.
Where the rate stops rising with threads, a call that writes that much cannot scale further.

    taskset -c 0-7 python3 bench/bench_memory_bandwidth.py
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

    def best_copy(threads):
        edges = np.linspace(0, n, threads + 1).astype(int)

        def copy(lo, hi):
            dst[lo:hi] = src[lo:hi]

        best = float("inf")
        for _ in range(15):
            workers = [threading.Thread(target=copy, args=(edges[k], edges[k + 1])) for k in range(threads)]
            start = time.perf_counter()
            for w in workers:
                w.start()
            for w in workers:
                w.join()
            best = min(best, time.perf_counter() - start)
        return best

    for threads in (1, 2, 4, 8):
        t = best_copy(threads)
        print(f"{threads} threads: copy of {BYTES / 1e6:.0f} MB in {t * 1e3:.1f} ms ({BYTES / t / 1e9:.1f} GB/s)")


if __name__ == "__main__":
    main()
