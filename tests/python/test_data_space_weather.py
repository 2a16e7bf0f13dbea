"""The monthly predictions at the end of CelesTrak's space-weather file: `SpaceWeather.at` bridges
their flux (Ap and Kp absent), and NRLMSISE-00 drag runs on that flux with the held daily Ap of the
file's last daily row, or is refused with the file and the date past the file's last row.

Fixtures: tests/data/eop/space-weather.csv, the last 300 lines of CelesTrak's SW-All.csv (daily
predictions to 2026-06-30, monthly ones 2026-08-01 .. 2041-10-01; see tests/data/README.md), and a
shorter copy of it cut at test time after its 2026-10-01 row; Earth orientation from
tests/data/eop_late (2026-10-05 .. 2026-10-27, between the monthly rows of October and November)."""

import math
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from velunor.data import VeluNorData
from velunor.enums import TimeSystem
from velunor.time import ModifiedJulianDate

DATA = Path(__file__).resolve().parents[1] / "data"
UTC = TimeSystem.UTC

# (F10.7_ADJ, F10.7_ADJ_CENTER81) of the rows the cases lie between, from the fixture.
PRD_0630 = (117.0, 124.3)  # 2026-06-30, the last daily prediction (AP_AVG 5)
PRM_0801 = (123.4, 124.1)
PRM_0901 = (121.3, 122.3)
PRM_2035_03 = (147.7, 148.2)
PRM_2035_04 = (147.5, 147.7)


def line(a, b, w):
    return tuple(x + w * (y - x) for x, y in zip(a, b))


# (case, MJD, (f107, f107a) expected by hand, ap_avg expected; None: absent, NaN)
CASES = [
    ("daily prediction 2026-06-15", 61206, (127.0, 122.4), 5.0),
    ("2026-07-15, last daily to first monthly row", 61236, line(PRD_0630, PRM_0801, 15 / 32), None),
    ("monthly row 2026-09-01", 61284, PRM_0901, None),
    ("2026-08-15, between monthly rows", 61267, line(PRM_0801, PRM_0901, 14 / 31), None),
    ("2035-03-15, between monthly rows", 64401, line(PRM_2035_03, PRM_2035_04, 14 / 31), None),
]


