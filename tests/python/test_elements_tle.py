"""velunor.elements: TLE and TLEForceTerms.

The element sets are real: tests/data/tle/SGP4-VER.TLE (Vallado's SGP4 verification sets) and
tests/data/tle/stations_2026-05-30.tle (CelesTrak, three-line sets with names); see that folder's
README. The peer is python-sgp4 2.27 (`Satrec.twoline2rv`), which reads the same columns.
"""

import math
import re
from pathlib import Path

import pytest
from sgp4.api import Satrec

from velunor.elements import TLE, KeplerianState, TLEForceTerms
from velunor.enums import Classification, KeplerianType
from velunor.time import ModifiedJulianDate

DATA = Path(__file__).resolve().parents[1] / "data" / "tle"
TWO_PI = 6.283185307179586

# The TEME example of SGP4-VER.TLE.
L1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753"
L2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"
# The ISS set of the stations file, with its name line (trailing blanks kept).
ISS_NAME = "ISS (ZARYA)             "
ISS1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998"
ISS2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014"


def verification_sets():
    # Columns 1-69: the file carries each run's start, stop and step after line 2's checksum.
    lines = [line[:69] for line in (DATA / "SGP4-VER.TLE").read_text().splitlines() if line[:2] in ("1 ", "2 ")]
    return list(zip(lines[0::2], lines[1::2], strict=True))


def station_sets():
    lines = (DATA / "stations_2026-05-30.tle").read_text().splitlines()
    return [tuple(lines[i:i + 3]) for i in range(0, len(lines), 3)]


def with_columns(line, first, text):
    """The line with `text` written from 1-based column `first` on."""
    return line[:first - 1] + text + line[first - 1 + len(text):]


# ---- the fields against python-sgp4 -----------------------------------------------------------

CLASSIFICATIONS = {"U": Classification.Unclassified, "C": Classification.Confidential, "S": Classification.Secret}


@pytest.mark.parametrize("line1, line2", verification_sets() + [(l1, l2) for _, l1, l2 in station_sets()],
                         ids=lambda line: line[2:7])
def test_fields_match_python_sgp4(line1, line2):
    tle = TLE(line1, line2)
    peer = Satrec.twoline2rv(line1, line2[:69])
    assert tle.satellite_number == tle.norad_id == peer.satnum
    assert tle.classification == CLASSIFICATIONS[peer.classification]
    assert tle.international_designator == line1[9:17]
    assert tle.international_designator.strip() == peer.intldesg
    assert (tle.ephemeris_type, tle.element_set_number, tle.revolution_number) == (
        peer.ephtype, peer.elnum, peer.revnum)
    # Same text times the same constants: equal to a few units of the last bit.
    for ours, theirs in [(tle.inclination, peer.inclo), (tle.raan, peer.nodeo),
                         (tle.argument_of_perigee, peer.argpo), (tle.mean_anomaly, peer.mo),
                         (tle.eccentricity, peer.ecco), (tle.b_star, peer.bstar)]:
        assert ours == pytest.approx(theirs, rel=1e-15, abs=1e-300)
    # The peer stores rad/min; ours goes through the semi-major axis and back (cbrt, sqrt).
    assert tle.mean_motion == pytest.approx(peer.no_kozai * 1440.0 / TWO_PI, rel=1e-13)
    # The peer rounds the day fraction to 8 decimals, the text's own precision (1e-9 day = 86 us).
    epoch = tle.epoch
    whole = epoch.days + 2400000.5 - peer.jdsatepoch
    assert whole + (epoch.nanoseconds / 8.64e13 - peer.jdsatepochF) == pytest.approx(0.0, abs=1e-9)
    assert tle.agom is None and tle.force_terms.agom is None
    assert tle.keplerian_type == KeplerianType.MeanKozaiGP


def test_getters_of_one_set():
    tle = TLE(L1, L2)
    state = tle.keplerian_state
    elements = state.keplerian_elements
    a, e = tle.semi_major_axis, tle.eccentricity
    assert isinstance(state, KeplerianState)
    assert state.epoch == tle.epoch
    assert tle.epoch == ModifiedJulianDate(51722, tle.epoch.nanoseconds, tle.epoch.time_system)
    assert str(tle.epoch.time_system) == "UTC"
    assert state.mu == 398600.8
    assert state.keplerian_type == tle.keplerian_type
    assert (elements.semi_major_axis, elements.eccentricity, elements.inclination, elements.ascending_node,
            elements.argument_of_periapsis, elements.mean_anomaly) == (
        a, e, tle.inclination, tle.raan, tle.argument_of_perigee, tle.mean_anomaly)
    assert a == math.cbrt(398600.8 / (10.82419157 * TWO_PI / 86400.0) ** 2)
    assert tle.mean_motion == math.sqrt(398600.8 / (a * (a * a))) * 86400.0 / TWO_PI
    assert tle.period == math.sqrt(a * (a * a) / 398600.8) * TWO_PI
    assert (tle.periapsis, tle.apoapsis) == ((1.0 - e) * a, (e + 1.0) * a)
    assert (tle.mean_motion_dot, tle.mean_motion_dot_dot) == (0.00000023, 0.0)
    assert tle.b_term == tle.b_star == pytest.approx(0.28098e-4, rel=1e-15)
    terms = tle.force_terms
    assert isinstance(terms, TLEForceTerms)
    assert (terms.agom, terms.mean_motion_dot, terms.mean_motion_dot_dot, terms.b_term) == (
        None, tle.mean_motion_dot, tle.mean_motion_dot_dot, tle.b_term)


