"""Writes peer_afspc.out: python-sgp4's states for Vallado's verification sets in operation mode 'a'.

One-off generator (python-sgp4 2.27, WGS-72); rerun only when a fixture changes. The published
tcppver.out was made in the improved mode 'i'; the library runs the AFSPC mode 'a', which forms
the Greenwich angle at epoch by the AFSPC formula. This file holds the peer's output in mode 'a'
for the same element sets (../tle/SGP4-VER.TLE), the same times and the same call order as the
verification driver: 0 minutes, then start, start + step, ... up to stop, ending at the first error.

Format, like tcppver.out: a line "<satnum> xx" per set, then "t x y z vx vy vz" (minutes, km,
km/s, 8 and 9 decimals as in tcppver.out), and "t error <code>" where the peer's propagation
failed. The epoch handed to sgp4init is jdsatepoch - 2433281.5 + jdsatepochF (days since 1949
December 31 0h), the form in which the epoch keeps its full precision.
"""
import pathlib

import sgp4
from sgp4.api import WGS72, Satrec

HERE = pathlib.Path(__file__).parent


def times(start, stop, step):
    # The driver's loop, float for float.
    yield 0.0
    t = start
    if abs(t) > 1.0e-8:
        t -= step
    while t < stop:
        t += step
        if t > stop:
            t = stop
        yield t


def main():
    lines = (HERE.parent / "tle" / "SGP4-VER.TLE").read_text().splitlines()
    out = [f"# python-sgp4 {sgp4.__version__}, WGS-72, operation mode 'a' (see peer_afspc.py)"]
    for first, second in zip(lines, lines[1:]):
        if not (first.startswith("1 ") and second.startswith("2 ")):
            continue
        start, stop, step = (float(x) for x in second[69:].split())
        parsed = Satrec.twoline2rv(first[:69], second[:69], WGS72)
        s = Satrec()
        s.sgp4init(WGS72, "a", parsed.satnum, (parsed.jdsatepoch - 2433281.5) + parsed.jdsatepochF, parsed.bstar,
                   parsed.ndot, parsed.nddot, parsed.ecco, parsed.argpo, parsed.inclo, parsed.mo, parsed.no_kozai,
                   parsed.nodeo)
        out.append(f"{parsed.satnum} xx")
        for t in times(start, stop, step):
            error, r, v = s.sgp4_tsince(t)
            if error:
                out.append(f"{t:17.8f} error {error}")
                break
            out.append(f"{t:17.8f}" + "".join(f" {x:16.8f}" for x in r) + "".join(f" {x:14.9f}" for x in v))
    (HERE / "peer_afspc.out").write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
