"""velunor.schemas: OMM, OMMMetadata, OMMMeanElements and OMMTLEParameters.

The messages are the published examples of tests/data/ccsds and the CelesTrak messages of
tests/data/ccsds/omm (see tests/data/README.md); the element set is the ISS of
tests/data/tle/stations_2026-05-30.tle.
"""

import math
from datetime import datetime, timedelta
from pathlib import Path

import pytest

from velunor.elements import TLE
from velunor.enums import Classification, CovarianceType, MeanElementTheory, ReferenceFrame, TimeSystem
from velunor.estimation import CovarianceMatrix
from velunor.schemas import NDMHeader, OMM, OMMMeanElements, OMMMetadata, OMMTLEParameters
from velunor.time import ModifiedJulianDate

DATA = Path(__file__).resolve().parents[1] / "data" / "ccsds"
CELESTRAK = DATA / "omm" / "celestrak"
DEG = 0.017453292519943295

ISS1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998"
ISS2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014"


def text(name):
    return (DATA / name).read_text()


def header():
    return NDMHeader("3.0", ModifiedJulianDate(61190, 0, TimeSystem.UTC), "velunor", comments=["c"], message_id="m")


def test_reads_the_published_message_into_read_only_blocks():
    omm = OMM.from_kvn(text("OMMExample4.txt"))
    assert isinstance(omm.header, NDMHeader)
    assert (omm.header.message_version, omm.header.originator) == ("2.0", "CelesTrack")
    meta = omm.metadata
    assert isinstance(meta, OMMMetadata)
    assert (meta.object_name, meta.object_id, meta.center_name) == ("STARLETTE", "1975-010A", "EARTH")
    assert meta.reference_frame == ReferenceFrame.TEME
    assert meta.time_system == TimeSystem.UTC
    assert meta.mean_element_theory == MeanElementTheory.SGP4
    assert meta.comments == []
    elements = omm.mean_elements
    assert isinstance(elements, OMMMeanElements)
    assert elements.mean_motion == 13.82309053
    assert elements.semi_major_axis is None and elements.gm is None
    assert elements.inclination == 49.8237 * DEG
    assert elements.epoch.days == 59295
    params = omm.tle_parameters
    assert isinstance(params, OMMTLEParameters)
    assert (params.ephemeris_type, params.norad_cat_id, params.element_set_no, params.rev_at_epoch) == (0, 7646, 999, 32997)
    assert params.classification == Classification.Unclassified
    assert (params.bstar, params.bterm, params.mean_motion_ddot, params.agom) == (-.47102E-5, None, 0.0, None)
    assert omm.covariance is None
    assert omm.user_defined == []


def test_covariance_and_user_defined_pairs():
    omm = OMM.from_kvn(text("OMMExample2.txt") + "USER_DEFINED_MASS = 12.5 [kg]\nuser_defined_tag = abc\n")
    assert isinstance(omm.covariance, CovarianceMatrix)
    assert omm.user_defined == [("USER_DEFINED_MASS", "12.5"), ("USER_DEFINED_TAG", "abc")]


@pytest.mark.parametrize("cls", [OMM, OMMMetadata, OMMMeanElements, OMMTLEParameters])
def test_classes_cannot_be_constructed(cls):
    with pytest.raises(TypeError, match=rf"^cannot create 'velunor\.schemas\.{cls.__name__}' instances$"):
        cls()
    assert cls.__module__ == "velunor.schemas"


@pytest.mark.parametrize("block, attribute, value", [
    ("", "header", None),
    ("", "user_defined", []),
    ("metadata", "object_name", "X"),
    ("mean_elements", "eccentricity", 0.1),
    ("tle_parameters", "norad_cat_id", 1),
])
def test_attributes_are_read_only(block, attribute, value):
    omm = OMM.from_kvn(text("OMMExample4.txt"))
    target = getattr(omm, block) if block else omm
    with pytest.raises(AttributeError):
        setattr(target, attribute, value)
    with pytest.raises(AttributeError):
        delattr(target, attribute)


