"""Reference tables whose values cannot be physical are refused by file and line where a result
needs them, instead of giving NaN states, a UT1 equal to UTC, a Sun at the Moon's distance or drag
on a negative flux. Each case copies a real table from tests/data into a data directory of its own,
changes one line, and asks a child interpreter (tables load once per process) for a result that
needs the table. The published files themselves (/work/shared/data) must all still read."""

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
    from velunor.enums import CelestialBody, DragModel, EphemerisSource, PerformancePriority, ReferenceFrame, TimeSystem
    from velunor.frames import TEME
    from velunor.propagation import Integrator, IntegratorSettings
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

    queries = {
        "integrated": lambda: third_bodies(57400),
        "teme-to-itrf": lambda: TEME.to_itrf(ModifiedJulianDate(57735, 0, UTC), (7000.0, 0.0, 0.0), None),
        "ut1": lambda: ModifiedJulianDate(57735, 0, UTC).to_system(TimeSystem.UT1),
        "tai": lambda: ModifiedJulianDate(57800, 0, UTC).to_system(TimeSystem.TAI),
        "space-weather": lambda: VeluNorData.space_weather.at(ModifiedJulianDate(61106, 0, UTC)),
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
     r"SOLFSMY\.TXT lookup failed: no row within 7 days before and 8 days after MJD 50644(\.\d*)?; the rows skip from "
     r"day 50544 to day 50645$"),
    ("dtc-day-missing", JB2008, "DTCFILE.TXT", without_days(197, 197), ["jb2008-drag"],
     r"DTCFILE\.TXT lookup failed: no row for the day of MJD 50645(\.\d+)?; the rows skip from day 50644 to "
     r"day 50646$"),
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


@pytest.mark.parametrize("missing", ["SOLFSMY.TXT", "DTCFILE.TXT"])
def test_jb2008_drag_without_an_index_file_is_refused_naming_it(tmp_path, missing):
    # Without the file the model would run on F10.7 70 and dTc 0, indices nobody measured.
    for source in JB2008:
        if Path(source).name != missing:
            (tmp_path / Path(source).name).write_bytes((DATA / source).read_bytes())
    [answer] = ask(tmp_path, "jb2008-drag")
    assert answer.startswith("ValueError "), answer
    assert f"JacchiaBowman2008 drag needs {missing}: Data file {missing} at " in answer, answer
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
