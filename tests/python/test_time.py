"""The `velunor.time` submodule: ModifiedJulianDate, TimeSpan and CalendarComponents."""

import datetime
import fractions
import math
import os
import subprocess
import sys
import textwrap

import pytest

import velunor
from velunor.enums import TimeSystem
from velunor.time import CalendarComponents, ModifiedJulianDate, TimeSpan

M = 106_751_991_167_300
D = 86_400_000_000_000
UTC, TAI, TT, UT1, TDB, GPS = (TimeSystem.UTC, TimeSystem.TAI, TimeSystem.TT, TimeSystem.UT1, TimeSystem.TDB,
                               TimeSystem.GPS)


def parts(epoch):
    return epoch.days, epoch.nanoseconds, epoch.time_system.get_name()


def span_parts(span):
    return tuple(int(x) for x in repr(span)[len("TimeSpan(days="):-1].split(", nanoseconds="))


def test_time_submodule_holds_its_three_classes():
    assert velunor.time.__all__ == ["ModifiedJulianDate", "TimeSpan", "CalendarComponents"]
    assert ModifiedJulianDate.__module__ == "velunor.time"
    if sys.version_info >= (3, 10):
        assert ModifiedJulianDate.__text_signature__ == "(days, nanoseconds, time_system)"
        assert CalendarComponents.__text_signature__ == (
            "(year, month, day, hour=0, minute=0, second=0, nanosecond=0)")
    assert not ModifiedJulianDate.__doc__.startswith("ModifiedJulianDate(")
    assert ModifiedJulianDate.__doc__.startswith("A high-precision epoch represented as a Modified Julian Date")


@pytest.mark.parametrize("make, expected", [
    (lambda: ModifiedJulianDate(0, -1, UTC), (-1, D - 1, "UTC")),
    (lambda: ModifiedJulianDate(0, D, UTC), (1, 0, "UTC")),
    (lambda: ModifiedJulianDate(10 ** 15, 0, TAI), (M, D - 1, "TAI")),
    (lambda: ModifiedJulianDate(days=-(10 ** 15), nanoseconds=5, time_system=TT), (-M, 0, "TT")),
    (lambda: ModifiedJulianDate.from_float(-0.25, UTC), (-1, 64_800_000_000_000, "UTC")),
    (lambda: ModifiedJulianDate.from_float(51544.5, UTC), (51544, 43_200_000_000_000, "UTC")),
    (lambda: ModifiedJulianDate.from_saal_ds50(1.0, UTC), (33282, 0, "UTC")),
    (lambda: ModifiedJulianDate.from_gps_seconds(0.0), (44244, 0, "GPS")),
    (lambda: ModifiedJulianDate.from_year_doy(2000, 1.0, UTC), (51544, 0, "UTC")),
    (lambda: ModifiedJulianDate.from_year_doy(2024, 366.5, UTC), (60675, 43_200_000_000_000, "UTC")),
    (lambda: ModifiedJulianDate.from_year_doy(2024, 0.5, UTC), (60309, 43_200_000_000_000, "UTC")),
    (lambda: ModifiedJulianDate.from_calendar_components(CalendarComponents(2000, 13, 1), UTC), (51910, 0, "UTC")),
    (lambda: ModifiedJulianDate.from_calendar_components(CalendarComponents(2000, 3, 0), UTC), (51603, 0, "UTC")),
    (lambda: ModifiedJulianDate.from_calendar_components(CalendarComponents(2000, 1, 1, 24), UTC), (51545, 0, "UTC")),
    # A leap second reads as the next second and a day past the month's end rolls over; the days
    # are Python's date arithmetic: (date(2017, 1, 1) - date(1858, 11, 17)).days and
    # (date(2026, 3, 2) - date(1858, 11, 17)).days.
    (lambda: ModifiedJulianDate.from_iso("2016-12-31T23:59:60Z"), (57754, 0, "UTC")),
    (lambda: ModifiedJulianDate.from_iso("2026-02-30T00:00:00Z"), (61101, 0, "UTC")),
    (lambda: ModifiedJulianDate.from_iso("2000-01-01T12:00:00 TT"), (51544, 43_200_000_000_000, "TT")),
])
def test_constructors(make, expected):
    assert parts(make()) == expected


