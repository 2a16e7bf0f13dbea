"""The table classes of velunor.data, on the real excerpts in tests/data/eop (see its README)."""

import os
import resource
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from velunor.constants import ARCSECONDS_TO_RADIANS
from velunor.data import (Finals1980, Finals1980Fields, Finals2000, Finals2000Fields, SpaceWeather,
                          SpaceWeatherFields, VeluNorData)
from velunor.enums import TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

UTC = TimeSystem.UTC


def utc(days, nanoseconds=0):
    return ModifiedJulianDate(days, nanoseconds, UTC)


def test_registry_hands_out_a_new_handle_on_every_read():
    assert repr(VeluNorData.finals1980) == "Finals1980(<IERS IAU 1980 EOP table>)"
    assert repr(VeluNorData.finals2000) == "Finals2000(<IERS IAU 2000A EOP table>)"
    assert repr(VeluNorData.space_weather) == "SpaceWeather(<Celestrak space-weather table>)"
    assert VeluNorData.finals1980 is not VeluNorData.finals1980
    assert type(VeluNorData.space_weather) is SpaceWeather
    for cls in (Finals1980, Finals2000, SpaceWeather, Finals1980Fields, Finals2000Fields, SpaceWeatherFields,
                VeluNorData):
        with pytest.raises(TypeError):
            cls()


# finals.1980, MJD 57731: x 0.118231", y 0.265647", UT1-UTC -0.3809123 s, dPsi -99.899 mas,
# dEpsilon -9.309 mas (IERS finals.all).
def test_finals_1980_at_a_whole_day_gives_the_row():
    fields = VeluNorData.finals1980.at(utc(57731))
    assert fields.ut1_utc == pytest.approx(-0.3809123, abs=1e-12)
    assert fields.polar_x == pytest.approx(0.118231 * ARCSECONDS_TO_RADIANS, rel=1e-12)
    assert fields.polar_y == pytest.approx(0.265647 * ARCSECONDS_TO_RADIANS, rel=1e-12)
    assert fields.polar_x_error == pytest.approx(0.000025)
    assert repr(fields) == "Finals1980Fields(ut1_utc=-0.3809123 s, polar_x=0.000001 rad, polar_y=0.000001 rad)"
    assert fields.delta_psi == pytest.approx(-99.899e-3 * ARCSECONDS_TO_RADIANS, rel=1e-12)
    assert fields.delta_epsilon == pytest.approx(-9.309e-3 * ARCSECONDS_TO_RADIANS, rel=1e-12)
    assert (fields.delta_psi_error, fields.delta_epsilon_error) == pytest.approx((0.300, 0.023))


def test_finals_lookups_interpolate_and_convert_to_utc():
    table = VeluNorData.finals2000
    noon = table.at(utc(57731, 43_200_000_000_000))
    day, next_day = table.at(utc(57731)), table.at(utc(57732))
    assert min(day.ut1_utc, next_day.ut1_utc) <= noon.ut1_utc <= max(day.ut1_utc, next_day.ut1_utc)
    instant = utc(57731, 43_200_000_000_000)
    in_tai = instant.to_system(TimeSystem.TAI)
    assert table.at(in_tai).ut1_utc == noon.ut1_utc
    assert type(noon) is Finals2000Fields and isinstance(noon.dx, float)
    with pytest.raises(ValueError, match="^Stale or limited finals data in finals.2000 cannot support 1000. MJD must be between"):
        table.at(utc(1000))
    with pytest.raises(TypeError, match="epoch"):
        table.at(57731)