def test_reads_return_copies():
    omm = OMM.from_kvn(text("OMMExample4.txt").replace("CENTER_NAME", "COMMENT m\nCENTER_NAME"))
    meta = omm.metadata
    meta.comments.append("more")
    assert meta.comments == ["m"]
    assert omm.metadata is not omm.metadata
    assert omm.mean_elements is not omm.mean_elements
    assert omm.mean_elements.epoch == omm.mean_elements.epoch


def test_readers_and_dispatch():
    kvn = OMM.from_kvn(text=text("OMMExample4.txt"))
    xml = OMM.from_xml(text("OMMExample4.xml"))
    assert xml.header.originator == "CelesTrak"
    assert OMM.from_str_any("\ufeff \n" + text("OMMExample4.xml")).to_kvn() == xml.to_kvn()
    assert OMM.from_str_any("\ufeff" + text("OMMExample4.txt")).to_kvn() == kvn.to_kvn()
    assert OMM.from_file(str(DATA / "OMMExample4.xml")).to_kvn() == xml.to_kvn()
    assert OMM.from_file(str(DATA / "OMMExample4.txt")).to_kvn() == kvn.to_kvn()


@pytest.mark.parametrize("call, argument", [
    (OMM.from_kvn, b"CCSDS_OMM_VERS = 2.0"),
    (OMM.from_xml, 1),
    (OMM.from_str_any, None),
    (OMM.from_file, DATA / "OMMExample4.txt"),
])
def test_text_arguments_must_be_str(call, argument):
    with pytest.raises(TypeError, match="argument '(text|path)'"):
        call(argument)


def test_from_file_failures(tmp_path):
    with pytest.raises(ValueError) as raised:
        OMM.from_file(str(tmp_path / "missing.txt"))
    assert str(raised.value) == f'cannot read "{tmp_path / "missing.txt"}": No such file or directory'
    invalid = tmp_path / "latin1.txt"
    invalid.write_bytes(text("OMMExample4.txt").replace("STARLETTE", "STAR\xe9").encode("latin-1"))
    with pytest.raises(ValueError) as raised:
        OMM.from_file(str(invalid))
    assert str(raised.value) == f'cannot read "{invalid}": stream did not contain valid UTF-8'


@pytest.mark.parametrize("change, message", [
    (("NORAD_CAT_ID   = 7646", ""), 'missing required field "NORAD_CAT_ID" in omm tle parameters block'),
    (("MEAN_MOTION    = 13.82309053", "MEAN_MOTION = 0"),
     'invalid value "0" for MEAN_MOTION: mean motion must be positive'),
    (("SGP/SGP4", "SDP4"), 'unsupported mean-element theory "SDP4" (expected SGP4 or SGP4-XP)'),
    # An error about a field names that field, the creation date included.
    (("2021-03-24T23:00:00.000", "2021-03-24 23:00:00"),
     "invalid value \"2021-03-24 23:00:00\" for CREATION_DATE: epoch must contain a date/time 'T' separator"),
    (("2021-03-24T23:00:00.000", "20210324T230000"),
     'invalid value "20210324T230000" for CREATION_DATE: '
     'epoch date is neither calendar (YYYY-MM-DD) nor day-of-year (YYYY-DOY)'),
    (("2021-03-22T13:21:09.224928", "2021-081"),
     "invalid value \"2021-081\" for EPOCH: epoch must contain a date/time 'T' separator"),
])
def test_reader_errors_are_value_errors(change, message):
    with pytest.raises(ValueError) as raised:
        OMM.from_kvn(text("OMMExample4.txt").replace(*change))
    assert str(raised.value) == message


def test_writers_return_text():
    omm = OMM.from_kvn(text("OMMExample4.txt"))
    kvn = omm.to_kvn()
    assert kvn.startswith("CCSDS_OMM_VERS = 2.0\nCREATION_DATE = 2021-03-24T23:00:00.000\n")
    assert "\nINCLINATION = 49.82370000 [deg]\n" in kvn and kvn.endswith("\n")
    xml = omm.to_xml()
    assert xml.startswith('<?xml version="1.0" encoding="UTF-8"?>\n<omm id="CCSDS_OMM_VERS" version="2.0">\n')
    assert OMM.from_xml(xml).to_kvn() == kvn