def test_from_datetime_and_now():
    plus_two = datetime.timezone(datetime.timedelta(hours=2))
    epoch = ModifiedJulianDate.from_datetime(datetime.datetime(2020, 1, 1, 2, 0, 0, tzinfo=plus_two))
    assert epoch == ModifiedJulianDate.from_iso("2020-01-01T00:00:00Z")
    exact = ModifiedJulianDate.from_datetime(datetime.datetime(2020, 1, 1, 0, 0, 1, 250, tzinfo=datetime.timezone.utc))
    assert exact.nanoseconds == 1_000_250_000
    before = datetime.datetime.now(datetime.timezone.utc)
    now = ModifiedJulianDate.now()
    assert now.time_system == UTC
    assert abs((now.to_datetime() - before).total_seconds()) < 5
    with pytest.raises(TypeError) as info:
        ModifiedJulianDate.from_datetime("2020-01-01")
    assert str(info.value) == "Expected datetime.datetime instance"


class NoOffset(datetime.tzinfo):
    def utcoffset(self, dt):
        return None


@pytest.mark.parametrize("naive", [datetime.datetime(2020, 1, 1, 12), datetime.datetime(2020, 1, 1, tzinfo=NoOffset())])
def test_from_datetime_refuses_a_naive_datetime(naive):
    with pytest.raises(ValueError) as info:
        ModifiedJulianDate.from_datetime(naive)
    assert str(info.value) == (
        "from_datetime needs a timezone-aware datetime, got a naive one (no tzinfo, or a tzinfo without a UTC "
        "offset): attach one, e.g. dt.replace(tzinfo=datetime.timezone.utc)")


def test_to_datetime_truncates_to_microseconds_and_needs_utc():
    epoch = ModifiedJulianDate(51544, 1_999, UTC)
    assert epoch.to_datetime() == datetime.datetime(2000, 1, 1, 0, 0, 0, 1, tzinfo=datetime.timezone.utc)
    with pytest.raises(ValueError) as info:
        ModifiedJulianDate(51544, 0, TAI).to_datetime()
    assert str(info.value) == "to_datetime() only supports UTC time system"
    with pytest.raises(ValueError, match="^year -292277022769 is out of range"):
        ModifiedJulianDate(-M, 0, UTC).to_datetime()  # a year Python's datetime cannot hold


def test_calendar_and_number_forms():
    noon = ModifiedJulianDate(51544, 43_200_000_000_000, UTC)
    assert noon.to_yydoy() == (0, 1.5)
    assert repr(noon.to_calendar_components()) == "CalendarComponents(2000-01-01T12:00:00.000000000)"
    assert float(noon) == 51544.5
    assert noon.as_julian_date() == 2451545.0
    assert noon.as_julian_centuries_past_j2000() == 0.0
    assert noon.to_iso() == str(noon) == "2000-01-01T12:00:00.000000000Z"
    assert repr(noon) == "ModifiedJulianDate(days=51544, nanoseconds=43200000000000, time_system='UTC')"
    for extreme in (ModifiedJulianDate(M, D - 1, TT), ModifiedJulianDate(-M, 0, TT)):
        yy, doy = extreme.to_yydoy()
        assert 0 <= yy <= 99 and math.isfinite(doy)
        extreme.to_iso()
        extreme.to_calendar_components()


def test_greenwich_angle_at_j2000():
    epoch = ModifiedJulianDate(51544, 43_200_000_000_000, UT1)
    assert epoch.greenwich_angle == pytest.approx(67310.54841 * 7.27220521664304e-5, abs=1e-12)


def test_ordering_hashing_and_identity_of_systems():
    tai, tt = ModifiedJulianDate(1, 0, TAI), ModifiedJulianDate(1, 0, TT)
    assert tai != tt and tai < tt and tt >= tai
    assert hash(tai) == hash(tt)
    assert (tai == 1) is False
    with pytest.raises(TypeError):
        tai < 1
    assert len({ModifiedJulianDate(5, 0, UTC), ModifiedJulianDate(5, 0, UTC)}) == 1


def test_arithmetic():
    epoch = ModifiedJulianDate(2, 0, UTC)
    one_ns_short = epoch - ModifiedJulianDate(1, 1, UTC)
    assert span_parts(one_ns_short) == (0, D - 1)
    assert parts(epoch - TimeSpan.from_seconds(1.5)) == (1, D - 1_500_000_000, "UTC")
    assert parts(TimeSpan.from_days(1.0) + epoch) == (3, 0, "UTC")
    assert parts(epoch + TimeSpan(0, 5)) == (2, 5, "UTC")
    with pytest.raises(TypeError):
        epoch + epoch
    with pytest.raises(TypeError):
        TimeSpan(1, 0) - epoch
    with pytest.raises(TypeError) as info:
        epoch - 5
    assert str(info.value) == "unsupported operand type for -: expected TimeSpan or ModifiedJulianDate"