@pytest.mark.parametrize("days, flux, ap_avg", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_the_lookup_bridges_the_monthly_flux_and_leaves_ap_absent(days, flux, ap_avg):
    fields = VeluNorData.space_weather.at(ModifiedJulianDate(days, 0, UTC))
    assert (fields.f107, fields.f107a) == pytest.approx(flux, rel=1e-14, abs=0)
    geomagnetic = [fields.ap_avg, fields.ap1, fields.ap8, fields.kp_sum]
    if ap_avg is None:
        assert all(math.isnan(x) for x in geomagnetic), geomagnetic
    else:
        assert fields.ap_avg == ap_avg


def test_the_lookup_past_the_last_row_raises():
    with pytest.raises(ValueError, match=r"^Stale or limited space weather data cannot support 66794\. MJD must be "
                                         r"between 61105 and 66793\.$"):
        VeluNorData.space_weather.at(ModifiedJulianDate(66794, 0, UTC))


DRAG = textwrap.dedent("""
    import logging, math, sys
    logging.basicConfig(level=logging.INFO, format="%(levelname)s %(name)s: %(message)s")
    from velunor.bodies import Satellite
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import DragModel, EphemerisSource, PerformancePriority, ReferenceFrame, TimeSystem
    from velunor.propagation import Integrator, IntegratorSettings
    from velunor.time import ModifiedJulianDate, TimeSpan

    settings = IntegratorSettings(getattr(PerformancePriority, sys.argv[2]))
    force = settings.force_model
    force.ephemeris_source = EphemerisSource.Analytical
    force.include_drag = True
    force.drag_model = getattr(DragModel, sys.argv[1])
    settings.force_model = force
    epoch = ModifiedJulianDate(61328, 0, TimeSystem.UTC)  # 2026-10-15
    r = 6378.137 + 400.0
    v = math.sqrt(398600.4415 / r)
    state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(r, 0.0, 0.0),
                           CartesianVector(0.0, v * 0.6, v * 0.8))
    try:
        p = Integrator(settings).get_state_at_epoch(epoch + TimeSpan.from_seconds(6 * 3600.0), state,
                                                    Satellite()).position
        print(repr((p.x, p.y, p.z)))
    except Exception as error:
        print(type(error).__name__, error)
""")


def drag_6h(tmp_path, space_weather, model="NRLMSISE00", priority="Balanced"):
    """A 6-hour propagation with `model` drag at `priority` of a 400 km state from 2026-10-15 in a data
    directory of its own, with `space_weather` (text) as space-weather.csv or without the file (None)."""
    directory = tmp_path / ("none" if space_weather is None else f"sw{len(space_weather)}")
    directory.mkdir(exist_ok=True)
    for source in ("eop_late/finals.1980", "eop_late/finals.2000", "eop/tai-utc.dat"):
        (directory / Path(source).name).write_bytes((DATA / source).read_bytes())
    if space_weather is not None:
        (directory / "space-weather.csv").write_bytes(space_weather)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(directory), VELUNOR_DATA_AUTO_UPDATE="false")
    result = subprocess.run([sys.executable, "-c", DRAG, model, priority], capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    return directory, result.stdout.strip(), result.stderr


def test_nrlmsise_drag_between_monthly_rows_runs_on_their_flux_with_the_held_ap(tmp_path):
    text = (DATA / "eop" / "space-weather.csv").read_bytes()
    directory, answer, log = drag_6h(tmp_path, text)
    _, reference, _ = drag_6h(tmp_path, None)
    position = eval(answer)  # noqa: S307 - our own child's repr of a float tuple
    # Before, the lookup failed between the monthly rows and drag ran on the reference inputs
    # (F10.7 150, Ap 4): the same position as without the file to the last bit. The predicted
    # flux of October 2026 (about 118 sfu) makes for less drag than 150 sfu.
    assert math.dist(position, eval(reference)) > 0.01  # noqa: S307
    held = (f"INFO velunor.bodies.atmosphere: space-weather.csv at {directory / 'space-weather.csv'} gives no Ap "
            "after 2026-06-30 (its monthly predictions give F10.7 alone): past that day the atmosphere models run "
            "on the predicted F10.7 and hold that day's daily Ap 5, the file's last geomagnetic forecast")
    assert log.count(held) == 1, log


def test_nrlmsise_drag_past_the_last_row_is_refused_naming_the_file_and_date(tmp_path):
    text = (DATA / "eop" / "space-weather.csv").read_bytes()
    cut = text[:text.index(b"2026-11-01,")]  # the rows up to the monthly prediction of 2026-10-01
    directory, answer, _ = drag_6h(tmp_path, cut)
    assert answer == (
        f"RuntimeError Space-weather data is unavailable for propagation: space-weather.csv at "
        f"{directory / 'space-weather.csv'} gives no NRLMSISE-00 inputs for 2026-10-15 (MJD 61328): Stale or "
        f"limited space weather data cannot support 61328. MJD must be between 61105 and 61314."), answer


# The models that read the day's space-weather row: Harris-Priester and the temperature correction of
# the ballistic and exponential densities at Precision (at Balanced they read no weather), and
# Jacchia-Roberts 1971 at every priority. Before, past the cut file's last row each ran on its
# defaults, to the last bit the position of the run without the file.
SILENT_BEFORE = [
    ("HarrisPriester", "Precision", "Harris-Priester"),
    ("JacchiaRoberts71", "Balanced", "Jacchia-Roberts 1971"),
    ("JacchiaRoberts71", "Precision", "Jacchia-Roberts 1971"),
    ("Exponential", "Precision", "exponential drag temperature"),
    ("Ballistic", "Precision", "ballistic drag temperature"),
]


@pytest.mark.parametrize("model, priority, name", SILENT_BEFORE, ids=[f"{m}-{p}" for m, p, _ in SILENT_BEFORE])
def test_space_weather_drag_past_the_last_row_is_refused_naming_the_model_file_and_date(tmp_path, model, priority,
                                                                                      name):
    text = (DATA / "eop" / "space-weather.csv").read_bytes()
    cut = text[:text.index(b"2026-11-01,")]
    directory, answer, _ = drag_6h(tmp_path, cut, model, priority)
    assert answer == (
        f"RuntimeError Space-weather data is unavailable for propagation: space-weather.csv at "
        f"{directory / 'space-weather.csv'} gives no {name} inputs for 2026-10-15 (MJD 61328): Stale or "
        f"limited space weather data cannot support 61328. MJD must be between 61105 and 61314."), answer
    # Without the file the model keeps its documented defaults; with the whole file it runs on the
    # file's rows, apart from the defaults.
    _, without, _ = drag_6h(tmp_path, None, model, priority)
    _, whole, _ = drag_6h(tmp_path, text, model, priority)
    assert math.dist(eval(whole), eval(without)) > 1e-3  # noqa: S307 - our own child's repr of a float tuple


# At Balanced the exponential, ballistic and Harris-Priester densities read no space weather: the cut
# file changes nothing.
@pytest.mark.parametrize("model", ["Exponential", "Ballistic", "HarrisPriester"])
def test_drag_without_weather_inputs_runs_past_the_last_row(tmp_path, model):
    text = (DATA / "eop" / "space-weather.csv").read_bytes()
    _, cut, _ = drag_6h(tmp_path, text[:text.index(b"2026-11-01,")], model, "Balanced")
    _, without, _ = drag_6h(tmp_path, None, model, "Balanced")
    assert cut == without and cut.startswith("("), cut
