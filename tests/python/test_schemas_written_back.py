"""Messages read from real files and written back, in KVN and in XML, read as they were read.

The values are compared with Python's own float() of the original file's text and of the written
text (an independent decimal reader), so a number written with too few digits shows as a changed
value.
"""
from collections import defaultdict
from pathlib import Path

import pytest

from velunor.enums import ReferenceFrame
from velunor.schemas import CDM, OEM, OMM

DATA = Path(__file__).resolve().parents[1] / "data" / "ccsds"

REAL_FILES = (
    [(OEM, path) for path in sorted((DATA / "oem").glob("*.txt"))]
    + [(OMM, path) for path in sorted(DATA.glob("OMMExample*.txt"))]
    + [(CDM, path) for path in sorted(DATA.glob("CDMExample*.txt"))]
    + [(CDM, path) for path in sorted((DATA / "cdm_orekit").glob("*")) if path.suffix != ".xml"]
    + [(CDM, path) for path in sorted((DATA / "cdm_cara").glob("*.cdm"))]
)


def numbers(text):
    """Every number of a KVN text by keyword (data and covariance rows under "row"), by float()."""
    found = defaultdict(list)
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith("COMMENT"):
            continue
        if "=" in line:
            keyword, _, value = line.partition("=")
            try:
                found[keyword.strip()].append(float(value.split("[")[0]))
            except ValueError:
                pass
            continue
        fields = line.split()
        try:
            float(fields[0])
        except ValueError:
            fields = fields[1:]  # an ephemeris row starts with its epoch
        try:
            found["row"].append(tuple(float(field) for field in fields))
        except ValueError:
            pass
    return found


def read_or_none(cls, path):
    try:
        return cls.from_file(str(path))
    except ValueError:
        return None  # a file of a frame, time system or theory outside the library's


@pytest.mark.parametrize("cls, path", REAL_FILES, ids=lambda item: getattr(item, "name", ""))
def test_real_files_are_written_back_as_read(cls, path):
    message = read_or_none(cls, path)
    if message is None:
        pytest.skip("not a message the library reads")
    original = numbers(path.read_text())
    for written in (message.to_kvn(), cls.from_xml(message.to_xml()).to_kvn()):
        # The text reads back to the same record bit for bit: its own writing is the same text.
        again = numbers(cls.from_kvn(written).to_kvn())
        assert numbers(written) == numbers(message.to_kvn()) == again
        for keyword, values in again.items():
            # Every number written is the file's own, in the file's order (keywords the writer adds,
            # a zero MEAN_MOTION_DOT say, are not in it). Where the record holds the value in
            # another unit (km for a CDM's m, rad for an OMM's deg) two neighbouring doubles of
            # the file's unit can read as one record value: those are equal to one unit in the
            # last place.
            if keyword in original:
                assert len(values) == len(original[keyword]), keyword
                for mine, theirs in zip(values, original[keyword]):
                    assert mine == pytest.approx(theirs, rel=2.3e-16, abs=0), keyword


def test_a_propagated_covariance_keeps_its_sixteen_digits():
    # OMMExample2's covariance carries all of a double's digits; seven of them (3.331349E-4) are
    # another number, and rounding all 21 terms so can break a covariance's positive definiteness.
    omm = OMM.from_file(str(DATA / "OMMExample2.txt"))
    for text in (omm.to_kvn(), omm.to_xml()):
        assert "3.331349476038534E-4" in text
    assert float("3.331349476038534E-4") == float("3.331349476038534e-04") != float("3.331349E-4")
    assert OMM.from_xml(omm.to_xml()).covariance.matrix[0][0] == 3.331349476038534e-04


@pytest.mark.parametrize("cls, path, old, new", [
    (OEM, DATA / "oem" / "OEMExample1.txt", "REF_FRAME = EME2000", "REF_FRAME = ITRF2014"),
    (OEM, DATA / "oem" / "OEMExample1.txt", "REF_FRAME = EME2000", "REF_FRAME = ITRF-97"),
    (OMM, DATA / "OMMExample1.txt", "REF_FRAME       = TEME", "REF_FRAME = ITRF1997"),
    (CDM, DATA / "CDMExample1.txt", "REF_FRAME                     = EME2000", "REF_FRAME = ITRF2014"),
])
def test_itrf_realisations_are_written_back_by_their_name(cls, path, old, new):
    text = path.read_text()
    assert old in text
    message = cls.from_kvn(text.replace(old, new))
    name = new.split("= ")[1]
    kvn = message.to_kvn()
    assert f"REF_FRAME = {name}\n" in kvn
    assert f"<REF_FRAME>{name}</REF_FRAME>" in message.to_xml()
    assert "ITRF2000" not in kvn
    again = cls.from_xml(message.to_xml())
    frames = ([segment.metadata.reference_frame for segment in again.segments] if cls is OEM
              else [again.metadata.reference_frame] if cls is OMM
              else [again.object1.reference_frame, again.object2.reference_frame])
    assert ReferenceFrame.ITRF in frames