# 1961 to 1971 TAI - UTC drifts within the day; pyerfa's dat takes the fraction of the UTC day.
# The dates step through every row of the period at assorted times of day.
def test_drifting_rows_agree_with_pyerfa_and_round_trip():
    erfa = pytest.importorskip("erfa")
    for k in range(0, 4017, 53):
        days = 37300 + k
        nanoseconds = (k * 7919 % 997) * 86_000_000_000  # up to 23:48, clear of the 0.1 s steps at 0h
        utc = ModifiedJulianDate(days, nanoseconds, UTC)
        tai = utc.to_system(TAI)
        date = datetime.date(1858, 11, 17) + datetime.timedelta(days=days)
        expected = erfa.dat(date.year, date.month, date.day, nanoseconds / D)
        offset = (tai - ModifiedJulianDate(days, nanoseconds, TAI)).in_seconds()
        assert abs(offset - expected) <= 1e-6, (utc.to_iso(), offset, expected)
        assert parts(tai.to_system(UTC)) == parts(utc), utc.to_iso()


# The rows of 1961 to 1972 after the first: TAI - UTC lowered on 1961-08-01 and 1968-02-01, raised
# by 0.1 s from 1963-11-01 to 1965-09-01 and on 1972-01-01, only its rate changed on the others.
ROW_STARTS = [(1961, 8, 1), (1962, 1, 1), (1963, 11, 1), (1964, 1, 1), (1964, 4, 1), (1964, 9, 1), (1965, 1, 1),
              (1965, 3, 1), (1965, 7, 1), (1965, 9, 1), (1966, 1, 1), (1968, 2, 1), (1972, 1, 1)]
LOWERED = {(1961, 8, 1), (1968, 2, 1)}


@pytest.mark.parametrize("date", ROW_STARTS, ids=[f"{y}-{m:02}-{d:02}" for y, m, d in ROW_STARTS])
def test_every_row_start_of_the_drifting_years_agrees_with_pyerfa_at_0h(date):
    # TAI against erfa.utctai of the same calendar fields (erfa.dtf2d) to 5e-10 s, the way back
    # exact, and within 2e-9 s of erfa.taiutc, whose three iterations stop 1.5 ns short of 0h where
    # TAI - UTC is raised. The last nanosecond before 0h is skipped where TAI - UTC is lowered: its
    # instant also carries a label on the new day, which is taken, and erfa shortens that day.
    erfa = pytest.importorskip("erfa")
    start = (datetime.date(*date) - datetime.date(1858, 11, 17)).days
    for offset in (0, 1) if date in LOWERED else (-1, 0, 1):
        days, nanoseconds = divmod(start * D + offset, D)
        utc = ModifiedJulianDate(days, nanoseconds, UTC)
        tai = utc.to_system(TAI)
        day = datetime.date(1858, 11, 17) + datetime.timedelta(days=days)
        minutes, rest = divmod(nanoseconds, 60 * 10**9)
        fields = erfa.dtf2d("UTC", day.year, day.month, day.day, minutes // 60, minutes % 60, rest / 1e9)
        tai_1, tai_2 = erfa.utctai(*fields)
        assert abs(((tai_1 - 2400000.5 - tai.days) + (tai_2 - tai.nanoseconds / D)) * 86400) <= 5e-10, utc.to_iso()
        assert parts(tai.to_system(UTC)) == parts(utc), (utc.to_iso(), tai.to_system(UTC).to_iso())
        utc_1, utc_2 = erfa.taiutc(2400000.5 + tai.days, tai.nanoseconds / D)
        assert abs(((utc_1 - fields[0]) + (utc_2 - fields[1])) * 86400) <= 2e-9, utc.to_iso()


def test_the_noted_1968_epoch_round_trips():
    utc = ModifiedJulianDate.from_iso("1968-06-01T23:59:00Z")
    tai = utc.to_system(TAI)
    assert tai.to_iso() == "1968-06-01T23:59:06.501904200 TAI"  # erfa.dat(1968, 6, 1, 86340 / 86400)
    assert tai.to_system(UTC).to_iso() == "1968-06-01T23:59:00.000000000Z"


@pytest.mark.parametrize("text, reason", [
    ("2024-13-01T00:00:00Z", "month 13 is outside 1 to 12"),
    ("2024-01-32T00:00:00Z", "day 32 is outside 1 to 31"),
    ("2024-01-01T24:00:00Z", "hour 24 is outside 0 to 23"),
    ("2024-06-30T12:00:60Z", "second 60 outside 23:59, the only minute a leap second ends"),
    ("2024-06-30T23:59:60Z", "second 60 on a day that ends without a leap second in the leap-second table"),
    ("2016-12-31T23:59:60 TAI", "second 60 in TAI, which has no leap seconds"),
])
def test_from_iso_names_the_field_out_of_range(text, reason):
    ModifiedJulianDate(60000, 0, UTC).to_system(TAI)  # loads the leap-second table
    with pytest.raises(ValueError) as info:
        ModifiedJulianDate.from_iso(text)
    assert str(info.value) == f"Invalid ISO 8601 format: {text} ({reason})"


def test_second_sixty_without_a_leap_second_table(tmp_path):
    # No table loaded: second 60 is taken at 23:59 of any UTC day, and refused elsewhere.
    code = textwrap.dedent("""
        from velunor.time import ModifiedJulianDate
        print(ModifiedJulianDate.from_iso("2024-06-30T23:59:60.5Z").to_iso())
        try:
            ModifiedJulianDate.from_iso("2024-06-30T12:00:60Z")
        except ValueError as error:
            print(error)
    """)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(tmp_path))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "2024-07-01T00:00:00.500000000Z",
        "Invalid ISO 8601 format: 2024-06-30T12:00:60Z (second 60 outside 23:59, the only minute a leap second ends)"]


