"""Writes horizon_skyfield.txt: skyfield's passes of real station sets over Canberra on 2026-05-30.

One-off generator (skyfield 1.55 with its built-in UT1 table, python-sgp4 2.27 for the sets of
../tle/stations_2026-05-30.tle); rerun only when a fixture changes. For each (set, elevation
threshold) the day 2026-05-30 00:00 .. 2026-05-31 00:00 UTC is searched with
EarthSatellite.find_events over a WGS-84 site; each output line is
    set name | threshold [deg] | start [s after 00:00 UTC] | end [s]
    | start refined [s] | end refined [s]
with a window already up at 00:00 starting at 0 and one still up at 24:00 ending at 86400.
find_events places its edges to within about a second; the refined edges are the roots of
skyfield's own altitude minus the threshold, solved by scipy's brentq to 1e-6 s inside the
bracket of +-2 s around each find_events edge (edges on the range ends are kept as they are).
"""
import pathlib

import skyfield
from scipy.optimize import brentq
from skyfield.api import EarthSatellite, load, wgs84

HERE = pathlib.Path(__file__).parent
SITE = wgs84.latlon(-35.40, 148.98, elevation_m=690.0)  # Canberra, as in the sensor-access tests
CASES = [("ISS (ZARYA)", 10.0), ("ISS (ZARYA)", 0.0), ("CSS (TIANHE)", 25.0), ("HMU-SAT2", 5.0)]

ts = load.timescale()
t0, t1 = ts.utc(2026, 5, 30), ts.utc(2026, 5, 31)
lines = [line.rstrip() for line in (HERE.parent / "tle" / "stations_2026-05-30.tle").read_text().splitlines()]
out = [f"# skyfield {skyfield.__version__} find_events over Canberra, 2026-05-30 UTC (see horizon_skyfield.py)"]
for name, degrees in CASES:
    i = [line.strip() for line in lines].index(name)
    sat = EarthSatellite(lines[i + 1], lines[i + 2], name, ts)
    times, events = sat.find_events(SITE, t0, t1, altitude_degrees=degrees)
    def above(seconds):
        return (sat - SITE).at(ts.tt_jd(t0.whole, t0.tt_fraction + seconds / 86400.0)).altaz()[0].degrees - degrees

    def refined(seconds):
        if seconds in (0.0, 86400.0):
            return seconds
        return brentq(above, seconds - 2.0, seconds + 2.0, xtol=1e-6)

    def line(start, end):
        return f"{name} | {degrees!r} | {start!r} | {end!r} | {refined(start)!r} | {refined(end)!r}"

    up = (sat - SITE).at(t0).altaz()[0].degrees >= degrees
    start = 0.0 if up else None
    for t, event in zip(times, events):
        seconds = float((t - t0) * 86400.0)
        if event == 0:
            start = seconds
        elif event == 2 and start is not None:
            out.append(line(start, seconds))
            start = None
    if start is not None:
        out.append(line(start, 86400.0))
(HERE / "horizon_skyfield.txt").write_text("\n".join(out) + "\n")