@pytest.mark.parametrize("changes, message", [
    ((("NORAD_CAT_ID   = 7646", ""), ("CENTER_NAME    = EARTH", "CENTER_NAME = MOON")),
     'missing required field "NORAD_CAT_ID" in omm tle parameters block'),
    ((("CENTER_NAME    = EARTH", "CENTER_NAME = Earth"), ("REF_FRAME      = TEME", "REF_FRAME = GCRF")),
     'unsupported reference frame "GCRS"'),
    ((("TIME_SYSTEM    = UTC", "TIME_SYSTEM = TT"),), 'unsupported time system "TT"'),
    ((("MEAN_MOTION    = 13.82309053", "SEMI_MAJOR_AXIS = 7000"),),
     'invalid value "<absent>" for MEAN_MOTION: to_tle requires MEAN_MOTION; semi-major-axis-only OMM is unsupported'),
    ((("EPHEMERIS_TYPE = 0", "EPHEMERIS_TYPE = 3"),),
     'invalid value "3" for EPHEMERIS_TYPE: to_tle supports ephemeris types 0, 2, and 4'),
    # The theory picks the drag term and the type the propagator: they must agree.
    ((("EPHEMERIS_TYPE = 0", "EPHEMERIS_TYPE = 4"),),
     'invalid value "4" for EPHEMERIS_TYPE: ephemeris type 4 does not match MEAN_ELEMENT_THEORY SGP4'),
    ((("SGP/SGP4", "SGP4-XP"),),
     'invalid value "0" for EPHEMERIS_TYPE: ephemeris type 0 does not match MEAN_ELEMENT_THEORY SGP4-XP'),
    # Values an element set cannot hold are refused, not written into its lines as something else.
    ((("INCLINATION    = 49.8237", "INCLINATION = 229.8237"),),
     'invalid value "229.8237" for INCLINATION: TLE inclination must be within [0, 180] degrees'),
    ((("RA_OF_ASC_NODE = 93.8140", "RA_OF_ASC_NODE = -93.814"),),
     'invalid value "-93.814" for RA_OF_ASC_NODE: TLE ascending node must be within [0, 360) degrees'),
    ((("MEAN_ANOMALY   = 133.5761", "MEAN_ANOMALY = 720"),),
     'invalid value "720" for MEAN_ANOMALY: TLE mean anomaly must be within [0, 360) degrees'),
    ((("MEAN_MOTION    = 13.82309053", "MEAN_MOTION = 1e308"),),
     'invalid value "1e+308" for MEAN_MOTION: TLE mean motion must be within [0.00000001, 100) rev/day'),
    ((("MEAN_MOTION_DOT = -.147E-5", "MEAN_MOTION_DOT = 2.5"),),
     'invalid value "2.5" for MEAN_MOTION_DOT: TLE mean motion dot must be within (-1, 1) rev/day^2'),
    ((("BSTAR          = -.47102E-5", "BSTAR = 1e300"),),
     'invalid value "1e+300" for BSTAR: TLE b term must be within (-1e9, 1e9)'),
    # Line 1 names 1957 to 2056 by two digits: 2090 would be written "90001.0" and read as 1990.
    ((("EPOCH          = 2021-03-22T13:21:09.224928", "EPOCH = 2090-01-01T00:00:00"),),
     'invalid value "2090-01-01T00:00:00.000" for EPOCH: a TLE epoch must be within 1957 to 2056'),
    ((("EPOCH          = 2021-03-22T13:21:09.224928", "EPOCH = 1956-12-31T23:59:59.999"),),
     'invalid value "1956-12-31T23:59:59.999" for EPOCH: a TLE epoch must be within 1957 to 2056'),
    ((("NORAD_CAT_ID   = 7646", "NORAD_CAT_ID = 0"),),
     'invalid value "0" for NORAD_CAT_ID: a TLE catalogue number must be within 1 to 339999'),
    ((("NORAD_CAT_ID   = 7646", "NORAD_CAT_ID = 340000"),),
     'invalid value "340000" for NORAD_CAT_ID: a TLE catalogue number must be within 1 to 339999'),
    # The designator's columns hold ASCII: a character cut at column 17 is no text.
    ((("OBJECT_ID      = 1975-010A", "OBJECT_ID = 1995-025AB\u00e9"),),
     'invalid value "1995-025AB\u00e9" for OBJECT_ID: a TLE international designator must be ASCII'),
    ((("OBJECT_ID      = 1975-010A", "OBJECT_ID = 1995-02\u00e9A"),),
     'invalid value "1995-02\u00e9A" for OBJECT_ID: a TLE international designator must be ASCII'),
])
def test_to_tle_errors(changes, message):
    source = text("OMMExample4.txt")
    for old, new in changes:
        source = source.replace(old, new)
    with pytest.raises(ValueError) as raised:
        OMM.from_kvn(source).to_tle()
    assert str(raised.value) == message


