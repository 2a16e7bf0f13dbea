"""Batch SGP4 through Constellation.cache_ephemeris against two independent SGP4 codes on the same
element sets (tests/data/batch_sgp4/sets.tle, 199 real sets of the 2013-10-23 catalogue: near
Earth, GPS, Molniya, geosynchronous) at the same minutes since each set's epoch:

- python-sgp4 2.27 (WGS-72, operation mode 'a'), every set: within 1e-6 km and 1e-9 km/s, the
  bounds of the C++ suites' checks against it (measured: 1.0e-7 km and 6.6e-11 km/s at most, on
  the deep-space sets, whose resonance integration accumulates rounding differently), and a set
  fails exactly where python-sgp4 reports an error;
- heyoka 7.13's sgp4_propagator, the near-Earth sets (it has no deep-space theory), when heyoka is
  installed: within 1e-7 km and 1e-10 km/s (measured: 4.2e-9 km and 4.3e-12 km/s at most), and a
  set fails exactly where heyoka reports an error.

The grid runs two days across most element epochs at an uneven step, so propagations run forward
and backward from their epochs.
"""

import datetime
import math
from pathlib import Path

import numpy as np
import pytest
from sgp4.api import WGS72, Satrec

from velunor.bodies import Constellation, Satellite
from velunor.elements import TLE
from velunor.enums import DevicePreference, ReferenceFrame, TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

SETS = Path(__file__).resolve().parents[1] / "data" / "batch_sgp4" / "sets.tle"
NS_PER_DAY = 86_400_000_000_000
START_DAY = 56587  # 2013-10-22 00:00 UTC
STEP_NS = (2 * 3600 + 7 * 60 + 13) * 1_000_000_000  # 2 h 7 min 13 s
END_DAY = 56589  # 2013-10-24 00:00 UTC
MJD0 = datetime.date(1858, 11, 17)
# Both peers agree with the library to rounding (see above).
PYTHON_SGP4_BOUNDS = (1e-6, 1e-9)  # km, km/s
HEYOKA_BOUNDS = (1e-7, 1e-10)


def grid_ns():
    """The cache's grid as whole nanoseconds since MJD 0: start, start + step, ..., then the end."""
    start, end = START_DAY * NS_PER_DAY, END_DAY * NS_PER_DAY
    return list(range(start, end, STEP_NS)) + [end]


def element_epoch_ns(line1):
    """The set's epoch as the library reads it: the fractional MJD in double, rounded to whole
    nanoseconds (half away from zero)."""
    yy = int(line1[18:20])
    year = yy + 2000 if yy < 57 else yy + 1900
    x = (float(line1[20:32]) - 1.0) + float((datetime.date(year, 1, 1) - MJD0).days)
    whole = math.floor(x)
    return whole * NS_PER_DAY + math.floor((x - whole) * 86400000000000.0 + 0.5)


def minutes(total_ns):
    days, ns = divmod(total_ns, NS_PER_DAY)
    return (float(ns) * 1e-9 + float(days * 86400)) / 60.0


@pytest.fixture(scope="module")
def catalogue():
    """[(key, Satrec in mode 'a', minutes since its epoch at every grid epoch)] and the library's
    cached TEME arcs by key (positions and velocities, or None)."""
    lines = SETS.read_text().splitlines()
    sets = []
    constellation = Constellation()
    for first, second in zip(lines[0::2], lines[1::2]):
        parsed = Satrec.twoline2rv(first, second, WGS72)
        satrec = Satrec()
        satrec.sgp4init(WGS72, "a", parsed.satnum, (parsed.jdsatepoch - 2433281.5) + parsed.jdsatepochF,
                        parsed.bstar, parsed.ndot, parsed.nddot, parsed.ecco, parsed.argpo, parsed.inclo,
                        parsed.mo, parsed.no_kozai, parsed.nodeo)
        epoch = element_epoch_ns(first)
        key = first[2:7]
        sets.append((key, satrec, np.array([minutes(e - epoch) for e in grid_ns()])))
        constellation[key] = Satellite.from_tle(TLE(first, second))
    start = ModifiedJulianDate(START_DAY, 0, TimeSystem.UTC)
    end = ModifiedJulianDate(END_DAY, 0, TimeSystem.UTC)
    constellation.cache_ephemeris(start, end, TimeSpan(0, STEP_NS), reference_frame=ReferenceFrame.TEME,
                                  device=DevicePreference.CPU)
    arcs = {}
    for key, _, _ in sets:
        positions = constellation.get_ephemeris_positions(key)
        velocities = constellation.get_ephemeris_velocities(key)
        arcs[key] = None if positions is None else (np.reshape(positions, (-1, 3)), np.reshape(velocities, (-1, 3)))
    return sets, arcs


def check(key, arc, ok, r, v, bounds):
    """The library's arc of `key` against a peer's states (rows per grid epoch) within `bounds`
    (km, km/s) where the peer succeeded at every epoch, and no arc where it failed at one."""
    if not ok:
        assert arc is None, key
        return 0
    assert arc is not None, key
    positions, velocities = arc
    assert positions.shape == r.shape, key
    np.testing.assert_allclose(positions, r, rtol=0, atol=bounds[0], err_msg=key)
    np.testing.assert_allclose(velocities, v, rtol=0, atol=bounds[1], err_msg=key)
    return 1


def test_every_set_matches_python_sgp4(catalogue):
    sets, arcs = catalogue
    compared = failing = 0
    for key, satrec, tsince in sets:
        rows = [satrec.sgp4_tsince(t) for t in tsince]
        ok = all(error == 0 for error, _, _ in rows)
        r = np.array([row[1] for row in rows])
        v = np.array([row[2] for row in rows])
        compared += check(key, arcs[key], ok, r, v, PYTHON_SGP4_BOUNDS)
        failing += not ok
    # Both kinds of sets are present: ones compared state by state and ones that fail.
    assert compared > 150 and failing >= 1


def test_near_earth_sets_match_heyoka(catalogue):
    heyoka = pytest.importorskip("heyoka")
    sets, arcs = catalogue
    near = [(key, satrec, tsince) for key, satrec, tsince in sets if 2.0 * math.pi / satrec.no_kozai < 225.0]
    propagator = heyoka.model.sgp4_propagator([satrec for _, satrec, _ in near])
    times = np.ascontiguousarray(np.stack([tsince for _, _, tsince in near], axis=1))
    out = propagator(times)  # (epochs, x y z vx vy vz error, sets)
    compared = 0
    for m, (key, _, _) in enumerate(near):
        ok = bool(np.all(out[:, 6, m] == 0))
        compared += check(key, arcs[key], ok, out[:, 0:3, m], out[:, 3:6, m], HEYOKA_BOUNDS)
    assert compared > 100
