"""Reference tables whose values cannot be physical are refused by file and line where a result
needs them, instead of giving NaN states, a UT1 equal to UTC, a Sun at the Moon's distance or drag
on a negative flux. Each case copies a real table from tests/data into a data directory of its own,
changes one line, and asks a child interpreter (tables load once per process) for a result that
needs the table. The published files themselves (/work/shared/data) must all still read."""

import math
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

DATA = Path(__file__).resolve().parents[1] / "data"
LOAD_ADVICE = ". Run velunor.data.load_data_files() first or configure VELUNOR_ASSET_DIRECTORY/VELUNOR_DATA_DIR."

CHILD = textwrap.dedent("""
    import math, sys
    from velunor.bodies import Moon, Satellite, Sun
    from velunor.data import VeluNorData
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import (CelestialBody, DevicePreference, DragModel, EphemerisSource, PerformancePriority,
                               ReferenceFrame, TimeSystem)
    from velunor.frames import TEME
    from velunor.propagation import BatchIntegrator, Integrator, IntegratorSettings
    from velunor.time import ModifiedJulianDate, TimeSpan

    UTC = TimeSystem.UTC

    def drag(priority, days):
        settings = IntegratorSettings(priority)
        force = settings.force_model
        force.ephemeris_source = EphemerisSource.Analytical
        force.include_drag = True
        settings.force_model = force
        epoch = ModifiedJulianDate(days, 0, UTC)
        r = 6378.137 + 400.0
        v = math.sqrt(398600.4415 / r)
        state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(r, 0.0, 0.0),
                               CartesianVector(0.0, v * 0.6, v * 0.8))
        return Integrator(settings).get_state_at_epoch(epoch + TimeSpan.from_seconds(120.0), state, Satellite())

    def flare_day_drag():
        # A 300-km orbit from 2005-09-10 06:00 UTC: the day after the flare-contaminated 707.6 sfu.
        settings = IntegratorSettings(PerformancePriority.Balanced)
        force = settings.force_model
        force.ephemeris_source = EphemerisSource.Analytical
        force.include_drag = True
        settings.force_model = force
        epoch = ModifiedJulianDate(53623, 6 * 3600 * 10**9, UTC)
        r = 6378.137 + 300.0
        v = math.sqrt(398600.4415 / r)
        state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(r, 0.0, 0.0),
                               CartesianVector(0.0, v * 0.6, v * 0.8))
        end = Integrator(settings).get_state_at_epoch(epoch + TimeSpan.from_seconds(1800.0), state, Satellite())
        assert all(math.isfinite(x) for x in (*end.position, *end.velocity)), end
        return end

    def third_bodies(days):
        # The Sun and Moon from their tables, as the integrator's third-body forces take them.
        settings = IntegratorSettings(PerformancePriority.Precision)
        force = settings.force_model
        force.ephemeris_source = EphemerisSource.Horizons
        force.include_drag = False
        settings.force_model = force
        epoch = ModifiedJulianDate(days, 0, UTC)
        state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(42164.0, 0.0, 0.0),
                               CartesianVector(0.0, 3.0747, 0.0))
        return Integrator(settings).get_state_at_epoch(epoch + TimeSpan.from_seconds(600.0), state, Satellite())

    def utc_to_tai(batch):
        # From a UTC state to a TAI end, 2016-12-18: the span itself needs TAI-UTC.
        settings = IntegratorSettings(PerformancePriority.Balanced)
        force = settings.force_model
        force.ephemeris_source = EphemerisSource.Analytical
        force.include_drag = False
        settings.force_model = force
        epoch = ModifiedJulianDate(57740, 0, UTC)
        end = ModifiedJulianDate(57740, 600 * 10**9, TimeSystem.TAI)
        state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(7000.0, 0.0, 0.0),
                               CartesianVector(0.0, 7.5, 0.0))
        if not batch:
            return Integrator(settings).get_state_at_epoch(end, state, Satellite())
        satellite = Satellite()
        satellite.id = "x"
        satellite.cartesian_state = state
        integrator = BatchIntegrator(PerformancePriority.Speed, drag=False)
        integrator.add_satellite(satellite)
        return integrator.propagate_ephemeris(epoch, end, TimeSpan(0, 60 * 10**9), ReferenceFrame.TEME,
                                              DevicePreference.CPU)

    def frame(target):
        state = CartesianState(ModifiedJulianDate(57741, 0, UTC), ReferenceFrame.TEME,
                               CartesianVector(7000.0, 0.0, 0.0), CartesianVector(0.0, 7.5, 0.0))
        return state.to_reference_frame(target, PerformancePriority.Precision)

    queries = {
        "integrated": lambda: third_bodies(57400),
        "integrator-utc-to-tai": lambda: utc_to_tai(False),
        "batch-utc-to-tai": lambda: utc_to_tai(True),
        "teme-to-itrf": lambda: TEME.to_itrf(ModifiedJulianDate(57735, 0, UTC), (7000.0, 0.0, 0.0), None),
        "ut1": lambda: ModifiedJulianDate(57735, 0, UTC).to_system(TimeSystem.UT1),
        "tai": lambda: ModifiedJulianDate(57800, 0, UTC).to_system(TimeSystem.TAI),
        "space-weather": lambda: VeluNorData.space_weather.at(ModifiedJulianDate(61106, 0, UTC)),
        # 2035-03-15, between the monthly predictions of March and April
        "space-weather-64401": lambda: VeluNorData.space_weather.at(ModifiedJulianDate(64401, 0, UTC)),
        "nrlmsise-drag": lambda: drag(PerformancePriority.Balanced, 57735),
        "jb2008-drag": lambda: drag(PerformancePriority.Precision, 50645),
        "sun-position": lambda: Sun.get_position_at_epoch(ModifiedJulianDate(57400, 0, UTC),
                                                          PerformancePriority.Precision),
        "sun-state": lambda: Sun.get_state_at_epoch(ModifiedJulianDate(57400, 0, UTC)),
        "moon-position": lambda: Moon.get_position_at_epoch(ModifiedJulianDate(57400, 0, UTC),
                                                            PerformancePriority.Precision),
        "moon-state": lambda: Moon.get_state_at_epoch(ModifiedJulianDate(57400, 0, UTC)),
        "sun-body": lambda: CelestialBody.Sun.get_position_at_epoch(ModifiedJulianDate(57400, 0, UTC),
                                                                    PerformancePriority.Precision),
        "moon-body": lambda: CelestialBody.Moon.get_position_at_epoch(ModifiedJulianDate(57400, 0, UTC),
                                                                      PerformancePriority.Precision),
        "sun-balanced": lambda: Sun.get_position_at_epoch(ModifiedJulianDate(57400, 0, UTC),
                                                          PerformancePriority.Balanced),
        "moon-speed": lambda: Moon.get_position_at_epoch(ModifiedJulianDate(57400, 0, UTC), PerformancePriority.Speed),
        "moon-body-balanced": lambda: CelestialBody.Moon.get_position_at_epoch(ModifiedJulianDate(57400, 0, UTC),
                                                                               PerformancePriority.Balanced),
        # The jobs of the measured cases, on 2016-12-19 (MJD 57741).
        "j2000-57741": lambda: frame(ReferenceFrame.J2000),
        "gcrs-57741": lambda: frame(ReferenceFrame.GCRS),
        "itrf-57741": lambda: frame(ReferenceFrame.ITRF),
        "tai-57741": lambda: ModifiedJulianDate(57741, 0, UTC).to_system(TimeSystem.TAI),
        "space-weather-57741": lambda: VeluNorData.space_weather.at(ModifiedJulianDate(57741, 0, UTC)),
        "nrlmsise-drag-57741": lambda: drag(PerformancePriority.Balanced, 57741),
        "jb2008-drag-57741": lambda: drag(PerformancePriority.Precision, 57741),
        "nrlmsise-drag-2005-09-10": flare_day_drag,
        "sun-57741": lambda: Sun.get_position_at_epoch(ModifiedJulianDate(57741, 0, UTC),
                                                       PerformancePriority.Precision),
        "moon-57741": lambda: Moon.get_position_at_epoch(ModifiedJulianDate(57741, 0, UTC),
                                                         PerformancePriority.Precision),
    }
    for name in sys.argv[1:]:
        try:
            result = queries[name]()
            print("ok" if result is not None else "None")
        except Exception as error:
            print(type(error).__name__, str(error).replace("\\n", " "))
""")


