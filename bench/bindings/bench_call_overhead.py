"""Cost of a Python call into the library, in ns per call, beside a plain C function of the same
arity called in the same run. The binding layer aims to stay within 2x of the plain call.

Run from a test build:  PYTHONPATH=build/wheel/testing python3 bench/bindings/bench_call_overhead.py
"""

import os
import sys
import timeit

sys.path.insert(0, os.environ.get("VELUNOR_TESTING_DIR", "build/wheel/testing"))
import _velunor_testing as t  # noqa: E402

probe = t.Probe(1.0, 2.0)
plain_noargs, plain_three = t.plain_noargs, t.plain_three
total, sum3 = probe.total, probe.sum3

CASES = [
    ("method, no arguments", lambda: total(), lambda: plain_noargs()),
    ("method, three floats", lambda: sum3(1.0, 2.0, 3.0), lambda: plain_three(1.0, 2.0, 3.0)),
    ("getter", lambda: probe.a, lambda: plain_noargs()),
]


def ns_per_call(fn, number=1_000_000, repeat=7):
    # The lambda's own cost is in both columns alike; the best of several runs resists noise.
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number * 1e9


def main():
    print(f"{'call':<24}{'library ns':>12}{'plain C ns':>12}{'ratio':>8}")
    worst = 0.0
    for name, library, plain in CASES:
        lib_ns, plain_ns = ns_per_call(library), ns_per_call(plain)
        ratio = lib_ns / plain_ns
        worst = max(worst, ratio)
        print(f"{name:<24}{lib_ns:>12.1f}{plain_ns:>12.1f}{ratio:>8.2f}")
    print(f"worst ratio {worst:.2f} (goal: at most 2.00)")


if __name__ == "__main__":
    main()
