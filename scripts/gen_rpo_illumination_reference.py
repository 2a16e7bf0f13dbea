#!/usr/bin/env python3
"""Writes tests/data/rpo/illumination_reference.txt: lighting of chaser/target pairs computed
with the Sun of the independent peer pyerfa (`erfa.epv00`, the Earth's heliocentric position,
negated and carried from GCRS to the mean equator and equinox of date by `erfa.pmat06`) and
plain numpy geometry, for the C++ tests of this library's illumination values.

The chief is given in the mean-of-date axes (the axes of the Sun); the chaser sits at a RIC
offset (radial r/|r|, cross-track (r x v)/|r x v|, in-track = cross x radial). The sun angle is
the angle at the chaser from the line of sight to the target to the Sun direction; a margin is
the signed distance from a solid cylinder of radius 6378.137 km starting at the plane through
the Earth's centre perpendicular to the Sun and running away from it.

Each line: mjd_tt_day mjd_tt_seconds  chief x y z vx vy vz  offset R I C  sun_angle
target_margin sensor_margin.

Usage: python3 scripts/gen_rpo_illumination_reference.py
"""
from pathlib import Path

import erfa
import numpy as np

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "tests/data/rpo/illumination_reference.txt"
AU_KM = 149597870.7
RC = 6378.137


def sun_of_date(day, seconds):
    jd1, jd2 = 2400000.5 + day, seconds / 86400.0
    pvh, _pvb = erfa.epv00(jd1, jd2)
    sun_gcrs = -np.asarray(pvh[0]) * AU_KM
    return erfa.pmat06(jd1, jd2) @ sun_gcrs


def margin(p, sun):
    s_hat = sun / np.linalg.norm(sun)
    m = p @ s_hat
    h = np.linalg.norm(p - m * s_hat)
    if m >= 0:
        return np.hypot(m, h - RC) if h >= RC else m
    return h - RC if h >= RC else -min(RC - h, -m)


def main():
    rows = []
    mu = 398600.4418
    cases = [
        (60310, 0.0, 7000.0, 0.9, 0.4, [0.5, -1.0, 0.2]),
        (60400, 43200.0, 6900.0, 1.7, 1.2, [-2.0, 3.0, 0.0]),
        (60500, 12345.0, 42164.0, 0.0, 0.3, [0.0, -5.0, 1.0]),
        (60600, 80000.0, 7200.0, 2.6, 0.1, [1.0, 0.0, -1.0]),
        (60700, 3600.0, 26560.0, 4.0, 0.96, [0.0, 10.0, 0.0]),
        (60777, 7000.0, 6778.0, 3.9, 0.5, [0.1, 0.1, 0.1]),
    ]
    for day, sec, radius, u, inc, offset in cases:
        sun = sun_of_date(day, sec)
        speed = np.sqrt(mu / radius)
        # A circular orbit of inclination inc and argument of latitude u, node along +x.
        r = radius * np.array([np.cos(u), np.sin(u) * np.cos(inc), np.sin(u) * np.sin(inc)])
        v = speed * np.array([-np.sin(u), np.cos(u) * np.cos(inc), np.cos(u) * np.sin(inc)])
        rh = r / np.linalg.norm(r)
        ch = np.cross(r, v)
        ch /= np.linalg.norm(ch)
        ih = np.cross(ch, rh)
        chaser = r + offset[0] * rh + offset[1] * ih + offset[2] * ch
        a, b = r - chaser, sun - chaser
        angle = np.arccos(np.clip(a @ b / (np.linalg.norm(a) * np.linalg.norm(b)), -1, 1))
        values = [day, sec, *r, *v, *offset, angle, margin(r, sun), margin(chaser, sun)]
        rows.append(" ".join(repr(float(x)) if i > 0 else str(x) for i, x in enumerate(values)))
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