def test_each_access_is_a_new_object():
    tle = TLE(L1, L2)
    for name in ("force_terms", "keplerian_state", "epoch"):
        assert getattr(tle, name) is not getattr(tle, name)


def test_ephemeris_type_four_carries_agom():
    # Columns 45-52 hold the area-to-mass term for type 4: 12000-2 is 0.0012 m²/kg.
    line1 = with_columns(with_columns(ISS1, 45, " 12000-2"), 63, "4")
    tle = TLE(line1, ISS2)
    assert tle.keplerian_type == KeplerianType.MeanBrouwerXP
    assert tle.keplerian_state.mu == 398600.4415
    assert tle.agom == tle.force_terms.agom == pytest.approx(0.0012, rel=1e-15)
    assert tle.mean_motion_dot_dot == 0.0


# ---- written lines and repr --------------------------------------------------------------------

def test_lines_and_repr():
    tle = TLE(L1, L2)
    # Columns 3-7 are written right-aligned with blanks; line 2's trailing columns are dropped.
    written1 = "1     5U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753"
    written2 = "2     5  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"
    assert (tle.line1, tle.line2) == (written1, written2)
    assert tle.name is None
    assert repr(tle) == f"TLE(name=None, line1='{written1}', line2='{written2}')"
    named = TLE(ISS1 + "\r\n", ISS2 + "  ", ISS_NAME)
    assert named.name == ISS_NAME
    assert named.line2 == ISS2
    assert repr(named) == f"TLE(name={ISS_NAME}, line1='{named.line1}', line2='{ISS2}')"


def test_alpha5_number():
    tle = TLE(with_columns(ISS1, 3, "A0001"), with_columns(ISS2, 3, "A0001"))
    assert tle.satellite_number == tle.norad_id == 100001
    assert tle.line1[2:7] == tle.line2[2:7] == "A0001"


# The TIANHE set of the same stations file.
TIANHE2 = "2 48274  41.4693  69.9411 0010598 308.7458  51.2433 15.60022969290393"


@pytest.mark.parametrize("line1, line2, text", [
    # No object has catalogue number 0, and no line could be written back for it.
    (with_columns(ISS1, 3, "00000"), with_columns(ISS2, 3, "00000"),
     f"TLE satellite number must be > 0 (got '00000') in line: {with_columns(ISS1, 3, '00000')}"),
    # ISS line 1 with TIANHE line 2 would read as 25544 inclined like TIANHE.
    (ISS1, TIANHE2, "TLE line 1 and line 2 carry different catalogue numbers (25544, 48274)"),
    (ISS1, with_columns(ISS2, 3, "A5544"), "TLE line 1 and line 2 carry different catalogue numbers (25544, 105544)"),
])
def test_sets_that_cannot_read_back_are_refused(line1, line2, text):
    with pytest.raises(ValueError) as error:
        TLE(line1, line2)
    assert str(error.value) == text


# ---- the identifier ----------------------------------------------------------------------------

UUID4 = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")


def test_id_is_fresh_and_settable():
    first, second = TLE(L1, L2), TLE(L1, L2)
    assert UUID4.fullmatch(first.id) and UUID4.fullmatch(second.id)
    assert first.id != second.id
    first.id = "my set"
    assert first.id == "my set"
    copy = second.with_id("copy")
    old = second.id
    assert (copy.id, second.id) == ("copy", old)
    assert copy is not second
    assert (copy.line1, copy.line2, copy.keplerian_state.epoch) == (second.line1, second.line2, second.epoch)


def test_only_id_is_writable():
    tle = TLE(L1, L2)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del tle.id
    with pytest.raises(AttributeError):
        tle.b_star = 0.0
    assert UUID4.fullmatch(tle.id)


# ---- errors ------------------------------------------------------------------------------------

