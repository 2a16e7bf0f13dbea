#!/usr/bin/env python3
"""Reads and writes the 53 NASA CARA conjunction data messages (tests/data/ccsds/cdm_cara and its
oblique/ folder) with velunor and with the PyPI peer ccsds-ndm (xsdata models of the NDM/XML
schemas): each KVN text is read into a message, which is written back as KVN and as XML. The texts
are in memory before the clock starts. Prints the best time of each over alternating rounds and
their ratio; the goal is velunor at least 50 times faster.

Usage: PYTHONPATH=build/dev/python python3 bench/schemas/bench_ccsds_cdm_peers.py [rounds]
"""
import sys
from pathlib import Path

from ccsds_ndm.mapping import NDMFileFormats
from ccsds_ndm.ndm_io import NdmIo
from velunor.schemas import CDM

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of_alternating

ROOT = Path(__file__).resolve().parents[2]
CARA = ROOT / "tests" / "data" / "ccsds" / "cdm_cara"
GOAL = 50.0


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    texts = [p.read_text(encoding="utf-8") for p in sorted([*CARA.glob("*.cdm"), *(CARA / "oblique").glob("*.cdm")])]
    assert len(texts) == 53, len(texts)
    peer = NdmIo()

    def ours():
        for text in texts:
            cdm = CDM.from_kvn(text)
            cdm.to_kvn()
            cdm.to_xml()

    def theirs():
        for text in texts:
            message = peer.from_string(text)
            peer.to_string(message, NDMFileFormats.KVN)
            peer.to_string(message, NDMFileFormats.XML)

    velunor, ccsds_ndm = best_of_alternating(rounds, ours, theirs)
    ratio = ccsds_ndm / velunor
    print(f"53 CARA CDMs, read KVN + write KVN and XML, best of {rounds} rounds")
    print(f"  velunor   {velunor * 1e3:9.2f} ms  ({velunor / 53 * 1e6:8.1f} us per message)")
    print(f"  ccsds-ndm {ccsds_ndm * 1e3:9.2f} ms  ({ccsds_ndm / 53 * 1e6:8.1f} us per message)")
    print(f"  ratio {ratio:.0f}x (goal >= {GOAL:.0f}x: {'met' if ratio >= GOAL else 'NOT met'})")


if __name__ == "__main__":
    main()
