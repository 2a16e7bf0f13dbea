"""One-off: the orbital events of the sets in heo_2026-05-30.tle and leo_2026-05-30.tle by
python-sgp4 2.27.

For each set, from its own epoch, the first instant after the epoch at which r·v falls through
zero (apogee), rises through zero (perigee), and z rises (ascending node) or falls (descending
node), located by a 10-s scan of python-sgp4 TEME states and bisection to 1e-7 s (the near-circular
LEO sets, whose r·v is small and shaped by the perturbations, by scipy's brentq to 1e-9 s). Written as
seconds after the element-set epoch to peer_events.txt. Rerun it if the sets change.
"""
from pathlib import Path

from scipy.optimize import brentq
from sgp4.api import Satrec

HERE = Path(__file__).parent


def state(sat, seconds):
    error, r, v = sat.sgp4_tsince(seconds / 60.0)
    assert error == 0, error
    return r, v


def functions(sat, seconds):
    r, v = state(sat, seconds)
    return sum(a * b for a, b in zip(r, v)), r[2]


def root(f, a, b, fine):
    if fine:
        return brentq(f, a, b, xtol=1e-9, rtol=1e-15)
    fa = f(a)
    while b - a > 1e-7:
        m = 0.5 * (a + b)
        fm = f(m)
        if (fm > 0) == (fa > 0):
            a, fa = m, fm
        else:
            b = m
    return 0.5 * (a + b)


def events(sat, fine):
    found = {}
    t, (rv, z) = 0.0, functions(sat, 0.0)
    while len(found) < 4:
        t2 = t + 10.0
        rv2, z2 = functions(sat, t2)
        checks = [
            ("apogee", 0, rv > 0 and rv2 <= 0),
            ("perigee", 0, rv < 0 and rv2 >= 0),
            ("ascending_node", 1, z < 0 and z2 >= 0),
            ("descending_node", 1, z > 0 and z2 <= 0),
        ]
        for name, index, hit in checks:
            if hit and name not in found:
                found[name] = root(lambda s: functions(sat, s)[index], t, t2, fine)
        t, rv, z = t2, rv2, z2
    return found


out = ["# norad apogee perigee ascending_node descending_node  [s after the element-set epoch]"]
for name, fine in (("heo_2026-05-30.tle", False), ("leo_2026-05-30.tle", True)):
    lines = [line.rstrip() for line in (HERE / name).read_text().splitlines()]
    for k in range(0, len(lines), 3):
        sat = Satrec.twoline2rv(lines[k + 1], lines[k + 2])
        e = events(sat, fine)
        out.append(
            f"{sat.satnum} {e['apogee']:.7f} {e['perigee']:.7f} {e['ascending_node']:.7f} {e['descending_node']:.7f}"
        )
(HERE / "peer_events.txt").write_text("\n".join(out) + "\n")