@pytest.mark.parametrize("call, text", [
    (lambda: TLE(3, L2), "argument 'line1': 'int' object cannot be cast as 'str'"),
    (lambda: TLE(L1, None), "argument 'line2': 'NoneType' object cannot be cast as 'str'"),
    (lambda: TLE(L1, L2, 5), "argument 'name': 'int' object cannot be cast as 'str'"),
    (lambda: TLE(L1), "TLE.__new__() missing 1 required positional argument: 'line2'"),
    (lambda: TLE(L1, L2).with_id(7), "argument 'id': 'int' object cannot be cast as 'str'"),
    (lambda: setattr(TLE(L1, L2), "id", 7), "argument 'id': 'int' object cannot be cast as 'str'"),
    (lambda: TLEForceTerms(), "cannot create 'velunor.elements.TLEForceTerms' instances"),
])
def test_type_errors(call, text):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == text


@pytest.mark.parametrize("line1, line2, text", [
    (L1[:40], L2, f"TLE line1 is too short to parse (len=40, need 68): {L1[:40]}"),
    (" " + L1, L2, f"TLE line numbers must start with '1' and '2', got:\n  line1:  {L1}\n  line2: {L2}"),
    (with_columns(L1, 21, "000.50000000"), L2, "TLE epoch day-of-year must be >= 1"),
    (with_columns(L1, 19, "x0"), L2, f"Unable to parse TLE epoch year (got 'x0') in line: {with_columns(L1, 19, 'x0')}"),
    (L1, with_columns(L2, 53, " 0.00000000"),
     f"0 mean motion from TLE line must be positive: {with_columns(L2, 53, ' 0.00000000')}"),
])
def test_reader_errors_are_value_errors(line1, line2, text):
    with pytest.raises(ValueError) as error:
        TLE(line1, line2)
    assert str(error.value) == text


# ---- lines and values that are not an element set ----------------------------------------------

def refused(line1, line2, field, got):
    """The message of a value that reads but lies outside its field (line named by its number)."""
    line = line1 if field in ("epoch day-of-year", "mean motion dot", "mean motion dot dot", "b term") else line2
    return lambda requirement: f"TLE {field} must be {requirement} (got '{got}') in line: {line}"


# Each case is the real ISS set with one field overwritten; the message names the field.
OUT_OF_RANGE = [
    (ISS1, with_columns(ISS2, 9, "847.0000"), "inclination", "847.0000", "within [0, 180] degrees"),
    (ISS1, with_columns(ISS2, 9, "-51.6337"), "inclination", "-51.6337", "within [0, 180] degrees"),
    (ISS1, with_columns(ISS2, 9, "Infinity"), "inclination", "Infinity", "a finite number"),
    (ISS1, with_columns(ISS2, 9, "  1E+308"), "inclination", "1E+308", "within [0, 180] degrees"),
    (ISS1, with_columns(ISS2, 18, "  1e+999"), "ascending node", "1e+999", "a finite number"),
    (ISS1, with_columns(ISS2, 18, "360.0000"), "ascending node", "360.0000", "within [0, 360) degrees"),
    (ISS1, with_columns(ISS2, 35, "-14.7080"), "argument of periapsis", "-14.7080", "within [0, 360) degrees"),
    (ISS1, with_columns(ISS2, 44, "     nan"), "mean anomaly", "nan", "a finite number"),
    (ISS1, with_columns(ISS2, 44, "745.4664"), "mean anomaly", "745.4664", "within [0, 360) degrees"),
    (ISS1, with_columns(ISS2, 53, "     1E+308"), "mean motion", "1E+308", "within [0.00000001, 100) rev/day"),
    (ISS1, with_columns(ISS2, 53, "   Infinity"), "mean motion", "Infinity", "a finite number"),
    (ISS1, with_columns(ISS2, 53, "        NaN"), "mean motion", "NaN", "a finite number"),
    (with_columns(ISS1, 21, "    Infinity"), ISS2, "epoch day-of-year", "Infinity", "a finite number"),
    (with_columns(ISS1, 21, "      1E+308"), ISS2, "epoch day-of-year", "1E+308", "within [1, 367)"),
    # Days past the year's last would run into a later year (367.5 read as 2 January).
    (with_columns(ISS1, 21, "367.50000000"), ISS2, "epoch day-of-year", "367.50000000", "within [1, 367)"),
    (with_columns(ISS1, 21, "999.90000000"), ISS2, "epoch day-of-year", "999.90000000", "within [1, 367)"),
    (with_columns(ISS1, 34, "    1E+308"), ISS2, "mean motion dot", "1E+308", "within (-1, 1) rev/day^2"),
    (with_columns(ISS1, 34, "  Infinity"), ISS2, "mean motion dot", "Infinity", "a finite number"),
    (with_columns(ISS1, 45, "   inf-0"), ISS2, "mean motion dot dot", "inf-0", "a finite number"),
    (with_columns(ISS1, 54, " .1E+308"), ISS2, "b term", ".1E+308", "within (-1e9, 1e9)"),
]


@pytest.mark.parametrize("line1, line2, field, got, requirement", OUT_OF_RANGE,
                         ids=[f"{c[2]}={c[3]}" for c in OUT_OF_RANGE])