# space-weather.csv, 2026-03-06 (MJD 61105): AP 4 9 6 4 7 4 4 15, AP_AVG 7, KP_SUM 130,
# F10.7_ADJ 140.6, F10.7_ADJ_CENTER81 128.3 (CelesTrak SW-All.csv).
def test_space_weather_at_a_whole_day_gives_the_row():
    fields = VeluNorData.space_weather.at(utc(61105))
    assert [fields.ap1, fields.ap2, fields.ap3, fields.ap4, fields.ap5, fields.ap6, fields.ap7, fields.ap8] == [
        4, 9, 6, 4, 7, 4, 4, 15]
    assert (fields.ap_avg, fields.kp_sum, fields.f107, fields.f107a) == (7.0, 130.0, 140.6, 128.3)
    assert repr(fields) == "SpaceWeatherFields(f107=140.6 SFU, ap_avg=7.0, kp_sum=130.0)"
    assert "    f107 (float): Adjusted F10.7" in SpaceWeatherFields.__doc__
    later = utc(61105) + TimeSpan.from_hours(6.0)
    assert VeluNorData.space_weather.at(later.to_system(TimeSystem.TT)).ap_avg == VeluNorData.space_weather.at(
        later).ap_avg
    with pytest.raises(ValueError, match="^Stale or limited space weather data cannot support 40000. MJD must be"):
        VeluNorData.space_weather.at(utc(40000))


@pytest.mark.parametrize("hour, bin_", [
    (0, 1), (2.999, 1), (3, 2), (5, 2), (23.5, 8), (24, 1), (27, 2), (-0.5, 8), (-3, 8),
    (float("inf"), 1), (-float("inf"), 1), (1e300, 1),
])
def test_ap_for_utc_hour_picks_the_three_hour_bin(hour, bin_):
    fields = VeluNorData.space_weather.at(utc(61105))
    assert fields.ap_for_utc_hour(hour) == getattr(fields, f"ap{bin_}")


def test_ap_for_utc_hour_refuses_text():
    with pytest.raises(TypeError, match="utc_hour"):
        VeluNorData.space_weather.at(utc(61105)).ap_for_utc_hour("3")


def test_lookups_without_their_file_name_load_data_files(tmp_path):
    code = textwrap.dedent("""
        from velunor.data import VeluNorData
        from velunor.enums import TimeSystem
        from velunor.time import ModifiedJulianDate
        try:
            VeluNorData.finals1980.at(ModifiedJulianDate(57731, 0, TimeSystem.UTC))
        except ValueError as error:
            print(error)
    """)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(tmp_path))
    (tmp_path / "tai-utc.dat").write_bytes(open(os.path.join(os.environ["VELUNOR_ASSET_DIRECTORY"],
                                                             "tai-utc.dat"), "rb").read())
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == (
        f"Data file finals.1980 is not available at {tmp_path / 'finals.1980'}: No such file or directory. Run "
        "velunor.data.load_data_files() first or configure VELUNOR_ASSET_DIRECTORY/VELUNOR_DATA_DIR.")


TAI_UTC = Path(__file__).resolve().parents[1] / "data" / "eop" / "tai-utc.dat"
LOAD_ADVICE = ". Run velunor.data.load_data_files() first or configure VELUNOR_ASSET_DIRECTORY/VELUNOR_DATA_DIR."
# A file that is there but refused is called damaged, with the ways to replace it.
DAMAGE_ADVICE = ". Replace it, or download it again with velunor.data.load_data_files(force_update=True)."


def test_tables_that_end_early_name_their_file(tmp_path):
    """finals.1980 and finals.2000 cut after MJD 57741: a day past the end is refused naming the file
    the table came from, by the table objects and by the UT1 conversion (which reads finals.2000)."""
    for name in ("finals.1980", "finals.2000", "tai-utc.dat"):
        lines = (TAI_UTC.parent / name).read_text().splitlines(keepends=True)
        (tmp_path / name).write_text("".join(lines if name == "tai-utc.dat" else lines[:12]))
    code = textwrap.dedent("""
        from velunor.data import VeluNorData
        from velunor.enums import TimeSystem
        from velunor.time import ModifiedJulianDate
        epoch = ModifiedJulianDate(57741, 21_600_000_000_000, TimeSystem.UTC)
        for lookup in (VeluNorData.finals1980.at, VeluNorData.finals2000.at,
                       lambda epoch: epoch.to_system(TimeSystem.UT1)):
            try:
                lookup(epoch)
            except ValueError as error:
                print(error)
    """)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(tmp_path), VELUNOR_DATA_AUTO_UPDATE="false")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    bounds = " cannot support 57741.25. MJD must be between 57731 and 57740, or exactly 57730 or 57741."
    assert result.stdout.splitlines() == [f"Stale or limited finals data in {name}{bounds}"
                                          for name in ("finals.1980", "finals.2000", "finals.2000")]