@pytest.mark.parametrize("epoch", ["1957-01-01T00:00:00.000", "2056-12-31T12:00:00.000"])
def test_to_tle_keeps_the_epochs_its_lines_name(epoch):
    omm = OMM.from_kvn(text("OMMExample4.txt").replace("2021-03-22T13:21:09.224928", epoch))
    tle = omm.to_tle()
    assert TLE(tle.line1, tle.line2).epoch == omm.mean_elements.epoch


def whole_degree_message(degrees):
    return text("OMMExample4.txt").replace("MEAN_ANOMALY   = 133.5761", f"MEAN_ANOMALY = {degrees}")


def test_whole_degree_angles_are_written_with_their_own_digits():
    # 30 deg read into radians and multiplied back is 29.999999999999996 deg; "30.00000000" reads
    # back to the same radians, so it is the text written (KVN and XML alike).
    for degrees in range(360):
        omm = OMM.from_kvn(whole_degree_message(degrees))
        kvn, xml = omm.to_kvn(), omm.to_xml()
        assert f"\nMEAN_ANOMALY = {degrees}.00000000 [deg]\n" in kvn, degrees
        assert f'<MEAN_ANOMALY units="deg">{degrees}.00000000</MEAN_ANOMALY>' in xml, degrees
        for back in (OMM.from_kvn(kvn), OMM.from_xml(xml)):
            assert back.mean_elements.mean_anomaly == omm.mean_elements.mean_anomaly


def test_tle_round_trip_gives_the_same_lines():
    tle = TLE(ISS1, ISS2, "ISS (ZARYA)")
    omm = OMM.from_tle(tle, header())
    assert omm.header.comments == ["c"] and omm.header.message_id == "m"
    assert omm.metadata.object_id == "1998-067A"
    assert omm.tle_parameters.bstar == 0.21767e-3  # the digits of " 21767-3"
    for message in (omm, OMM.from_kvn(omm.to_kvn()), OMM.from_xml(omm.to_xml())):
        back = message.to_tle()
        assert isinstance(back, TLE)
        # The element-set writer's own forms (it signs a zero exponent "-"), so only the
        # conversion can make the lines differ.
        assert (back.line1, back.line2, back.name, back.id) == (tle.line1, ISS2, "ISS (ZARYA)", "25544")
        assert math.isclose(back.mean_motion, omm.mean_elements.mean_motion, rel_tol=1e-13)


def bracketed_sets():
    """The CelesTrak sets whose names end in a bracketed group ("STARLINK-11072 [DTC]")."""
    lines = (DATA.parent / "tle" / "starlink_bracketed_2026-05-30.tle").read_text().splitlines()
    return [(lines[k].rstrip(), lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)]


def test_names_ending_in_a_bracketed_group_come_back_whole():
    sets = bracketed_sets()
    assert sets and all(name.endswith("]") for name, _, _ in sets)
    for name, line1, line2 in sets:
        tle = TLE(line1, line2, name)
        omm = OMM.from_tle(tle, header())
        kvn = omm.to_kvn()
        assert f"\nOBJECT_NAME = {name}\n" in kvn, name
        for message in (OMM.from_kvn(kvn), OMM.from_xml(omm.to_xml())):
            back = message.to_tle()
            assert (message.metadata.object_name, back.name) == (name, name)
            assert (back.line1, back.line2) == (tle.line1, tle.line2), name


def three_line_sets(name):
    lines = (DATA.parent / "tle" / name).read_text().splitlines()
    return [(lines[k].rstrip(), lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)]


