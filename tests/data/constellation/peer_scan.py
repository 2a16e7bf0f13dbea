"""Pieces shared by the python-sgp4 close-approach scans of this folder (peer_screens.py,
peer_screens_2013.py, peer_screens_oneweb.py): the TEME state grid over one day, the exact
separation of two sets, and the rows written for the pairs found."""
import numpy as np
from sgp4.api import SatrecArray


def grid_states(sats, jd0, fr0, step):
    """Sample times t = 0, step, .. 86400 s after (jd0, fr0) and every set's TEME positions r and
    velocities v at them (km, km/s; r[set, sample])."""
    t = np.arange(0.0, 86400.0 + step / 2, step)
    e, r, v = SatrecArray(sats).sgp4(np.full(t.shape, jd0), fr0 + t / 86400.0)
    assert not e.any()
    return t, r, v


def separation(sats, jd0, fr0):
    """distance(i, j, s): the python-sgp4 separation [km] of sets i and j s seconds after (jd0, fr0)."""
    def distance(i, j, s):
        fr = fr0 + s / 86400.0
        _, ri, _ = sats[i].sgp4(jd0, fr)
        _, rj, _ = sats[j].sgp4(jd0, fr)
        return float(np.linalg.norm(np.subtract(ri, rj)))
    return distance


def write_pairs(path, names, best, threshold):
    """Writes one row "id_a|id_b|seconds|km" per pair (i, j) of best, {(i, j): (km, seconds)}, whose
    distance is at most threshold; ids in byte order, rows sorted by bytes. Returns the row count."""
    out = []
    for (i, j), (dist, s) in best.items():
        if dist <= threshold:
            a, b = sorted([names[i], names[j]], key=lambda x: x.encode())
            out.append(f"{a}|{b}|{s:.6f}|{dist:.9f}")
    out.sort(key=lambda x: x.encode())
    path.write_text("\n".join(out) + "\n")
    return len(out)