BRACKETED = "a value cannot end in a bracketed group, which KVN reads as a unit"


@pytest.mark.parametrize("cls, path, old, new, keyword, value", [
    # A number whose XML text KVN would write as a unit, the value before it empty.
    (OMM, DATA / "OMMExample2.xml", "<GM>398600.8<", "<GM>[km]<", "GM", "[km]"),
    (CDM, DATA / "CDMExample1.xml", '<X units="km">2570.097065<', "<X>[km]<", "X", "[km]"),
    # The KVN form of the same: two bracket groups, the first read as part of the value.
    (OMM, DATA / "OMMExample1.txt", "GM                = 398600.8", "GM = 398600.8 [a] [km**3/s**2]", "GM",
     "398600.8 [a]"),
    (OMM, DATA / "OMMExample1.txt", "NORAD_CAT_ID      = 23581", "NORAD_CAT_ID = 23581 [a] [b]", "NORAD_CAT_ID",
     "23581 [a]"),
])
def test_a_number_ending_in_a_bracket_group_is_refused_on_reading(cls, path, old, new, keyword, value):
    text = path.read_text()
    assert old in text
    with pytest.raises(ValueError) as raised:
        cls.from_str_any(text.replace(old, new, 1))
    assert str(raised.value) == f'invalid value "{value}" for {keyword}: {BRACKETED}'


def oem_name(message):
    return message.segments[0].metadata.object_name


@pytest.mark.parametrize("cls, path, old, new, read, value", [
    # A text keyword has no unit: its bracket group is part of it, in XML as in KVN.
    (OMM, DATA / "OMMExample2.xml", ">GOES-9<", ">[km]<", lambda m: m.metadata.object_name, "[km]"),
    (OMM, DATA / "OMMExample2.xml", ">GOES-9<", ">STARLINK-11072 [DTC]<", lambda m: m.metadata.object_name,
     "STARLINK-11072 [DTC]"),
    (OEM, DATA / "oem" / "OEMExample3.xml", ">MARS GLOBAL SURVEYOR<", "> SAT [1] <", oem_name, "SAT [1]"),
    (CDM, DATA / "CDMExample1.xml", "<ORIGINATOR>JSPOC<", "<ORIGINATOR>[km]<", lambda m: m.header.originator, "[km]"),
    (CDM, DATA / "CDMExample1.txt", "OBJECT_NAME                   = SATELLITE A",
     "OBJECT_NAME = STARLINK-11072 [DTC]", lambda m: m.object1.object_name, "STARLINK-11072 [DTC]"),
    (OMM, DATA / "OMMExample1.txt", "ORIGINATOR      = NOAA/USA", "ORIGINATOR = NOAA [a] [b]",
     lambda m: m.header.originator, "NOAA [a] [b]"),
    (OMM, DATA / "OMMExample1.txt", "OBJECT_ID       = 1995-025A", "OBJECT_ID = 1995-025A  [ x ]",
     lambda m: m.metadata.object_id, "1995-025A  [ x ]"),
])
def test_a_text_ending_in_a_bracket_group_is_kept_whole(cls, path, old, new, read, value):
    text = path.read_text()
    assert old in text
    message = cls.from_str_any(text.replace(old, new, 1))
    assert read(message) == value
    for again in (cls.from_kvn(message.to_kvn()), cls.from_xml(message.to_xml())):
        assert read(again) == value


def test_the_peer_reads_a_bracket_group_at_a_kvn_value_s_end_as_its_unit():
    # Other KVN readers take the group for a unit; an XML text they keep whole, as this library
    # keeps both.
    ccsds_ndm = pytest.importorskip("ccsds_ndm.ndm_io")
    text = (DATA / "OMMExample1.txt").read_text().replace("= NOAA/USA", "= [km]")
    assert ccsds_ndm.NdmIo().from_string(text).header.originator == ""
    assert OMM.from_kvn(text).header.originator == "[km]"
    peer = ccsds_ndm.NdmIo().from_string(OMM.from_kvn(text).to_xml())
    assert peer.header.originator == "[km]"