def exponent_digits(field):
    """The number an implied-decimal field (" 34312-3") names, read once from its digits."""
    return float(f"{field[0].strip()}0.{field[1:6]}e{field[6:]}")


def kvn_values(kvn):
    pairs = (line.split(" = ", 1) for line in kvn.splitlines() if " = " in line)
    return {key: value.split(" [")[0] for key, value in pairs}


@pytest.mark.parametrize("group", ["stations_2026-05-30.tle", "weather_2026-05-30.tle",
                                   "starlink_bracketed_2026-05-30.tle"])
def test_terms_from_a_tle_are_its_own_digits(group):
    # The set keeps a semi-major axis, e as digits x 1e-7 and B* as mantissa x 1e-5 x 10^e: the
    # message carries the numbers its lines write (15.49496548, not 15.494965479999999; 0.0006991,
    # not 0.0006990999999999999), in the fewest digits.
    for name, line1, line2 in three_line_sets(group):
        omm = OMM.from_tle(TLE(line1, line2, name), header())
        mean_motion, bstar, ddot = float(line2[52:63]), exponent_digits(line1[53:61]), exponent_digits(line1[44:52])
        eccentricity = float(f"0.{line2[26:33]}")
        assert (omm.mean_elements.mean_motion, omm.tle_parameters.bstar) == (mean_motion, bstar), name
        assert omm.mean_elements.eccentricity == eccentricity, name
        assert omm.tle_parameters.mean_motion_ddot == ddot, name
        for message in (omm, OMM.from_kvn(omm.to_kvn()), OMM.from_xml(omm.to_xml())):
            written = kvn_values(message.to_kvn())
            assert written["MEAN_MOTION"] == line2[52:63].strip(), name
            assert written["ECCENTRICITY"] == f"0.{line2[26:33]}0", name
            assert f"<ECCENTRICITY>0.{line2[26:33]}0<" in message.to_xml(), name
            assert float(written["BSTAR"]) == bstar, name
            assert len(written["BSTAR"].split("E")[0].lstrip("-").replace(".", "")) == 7, name
            assert f'<MEAN_MOTION units="rev/day">{line2[52:63].strip()}<' in message.to_xml(), name


@pytest.mark.parametrize("tle, header_value", [(None, "header"), ("tle", None)])
def test_from_tle_needs_both_arguments(tle, header_value):
    args = {"tle": TLE(ISS1, ISS2) if tle else None, "header": header() if header_value else None}
    with pytest.raises(TypeError, match="argument '(tle|header)'"):
        OMM.from_tle(**args)


@pytest.mark.parametrize("method, signature, summary", [
    (OMM.from_kvn, "(text)", "Parses an OMM from its KVN text encoding."),
    (OMM.from_xml, "(text)", "Parses an OMM from its XML (NDM/XML) encoding."),
    (OMM.from_str_any, "(text)", "Parses an OMM from either encoding, sniffing XML versus KVN."),
    (OMM.from_file, "(path)", "Reads an OMM from a KVN file."),
    (OMM.from_tle, "(tle, header)", "Builds an OMM from a NORAD TLE."),
    (OMM.to_kvn, "($self)", "Serializes this OMM to its KVN text encoding."),
    (OMM.to_xml, "($self)", "Serializes this OMM to its XML (NDM/XML) encoding."),
    (OMM.to_tle, "($self)", "Converts this OMM to a NORAD TLE."),
])
def test_method_signatures_and_summaries(method, signature, summary):
    assert method.__text_signature__ == signature
    assert method.__doc__.splitlines()[0] == summary


def test_str_subclasses_are_accepted():
    class Text(str):
        pass

    assert OMM.from_kvn(Text(text("OMMExample4.txt"))).metadata.object_name == "STARLETTE"
    assert OMM.from_file(Text(DATA / "OMMExample4.xml")).metadata.object_name == "STARLETTE"


FORGED = "ME\nMESSAGE_ID = FORGED"


def forged_user_defined():
    parameter = f'<userDefinedParameters><USER_DEFINED parameter="NOTE">{FORGED}</USER_DEFINED></userDefinedParameters>'
    return OMM.from_xml(text("OMMExample4.xml").replace("</tleParameters>", "</tleParameters>" + parameter))


