#!/usr/bin/env python3
"""Builds tests/data/gj8/: a small data directory around 2013-10-23 and real TEME states.

- states.csv: TEME position (km) and velocity (km/s) at 2013-10-23 00:00:00 UTC of three real
  satellites of the 2013-10-23 Space-Track snapshot (ISS, two GPS satellites), each TLE propagated
  by python-sgp4 (WGS 72, the TLE's own theory) from its epoch to that instant.
- finals.1980: the rows of MJD 56570..56610 of the shared finals.all, unmodified.
- tai-utc.dat: the shared leap-second file, unmodified.
- sun.441, moon.441: the shared DE421 tables' header, the daily records of JD 2456580.5 ..
  2456600.5, and their trailer, unmodified lines (narrower than the finals, so that a window
  can have Earth orientation but no tabulated Sun).

Usage: scripts/gen_gj8_reference.py [shared data folder] [output folder]
"""
import shutil
import sys
from pathlib import Path

from sgp4.api import Satrec, WGS72

ROOT = Path(__file__).resolve().parent.parent
SHARED = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT.parent / "shared" / "data"
OUT = Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT / "tests" / "data" / "gj8"
TLE_FILE = SHARED / "tle" / "celestrak_spacetrack_2013-10-23" / "spaceTrackTLEs_23_10_2013.txt"
IDS = ("25544", "32711", "36585")
MJD = 56588  # 2013-10-23 00:00:00 UTC
FIRST_MJD, LAST_MJD = 56570, 56610
BODY_FIRST_MJD, BODY_LAST_MJD = 56580, 56600


def tle_pairs():
    lines = TLE_FILE.read_text().splitlines()
    for i in range(len(lines) - 1):
        if lines[i].startswith("1 ") and lines[i + 1].startswith("2 "):
            yield lines[i], lines[i + 1]


def states():
    rows = ["# id,mjd_utc,x_km,y_km,z_km,vx_km_s,vy_km_s,vz_km_s (TEME, python-sgp4 from the TLE)"]
    pairs = {l1[2:7]: (l1, l2) for l1, l2 in tle_pairs()}
    for sat_id in IDS:
        l1, l2 = pairs[sat_id]
        sat = Satrec.twoline2rv(l1, l2, WGS72)
        err, r, v = sat.sgp4(2400000.5 + MJD, 0.0)
        if err:
            raise SystemExit(f"sgp4 error {err} for {sat_id}")
        rows.append(",".join([sat_id, str(MJD)] + [repr(x) for x in (*r, *v)]))
    (OUT / "states.csv").write_text("\n".join(rows) + "\n")


def finals():
    keep = []
    for line in (SHARED / "eop" / "finals.all").read_text().splitlines(keepends=True):
        try:
            mjd = float(line[7:15])
        except ValueError:
            continue
        if FIRST_MJD <= mjd <= LAST_MJD:
            keep.append(line)
    (OUT / "finals.1980").write_text("".join(keep))


def body_table(name):
    lines = (SHARED / "sun_moon" / name).read_text().splitlines(keepends=True)
    soe = next(i for i, l in enumerate(lines) if l.startswith("$$SOE"))
    eoe = next(i for i, l in enumerate(lines) if l.startswith("$$EOE"))
    records = []
    for i in range(soe + 1, eoe, 3):
        jd = float(lines[i].split("=")[0])
        if BODY_FIRST_MJD + 2400000.5 <= jd <= BODY_LAST_MJD + 2400000.5:
            records.extend(lines[i:i + 3])
    (OUT / name).write_text("".join(lines[: soe + 1] + records + lines[eoe:]))


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    states()
    finals()
    shutil.copyfile(SHARED / "leap_seconds" / "tai-utc.dat", OUT / "tai-utc.dat")
    body_table("sun.441")
    body_table("moon.441")


if __name__ == "__main__":
    main()
