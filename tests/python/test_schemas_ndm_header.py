"""NDMHeader: construction, attributes (copies in, copies out), type checks and the class doc."""

import sys

import pytest

from velunor.enums import TimeSystem
from velunor.schemas import NDMHeader
from velunor.time import ModifiedJulianDate

EPOCH = ModifiedJulianDate(60370, 43_200_000_000_000, TimeSystem.UTC)

DOC = "\n".join([
    "NDMHeader(message_version, creation_date, originator, comments=..., message_id=None, classification=None)",
    "--",
    "",
    "Common ODM header block shared by OEM and OMM messages.",
    "",
    "CDM carries its own header; this is the OEM/OMM header. Construct one to",
    "supply to `OMM.from_tle` / `OEM.from_ephemeris`. The ODM v3 optional fields",
    "(``message_id``, ``classification``) are ``None`` for v1/v2 messages.",
    "",
    "Attributes:",
    "    comments (list[str]): ``COMMENT`` lines at the top of the message.",
    "    message_version (str): ``CCSDS_<MSG>_VERS`` value, verbatim (e.g.",
    '        ``"2.0"``).',
    "    creation_date (ModifiedJulianDate | None): ``CREATION_DATE`` [UTC];",
    "        ``None`` when the message leaves it empty (CelesTrak's OMMs do), and",
    "        then written back empty.",
    "    originator (str): ``ORIGINATOR``.",
    "    message_id (str | None): ``MESSAGE_ID`` (ODM v3); setting it implies a",
    "        v3 message.",
    "    classification (str | None): ``CLASSIFICATION`` (ODM v3).",
])

ATTRIBUTE_DOCS = {
    "comments": "``COMMENT`` lines at the top of the message.",
    "message_version": "``CCSDS_<MSG>_VERS`` value, verbatim.",
    "creation_date": "``CREATION_DATE`` [UTC], or ``None`` when the message leaves it empty.",
    "originator": "``ORIGINATOR``.",
    "message_id": "``MESSAGE_ID`` (ODM v3), or ``None``.",
    "classification": "``CLASSIFICATION`` (ODM v3), or ``None``.",
}


def test_class_surface():
    assert NDMHeader.__module__ == "velunor.schemas"
    # The type keeps the signature lines in its doc slot; Python shows them as the text signature.
    signature, rest = DOC.split("\n--\n\n")
    assert NDMHeader.__doc__ == rest
    if sys.version_info >= (3, 10):
        assert "NDMHeader" + NDMHeader.__text_signature__ == signature
    for name, doc in ATTRIBUTE_DOCS.items():
        assert getattr(NDMHeader, name).__doc__ == doc, name
    assert "__repr__" not in NDMHeader.__dict__
    assert "__eq__" not in NDMHeader.__dict__
    assert NDMHeader("2.0", EPOCH, "ME") != NDMHeader("2.0", EPOCH, "ME")  # identity comparison


def test_required_arguments_only_give_empty_optionals():
    header = NDMHeader("2.0", EPOCH, "ME")
    assert header.message_version == "2.0"
    assert header.originator == "ME"
    assert header.comments == []
    assert header.message_id is None
    assert header.classification is None
    assert header.creation_date == EPOCH


def test_all_arguments_by_keyword_are_kept_verbatim():
    tai = ModifiedJulianDate(60370, 1, TimeSystem.TAI)
    header = NDMHeader(originator="", creation_date=tai, message_version=" any text ",
                       comments=("a", "", "b c"), message_id="ID-1", classification="secret-ish")
    assert (header.message_version, header.originator) == (" any text ", "")
    assert header.comments == ["a", "", "b c"]
    assert (header.message_id, header.classification) == ("ID-1", "secret-ish")
    # The epoch stays in its own time system: no conversion in the header.
    assert header.creation_date.time_system == TimeSystem.TAI
    assert header.creation_date == tai


def test_getters_return_copies_and_setters_replace():
    header = NDMHeader("3.0", EPOCH, "ME", comments=["one"], message_id="M")
    comments = header.comments
    comments.append("two")
    assert header.comments == ["one"]
    header.comments = ["x", "y"]
    assert header.comments == ["x", "y"]
    header.message_id = None
    assert header.message_id is None
    assert header.message_version == "3.0"  # setting message_id changes nothing else
    header.classification = "C"
    assert header.classification == "C"
    later = ModifiedJulianDate(60371, 0, TimeSystem.TT)
    header.creation_date = later
    assert header.creation_date == later
    assert header.creation_date is not header.creation_date
    header.creation_date = None  # an empty CREATION_DATE, as CelesTrak writes it
    assert header.creation_date is None
    assert NDMHeader("2.0", None, "").creation_date is None
    header.originator = "YOU"
    header.message_version = "2.0"
    assert (header.originator, header.message_version) == ("YOU", "2.0")


@pytest.mark.parametrize("call, error, text", [
    (lambda: NDMHeader("2.0", EPOCH, "ME", comments="abc"), TypeError, "Can't extract `str` to `Vec`"),
    (lambda: NDMHeader("2.0", EPOCH, "ME", comments=None), TypeError, None),
    (lambda: NDMHeader("2.0", EPOCH, "ME", comments=["a", 1]), TypeError, None),
    (lambda: NDMHeader(2.0, EPOCH, "ME"), TypeError, "message_version"),
    (lambda: NDMHeader("2.0", 60370.5, "ME"), TypeError, "creation_date"),
    (lambda: NDMHeader("2.0", EPOCH, None), TypeError, "originator"),
    (lambda: NDMHeader("2.0", EPOCH, "ME", message_id=5), TypeError, "message_id"),
    (lambda: NDMHeader("2.0", EPOCH), TypeError, "missing 1 required positional argument: 'originator'"),
    (lambda: NDMHeader("2.0", EPOCH, "ME", bogus=1), TypeError, "unexpected keyword argument 'bogus'"),
])
def test_constructor_type_checks(call, error, text):
    with pytest.raises(error) as caught:
        call()
    if text is not None:
        assert text in str(caught.value)


@pytest.mark.parametrize("name, value", [
    ("comments", "abc"), ("comments", [1]), ("message_version", None), ("originator", 3),
    ("creation_date", "2024-03-01"), ("message_id", 7), ("classification", b"U"),
])
def test_setters_check_types(name, value):
    header = NDMHeader("2.0", EPOCH, "ME", comments=["keep"], message_id="M", classification="U")
    before = (header.comments, header.message_version, header.originator, header.message_id, header.classification)
    with pytest.raises(TypeError):
        setattr(header, name, value)
    assert (header.comments, header.message_version, header.originator, header.message_id,
            header.classification) == before


@pytest.mark.parametrize("name", list(ATTRIBUTE_DOCS))
def test_attributes_cannot_be_deleted(name):
    header = NDMHeader("2.0", EPOCH, "ME", message_id="M")
    with pytest.raises(AttributeError, match="can't delete attribute"):
        delattr(header, name)