@pytest.mark.parametrize("make, message", [
    (lambda: OMM.from_tle(TLE(ISS1, ISS2), NDMHeader("2.0", None, FORGED)),
     r'invalid value "ME\nMESSAGE_ID = FORGED" for ORIGINATOR: KVN values must be single-line'),
    (lambda: OMM.from_tle(TLE(ISS1, ISS2), NDMHeader("2.0", None, "ME", comments=["first", "a\rb"])),
     r'invalid value "a\rb" for COMMENT: KVN values must be single-line'),
])
def test_kvn_writer_refuses_texts_that_would_forge_lines(make, message):
    omm = make()
    with pytest.raises(ValueError) as raised:
        omm.to_kvn()
    assert str(raised.value) == message
    # XML carries the line break inside the element's text, where it forges nothing; read back, it
    # is white space, one blank, and the KVN line is written.
    back = OMM.from_xml(omm.to_xml())
    assert OMM.from_kvn(back.to_kvn()).to_xml() == back.to_xml()


def test_a_line_break_read_from_xml_is_one_blank():
    kvn = forged_user_defined().to_kvn()
    assert "\nUSER_DEFINED_NOTE = ME MESSAGE_ID = FORGED\n" in kvn
    assert OMM.from_kvn(kvn).header.message_id is None


@pytest.mark.parametrize("name", ["omm1_ct.kvn", "omm1_ct.xml", "omm_single_ndm.xml"])
def test_celestrak_empty_header_fields_read_and_write_back_empty(name):
    omm = OMM.from_file(str(CELESTRAK / name))
    assert omm.metadata.object_name == "NUSAT-8 (MARIE)"
    assert (omm.header.creation_date, omm.header.originator) == (None, "")
    kvn, xml = omm.to_kvn(), omm.to_xml()
    assert "\nCREATION_DATE = \nORIGINATOR = \n" in kvn
    assert "<header>\n    <CREATION_DATE/>\n    <ORIGINATOR/>\n  </header>" in xml
    for back in (OMM.from_kvn(kvn), OMM.from_xml(xml)):
        assert (back.header.creation_date, back.header.originator) == (None, "")
        assert back.to_kvn() == kvn


# python-sgp4 2.27, sgp4/tests.py (VANGUARD_TLE): the element set its OMM tests pair with the
# CelesTrak XML of sample_omm.xml.
VANGUARD1 = "1 00005U 58002B   20287.20333880 -.00000016  00000-0 -22483-4 0  9998"
VANGUARD2 = "2 00005  34.2443 225.5254 1845686 162.2516 205.2356 10.84869164218149"


def test_the_catalog_sample_gives_the_element_set_python_sgp4_pairs_with_it():
    omm = OMM.from_file(str(DATA / "omm" / "sample_omm.xml"))
    assert omm.header.message_version == "2.0"
    tle = omm.to_tle()
    assert tle.name == "VANGUARD 1"
    for ours, theirs in ((tle.line1, VANGUARD1), (tle.line2, VANGUARD2)):
        # The element-set writer pads the catalog number (columns 3-7) with blanks where CelesTrak
        # writes zeros; every other column, the checksum included, is the same character.
        assert (ours[:2], ours[7:]) == (theirs[:2], theirs[7:])
        assert ours[2:7] == "    5" and int(theirs[2:7]) == 5


# ---- exchange with ccsds-ndm ------------------------------------------------------------------
#
# ccsds-ndm (PyPI, 3.1.1 when written) reads and writes OMMs in KVN and XML through trees of the
# NDM/XML schema. `oem`, the other peer of these tests, reads OEMs only.

FRAMES = {"TEME": ReferenceFrame.TEME, "EME2000": ReferenceFrame.J2000, "GCRF": ReferenceFrame.GCRS,
          "ITRF2000": ReferenceFrame.ITRF}
COVARIANCE_FRAMES = {"TEME": CovarianceType.Inertial(ReferenceFrame.TEME),
                     "EME2000": CovarianceType.Inertial(ReferenceFrame.J2000),
                     "GCRF": CovarianceType.Inertial(ReferenceFrame.GCRS), "RTN": CovarianceType.Relative}