# Years outside 0000 to 9999 print in the ISO 8601 expanded form and read back; the dates are
# Python's datetime shifted by whole 400-year Gregorian cycles of 146097 days.
@pytest.mark.parametrize("epoch, text", [
    (ModifiedJulianDate.from_float(1e14, UTC), "+273790702557-09-23T00:00:00.000000000Z"),
    (ModifiedJulianDate(2_973_484, 0, TT), "+10000-01-01T00:00:00.000000000 TT"),
    (ModifiedJulianDate(-700_000, 0, UTC), "-0058-05-06T00:00:00.000000000Z"),
    (ModifiedJulianDate(-678_942, 0, TDB), "-0001-12-31T00:00:00.000000000 TDB"),
    (ModifiedJulianDate(M, D - 1, TAI), "+292277026485-10-20T23:59:59.999999999 TAI"),
    (ModifiedJulianDate.from_iso("2020-01-01T00:00:00Z") + TimeSpan.from_seconds(1e30),
     "+292277026485-10-20T23:59:59.999999999Z"),
])
def test_far_years_print_the_true_year_and_read_back(epoch, text):
    assert epoch.to_iso() == text
    assert parts(ModifiedJulianDate.from_iso(text)) == parts(epoch)
    # The components hold the same true year (a Python int, unclamped) and build the epoch back.
    date, clock = text.split("T", 1)
    year, month, day = date.rsplit("-", 2)
    hour, minute, second = clock.split(" ")[0].rstrip("Z").split(":")
    second, nanosecond = second.split(".")
    c = epoch.to_calendar_components()
    assert (c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond) == tuple(
        int(field) for field in (year, month, day, hour, minute, second, nanosecond))
    assert parts(ModifiedJulianDate.from_calendar_components(c, epoch.time_system)) == parts(epoch)


def test_difference_across_the_2016_leap_second():
    before = ModifiedJulianDate.from_iso("2016-12-31T23:59:59Z")
    after = ModifiedJulianDate.from_iso("2017-01-01T00:00:00Z")
    assert span_parts(after - before) == (0, 1_000_000_000)  # UTC days all have 86,400 s
    # In TAI the inserted second is counted: 23:59:59 UTC to 00:00:00 UTC spans two seconds.
    assert span_parts(after.to_system(TAI) - before) == (0, 2_000_000_000)
    assert after.to_system(TAI).to_iso() == "2017-01-01T00:00:37.000000000 TAI"
    assert before.to_system(TAI).to_iso() == "2017-01-01T00:00:35.000000000 TAI"