def comment_lines(text):
    return [line for line in text.split("\n") if line.startswith("COMMENT")]


def test_a_comment_keeps_its_leading_blanks_through_xml():
    # CSpOC lays its message id out as "COMMENT", blanks, "=CDM_ID:…": the blanks after the one
    # that ends the word COMMENT are the comment's own.
    path = DATA / "cdm_orekit" / "ION_SCV8_vs_STARLINK_1233.txt"
    cdm = CDM.from_file(str(path))
    kvn = cdm.to_kvn()
    spaced = "COMMENT" + " " * 28 + "=CDM_ID:519959713"
    assert spaced in path.read_text() and spaced in comment_lines(kvn)
    xml = cdm.to_xml()
    assert comment_lines(CDM.from_xml(xml).to_kvn()) == comment_lines(kvn)
    # The peer keeps every blank of the written element, the one before the comment's own included.
    ndm_io = pytest.importorskip("ccsds_ndm.ndm_io")
    peer = ndm_io.NdmIo().from_string(xml).header.comment
    assert ["COMMENT " + text.removeprefix(" ") for text in peer] == comment_lines(kvn)[:2]
    # A file's own single blank inside the element is layout, as before.
    omm = OMM.from_file(str(DATA / "OMMExample2.xml"))
    assert comment_lines(omm.to_kvn())[0] == "COMMENT THIS IS AN XML VERSION OF THE OMM"
    assert comment_lines(OMM.from_xml(omm.to_xml()).to_kvn()) == comment_lines(omm.to_kvn())


FIVE_DIGITS = "NDM epochs have a four-digit year, 0000 to 9999"


@pytest.mark.parametrize("cls, path, old, new, keyword, value", [
    (OEM, DATA / "oem" / "OEMExample1.txt", "= 1996-11-04T17:22:31", "= 10000-11-04T17:22:31", "CREATION_DATE",
     "10000-11-04T17:22:31"),
    (OEM, DATA / "oem" / "OEMExample1.txt", "1996-12-28T21:28:00.331 -3881", "10000-12-28T21:28:00.331 -3881",
     "EPOCH", "10000-12-28T21:28:00.331"),
    (OMM, DATA / "OMMExample1.txt", "2007-064T10:34:41.4264", "10007-064T10:34:41.4264", "EPOCH",
     "10007-064T10:34:41.4264"),
    (OMM, DATA / "OMMExample2.xml", "2007-064T10:34:41.4264", "10007-064T10:34:41.4264", "EPOCH",
     "10007-064T10:34:41.4264"),
    (CDM, DATA / "CDMExample1.txt", "2010-03-13T22:37:52.618", "12010-03-13T22:37:52.618", "TCA",
     "12010-03-13T22:37:52.618"),
    (CDM, DATA / "CDMExample1.xml", "2010-03-12T22:31:12.000", "12010-03-12T22:31:12.000", "CREATION_DATE",
     "12010-03-12T22:31:12.000"),
])
def test_a_five_digit_year_is_refused_on_reading(cls, path, old, new, keyword, value):
    # The epoch form holds a four-digit year: no writer could put such a year back.
    text = path.read_text()
    assert old in text
    with pytest.raises(ValueError) as raised:
        cls.from_str_any(text.replace(old, new, 1))
    assert str(raised.value) == f'invalid value "{value}" for {keyword}: {FIVE_DIGITS}'


# ---- extreme values and absent keywords through both writers -------------------------------------

def written_back(cls, message):
    """The message written in KVN and in XML and each read back, by its form."""
    return {"kvn": (message.to_kvn(), cls.from_kvn(message.to_kvn())),
            "xml": (message.to_xml(), cls.from_xml(message.to_xml()))}


def text_value(text, keyword):
    """float() of the one value written under `keyword`, in KVN or XML."""
    for line in text.splitlines():
        line = line.strip()
        if line.startswith(f"<{keyword}"):
            return float(line.split(">", 1)[1].split("<", 1)[0])
        if line.partition("=")[0].strip() == keyword:
            return float(line.partition("=")[2].split("[")[0])
    raise AssertionError(f"{keyword} not written")