THEORIES = {"SGP4": MeanElementTheory.SGP4, "SGP/SGP4": MeanElementTheory.SGP4, "SGP4-XP": MeanElementTheory.SGP4XP}
CLASSIFICATIONS = {"U": Classification.Unclassified, "C": Classification.Confidential, "S": Classification.Secret}
COVARIANCE_KEYS = ["cx_x", "cy_x", "cy_y", "cz_x", "cz_y", "cz_z", "cx_dot_x", "cx_dot_y", "cx_dot_z", "cx_dot_x_dot",
                   "cy_dot_x", "cy_dot_y", "cy_dot_z", "cy_dot_x_dot", "cy_dot_y_dot", "cz_dot_x", "cz_dot_y",
                   "cz_dot_z", "cz_dot_x_dot", "cz_dot_y_dot", "cz_dot_z_dot"]

# What a written OMM keeps (absolute for fixed decimals, relative for the seven digits of the
# exponent form); the other values must be equal.
ABSOLUTE = {"mean_motion": 5e-9, "eccentricity": 5e-9, "inclination": 5e-9, "ascending_node": 5e-9,
            "argument_of_periapsis": 5e-9, "mean_anomaly": 5e-9, "gm": 5e-9, "semi_major_axis": 5e-7}
RELATIVE = {"bstar": 5e-7, "bterm": 5e-7, "mean_motion_dot": 5e-7, "mean_motion_ddot": 5e-7, "agom": 5e-7}


def instant(epoch):
    """An NDM epoch text (calendar or day-of-year, at most six fraction digits) as a datetime."""
    date, _, clock = epoch.rstrip("Z").partition("T")
    whole, _, fraction = clock.partition(".")
    day = datetime.strptime(date, "%Y-%j" if date.count("-") == 1 else "%Y-%m-%d")
    hours, minutes, seconds = (int(field) for field in whole.split(":"))
    assert len(fraction) <= 6, epoch
    return day + timedelta(hours=hours, minutes=minutes, seconds=seconds, microseconds=int(fraction.ljust(6, "0")))


def our_instant(mjd):
    return datetime(1858, 11, 17) + timedelta(days=mjd.days, microseconds=round(mjd.nanoseconds / 1000))


def our_values(omm):
    h, m, e, p = omm.header, omm.metadata, omm.mean_elements, omm.tle_parameters
    values = {
        "comments": h.comments, "creation_date": h.creation_date and our_instant(h.creation_date),
        "originator": h.originator, "message_id": h.message_id, "classification": h.classification,
        "object_name": m.object_name, "object_id": m.object_id, "center_name": m.center_name,
        "reference_frame": m.reference_frame, "time_system": m.time_system,
        "mean_element_theory": m.mean_element_theory, "epoch": our_instant(e.epoch),
        "mean_motion": e.mean_motion, "semi_major_axis": e.semi_major_axis, "eccentricity": e.eccentricity,
        "inclination": e.inclination / DEG, "ascending_node": e.ascending_node / DEG,
        "argument_of_periapsis": e.argument_of_periapsis / DEG, "mean_anomaly": e.mean_anomaly / DEG, "gm": e.gm,
        "user_defined": omm.user_defined,
    }
    for name in ("ephemeris_type", "classification_type", "norad_cat_id", "element_set_no", "rev_at_epoch", "bstar",
                 "bterm", "mean_motion_dot", "mean_motion_ddot", "agom"):
        values[name] = p and getattr(p, "classification" if name == "classification_type" else name)
    covariance = omm.covariance
    values["covariance_type"] = covariance and covariance.covariance_type
    values["covariance"] = covariance and [covariance.matrix[r][c] for r in range(6) for c in range(r + 1)]
    return values


