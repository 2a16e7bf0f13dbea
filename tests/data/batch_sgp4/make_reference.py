"""Writes reference.out: python-sgp4's states for a sample of real element sets over one epoch grid.

One-off generator (python-sgp4 2.27, WGS-72, operation mode 'a'); rerun only when a fixture changes.
sets.tle holds every 75th two-line set of the 2013-10-23 Space-Track snapshot (see
../README.md), copied unchanged. The grid is the one the batch test asks for: from 2013-10-08
00:00 UTC to 2013-10-30 00:00 UTC every 3 d 1 h 7 min, then the end itself; the element epochs
(2013-09-23 .. 2013-10-28) lie inside or before it, so most sets run on both sides of their epoch.

The peer gets the same minutes since epoch as the library: the element epoch is read as the
library reads it (the fractional MJD (day - 1) + MJD of January 1 in double, rounded to whole
nanoseconds, half away from zero), the grid epochs are whole nanoseconds, and the minutes are
(ns * 1e-9 + days * 86400) / 60 of the canonical difference. sgp4init gets the epoch as
jdsatepoch - 2433281.5 + jdsatepochF, as the single-set peer file does.

Format: a line "<line-1 catalogue number> xx" per set, then one line per grid epoch: its index and
"x y z vx vy vz" (km, km/s, TEME, repr digits), or its index and "error <code>".
"""
import datetime
import math
import pathlib

import sgp4
from sgp4.api import WGS72, Satrec

HERE = pathlib.Path(__file__).parent
SOURCE = pathlib.Path("/work/shared/data/tle/celestrak_spacetrack_2013-10-23/spaceTrackTLEs_23_10_2013.txt")
EVERY = 75
NS_PER_DAY = 86_400_000_000_000
MJD0 = datetime.date(1858, 11, 17)


def mjd(date):
    return (date - MJD0).days


def grid():
    start = mjd(datetime.date(2013, 10, 8)) * NS_PER_DAY
    end = mjd(datetime.date(2013, 10, 30)) * NS_PER_DAY
    step = ((3 * 24 + 1) * 3600 + 7 * 60) * 1_000_000_000
    epochs = []
    offset = 0
    while offset < end - start:
        epochs.append(start + offset)
        offset += step
    epochs.append(end)
    return epochs


def element_epoch_ns(line1):
    yy = int(line1[18:20])
    day = float(line1[20:32])
    year = yy + 2000 if yy < 57 else yy + 1900
    x = (day - 1.0) + float(mjd(datetime.date(year, 1, 1)))
    whole = math.floor(x)
    value = (x - whole) * 86400000000000.0
    ns = math.floor(value + 0.5)  # value >= 0: half away from zero
    return whole * NS_PER_DAY + ns


def minutes(total_ns):
    days, ns = divmod(total_ns, NS_PER_DAY)
    return (float(ns) * 1e-9 + float(days * 86400)) / 60.0


def main():
    lines = SOURCE.read_text().splitlines()
    pairs = [(lines[i], lines[i + 1]) for i in range(0, len(lines) - 1, 2)]
    chosen = pairs[::EVERY]
    (HERE / "sets.tle").write_text("".join(f"{a}\n{b}\n" for a, b in chosen))
    out = [f"# python-sgp4 {sgp4.__version__}, WGS-72, operation mode 'a' (see make_reference.py)"]
    epochs = grid()
    for first, second in chosen:
        parsed = Satrec.twoline2rv(first, second, WGS72)
        s = Satrec()
        s.sgp4init(WGS72, "a", parsed.satnum, (parsed.jdsatepoch - 2433281.5) + parsed.jdsatepochF, parsed.bstar,
                   parsed.ndot, parsed.nddot, parsed.ecco, parsed.argpo, parsed.inclo, parsed.mo, parsed.no_kozai,
                   parsed.nodeo)
        out.append(f"{first[2:7]} xx")
        epoch = element_epoch_ns(first)
        for j, e in enumerate(epochs):
            error, r, v = s.sgp4_tsince(minutes(e - epoch))
            if error:
                out.append(f"{j} error {error}")
            else:
                out.append(f"{j} " + " ".join(repr(x) for x in (*r, *v)))
    (HERE / "reference.out").write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