def ask(directory, *queries):
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(directory), VELUNOR_DATA_AUTO_UPDATE="false")
    result = subprocess.run([sys.executable, "-c", CHILD, *queries], capture_output=True, text=True, env=env,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


def replace_line(number, old, new):
    """A damage that swaps `old` for `new` (bytes of the same length) in line `number` (from 1)."""
    def damage(text):
        lines = text.splitlines(keepends=True)
        assert old in lines[number - 1], (number, lines[number - 1])
        lines[number - 1] = lines[number - 1].replace(old, new, 1)
        return b"".join(lines)
    return damage


def columns(number, start, text):
    """A damage that writes `text` over the byte columns from `start` of line `number`."""
    def damage(body):
        lines = body.splitlines(keepends=True)
        line = lines[number - 1]
        lines[number - 1] = line[:start] + text + line[start + len(text):]
        return b"".join(lines)
    return damage


def without_days(first, last):
    """A damage that drops the rows of 1997 days of the year first..last (SOLFSMY or DTCFILE)."""
    def damage(body):
        def kept(line):
            tokens = line.split()
            if tokens[:1] == [b"DTC"]:
                tokens = tokens[1:]
            return not (tokens[:1] == [b"1997"] and first <= int(tokens[1]) <= last)
        return b"".join(line for line in body.splitlines(keepends=True) if kept(line))
    return damage


def cut(number, length):
    """A damage that cuts line `number` after `length` bytes."""
    def damage(body):
        lines = body.splitlines(keepends=True)
        lines[number - 1] = lines[number - 1][:length] + b"\n"
        return b"".join(lines)
    return damage


def drop(first, count):
    """A damage that removes `count` lines from line `first` on."""
    def damage(body):
        lines = body.splitlines(keepends=True)
        return b"".join(lines[:first - 1] + lines[first - 1 + count:])
    return damage


def ut1_shifted(number, seconds):
    """A damage that adds `seconds` to the UT1-UTC of finals line `number` (bytes 58 to 68)."""
    def damage(body):
        lines = body.splitlines(keepends=True)
        line = lines[number - 1]
        value = float(line[58:68]) + seconds
        lines[number - 1] = line[:58] + b"%10.7f" % value + line[68:]
        return b"".join(lines)
    return damage


def horizons_records(change):
    """A damage that hands the list of records (three lines each, from the line after $$SOE to
    $$EOE) to `change`, which returns the new list."""
    def damage(body):
        lines = body.splitlines(keepends=True)
        start = lines.index(b"$$SOE\n") + 1
        end = lines.index(b"$$EOE\n")
        records = [lines[k:k + 3] for k in range(start, end, 3)]
        return b"".join(lines[:start] + [line for record in change(records) for line in record] + lines[end:])
    return damage


def positions(transform, only):
    """Position line of record `only` replaced by transform(values)."""
    def change(records):
        values = [float(token) for token in records[only][1].split()]
        records[only][1] = b" " + b" ".join(b"%.16E" % v for v in transform(values)) + b"\n"
        return records
    return horizons_records(change)


def velocities(transform, only=None):
    """Velocity lines of every record (or of record `only`) replaced by transform(values)."""
    def change(records):
        for k, record in enumerate(records):
            if only is None or k == only:
                values = [float(token) for token in record[2].split()]
                record[2] = b" " + b" ".join(b"%.16E" % v for v in transform(values)) + b"\n"
        return records
    return horizons_records(change)


def swapped(first, second):
    def change(records):
        records[first], records[second] = records[second], records[first]
        return records
    return horizons_records(change)


EOP = ("eop/finals.1980", "eop/finals.2000", "eop/tai-utc.dat")
JB2008 = ("jb2008_window/finals.1980", "eop/tai-utc.dat", "eop/SOLFSMY.TXT", "eop/DTCFILE.TXT")
SUN_MOON = ("sun_moon/finals.1980", "sun_moon/tai-utc.dat", "sun_moon/sun.441", "sun_moon/moon.441")

# (name, sources of the data directory, file damaged, its damage, queries, expected text with
# {path} for the damaged file's path, as a regular expression).
CASES = [
    ("ut1-utc-99.99s", EOP, "finals.1980", columns(10, 58, b"  99.99000"), ["teme-to-itrf"],
     r"Data file finals\.1980 at {path} is damaged: line 10: UT1-UTC 99\.99000 s is outside ±0\.9 s"),
    ("polar-motion-nan", EOP, "finals.1980", columns(12, 18, b"      NaN"), ["teme-to-itrf"],
     r"Data file finals\.1980 at {path} is damaged: line 12: Polar X NaN\" is not a finite number"),
    ("polar-motion-2arcsec", EOP, "finals.1980", columns(12, 37, b" 2.000000"), ["teme-to-itrf"],
     r"Data file finals\.1980 at {path} is damaged: line 12: Polar Y 2\.000000\" is outside ±1\""),
    ("finals2000-ut1-nan", EOP, "finals.2000", columns(10, 58, b"       NaN"), ["ut1"],
     r"Data file finals\.2000 at {path} is damaged: line 10: UT1-UTC NaN s is not a finite number"),
    ("tai-utc-999s", EOP, "tai-utc.dat", replace_line(41, b"TAI-UTC=  37.0", b"TAI-UTC= 999.0"), ["tai"],
     r"Data file tai-utc\.dat at {path} is damaged: line 41: TAI-UTC steps from 36 s to 999 s, where each "
     r"leap second adds exactly 1 s"),
    # A span from a UTC start to a TAI end needs TAI-UTC: the refusal is the leap-second table's,
    # not the Earth-orientation tables'.
    ("tai-utc-999s-utc-to-tai-span", EOP, "tai-utc.dat", replace_line(41, b"TAI-UTC=  37.0", b"TAI-UTC= 999.0"),
     ["integrator-utc-to-tai", "batch-utc-to-tai"],
     r"^RuntimeError (BatchIntegrator failed for every satellite: x: )?Leap-second data is unavailable for "
     r"propagation: the time from 2016-12-18T00:00:00\.000000000Z to 2016-12-18T00:10:00\.000000000 TAI needs "
     r"TAI-UTC: Data file tai-utc\.dat at {path} is damaged: line 41: TAI-UTC steps from 36 s to 999 s"),
    # The Sun's table reads its epochs through tai-utc.dat: the damaged file is named, not sun.441.
    ("tai-utc-999s-horizons-sun", SUN_MOON, "tai-utc.dat", replace_line(41, b"TAI-UTC=  37.0", b"TAI-UTC= 999.0"),
     ["integrated", "sun-position", "sun-body"],
     r"^(RuntimeError Leap-second data is unavailable for propagation: |ValueError )the epochs of sun\.441 at \S+ "
     r"need TAI-UTC: Data file tai-utc\.dat at {path} is damaged: line 41: TAI-UTC steps from 36 s to 999 s"),
    # The analytic Sun and Moon need TT, through the same table.
    ("tai-utc-999s-analytic-bodies", EOP, "tai-utc.dat", replace_line(41, b"TAI-UTC=  37.0", b"TAI-UTC= 999.0"),
     ["sun-balanced", "moon-speed", "moon-body-balanced"],
     r"^ValueError Data file tai-utc\.dat at {path} is damaged: line 41: TAI-UTC steps from 36 s to 999 s"),
    ("leap-second-backwards", EOP, "tai-utc.dat", replace_line(41, b"TAI-UTC=  37.0", b"TAI-UTC=  35.0"), ["tai"],
     r"Data file tai-utc\.dat at {path} is damaged: line 41: TAI-UTC steps from 36 s to 35 s"),
    ("f107-negative", EOP, "space-weather.csv", replace_line(5, b",128.4,126.5,OBS,", b",128.4,-500,OBS,"),
     ["space-weather", "nrlmsise-drag"],
     r"Data file space-weather\.csv at {path} is damaged: line 5: F10\.7_ADJ -500 sfu is not above 0 sfu"),
    ("f107-nan", EOP, "space-weather.csv", replace_line(3, b",135.4,133.3,OBS,", b",NaN,133.3,OBS,"),
     ["space-weather", "nrlmsise-drag"],
     r"Data file space-weather\.csv at {path} is damaged: line 3: F10\.7_OBS NaN is not a finite number"),
    ("ap-999", EOP, "space-weather.csv", replace_line(9, b",67,22,1.1,", b",999,22,1.1,"), ["nrlmsise-drag"],
     r"Data file space-weather\.csv at {path} is damaged: line 9: AP8 999 is outside 0 to 400"),
    ("space-weather-empty", EOP, "space-weather.csv", lambda text: b"", ["space-weather", "nrlmsise-drag"],
     r"Data file space-weather\.csv at {path} is damaged: the file holds no data rows"),
    ("space-weather-garbage", EOP, "space-weather.csv", lambda text: b"garbage\nnot,a,row\n", ["nrlmsise-drag"],
     r"Unable to parse {path} line 2: not,a,row"),
    ("solfsmy-negative-f10", JB2008, "SOLFSMY.TXT", replace_line(6, b"2450451.0  72.1", b"2450451.0  -5.0"),
     ["jb2008-drag"], r"Data file SOLFSMY\.TXT at {path} is damaged: line 6: F10 -5 sfu is outside 0 to 1000 sfu"),
    ("dtc-nan", JB2008, "DTCFILE.TXT", replace_line(2, b"DTC 1997   2   31", b"DTC 1997   2  NaN"), ["jb2008-drag"],
     r"Data file DTCFILE\.TXT at {path} is damaged: line 2: "),
    # A file of the JB2008 indices that is empty, holds the other file's content or has a gap at
    # the epoch used to leave drag on the model's defaults (F10 70, dTc 0) unannounced.
    ("solfsmy-empty", JB2008, "SOLFSMY.TXT", lambda text: b"", ["jb2008-drag"],
     r"Data file SOLFSMY\.TXT at {path} is damaged: the file holds no data rows"),
    ("dtc-holds-solfsmy", JB2008, "DTCFILE.TXT", lambda text: (DATA / "eop" / "SOLFSMY.TXT").read_bytes(),
     ["jb2008-drag"], r"Data file DTCFILE\.TXT at {path} is damaged: the file holds no data rows"),
    ("solfsmy-100-day-gap", JB2008, "SOLFSMY.TXT", without_days(97, 196), ["jb2008-drag"],
     r"^RuntimeError Space-weather data is unavailable for propagation: SOLFSMY\.TXT lookup failed: no row within 7 "
     r"days before and 8 days after MJD 50644(\.\d*)?; the rows skip from day 50544 to day 50645 \(lines 100 and 101 "
     r"of {path}\)$"),
    ("dtc-day-missing", JB2008, "DTCFILE.TXT", without_days(197, 197), ["jb2008-drag"],
     r"DTCFILE\.TXT lookup failed: no row for the day of MJD 50645(\.\d+)?; the rows skip from day 50644 to "
     r"day 50646 \(lines 196 and 197 of {path}\)$"),
    # A Sun/Moon table must hold finite numbers, plausible speeds and epochs at its step.
    ("sun-velocity-nan", SUN_MOON, "sun.441", velocities(lambda v: [math.nan] * 3, only=24),
     ["sun-position", "sun-state", "sun-body", "integrated"],
     r"sun\.441 at {path} cannot be used: Ephemeris record at line 83: the velocity component NaN is not a finite "
     r"number"),
    ("sun-velocity-x1000", SUN_MOON, "sun.441", velocities(lambda v: [1000 * x for x in v]),
     ["sun-position", "integrated"],
     r"sun\.441 at {path} cannot be used: Ephemeris record at line 11: the Sun moves at 2\d{{4}}\.?\d* km/s about the "
     r"Earth's centre, outside 28\.5 to 31 km/s"),
    ("moon-30-lines-cut", SUN_MOON, "moon.441", drop(9 + 3 * 20, 30), ["moon-position", "moon-body", "integrated"],
     r"moon\.441 at {path} cannot be used: Ephemeris record at line 69: the epoch JD 2457411\.5 is 88 days after JD "
     r"2457323\.5, where the table's step is 8 days"),
    ("moon-records-swapped", SUN_MOON, "moon.441", swapped(20, 21), ["moon-position", "integrated"],
     r"moon\.441 at {path} cannot be used: Ephemeris record at line 69: the epoch JD 2457339\.5 is 16 days after"),
    # tai-utc.dat: the date text and the Julian date of a row name the same day.
    ("tai-utc-date-disagrees", EOP, "tai-utc.dat", replace_line(41, b"=JD 2457754.5", b"=JD 2457654.5"),
     ["tai", "nrlmsise-drag"],
     r"Data file tai-utc\.dat at {path} is damaged: line 41: the row's date 2017 JAN  1 is MJD 57754, but "
     r"its Julian date 2457654\.5 is MJD 57654"),
    # finals: rows cut short, the other layout, a UT1-UTC jump that is no leap second, a column
    # that does not read, an empty file.
    ("finals1980-row-cut-at-100", EOP, "finals.1980", cut(20, 100), ["teme-to-itrf"],
     r"Data file finals\.1980 at {path} is damaged: line 20: the row stops at byte 100, inside its "
     r"celestial-pole offsets"),
    ("finals2000-row-cut-at-100", EOP, "finals.2000", cut(20, 100), ["ut1"],
     r"Data file finals\.2000 at {path} is damaged: line 20: the row stops at byte 96, inside its "
     r"celestial-pole offsets"),
    ("finals2000a-saved-as-finals1980", EOP, "finals.1980", lambda text: (DATA / "eop" / "finals.2000").read_bytes(),
     ["teme-to-itrf"],
     r"Data file finals\.1980 at {path} is damaged: line 1: Delta Psi -?0\.\d+ mas is not within 50 mas of the "
     r"IAU 1980 correction expected on MJD 57730 \(-92\.\d mas\)"),
    ("finals1980-saved-as-finals2000", EOP, "finals.2000", lambda text: (DATA / "eop" / "finals.1980").read_bytes(),
     ["ut1"], r"Data file finals\.2000 at {path} is damaged: line 1: dX -\d+\.\d+ mas is outside ±20 mas"),
    ("ut1-jump-half-second", EOP, "finals.1980", ut1_shifted(20, 0.5), ["teme-to-itrf"],
     r"Data file finals\.1980 at {path} is damaged: line 20: UT1-UTC changes by 0\.499\d+ s from MJD 57748 to "
     r"MJD 57749"),
    ("ut1-false-leap-second", EOP, "finals.1980", ut1_shifted(20, 1.0), ["teme-to-itrf"],
     r"Data file finals\.1980 at {path} is damaged: line 20: UT1-UTC steps by 1 s on MJD 57749, where "
     r"tai-utc\.dat adds 0 s"),
    ("finals-leap-second-missing", EOP, "finals.1980", ut1_shifted(25, -1.0), ["teme-to-itrf"],
     r"Data file finals\.1980 at {path} is damaged: UT1-UTC shows no leap second on MJD 57754, where "
     r"tai-utc\.dat adds one"),
    ("finals-unreadable-column", EOP, "finals.1980", columns(10, 58, b"**********"), ["teme-to-itrf"],
     r"Data file finals\.1980 at {path} is damaged: line 10: Unable to parse finals float UT1-UTC \*{{10}} in "
     r"line 161217"),
    ("finals-empty", EOP, "finals.1980", lambda text: b"", ["teme-to-itrf"],
     r"Data file finals\.1980 at {path} is damaged: the file holds no rows of Earth-orientation data"),
    # space-weather.csv: rows that do not read, Kp past 9, days missing.
    ("space-weather-row-cut-at-60", EOP, "space-weather.csv", cut(5, 60), ["space-weather", "nrlmsise-drag"],
     r"Unable to parse {path} line 5: 2026-03-09,"),
    ("space-weather-no-such-date", EOP, "space-weather.csv", replace_line(5, b"2026-03-09", b"2016-13-45"),
     ["space-weather", "nrlmsise-drag"], r"Unable to parse {path} line 5: 2016-13-45,"),
    ("kp-9.9", EOP, "space-weather.csv", replace_line(3, b"2026-03-07,2626,11,40,", b"2026-03-07,2626,11,99,"),
     ["space-weather", "nrlmsise-drag"],
     r"Data file space-weather\.csv at {path} is damaged: line 3: KP1 99 is Kp 9\.9, outside 0 to 9"),
    ("space-weather-100-days-missing", EOP, "space-weather.csv", drop(10, 100), ["space-weather", "nrlmsise-drag"],
     r"Data file space-weather\.csv at {path} is damaged: line 10: the row's day \(MJD \d+\) comes 101 days "
     r"after the row of line 9"),
    # One number of one record or day, damaged inside the physical bounds: the record departs from
    # the state its neighbours predict, the day's flux from both neighbouring days.
    ("sun-position-x-999-km", SUN_MOON, "sun.441", positions(lambda p: [999.0, p[1], p[2]], only=25),
     ["sun-position", "sun-state", "integrated"],
     r"sun\.441 at {path} cannot be used: Ephemeris record at line 85: the position \[999, -?\d+\.\d+, "
     r"-?\d+\.\d+\] km lies \d+\.\d km from the \[-?\d+\.\d+, .*\] km that the neighbouring records' positions "
     r"and velocities put it at, where a 8-day step allows \d+\.\d km: a number is damaged"),
    ("f107-digits-lost", EOP, "space-weather.csv", replace_line(5, b",128.4,126.5,OBS,", b",8.4,126.5,OBS,"),
     ["space-weather", "nrlmsise-drag"],
     r"Data file space-weather\.csv at {path} is damaged: line 5: F10\.7_OBS 8\.4 sfu is 15\.1 times below its "
     r"neighbouring days \(134\.5 and 126\.9 sfu\); no published day departs from both neighbours by "
     r"more than 10 times: the value is damaged"),
    ("solfsmy-f10-spike", JB2008, "SOLFSMY.TXT", replace_line(6, b"2450451.0  72.1", b"2450451.0 999.0"),
     ["jb2008-drag"],
     r"Data file SOLFSMY\.TXT at {path} is damaged: line 6: F10 999 sfu is 13\.6 times above its neighbouring "
     r"days \(72\.4 and 73\.3 sfu\); no published day departs from both neighbours by more than 3 times"),
    # A table fetched on the ecliptic plane: read as equatorial axes, the Sun would be 23 degrees off.
    ("sun-on-the-ecliptic", SUN_MOON, "sun.441",
     lambda text: text.replace(b"$$SOE\n", b"Reference frame : Ecliptic of J2000.0\n$$SOE\n", 1),
     ["sun-position", "sun-state", "sun-body", "integrated"],
     r"sun\.441 at {path} cannot be used: Ephemeris file {path}, line 8: Reference frame \"Ecliptic of J2000\.0\" is "
     r"neither ICRF nor the J2000 mean equator \(FK5/J2000\); the table's vectors would be read on the wrong axes"),
    ("moon-saved-as-sun", SUN_MOON, "sun.441", lambda text: (DATA / "sun_moon" / "moon.441").read_bytes(),
     ["sun-position", "sun-state", "sun-body", "integrated"],
     r"sun\.441 at {path} cannot be used: Ephemeris record at line 10: the Sun is 4\d{{5}} km from the Earth's "
     r"centre, outside 1 au ± 3 % \(145109935 to 154085807 km\)"),
    ("sun-saved-as-moon", SUN_MOON, "moon.441", lambda text: (DATA / "sun_moon" / "sun.441").read_bytes(),
     ["moon-position", "moon-state", "moon-body", "integrated"],
     r"moon\.441 at {path} cannot be used: Ephemeris record at line 10: the Moon is 1\d{{8}} km from the Earth's "
     r"centre, outside 356000 to 407000 km"),
]


@pytest.mark.parametrize("sources, name, damage, queries, expected",
                         [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_a_damaged_table_is_refused_by_file_and_line(tmp_path, sources, name, damage, queries, expected):
    source_of = {Path(source).name: DATA / source for source in sources}
    source_of.setdefault(name, DATA / "eop" / name)
    for file_name, source in source_of.items():
        text = source.read_bytes()
        (tmp_path / file_name).write_bytes(damage(text) if file_name == name else text)
    pattern = expected.format(path=re.escape(str(tmp_path / name)))
    answers = ask(tmp_path, *queries)
    assert len(answers) == len(queries), answers
    for query, answer in zip(queries, answers):
        assert answer.startswith(("ValueError ", "RuntimeError ")), (query, answer)
        assert re.search(pattern, answer), (query, answer)


def test_the_undamaged_copies_answer(tmp_path):
    for source in {*EOP, "eop/space-weather.csv"}:
        (tmp_path / Path(source).name).write_bytes((DATA / source).read_bytes())
    assert ask(tmp_path, "teme-to-itrf", "ut1", "tai", "space-weather", "nrlmsise-drag") == ["ok"] * 5
    jb2008 = tmp_path / "jb2008"
    jb2008.mkdir()
    for source in JB2008:
        (jb2008 / Path(source).name).write_bytes((DATA / source).read_bytes())
    assert ask(jb2008, "jb2008-drag") == ["ok"]
    sun_moon = tmp_path / "sun_moon"
    sun_moon.mkdir()
    for source in SUN_MOON:
        (sun_moon / Path(source).name).write_bytes((DATA / source).read_bytes())
    assert ask(sun_moon, "sun-position", "sun-state", "sun-body", "moon-position", "moon-state", "moon-body",
               "integrated") == ["ok"] * 7


def test_a_lookup_between_monthly_predictions_is_bridged(tmp_path):
    # The monthly predictions are a month apart by design: their flux is interpolated, not refused
    # as a gap (tests/python/test_data_space_weather.py checks the values).
    (tmp_path / "space-weather.csv").write_bytes((DATA / "eop" / "space-weather.csv").read_bytes())
    assert ask(tmp_path, "space-weather-64401") == ["ok"]


@pytest.mark.parametrize("missing", ["SOLFSMY.TXT", "DTCFILE.TXT"])
def test_jb2008_drag_without_an_index_file_is_refused_naming_it(tmp_path, missing):
    # Without the file the model would run on F10.7 70 and dTc 0, indices nobody measured.
    for source in JB2008:
        if Path(source).name != missing:
            (tmp_path / Path(source).name).write_bytes((DATA / source).read_bytes())
    [answer] = ask(tmp_path, "jb2008-drag")
    assert answer.startswith("RuntimeError "), answer
    assert f"JacchiaBowman2008 drag needs {missing}: Data file {missing} is not available at " in answer, answer
    assert f'ensure_data_file("{missing}") fetches it; NRLMSISE00 drag runs on space-weather.csv instead' in answer


def shared_data():
    for candidate in (Path(__file__).resolve().parents[3] / "shared" / "data", Path("/work/shared/data")):
        if (candidate / "eop" / "finals.all").is_file():
            return candidate
    return None


@pytest.mark.skipif(shared_data() is None, reason="the published files of shared/data are not beside the repository")
def test_the_published_files_read(tmp_path):
    shared = shared_data()
    published = {
        "finals.1980": shared / "eop" / "finals.all",
        "finals.2000": shared / "eop" / "finals2000A.all",
        "tai-utc.dat": shared / "leap_seconds" / "tai-utc.dat",
        "space-weather.csv": shared / "space_weather" / "SW-All.csv",
        "SOLFSMY.TXT": shared / "jb2008_indices" / "SOLFSMY.TXT",
        "DTCFILE.TXT": shared / "jb2008_indices" / "DTCFILE.TXT",
        "sun.441": shared / "sun_moon" / "sun.441",
        "moon.441": shared / "sun_moon" / "moon.441",
    }
    for name, source in published.items():
        os.symlink(source, tmp_path / name)
    queries = ["teme-to-itrf", "ut1", "tai", "space-weather", "nrlmsise-drag", "jb2008-drag", "sun-position",
               "sun-state", "sun-body", "moon-position", "moon-state", "moon-body"]
    assert ask(tmp_path, *queries) == ["ok"] * len(queries)


# The published files by the names the library reads them under.
PUBLISHED = {
    "finals.1980": "eop/finals.all",
    "finals.2000": "eop/finals2000A.all",
    "tai-utc.dat": "leap_seconds/tai-utc.dat",
    "space-weather.csv": "space_weather/SW-All.csv",
    "sun.441": "sun_moon/sun.441",
    "moon.441": "sun_moon/moon.441",
    "SOLFSMY.TXT": "jb2008_indices/SOLFSMY.TXT",
    "DTCFILE.TXT": "jb2008_indices/DTCFILE.TXT",
}


def published(name):
    return lambda text: (shared_data() / PUBLISHED[name]).read_bytes()


# The measured cases, on copies of the published files: in finals.all line 16058 is 2016-12-19
# (MJD 57741), as is line 21631 of SW-All.csv; the daily Sun and Moon records from 2000-01-01 start
# on lines 41 and 40, so record 6197 is 2016-12-19. Each job got a wrong answer from the damaged
# copy before: J2000 off by 1.1 m (the cut row) and 1.3 m (the other layout), GCRS by 3.4 m, ITRF
# by 0.33 km, TAI-UTC 37 s on 2016-12-19, the Sun at (nan, nan, nan) or 2.6 au, the Moon 440,000 km
# off, Ap 4 read as 8.125 and Kp 9.9 taken.
PUBLISHED_CASES = [
    ("finals1980-row-cut-at-100", "finals.1980", cut(16058, 100), ["j2000-57741", "itrf-57741"],
     r"Data file finals\.1980 at {path} is damaged: line 16058: the row stops at byte \d+, inside its "
     r"celestial-pole offsets"),
    ("finals2000a-saved-as-finals1980", "finals.1980", published("finals.2000"), ["j2000-57741"],
     r"Data file finals\.1980 at {path} is damaged: line \d+: Delta Psi -?\d+\.\d+ mas is not within 50 mas of "
     r"the IAU 1980 correction"),
    ("finals-all-saved-as-finals2000", "finals.2000", published("finals.1980"), ["gcrs-57741"],
     r"Data file finals\.2000 at {path} is damaged: line 1: dX 44\.969 mas is outside ±20 mas"),
    ("ut1-jump-half-second", "finals.1980", ut1_shifted(16058, 0.5), ["itrf-57741", "j2000-57741"],
     r"Data file finals\.1980 at {path} is damaged: line 16058: UT1-UTC changes by 0\.49\d+ s from MJD 57740 to "
     r"MJD 57741"),
    ("finals-unreadable-column", "finals.1980", columns(16058, 58, b"**********"), ["itrf-57741"],
     r"Data file finals\.1980 at {path} is damaged: line 16058: Unable to parse finals float UT1-UTC \*{{10}}"),
    ("finals-empty", "finals.1980", lambda text: b"", ["j2000-57741"],
     r"Data file finals\.1980 at {path} is damaged: the file holds no rows of Earth-orientation data"),
    ("tai-utc-date-disagrees", "tai-utc.dat", replace_line(41, b"=JD 2457754.5", b"=JD 2457654.5"),
     ["tai-57741", "nrlmsise-drag-57741"],
     r"Data file tai-utc\.dat at {path} is damaged: line 41: the row's date 2017 JAN  1 is MJD 57754, but its "
     r"Julian date 2457654\.5 is MJD 57654"),
    ("space-weather-row-cut-at-60", "space-weather.csv", cut(21631, 60),
     ["space-weather-57741", "nrlmsise-drag-57741"], r"Unable to parse {path} line 21631: 2016-12-19,"),
    ("space-weather-no-such-date", "space-weather.csv", replace_line(21631, b"2016-12-19", b"2016-13-45"),
     ["space-weather-57741", "nrlmsise-drag-57741"], r"Unable to parse {path} line 21631: 2016-13-45,"),
    ("kp-9.9", "space-weather.csv", replace_line(21631, b"2016-12-19,2501,21,10,", b"2016-12-19,2501,21,99,"),
     ["space-weather-57741", "nrlmsise-drag-57741"],
     r"Data file space-weather\.csv at {path} is damaged: line 21631: KP1 99 is Kp 9\.9, outside 0 to 9"),
    ("space-weather-100-days-missing", "space-weather.csv", drop(21600, 100),
     ["space-weather-57741", "nrlmsise-drag-57741"],
     r"Data file space-weather\.csv at {path} is damaged: line 21600: the row's day \(MJD 57810\) comes 101 days "
     r"after the row of line 21599 \(MJD 57709\)"),
    ("sun-velocity-nan", "sun.441", velocities(lambda v: [math.nan] * 3, only=6197), ["sun-57741"],
     r"sun\.441 at {path} cannot be used: Ephemeris record at line 18634: the velocity component NaN is not a "
     r"finite number"),
    ("sun-velocity-x1000", "sun.441", velocities(lambda v: [1000 * x for x in v]), ["sun-57741"],
     r"sun\.441 at {path} cannot be used: Ephemeris record at line 43: the Sun moves at 30290\.8 km/s about the "
     r"Earth's centre, outside 28\.5 to 31 km/s"),
    # 2016-12-19: the Sun's X 999 km (it is -6,989,448.3 km) moved the Sun 7 million km; F10.7 999
    # sfu (72.8 that day, 72.3 and 74.9 the days around it) ended NRLMSISE-00 drag in a decayed
    # orbit; SOLFSMY F10 999 sfu moved JB2008 drag 1.8 km in 6 hours.
    ("sun-position-x-999-km", "sun.441", positions(lambda p: [999.0, p[1], p[2]], only=6197), ["sun-57741"],
     r"sun\.441 at {path} cannot be used: Ephemeris record at line 18633: the position \[999, -?\d+\.\d+, "
     r"-?\d+\.\d+\] km lies 6990447\.\d km from the \[-6989448\.\d, .*\] km that the neighbouring "
     r"records' positions and velocities put it at, where a 1-day step allows \d+\.\d km"),
    ("sun-velocity-reversed", "sun.441", velocities(lambda v: [-x for x in v], only=6197), ["sun-57741"],
     r"sun\.441 at {path} cannot be used: Ephemeris record at line 18634: the velocity \[.*\] km/day is \d+\.\d "
     r"km/day from the \[.*\] km/day that the neighbouring records give"),
    ("f107-999-sfu", "space-weather.csv", replace_line(21631, b",72.8,70.5,OBS,", b",999,999,OBS,"),
     ["space-weather-57741", "nrlmsise-drag-57741"],
     r"Data file space-weather\.csv at {path} is damaged: line 21631: F10\.7_OBS 999 sfu is 13\.3 times above its "
     r"neighbouring days \(72\.3 and 74\.9 sfu\)"),
    ("solfsmy-f10-999-sfu", "SOLFSMY.TXT", replace_line(7297, b"2457742.0  72.8", b"2457742.0 999.0"),
     ["jb2008-drag-57741"],
     r"Data file SOLFSMY\.TXT at {path} is damaged: line 7297: F10 999 sfu is 13\.3 times above its neighbouring "
     r"days \(72\.3 and 74\.9 sfu\)"),
    ("moon-velocity-reversed", "moon.441", velocities(lambda v: [-x for x in v], only=6197), ["moon-57741"],
     r"moon\.441 at {path} cannot be used: Ephemeris record at line 18633: the velocity \[.*\] km/day is \d+\.\d "
     r"km/day from the \[.*\] km/day that the neighbouring records give"),
    # The header of a table fetched on the ecliptic: its vectors read on the equator would put the
    # Moon of 2016-12-19 70,000 km off. Only the header line changes here, which the reader used to
    # take for J2000 axes.
    ("moon-on-the-ecliptic", "moon.441",
     replace_line(33, b"Reference frame : ICRF", b"Reference frame : Ecliptic of J2000.0"), ["moon-57741"],
     r"moon\.441 at {path} cannot be used: Ephemeris file {path}, line 33: Reference frame \"Ecliptic of "
     r"J2000\.0\" is neither ICRF nor the J2000 mean equator"),
    ("moon-30-lines-cut", "moon.441", drop(40 + 3 * 6197, 30), ["moon-57741"],
     r"moon\.441 at {path} cannot be used: Ephemeris record at line 18631: the epoch JD 2457751\.5 is 11 days "
     r"after JD 2457740\.5, where the table's step is 1 days"),
    ("moon-records-swapped", "moon.441", swapped(6197, 6198), ["moon-57741"],
     r"moon\.441 at {path} cannot be used: Ephemeris record at line 18631: the epoch JD 2457742\.5 is 2 days "
     r"after JD 2457740\.5"),
]


@pytest.mark.skipif(shared_data() is None, reason="the published files of shared/data are not beside the repository")
@pytest.mark.parametrize("name, damage, queries, expected", [case[1:] for case in PUBLISHED_CASES],
                         ids=[case[0] for case in PUBLISHED_CASES])
def test_a_damaged_copy_of_a_published_table_is_refused(tmp_path, name, damage, queries, expected):
    shared = shared_data()
    for file_name, source in PUBLISHED.items():
        if file_name == name:
            (tmp_path / name).write_bytes(damage((shared / source).read_bytes()))
        else:
            os.symlink(shared / source, tmp_path / file_name)
    pattern = expected.format(path=re.escape(str(tmp_path / name)))
    answers = ask(tmp_path, *queries)
    assert len(answers) == len(queries), answers
    for query, answer in zip(queries, answers):
        assert answer.startswith(("ValueError ", "RuntimeError ")), (query, answer)
        assert re.search(pattern, answer), (query, answer)


@pytest.mark.skipif(shared_data() is None, reason="the published files of shared/data are not beside the repository")
def test_nrlmsise_drag_after_a_flare_contaminated_flux_is_refused(tmp_path):
    # F10.7 of 2005-09-09 is 707.6 sfu against an 81-day mean of 98.8: the model's exospheric
    # temperature turns negative and the orbit ended 22 minutes in at [inf, NaN, NaN] km.
    shared = shared_data()
    for file_name, source in PUBLISHED.items():
        os.symlink(shared / source, tmp_path / file_name)
    [answer] = ask(tmp_path, "nrlmsise-drag-2005-09-10")
    assert answer.startswith("RuntimeError "), answer
    assert re.search(r"NRLMSISE-00 cannot take the inputs of 2005-09-10 from space-weather\.csv at "
                     + re.escape(str(tmp_path / "space-weather.csv"))
                     + r": F10\.7 of 2005-09-09 is 707\.6 sfu, 608\.8 sfu above the 81-day mean F10\.7A of 98\.8 sfu, "
                       r"where the model holds within 300 sfu of it", answer), answer


def test_jb2008_drag_does_not_read_space_weather(tmp_path):
    # JB2008 takes its indices from SOLFSMY.TXT and DTCFILE.TXT alone: a damaged space-weather.csv
    # beside them is no reason to refuse it.
    for source in JB2008:
        (tmp_path / Path(source).name).write_bytes((DATA / source).read_bytes())
    weather = (DATA / "eop" / "space-weather.csv").read_bytes()
    (tmp_path / "space-weather.csv").write_bytes(replace_line(5, b",128.4,126.5,OBS,", b",128.4,-500,OBS,")(weather))
    drag, weather = ask(tmp_path, "jb2008-drag", "space-weather")
    assert drag == "ok"
    assert weather.startswith("ValueError Data file space-weather.csv at "), weather