# (class, file, line replaced, its replacement, keyword, the value as float() reads the file, how far
# the written value may be from it relative to it, the record's value read from the message)
EXTREMES = [
    # A tiny mean motion written as "6.600000E-24" reads back as another number; rev/day is the
    # record's unit too, so the file's own double is written.
    (OMM, DATA / "OMMExample1.txt", "MEAN_MOTION       = 1.00273272", "MEAN_MOTION = 6.6e-24", "MEAN_MOTION",
     6.6e-24, 0.0, lambda m: m.mean_elements.mean_motion),
    (OMM, DATA / "OMMExample1.txt", "MEAN_MOTION       = 1.00273272", "MEAN_MOTION = 6.600000000000001e-24",
     "MEAN_MOTION", 6.600000000000001e-24, 0.0, lambda m: m.mean_elements.mean_motion),
    # Near the largest double, in m², held in km² and multiplied back on writing: no overflow, and
    # the neighbouring double of m² that reads as the same km² record value (1.7969999999999998e308)
    # may be written in its place.
    (CDM, DATA / "CDMExample1.txt", "CR_R                          = 4.142E+01", "CR_R = 1.797e308", "CR_R",
     1.797e308, 2.3e-16, lambda m: m.object1.covariance.matrix[0][0]),
]


@pytest.mark.parametrize("cls, path, old, new, keyword, value, relative, field", EXTREMES,
                         ids=lambda item: item if isinstance(item, str) and "=" in item else "")
def test_extreme_values_are_written_back_and_read_back_exactly(cls, path, old, new, keyword, value, relative, field):
    text = path.read_text()
    assert old in text
    message = cls.from_kvn(text.replace(old, new, 1))
    for form, (written, again) in written_back(cls, message).items():
        assert text_value(written, keyword) == pytest.approx(value, rel=relative, abs=0), form
        assert field(again) == field(message), form
        assert again.to_kvn() == message.to_kvn(), form


def test_an_sgp4_xp_message_without_ephemeris_type_is_written_back_without_it():
    text = (DATA / "OMMExample5.txt").read_text()
    assert "EPHEMERIS_TYPE    = 4\n" in text
    message = OMM.from_kvn(text.replace("EPHEMERIS_TYPE    = 4\n", ""))
    assert message.tle_parameters.ephemeris_type is None
    expected = OMM.from_kvn(text).to_tle()
    for form, (written, again) in written_back(OMM, message).items():
        assert "EPHEMERIS_TYPE" not in written, form
        assert again.tle_parameters.ephemeris_type is None, form
        # The theory gives the element set type: no "0" stands in for the absent keyword.
        tle = again.to_tle()
        assert (tle.line1, tle.line2) == (expected.line1, expected.line2), form
        assert tle.line1[62] == "4", form


NEGATIVE_VARIANCE = "a variance must not be negative"


@pytest.mark.parametrize("cls, path, old, new, keyword, value, where", [
    (OEM, DATA / "oem" / "OEMExample1.txt", "-4.2212341e-04 3.2319319e-04", "-4.2212341e-04 -0.5", "CZ_Z", "-0.5",
     ""),
    (OEM, DATA / "oem" / "OEMExample3.xml", "<CY_Y>0.518</CY_Y>", "<CY_Y>-0.518</CY_Y>", "CY_Y", "-0.518", ""),
    (OMM, DATA / "OMMExample2.txt", "CZ_Z = 3.231931992380369e-04", "CZ_Z = -1.5", "CZ_Z", "-1.5", ""),
    (OMM, DATA / "OMMExample2.xml", "<CY_DOT_Y_DOT>1.767514756338532e-10<", "<CY_DOT_Y_DOT>-2<", "CY_DOT_Y_DOT",
     "-2.0", ""),
    (CDM, DATA / "CDMExample1.txt", "= 2.492E+06", "= -2.492E+06", "CT_T", "-2492000.0", "; in the OBJECT2 covariance"),
    (CDM, DATA / "CDMExample1.xml", ">5.529E-05</CNDOT_NDOT>", ">-5.5</CNDOT_NDOT>", "CNDOT_NDOT", "-5.5",
     "; in the OBJECT1 covariance"),
])
def test_a_negative_variance_is_refused_on_reading(cls, path, old, new, keyword, value, where):
    # It used to be kept, its sigma NaN. Correlations beyond +-1 are kept (the real files above hold
    # some: CDMExample1's -1.436, OEMExample3's 22): the methods that use a covariance judge them.
    text = path.read_text()
    assert old in text
    with pytest.raises(ValueError) as raised:
        cls.from_str_any(text.replace(old, new, 1))
    assert str(raised.value) == f'invalid value "{value}" for {keyword}: {NEGATIVE_VARIANCE}{where}'