def limit_memory():
    """A child that reads without end runs out of its own memory, not the machine's."""
    resource.setrlimit(resource.RLIMIT_DATA, (2 << 30, 2 << 30))


def tai_minus_utc_on_2026_05_30(directory):
    """TAI-UTC in seconds at 2026-05-30 (MJD 61190) in a child whose data directory is `directory`,
    or the text of the ValueError the conversion raises. A reader that blocks fails the test by the
    time-out instead of hanging it."""
    code = textwrap.dedent("""
        from velunor.enums import TimeSystem
        from velunor.time import ModifiedJulianDate
        try:
            tai = ModifiedJulianDate(61190, 0, TimeSystem.UTC).to_system(TimeSystem.TAI)
            print((tai.days - 61190) * 86400 + tai.nanoseconds / 1e9)
        except ValueError as error:
            print(error)
    """)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(directory), VELUNOR_DATA_AUTO_UPDATE="false")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60,
                            preexec_fn=limit_memory)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


def test_the_published_leap_second_table_gives_37_s(tmp_path):
    (tmp_path / "tai-utc.dat").write_bytes(TAI_UTC.read_bytes())
    assert tai_minus_utc_on_2026_05_30(tmp_path) == "37.0"


# Each of these used to load: the cut file gave 16 s, the reversed one and its first line alone
# 32.384258 s, the unreadable 1981 row was left out (19 s in late 1981 instead of 20 s).
@pytest.mark.parametrize("damage, refusal", [
    (lambda text: text[:len(text) // 2], "line 21: not a whole row (Unable to parse leap second float TAI-UTC  in line "
                                         " 1978 JAN  1 =JD 2443509.5  TAI-UTC=  17)"),
    (lambda text: b"".join(reversed(text.splitlines(keepends=True))),
     "line 2: the row starts at MJD 57204, not after the row before it (MJD 57754)"),
    (lambda text: text.splitlines(keepends=True)[0],
     "line 1: the last row gives TAI-UTC 1.422818 s drifting 0.001296 s per day, where a complete table ends in "
     "whole seconds without drift"),
    (lambda text: text.replace(b"TAI-UTC=  20.0", b"TAI-UTC=  2O.0"),
     "line 24: not a whole row (Unable to parse leap second float TAI-UTC  2O.0        in line  1981 JUL  1 =JD "
     "2444786.5  TAI-UTC=  2O.0       S + (MJD - 41317.) X 0.0      S)"),
], ids=["cut", "reversed", "first-line", "1981-unreadable"])
def test_damaged_leap_second_tables_are_refused(tmp_path, damage, refusal):
    path = tmp_path / "tai-utc.dat"
    path.write_bytes(damage(TAI_UTC.read_bytes()))
    assert tai_minus_utc_on_2026_05_30(tmp_path) == f"Data file tai-utc.dat at {path} is damaged: {refusal}" + \
        DAMAGE_ADVICE


# A FIFO used to block the first conversion for ever, a link to /dev/zero to read until memory ran out.
@pytest.mark.parametrize("make, kind", [
    (os.mkfifo, "a FIFO"),
    (lambda path: os.symlink("/dev/zero", path), "a character device"),
], ids=["fifo", "dev-zero"])
def test_special_files_are_refused_without_reading(tmp_path, make, kind):
    path = tmp_path / "tai-utc.dat"
    make(path)
    assert tai_minus_utc_on_2026_05_30(tmp_path) == (
        f"Data file tai-utc.dat is not available at {path}: not a regular file but {kind}" + LOAD_ADVICE)