@pytest.mark.parametrize("call, error, message", [
    (lambda: ModifiedJulianDate(1, 0, 5), TypeError, "argument 'time_system': 'int' object cannot be cast as 'TimeSystem'"),
    (lambda: ModifiedJulianDate(1.5, 0, UTC), TypeError,
     "argument 'days': 'float' object cannot be interpreted as an integer"),
    (lambda: ModifiedJulianDate(2 ** 63, 0, UTC), velunor.IntegerRangeError,
     "days must be at most 9223372036854775807, got 9223372036854775808"),
    (lambda: ModifiedJulianDate.from_year_doy(2 ** 31, 1.0, UTC), velunor.IntegerRangeError,
     "year must be at most 2147483647, got 2147483648"),
    (lambda: ModifiedJulianDate.from_iso(5), TypeError, "argument 'iso': 'int' object cannot be cast as 'str'"),
    (lambda: ModifiedJulianDate.from_iso("  not a date "), ValueError, "Invalid ISO 8601 format: not a date"),
    (lambda: ModifiedJulianDate.from_iso("1900-01-01T00:00:00Z").to_system(UT1), ValueError,
     "Stale or limited finals data in finals.2000 cannot support 15020. MJD must be between 57731 and 57779, or exactly 57730 or 57780."),
    (lambda: ModifiedJulianDate.from_iso("1950-01-01T00:00:00Z").to_system(TAI), ValueError,
     "Stale or limited leap seconds data cannot support 33282. Minimum MJD is 37300."),
    (lambda: ModifiedJulianDate.from_iso("1950-01-01T00:00:00 TAI").doy_and_local_solar_time(0.0), ValueError,
     "UTC conversion unavailable: required EOP tables are not loaded"),
    (lambda: ModifiedJulianDate(1, 0, UTC).to_system(), TypeError,
     "ModifiedJulianDate.to_system() missing 1 required positional argument: 'time_system'"),
    (lambda: ModifiedJulianDate(1, 2, UTC, days=1), TypeError,
     "ModifiedJulianDate.__new__() got multiple values for argument 'days'"),
])
def test_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    assert str(info.value) == message


# One calendar both ways: proleptic Gregorian, as ISO 8601, CCSDS and Python's datetime count it.
@pytest.mark.parametrize("iso", ["1582-10-14T00:00:00", "1582-10-04T12:30:00", "1000-01-01T00:00:00",
                                 "0001-01-01T00:00:00", "1582-10-15T00:00:00", "2024-02-29T23:59:59"])
def test_epochs_before_the_gregorian_reform_read_back(iso):
    epoch = ModifiedJulianDate.from_iso(iso + "Z")
    assert epoch.to_iso() == iso + ".000000000Z"
    assert ModifiedJulianDate.from_iso(epoch.to_iso()) == epoch
    peer = datetime.datetime.fromisoformat(iso).replace(tzinfo=datetime.timezone.utc)
    assert epoch.days == peer.toordinal() - 678_576  # 0001-01-01 is MJD -678575
    assert epoch.to_datetime() == peer
    assert ModifiedJulianDate.from_datetime(peer) == epoch
    c = epoch.to_calendar_components()
    assert (c.year, c.month, c.day) == (peer.year, peer.month, peer.day)


@pytest.mark.parametrize("text", ["25-11-17T00:00:00Z", "9-1-1T0:0:0Z", "20200-01-01T00:00:00Z",
                                  "+025-11-17T00:00:00Z", "025-11-17 00:00:00"])
def test_a_year_of_other_than_four_digits_is_refused(text):
    with pytest.raises(ValueError) as info:
        ModifiedJulianDate.from_iso(text)
    assert str(info.value) == f"Invalid ISO 8601 format: {text}"


# ---- float arguments: finite values as before, non-finite ones refused by name ---------------

FLOAT_CONSTRUCTORS = [
    ("from_float", "mjd", lambda x: ModifiedJulianDate.from_float(x, TT)),
    ("from_saal_ds50", "ds50", lambda x: ModifiedJulianDate.from_saal_ds50(x, UTC)),
    ("from_gps_seconds", "gps_seconds", lambda x: ModifiedJulianDate.from_gps_seconds(x)),
    ("from_year_doy", "day_of_year", lambda x: ModifiedJulianDate.from_year_doy(2024, x, UTC)),
    ("from_seconds", "seconds", lambda x: TimeSpan.from_seconds(x)),
    ("from_minutes", "minutes", lambda x: TimeSpan.from_minutes(x)),
    ("from_hours", "hours", lambda x: TimeSpan.from_hours(x)),
    ("from_days", "days", lambda x: TimeSpan.from_days(x)),
]


