"""velunor.schemas: OMM, OMMMetadata, OMMMeanElements and OMMTLEParameters.

The messages are the published examples of tests/data/ccsds (see tests/data/README.md); the
element set is the ISS of tests/data/tle/stations_2026-05-30.tle.
"""

import math
from pathlib import Path

import pytest

from velunor.elements import TLE
from velunor.enums import Classification, MeanElementTheory, ReferenceFrame, TimeSystem
from velunor.estimation import CovarianceMatrix
from velunor.schemas import NDMHeader, OMM, OMMMeanElements, OMMMetadata, OMMTLEParameters
from velunor.time import ModifiedJulianDate

DATA = Path(__file__).resolve().parents[1] / "data" / "ccsds"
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
    with pytest.raises(ValueError, match="^frame transform failed: "):
        OMM.from_file(str(tmp_path / "missing.txt"))
    invalid = tmp_path / "latin1.txt"
    invalid.write_bytes(text("OMMExample4.txt").replace("STARLETTE", "STAR\xe9").encode("latin-1"))
    with pytest.raises(ValueError, match="^frame transform failed: "):
        OMM.from_file(str(invalid))


@pytest.mark.parametrize("change, message", [
    (("NORAD_CAT_ID   = 7646", ""), 'missing required field "NORAD_CAT_ID" in omm tle parameters block'),
    (("MEAN_MOTION    = 13.82309053", "MEAN_MOTION = 0"),
     'invalid value "0" for MEAN_MOTION: mean motion must be positive'),
    (("SGP/SGP4", "SDP4"), 'unsupported mean-element theory "SDP4" (expected SGP4 or SGP4-XP)'),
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
])
def test_to_tle_errors(changes, message):
    source = text("OMMExample4.txt")
    for old, new in changes:
        source = source.replace(old, new)
    with pytest.raises(ValueError) as raised:
        OMM.from_kvn(source).to_tle()
    assert str(raised.value) == message


def test_tle_round_trip_gives_the_same_lines():
    tle = TLE(ISS1, ISS2, "ISS (ZARYA)")
    omm = OMM.from_tle(tle, header())
    assert omm.header.comments == ["c"] and omm.header.message_id == "m"
    assert omm.metadata.object_id == "1998-067A"
    assert omm.tle_parameters.bstar == tle.b_star
    for message in (omm, OMM.from_kvn(omm.to_kvn()), OMM.from_xml(omm.to_xml())):
        back = message.to_tle()
        assert isinstance(back, TLE)
        # The element-set writer's own forms (it signs a zero exponent "-"), so only the
        # conversion can make the lines differ.
        assert (back.line1, back.line2, back.name, back.id) == (tle.line1, ISS2, "ISS (ZARYA)", "25544")
        assert math.isclose(back.mean_motion, omm.mean_elements.mean_motion, rel_tol=1e-13)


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