def test_values_outside_their_fields_are_refused(line1, line2, field, got, requirement):
    with pytest.raises(ValueError) as error:
        TLE(line1, line2)
    assert str(error.value) == refused(line1, line2, field, got)(requirement)


@pytest.mark.parametrize("line1, line2", [
    (ISS1, with_columns(ISS2, 9, "180.0000")),          # a retrograde equatorial orbit
    (ISS1, with_columns(ISS2, 9, "  0.0000")),
    (ISS1, with_columns(ISS2, 27, "0000000")),          # circular
    (ISS1, with_columns(ISS2, 44, "359.9999")),
    (with_columns(ISS1, 34, "-.00011776"), ISS2),       # a negative first derivative
    (with_columns(ISS1, 45, "-12345-5"), ISS2),
    (with_columns(ISS1, 54, "-21767-3"), ISS2),         # a negative B*
    (with_columns(ISS1, 54, " 99999-0"), ISS2),
    (with_columns(ISS1, 21, "366.99999999"), ISS2),
])
def test_values_at_the_ends_of_their_fields_read(line1, line2):
    tle = TLE(line1, line2)
    assert TLE(tle.line1, tle.line2).line2 == tle.line2


LONG = ISS1 + "0" * (100_000 - len(ISS1))


@pytest.mark.parametrize("line1, line2, text", [
    (LONG, ISS2, f"TLE line1 is too long (len=100000, at most 69): {ISS1}..."),
    (ISS1, ISS2 + "0.00      4320.0", f"TLE line2 is too long (len=85, at most 69): {ISS2}0.00      4320.0"),
    (ISS1, ISS2 + " " + "9" * 59, f"TLE line2 is too long (len=129, at most 69): {ISS2[:69]}..."),
    (ISS1[:30] + "x" + ISS1[30:], ISS2, f"TLE line1 is too long (len=70, at most 69): {ISS1[:30]}x{ISS1[30:]}"),
    ("1X" + ISS1[2:], ISS2,
     f"TLE line1 column 2 between the line number and the satellite number must be blank in line: 1X{ISS1[2:]}"),
    (ISS1, "2 2544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014",
     "TLE line2 column 26 between the ascending node and the eccentricity must be blank in line: "
     "2 2544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014"),
    (L1, L2[:10] + L2[11:],
     f"TLE line2 column 17 between the inclination and the ascending node must be blank in line: {L2[:10]}{L2[11:]}"),
])
def test_lines_that_are_not_element_set_lines_are_refused(line1, line2, text):
    with pytest.raises(ValueError) as error:
        TLE(line1, line2)
    assert str(error.value) == text


def test_verification_sets_read_with_their_annotations():
    # Vallado's verification file keeps each set's propagation span after the checksum of line 2.
    raw = [line for line in (DATA / "SGP4-VER.TLE").read_text().splitlines() if line[:2] in ("1 ", "2 ")]
    pairs = list(zip(raw[::2], raw[1::2]))
    assert len(pairs) == 33 and all(len(line2) > 100 for _, line2 in pairs)
    for line1, line2 in pairs:
        assert TLE(line1, line2).line2 == TLE(line1[:69], line2[:69]).line2


@pytest.mark.parametrize("which", [1, 2])
def test_a_dropped_character_is_refused(which):
    # Dropping any one character up to the last blank column moves a field onto a blank; the
    # 68-character result would otherwise read by column as a line without its checksum. Past
    # that blank (line 1's ephemeris type and element set number, line 2's mean motion and
    # revolution number) nothing shows the shift but the checksum, which the format leaves unread.
    line, last = (ISS1, 62) if which == 1 else (ISS2, 52)
    for column in range(1, last + 1):
        damaged = line[:column - 1] + line[column:]
        pair = (damaged, ISS2) if which == 1 else (ISS1, damaged)
        with pytest.raises(ValueError) as error:
            TLE(*pair)
        message = str(error.value)
        assert message.startswith("TLE line") and damaged in message, (column, message)


def test_real_files_still_read():
    # Every element set of the real files reads, trailing blanks and CRLF line ends included.
    for name, sets in [("stations_2026-05-30.tle", 25), ("weather_2026-05-30.tle", 74),
                       ("uct_geo_2026-05-30.tle", 5), ("uct_night_2026-05-30.tle", 4),
                       ("spacetrack_2013-10-23_first200.tle", 200)]:
        lines = (DATA / name).read_text().splitlines()
        pairs = [(a, b) for a, b in zip(lines, lines[1:]) if a.startswith("1 ") and b.startswith("2 ")]
        assert len(pairs) == sets, name
        for line1, line2 in pairs:
            tle = TLE(line1, line2)
            assert TLE(tle.line1, tle.line2).line2 == tle.line2
