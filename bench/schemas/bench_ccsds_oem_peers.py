#!/usr/bin/env python3
"""OEM read+write of 20,000 states: velunor against the PyPI `oem` package.

One message of 20,000 TEME states a minute apart (one segment, no covariance), as KVN and as XML
files. Each side reads the file and writes the message back to a file in the same encoding:
velunor through `OEM.from_file` and `to_kvn` / `to_xml`, the peer through
`OrbitEphemerisMessage.open` and `save_as`. The best of several rounds is kept on each side, and
the ratio peer / velunor is printed (the goal is at least 20x).

Usage: PYTHONPATH=build/dev/python python3 bench/schemas/bench_ccsds_oem_peers.py [--states N]
"""
import argparse
import datetime
import math
import tempfile
import time
import warnings
from pathlib import Path

from oem import OrbitEphemerisMessage

from velunor.schemas import OEM

START = datetime.datetime(2017, 1, 1)


def kvn_text(count):
    # A circular orbit of radius 7000 km sampled every 60 s, in the numbers the OEM writers print.
    rows = []
    for i in range(count):
        angle = 1.0e-3 * 60.0 * i
        c, s = math.cos(angle), math.sin(angle)
        epoch = (START + datetime.timedelta(seconds=60 * i)).strftime("%Y-%m-%dT%H:%M:%S.000")
        rows.append(f"{epoch} {7000.0 * c:.6f} {7000.0 * s:.6f} 100.000000 "
                    f"{-7.0 * s:.9f} {7.0 * c:.9f} 0.010000000")
    last = rows[-1].split()[0]
    return "\n".join([
        "CCSDS_OEM_VERS = 2.0",
        "CREATION_DATE = 2017-01-01T00:00:00.000",
        "ORIGINATOR = BENCH",
        "",
        "META_START",
        "OBJECT_NAME = SAT",
        "OBJECT_ID = 2017-001A",
        "CENTER_NAME = EARTH",
        "REF_FRAME = TEME",
        "TIME_SYSTEM = UTC",
        "START_TIME = 2017-01-01T00:00:00.000",
        f"STOP_TIME = {last}",
        "INTERPOLATION = HERMITE",
        "INTERPOLATION_DEGREE = 3",
        "META_STOP",
        "",
        *rows,
    ]) + "\n"


def best_of(rounds, work):
    best = math.inf
    for _ in range(rounds):
        began = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - began)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--states", type=int, default=20_000)
    parser.add_argument("--rounds", type=int, default=15, help="velunor rounds (the peer runs 3)")
    args = parser.parse_args()
    warnings.simplefilter("ignore")  # the peer's astropy and ElementTree warnings

    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        sources = {"KVN": folder / "in.oem", "XML": folder / "in.xml"}
        sources["KVN"].write_text(kvn_text(args.states))
        sources["XML"].write_text(OEM.from_file(str(sources["KVN"])).to_xml())
        print(f"OEM read+write of {args.states} states (best of {args.rounds} velunor / 3 peer rounds)")
        for encoding, source in sources.items():
            out = folder / f"out_velunor.{encoding.lower()}"
            peer_out = folder / f"out_peer.{encoding.lower()}"

            def ours():
                message = OEM.from_file(str(source))
                out.write_text(message.to_kvn() if encoding == "KVN" else message.to_xml())

            def peer():
                OrbitEphemerisMessage.open(source).save_as(peer_out, file_format=encoding.lower())

            mine = best_of(args.rounds, ours)
            theirs = best_of(3, peer)
            print(f"{encoding}: velunor {mine * 1e3:8.1f} ms   oem {theirs * 1e3:8.1f} ms   "
                  f"ratio {theirs / mine:6.1f}x")


if __name__ == "__main__":
    main()