@pytest.mark.parametrize("value, text", [(float("nan"), "NaN"), (float("inf"), "inf"), (float("-inf"), "-inf")])
@pytest.mark.parametrize("constructor, argument, call", FLOAT_CONSTRUCTORS, ids=[c[0] for c in FLOAT_CONSTRUCTORS])
def test_non_finite_floats_are_refused_by_name(constructor, argument, call, value, text):
    with pytest.raises(ValueError) as info:
        call(value)
    assert type(info.value) is ValueError
    assert str(info.value) == f"{argument} must be finite, got {text}"


# Results of these finite values recorded before non-finite values were refused; the ends of the
# epoch range are still reached exactly.
@pytest.mark.parametrize("make, expected", [
    (lambda: ModifiedJulianDate.from_float(60000.123456789, UTC), (60000, 10_666_666_569_491, "UTC")),
    (lambda: ModifiedJulianDate.from_float(106751991167300.5, TT), (M, D // 2, "TT")),
    (lambda: ModifiedJulianDate.from_float(-106751991167300.0, TT), (-M, 0, "TT")),
    (lambda: ModifiedJulianDate.from_saal_ds50(25567.75, TAI), (58848, 64_800_000_000_000, "TAI")),
    (lambda: ModifiedJulianDate.from_gps_seconds(1.4e9 + 0.123), (60447, 60_800_122_999_907, "GPS")),
    (lambda: ModifiedJulianDate.from_year_doy(2024, 100.987654321, UTC), (60409, 85_333_333_334_399, "UTC")),
])
def test_finite_epoch_floats_keep_their_results(make, expected):
    assert parts(make()) == expected


def nearest_nanosecond(value, unit_ns):
    """The exact value of a double in units of `unit_ns` as (whole days, ns of day), halves up."""
    ns = math.floor(fractions.Fraction(value) * unit_ns + fractions.Fraction(1, 2))
    return divmod(ns, D)


# Each count is exact in a double; the offset to the MJD is whole days, so the epoch is the
# nearest nanosecond to the count's exact value (a sum formed in floating point first rounds the
# fraction to the precision of the larger number, up to 0.6 us at today's dates).
@pytest.mark.parametrize("make, value, unit_ns, offset_days", [
    (lambda v: ModifiedJulianDate.from_gps_seconds(v), 1.4e9, 10 ** 9, 44244),
    (lambda v: ModifiedJulianDate.from_gps_seconds(v), 1.4e9 + 0.123456789, 10 ** 9, 44244),
    (lambda v: ModifiedJulianDate.from_gps_seconds(v), 1_234_567_890.987654321, 10 ** 9, 44244),
    (lambda v: ModifiedJulianDate.from_gps_seconds(v), -86_400.25, 10 ** 9, 44244),
    (lambda v: ModifiedJulianDate.from_year_doy(2024, v, UTC), 137.703703703, D, 60310 - 1),
    (lambda v: ModifiedJulianDate.from_year_doy(2024, v, UTC), 366.999999999, D, 60310 - 1),
    (lambda v: ModifiedJulianDate.from_year_doy(1957, v, UTC), 277.8, D, 35839 - 1),
    (lambda v: ModifiedJulianDate.from_saal_ds50(v, UTC), 27144.70370370371, D, 33281),
    (lambda v: ModifiedJulianDate.from_saal_ds50(v, UTC), 0.123456789012, D, 33281),
])
def test_float_counts_land_on_their_nearest_nanosecond(make, value, unit_ns, offset_days):
    days, nanoseconds = nearest_nanosecond(value, unit_ns)
    epoch = make(value)
    assert (epoch.days, epoch.nanoseconds) == (days + offset_days, nanoseconds)


def test_whole_gps_seconds_print_whole():
    assert ModifiedJulianDate.from_gps_seconds(1.4e9).to_iso() == "2024-05-17T16:53:20.000000000 GPS"


# Beyond the range the constructors used to saturate silently at day 106751991167300 (year
# 2147483647) or its negative: a GPS time of 1e308 s became a confident date.
@pytest.mark.parametrize("make, argument, shown", [
    (lambda: ModifiedJulianDate.from_float(1e20, UTC), "mjd", "100000000000000000000"),
    (lambda: ModifiedJulianDate.from_float(106751991167301.0, UTC), "mjd", "106751991167301"),
    (lambda: ModifiedJulianDate.from_float(-1e300, TT), "mjd", "-1e300"),
    (lambda: ModifiedJulianDate.from_saal_ds50(1e300, TAI), "ds50", "1e300"),
    (lambda: ModifiedJulianDate.from_gps_seconds(1e308), "gps_seconds", "1e308"),
    (lambda: ModifiedJulianDate.from_gps_seconds(-1e308), "gps_seconds", "-1e308"),
    (lambda: ModifiedJulianDate.from_year_doy(2020, 1e308, UTC), "day_of_year", "1e308"),
    (lambda: ModifiedJulianDate.from_year_doy(-2 ** 31, 1e308, TDB), "day_of_year", "1e308"),
])
def test_epoch_floats_beyond_the_range_are_refused_by_name(make, argument, shown):
    with pytest.raises(ValueError) as info:
        make()
    assert type(info.value) is ValueError
    assert str(info.value).startswith(
        f"{argument} must give an epoch within MJD [-106751991167300, 106751991167300]; got ")
    assert float(str(info.value).rsplit(" ", 1)[1]) == float(shown)


@pytest.mark.parametrize("make, expected", [
    (lambda: TimeSpan.from_seconds(-1234.5678901234), (-1, 85_165_432_109_877)),
    (lambda: TimeSpan.from_seconds(1e300), (M, D - 1)),
    (lambda: TimeSpan.from_days(1e308), (M, D - 1)),
    (lambda: TimeSpan.from_days(-2.5e-6), (-1, 86_399_784_000_000)),
    (lambda: TimeSpan.from_hours(1e-13), (0, 0)),
    (lambda: TimeSpan.from_minutes(0.1), (0, 6_000_000_000)),
    (lambda: TimeSpan.from_minutes(-1e307), (-M, 0)),
])
def test_finite_span_floats_keep_their_results(make, expected):
    assert span_parts(make()) == expected


# ---- TimeSpan --------------------------------------------------------------------------------

@pytest.mark.parametrize("make, expected", [
    (lambda: TimeSpan.from_seconds(1.5), (0, 1_500_000_000)),
    (lambda: TimeSpan.from_seconds(-1e-9), (-1, D - 1)),
    (lambda: TimeSpan.from_seconds(0.5e-9), (0, 1)),
    (lambda: TimeSpan.from_days(1.0), (1, 0)),
    (lambda: TimeSpan.from_hours(-12.0), (-1, 43_200_000_000_000)),
    (lambda: TimeSpan.from_minutes(1440.0), (1, 0)),
    (lambda: TimeSpan(0, -5), (0, -5)),
])
def test_time_span_constructors(make, expected):
    assert span_parts(make()) == expected


def test_time_span_conversions_and_texts():
    odd = TimeSpan(0, -5)
    assert repr(odd) == "TimeSpan(days=0, nanoseconds=-5)"
    assert str(odd) == "0d -5ns"
    assert odd.in_seconds() == -5e-9
    assert TimeSpan(36525, 0).in_centuries() == 1.0
    assert TimeSpan(1, 0).in_hours() == 24.0 and TimeSpan(1, 0).in_minutes() == 1440.0
    assert TimeSpan(10 ** 18, 0).in_seconds() == float(2 ** 63 - 1)
    a, b = TimeSpan(1, 0), TimeSpan(1, 0)
    assert a != b and a == a  # identity equality
    with pytest.raises(TypeError):
        a + b
    with pytest.raises(TypeError):
        TimeSpan.from_seconds("1")


@pytest.mark.parametrize("seconds", [15.0, 60.0, 120.0, 3600.0, 86460.0, -60.0])
def test_whole_seconds_read_whole(seconds):
    # The seconds are the nanoseconds divided by 1e9, so a whole value comes back as it was given
    # (a product with 1e-9 gives 60.00000000000001 for 60 s), and the minutes and hours with it.
    span = TimeSpan.from_seconds(seconds)
    assert span.in_seconds() == seconds
    assert span.in_minutes() == seconds / 60.0
    assert span.in_hours() == seconds / 3600.0
    assert TimeSpan.from_minutes(seconds).in_minutes() == seconds


def test_texts_print_whole_seconds():
    from velunor.estimation import UCTLeftoverRecovery
    assert repr(UCTLeftoverRecovery(TimeSpan.from_seconds(60.0))) == (
        "UCTLeftoverRecovery(max_extrapolation=60s, gate_chi2=25, max_pairs=8)")


# ---- CalendarComponents ----------------------------------------------------------------------

@pytest.mark.parametrize("make, text", [
    (lambda: CalendarComponents(2000, 1, 1, 12), "CalendarComponents(2000-01-01T12:00:00.000000000)"),
    (lambda: CalendarComponents(5, 1, 1), "CalendarComponents(0005-01-01T00:00:00.000000000)"),
    (lambda: CalendarComponents(-5, 1, 1), "CalendarComponents(-005-01-01T00:00:00.000000000)"),
    (lambda: CalendarComponents(273790702557, 9, 23), "CalendarComponents(273790702557-09-23T00:00:00.000000000)"),
    (lambda: CalendarComponents(2000, 13, 1, second=60, nanosecond=1_000_000_000),
     "CalendarComponents(2000-13-01T00:00:60.1000000000)"),
    (lambda: CalendarComponents(nanosecond=7, day=3, month=2, year=2001, hour=None),
     "CalendarComponents(2001-02-03T00:00:00.000000007)"),
])
def test_calendar_components(make, text):
    assert repr(make()) == text


def test_calendar_component_getters_and_errors():
    c = CalendarComponents(2024, 2, 29, 23, 59, 58, 123)
    assert (c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond) == (2024, 2, 29, 23, 59, 58, 123)
    with pytest.raises(TypeError) as info:
        CalendarComponents(2024, 2)
    assert str(info.value) == "CalendarComponents.__new__() missing 1 required positional argument: 'day'"
    with pytest.raises(TypeError) as info:
        CalendarComponents(2024, "2", 1)
    assert str(info.value) == "argument 'month': 'str' object cannot be interpreted as an integer"


# ---- an independent implementation of the time scales -----------------------------------------

astropy_time = pytest.importorskip("astropy.time")
pytest.importorskip("astropy.utils.iers").conf.auto_download = False  # the bundled tables suffice


def astropy_epoch(iso, scale):
    return astropy_time.Time(iso, format="isot", scale=scale, precision=9)


@pytest.mark.parametrize("iso", [
    "1961-01-01T00:00:00.000", "1968-02-01T00:00:00.000", "1971-12-31T00:00:00.000",
    "1972-01-01T00:00:00.000", "1990-07-04T12:34:56.789", "2016-12-31T23:59:59.000",
    "2016-12-31T23:59:59.999", "2017-01-01T00:00:00.000", "2017-01-01T00:00:00.001",
])
@pytest.mark.parametrize("system, scale", [(TAI, "tai"), (TT, "tt"), (GPS, None)])
def test_scales_agree_with_astropy(iso, system, scale):
    ours = ModifiedJulianDate.from_iso(iso + "Z").to_system(system)
    reference = astropy_epoch(iso, "utc")
    if scale is None:  # GPS = TAI - 19 s
        expected = astropy_time.Time(reference.tai.mjd - 19.0 / 86400.0, format="mjd", scale="tai")
        expected_days = reference.tai.jd1 - 2400000.5, reference.tai.jd2 - 19.0 / 86400.0
    else:
        converted = getattr(reference, scale)
        expected_days = converted.jd1 - 2400000.5, converted.jd2
    ours_days = (ours.days, ours.nanoseconds / D)
    difference_ns = ((ours_days[0] - expected_days[0]) + (ours_days[1] - expected_days[1])) * D
    # The peer keeps two doubles of days: its own resolution is about 10 ps at these dates.
    assert abs(difference_ns) <= 1.0, (iso, system, difference_ns)


@pytest.mark.parametrize("iso", ["2000-01-01T12:00:00.000", "2016-12-31T23:59:59.000", "2017-01-15T06:00:00.000"])
def test_tdb_agrees_with_astropy(iso):
    ours = ModifiedJulianDate.from_iso(iso + " TT").to_system(TDB)
    reference = astropy_epoch(iso, "tt").tdb
    difference_ns = ((ours.days - (reference.jd1 - 2400000.5)) + (ours.nanoseconds / D - reference.jd2)) * D
    assert abs(difference_ns) <= 1.0, difference_ns


def test_missing_table_names_load_data_files(tmp_path):
    code = textwrap.dedent("""
        from velunor.enums import TimeSystem
        from velunor.time import ModifiedJulianDate
        epoch = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
        print("start")
        try:
            epoch.to_system(TimeSystem.TAI)
        except ValueError as error:
            print(error)
        # the constant steps need no table
        print(ModifiedJulianDate(60000, 0, TimeSystem.TAI).to_system(TimeSystem.GPS).to_iso())
    """)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(tmp_path))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[1] == (f"Data file tai-utc.dat is not available at {tmp_path / 'tai-utc.dat'}: No such file or "
                        "directory. Run velunor.data.load_data_files() first or configure "
                        "VELUNOR_ASSET_DIRECTORY/VELUNOR_DATA_DIR.")
    assert lines[2] == "2023-02-24T23:59:41.000000000 GPS"
