"""Writes peer_fields.txt: python-sgp4's reading of every element set of the fixtures.

One-off generator (python-sgp4 2.27, Satrec.twoline2rv, WGS-72 constants); rerun only when a
fixture changes. Each output line: file name, then the peer's satnum classification intldesg
(or "-" when blank) epochyr jdsatepoch jdsatepochF ndot nddot bstar ephtype elnum inclo nodeo
ecco argpo mo no_kozai revnum, in the peer's units (rad, rad/min, rad/min^2, rad/min^3).
"""
import pathlib

import sgp4
from sgp4.api import Satrec

HERE = pathlib.Path(__file__).parent
FILES = ["SGP4-VER.TLE", "spacetrack_2013-10-23_first200.tle", "stations_2026-05-30.tle"]

out = [f"# python-sgp4 {sgp4.__version__} Satrec.twoline2rv of the fixtures (see peer_fields.py)"]
for name in FILES:
    lines = [line.rstrip() for line in (HERE / name).read_text().splitlines()]
    for first, second in zip(lines, lines[1:]):
        if not (first.startswith("1 ") and second.startswith("2 ")):
            continue
        s = Satrec.twoline2rv(first[:69], second[:69])
        values = [s.satnum, s.classification, s.intldesg or "-", s.epochyr, s.jdsatepoch, s.jdsatepochF,
                  s.ndot, s.nddot, s.bstar, s.ephtype, s.elnum, s.inclo, s.nodeo, s.ecco, s.argpo, s.mo,
                  s.no_kozai, s.revnum]
        out.append(" ".join([name] + [repr(v) if isinstance(v, float) else str(v) for v in values]))
(HERE / "peer_fields.txt").write_text("\n".join(out) + "\n")
