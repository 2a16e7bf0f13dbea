"""One-off: the joined arc of three element sets by python-sgp4 2.27, for the TLE-history tests.

The sets are CORAL, GXIBA-1 and HMU-SAT2 of ../tle/stations_2026-05-30.tle: three cubesats
released together from the ISS, standing in for the history of one object (epochs E0 < E1 < E2).
The window is [E1 - 2 h, E1 + 2 h] with a 60-s step, so every arc lies on one lattice and every
grid epoch is a propagated state of one set. The arcs are cut where the sets come closest, scanned
over the epochs of each overlap ([start, E1] for sets 0 and 1, [E1, end] for the joined arc and
set 2; the first smallest separation wins), and each grid epoch takes its position from the set
its segment belongs to. Written to peer_tle_history.txt (seconds after E1, set index, TEME
position km). Rerun it if the sets change.
"""
from pathlib import Path

from sgp4.api import Satrec

HERE = Path(__file__).parent
NAMES = ("CORAL", "GXIBA-1", "HMU-SAT2")
STEP, HALF = 60, 7200


def epoch_ns(line1):
    # YYDDD.DDDDDDDD: eight decimals of a day are whole multiples of 864,000 ns.
    day, frac = line1[20:32].split(".")
    return int(day[2:]) * 86_400_000_000_000 + int(frac) * 864_000


lines = [line.rstrip() for line in (HERE / "../tle/stations_2026-05-30.tle").read_text().splitlines()]
sets = []
for k in range(0, len(lines), 3):
    if lines[k].strip() in NAMES:
        sets.append((Satrec.twoline2rv(lines[k + 1], lines[k + 2]), epoch_ns(lines[k + 1])))
assert len(sets) == 3
e1 = sets[1][1]


def position(index, offset):
    sat, epoch = sets[index]
    error, r, _ = sat.sgp4_tsince((e1 - epoch + offset * 1_000_000_000) / 60e9)
    assert error == 0
    return r


def distance(p, q):
    return sum((a - b) ** 2 for a, b in zip(p, q)) ** 0.5


grid = list(range(-HALF, HALF + 1, STEP))
overlap01 = [t for t in grid if t <= 0]
c01 = min(overlap01, key=lambda t: distance(position(0, t), position(1, t)))
folded = lambda t: 0 if t <= c01 else 1
overlap12 = [t for t in grid if t >= 0]
c12 = min(overlap12, key=lambda t: distance(position(folded(t), t), position(2, t)))

out = [f"# cut01 {c01} cut12 {c12}", "# seconds_after_E1 set x y z"]
for t in grid:
    index = folded(t) if t <= c12 else 2
    x, y, z = position(index, t)
    out.append(f"{t} {index} {x:.9f} {y:.9f} {z:.9f}")
(HERE / "peer_tle_history.txt").write_text("\n".join(out) + "\n")