def peer_values(tree):
    def number(item):
        return None if item is None else float(getattr(item, "value", item))

    h, segment = tree.header, tree.body.segment
    m, data = segment.metadata, segment.data
    e, p, c = data.mean_elements, data.tle_parameters, data.covariance_matrix
    user = data.user_defined_parameters
    values = {
        # The peer keeps the blanks around an XML element's text; they are not part of a comment.
        "comments": [comment.strip() for comment in h.comment],
        "creation_date": instant(h.creation_date) if h.creation_date else None,
        "originator": h.originator, "message_id": getattr(h, "message_id", None),
        "classification": getattr(h, "classification", None),
        "object_name": m.object_name, "object_id": m.object_id, "center_name": m.center_name,
        "reference_frame": FRAMES[m.ref_frame], "time_system": getattr(TimeSystem, m.time_system),
        "mean_element_theory": THEORIES[m.mean_element_theory], "epoch": instant(e.epoch),
        "mean_motion": number(e.mean_motion), "semi_major_axis": number(e.semi_major_axis),
        "eccentricity": number(e.eccentricity), "inclination": number(e.inclination),
        "ascending_node": number(e.ra_of_asc_node), "argument_of_periapsis": number(e.arg_of_pericenter),
        "mean_anomaly": number(e.mean_anomaly), "gm": number(e.gm),
        "user_defined": [("USER_DEFINED_" + u.parameter, u.value) for u in user.user_defined] if user else [],
        "ephemeris_type": p and p.ephemeris_type,  # absent stays absent
        "classification_type": p and CLASSIFICATIONS[p.classification_type or "U"],
        "norad_cat_id": p and p.norad_cat_id, "element_set_no": p and (p.element_set_no or 0),
        "rev_at_epoch": p and (p.rev_at_epoch or 0), "mean_motion_dot": p and (number(p.mean_motion_dot) or 0.0),
        "covariance_type": c and COVARIANCE_FRAMES[c.cov_ref_frame],
        "covariance": c and [number(getattr(c, key)) for key in COVARIANCE_KEYS],
    }
    for name in ("bstar", "bterm", "mean_motion_ddot", "agom"):
        values[name] = p and number(getattr(p, name, None))
    return values


def assert_same_values(found, expected, what):
    assert found.keys() == expected.keys()
    for key, value in expected.items():
        if key == "covariance" and value is not None:
            assert found[key] == pytest.approx(value, rel=5e-7, abs=0), (what, key)
        elif isinstance(value, float):
            assert found[key] == pytest.approx(value, rel=RELATIVE.get(key, 0), abs=ABSOLUTE.get(key, 0)), (what, key)
        else:
            assert found[key] == value, (what, key)


# The version 3 header fields and user-defined parameters, which no real file here carries.
V3_FIELDS = ("ORIGINATOR      = NOAA/USA",
             "ORIGINATOR = NOAA/USA\nMESSAGE_ID = M-1\nCLASSIFICATION = SBU\nUSER_DEFINED_MASS = 12.5")


@pytest.mark.parametrize("name, change", [
    ("OMMExample1.txt", None), ("OMMExample2.txt", None), ("OMMExample2.xml", None), ("OMMExample4.txt", None),
    ("OMMExample4.xml", None), ("OMMExample5.txt", None), ("OMMExample5.txt", V3_FIELDS),
    ("omm/sample_omm.xml", None), ("omm/celestrak/omm1_ct.kvn", None), ("omm/celestrak/omm1_ct.xml", None),
    ("omm/celestrak/omm_single_ndm.xml", None),
])
def test_ccsds_ndm_reads_what_we_write_and_we_read_what_it_writes(name, change):
    ndm_io = pytest.importorskip("ccsds_ndm.ndm_io")
    formats = pytest.importorskip("ccsds_ndm.mapping").NDMFileFormats
    peer = ndm_io.NdmIo()
    source = text(name)
    if change:
        assert change[0] in source
        source = source.replace(*change)
    omm = OMM.from_str_any(source)
    expected = our_values(omm)
    # The file itself: both read the same values.
    assert_same_values(peer_values(peer.from_string(source)), expected, "peer reads " + name)
    for encoding, written in (("KVN", omm.to_kvn()), ("XML", omm.to_xml())):
        tree = peer.from_string(written)
        assert_same_values(peer_values(tree), expected, "peer reads our " + encoding)
        for back in formats.KVN, formats.XML:
            what = f"we read the peer's {back.name} of our {encoding}"
            assert_same_values(our_values(OMM.from_str_any(peer.to_string(tree, back))), expected, what)
