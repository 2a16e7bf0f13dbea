"""velunor.schemas: the OEM classes, and the OEM methods of velunor.elements.Ephemeris.

Messages are the real examples of tests/data/ccsds/oem and small texts written here; ephemerides
sit on 2017-01-01 (MJD 57754), inside the Earth-orientation excerpts of tests/data/eop.
"""

import copy
import re
from pathlib import Path

import pytest

from velunor.elements import CartesianState, CartesianVector, Ephemeris
from velunor.enums import CovarianceType, InterpolationMethod, OEMFormat, ReferenceFrame, TimeSystem
from velunor.schemas import OEM, NDMHeader, OEMCovarianceRecord, OEMMetadata, OEMSegment
from velunor.time import ModifiedJulianDate

DATA = Path(__file__).resolve().parents[1] / "data" / "ccsds" / "oem"
NS = 1_000_000_000
DAY = 57754

MESSAGE = """CCSDS_OEM_VERS = 2.0
CREATION_DATE = 2017-01-01T00:00:00
ORIGINATOR = TEST

META_START
OBJECT_NAME = SAT
OBJECT_ID = 2017-001A
CENTER_NAME = EARTH
REF_FRAME = TEME
TIME_SYSTEM = TAI
START_TIME = 2017-01-01T00:00:00
STOP_TIME = 2017-01-01T01:00:00
META_STOP

2017-01-01T00:00:00 7000 0 0 0 7.5 1
2017-01-01T01:00:00 7000 450 60 -0.5 7.5 1
COVARIANCE_START
{records}COVARIANCE_STOP
"""

TRIANGLE = ("CX_X CY_X CY_Y CZ_X CZ_Y CZ_Z CX_DOT_X CX_DOT_Y CX_DOT_Z CX_DOT_X_DOT CY_DOT_X CY_DOT_Y CY_DOT_Z "
            "CY_DOT_X_DOT CY_DOT_Y_DOT CZ_DOT_X CZ_DOT_Y CZ_DOT_Z CZ_DOT_X_DOT CZ_DOT_Y_DOT CZ_DOT_Z_DOT").split()


def record(epoch_text, marker):
    values = "".join(f"{name} = {marker if i == 0 else 0}\n" for i, name in enumerate(TRIANGLE))
    return f"EPOCH = {epoch_text}\nCOV_REF_FRAME = RTN\n{values}"


def message(*records):
    return MESSAGE.format(records="".join(records))


def header():
    return NDMHeader("2.0", ModifiedJulianDate(DAY, 0, TimeSystem.UTC), "ORIG")


def ephemeris(count=3, satellite_id="SAT"):
    states = [CartesianState(ModifiedJulianDate(DAY, i * 60 * NS, TimeSystem.UTC), ReferenceFrame.TEME,
                             CartesianVector(7000.0, 10.0 * i, 0.0), CartesianVector(0.0, 7.5, 1.0))
              for i in range(count)]
    return Ephemeris.from_teme_states(satellite_id, states, 25544)


# ---- the Python surface -----------------------------------------------------------------------

@pytest.mark.parametrize("cls, doc", [
    (OEM, "A CCSDS Orbit Ephemeris Message.\n\nOne or more segments, each a tabulated trajectory. Parse with "
          "`from_kvn` /\n`from_file`, build from an [`Ephemeris`][velunor.elements.Ephemeris] with\n"
          "`from_ephemeris`, and map each segment back to an `Ephemeris` with\n`to_ephemerides`.\n\nAttributes:\n"
          "    header (NDMHeader): Common ODM header.\n"
          "    segments (list[OEMSegment]): One or more ephemeris segments."),
    (OEMSegment, "One OEM segment: metadata, tabulated states, and optional covariance records.\n\nAttributes:\n"
                 "    metadata (OEMMetadata): Segment metadata.\n"
                 "    states (list[CartesianState]): Tabulated states in the segment's frame.\n"
                 "    covariance_records (list[OEMCovarianceRecord]): Covariance records."),
    (OEMCovarianceRecord, "One OEM covariance record: a 6×6 covariance at an epoch.\n\nAttributes:\n"
                          "    epoch (ModifiedJulianDate): The epoch the covariance applies at.\n"
                          "    covariance (CovarianceMatrix): The 6×6 covariance [km-based units]."),
])
def test_class_docs(cls, doc):
    assert cls.__doc__ == doc
    assert cls.__module__ == "velunor.schemas"


def test_metadata_doc_and_attribute_docs():
    assert OEMMetadata.__doc__.splitlines()[-2:] == [
        "    interpolation (tuple[InterpolationMethod, int] | None): ``INTERPOLATION``",
        "        method and ``INTERPOLATION_DEGREE``."]
    assert OEMMetadata.interpolation.__doc__ == "``(INTERPOLATION, INTERPOLATION_DEGREE)``, or ``None``."
    assert OEMSegment.states.__doc__ == "Tabulated states in the segment's frame and time system."
    assert OEMCovarianceRecord.covariance.__doc__ == "The 6×6 covariance."


@pytest.mark.parametrize("method, signature, first_line", [
    (OEM.from_kvn, "(text)", "Parses an OEM from its KVN text encoding."),
    (OEM.from_xml, "(text)", "Parses an OEM from its XML (NDM/XML) encoding."),
    (OEM.from_str_any, "(text)", "Parses an OEM from either encoding, sniffing XML versus KVN."),
    (OEM.from_file, "(path)", "Reads an OEM from a KVN file."),
    (OEM.from_ephemeris, "(ephemeris, frame, time_system, header, object_id)",
     "Builds a single-segment OEM from an Ephemeris."),
    (OEM.to_kvn, "($self)", "Serializes this OEM to its KVN text encoding."),
    (OEM.to_xml, "($self)", "Serializes this OEM to its XML (NDM/XML) encoding."),
    (OEM.to_ephemerides, "($self)", "Maps each segment to an Ephemeris (states converted to TEME)."),
    (OEM.covariance_at_epoch, "($self, epoch)",
     "Returns the covariance record nearest at-or-before ``epoch``."),
    (Ephemeris.to_oem, "($self, frame, time_system, header, object_id)",
     "Builds a single-segment CCSDS Orbit Ephemeris Message from this ephemeris."),
    (Ephemeris.to_oem_file, "($self, path, frame, time_system, header, object_id, format)", None),
    (Ephemeris.from_oem, "(oem)", None),
    (Ephemeris.from_oem_file, "(path)", None),
])
def test_method_signatures(method, signature, first_line):
    assert method.__text_signature__ == signature
    if first_line is not None:
        assert method.__doc__.splitlines()[0] == first_line


@pytest.mark.parametrize("cls", [OEM, OEMSegment, OEMMetadata, OEMCovarianceRecord])
def test_classes_cannot_be_called(cls):
    with pytest.raises(TypeError) as raised:
        cls()
    assert str(raised.value) == f"cannot create 'velunor.schemas.{cls.__name__}' instances"


def test_attributes_are_read_only_copies():
    oem = OEM.from_kvn(message(record("2017-01-01T00:00:00", 1)))
    with pytest.raises(AttributeError):
        oem.segments = []
    with pytest.raises(AttributeError):
        oem.segments[0].metadata.object_name = "X"
    got = oem.header
    got.originator = "CHANGED"
    assert oem.header.originator == "TEST"
    assert oem.header is not oem.header
    comments = oem.segments[0].metadata.comments
    comments.append("x")
    assert oem.segments[0].metadata.comments == []


def test_values_of_a_real_example():
    oem = OEM.from_file(str(DATA / "OEMExample4.txt"))
    segment, = oem.segments
    m = segment.metadata
    assert (m.object_name, m.object_id, m.center_name) == ("MARS GLOBAL SURVEYOR", "1996-062A", "MARS")
    assert m.reference_frame == ReferenceFrame.J2000 and m.time_system == TimeSystem.UTC
    assert m.interpolation == (InterpolationMethod.Hermite, 1)
    assert m.ref_frame_epoch is None
    assert m.useable_start_time == ModifiedJulianDate(52626, 43_200_331_000_000, TimeSystem.UTC)
    assert len(segment.states) == 3 and segment.covariance_records == []
    assert segment.states[1].position.x == 2783.419
    assert OEM.from_kvn(message()).segments[0].metadata.interpolation is None
    iss, = OEM.from_file(str(DATA / "OEMExample5.txt")).segments
    assert (iss.metadata.reference_frame, iss.metadata.comments) == (ReferenceFrame.GCRS,
                                                                     ["generated from TLE using Orekit"])
    # 2017-04-11T22:31:43.121856000000: twelve fraction digits, nine kept.
    assert iss.metadata.start_time == ModifiedJulianDate(57854, 81_103_121_856_000, TimeSystem.UTC)
    assert len(iss.states) == 49 and iss.states[-1].velocity.z == -1.2870157271
    with pytest.raises(ValueError) as raised:
        oem.to_ephemerides()
    assert str(raised.value) == 'unsupported center of motion "MARS" (only EARTH is supported)'


@pytest.mark.parametrize("call, exception, text", [
    (lambda: OEM.from_kvn(b"x"), TypeError, "argument 'text'"),
    (lambda: OEM.from_str_any(text=1), TypeError, "argument 'text'"),
    (lambda: OEM.from_kvn(), TypeError, "missing 1 required positional argument"),
    (lambda: OEM.from_kvn(""), ValueError, 'missing required field "CCSDS_OEM_VERS" in oem header block'),
    (lambda: OEM.from_xml("<a></b>"), ValueError, "XML syntax error at offset 6: end tag </b> does not match <a>"),
    (lambda: OEM.from_file(str(DATA / "OEMExample2.txt")), ValueError, 'unsupported time system "MRT"'),
    (lambda: OEM.from_file(str(DATA / "missing.txt")), ValueError,
     f'cannot read "{DATA / "missing.txt"}": No such file or directory'),
    (lambda: OEM.from_file(DATA / "OEMExample4.txt"), TypeError, "argument 'path'"),
    (lambda: OEM.from_file(str(DATA / "OEMExample4.txt") + "\0.x"), ValueError,
     "file name contained an unexpected NUL byte"),
    (lambda: OEM.from_ephemeris(ephemeris(), ReferenceFrame.PEF, TimeSystem.UTC, header(), "X"), ValueError,
     'unsupported reference frame "PEF"'),
    (lambda: OEM.from_ephemeris(ephemeris(), ReferenceFrame.TEME, TimeSystem.UTC, "h", "X"), TypeError,
     "argument 'header'"),
])
def test_failures(call, exception, text):
    with pytest.raises(exception) as raised:
        call()
    assert text in str(raised.value)


def test_from_kvn_by_keyword_and_files_in_either_encoding(tmp_path):
    oem = OEM.from_kvn(text=message(record("2017-01-01T00:00:00", 1)))
    path = tmp_path / "message.xml"
    path.write_text(oem.to_xml())
    again = OEM.from_file(str(path))
    assert again.to_kvn() == oem.to_kvn()
    (tmp_path / "bad.txt").write_bytes(b"CCSDS_OEM_VERS = \xff\n")
    with pytest.raises(ValueError) as raised:
        OEM.from_file(str(tmp_path / "bad.txt"))
    assert str(raised.value) == f'cannot read "{tmp_path / "bad.txt"}": stream did not contain valid UTF-8'


def test_covariance_at_epoch():
    oem = OEM.from_kvn(message(record("2017-01-01T00:00:00", 1), record("2017-01-01T01:00:00", 2),
                               record("2017-01-01T01:00:00", 3)))

    def marker(seconds, system=TimeSystem.TAI):
        found = oem.covariance_at_epoch(ModifiedJulianDate(DAY, seconds * NS, system))
        return None if found is None else found.covariance.matrix[0][0]

    assert marker(1800) == 1
    assert marker(3600) == 3  # the later of two records at one epoch
    assert marker(5 * 3600) == 3
    assert marker(-1) is None
    assert marker(3600 - 37, TimeSystem.UTC) == 3
    assert OEM.from_kvn(message()).covariance_at_epoch(ModifiedJulianDate(DAY, 0, TimeSystem.TAI)) is None
    with pytest.raises(TypeError) as raised:
        oem.covariance_at_epoch(3)
    assert "argument 'epoch'" in str(raised.value)


# ---- OEM and Ephemeris ------------------------------------------------------------------------

def test_ephemeris_round_trip():
    source = ephemeris()
    oem = OEM.from_ephemeris(source, ReferenceFrame.TEME, TimeSystem.UTC, header(), "1998-067A")
    assert source.to_oem(ReferenceFrame.TEME, TimeSystem.UTC, header(), "1998-067A").to_kvn() == oem.to_kvn()
    segment, = oem.segments
    assert segment.metadata.object_id == "1998-067A"
    assert segment.metadata.interpolation == (InterpolationMethod.Hermite, 3)
    back, = oem.to_ephemerides()
    assert (back.satellite_id, back.norad_id) == ("SAT", 99999)
    # Every number and epoch comes back exactly (CartesianState compares by identity: compare reprs).
    assert list(map(repr, back.get_states())) == list(map(repr, source.get_states()))
    assert (back.positions, back.velocities, back.epochs) == (source.positions, source.velocities, source.epochs)
    from_oem, = Ephemeris.from_oem(oem)
    assert from_oem.positions == source.positions


def test_from_oem_gives_independent_ephemerides():
    kvn = OEM.from_ephemeris(ephemeris(), ReferenceFrame.TEME, TimeSystem.UTC, header(), "X").to_kvn()
    segment = kvn[kvn.index("\nMETA_START"):]
    three = OEM.from_kvn(kvn + segment + segment)
    ephemerides = Ephemeris.from_oem(three)
    assert len(ephemerides) == 3
    ephemerides[0].push_teme_state(ephemerides[0].get_states()[0])
    assert [e.number_of_states for e in ephemerides] == [4, 3, 3]


@pytest.mark.parametrize("fmt, prolog", [
    ("KVN", False), ("Xml", True), (OEMFormat.XML, True), (OEMFormat.KVN, False)])
def test_to_oem_file_formats(tmp_path, fmt, prolog):
    path = tmp_path / "out.oem"
    assert ephemeris().to_oem_file(path, ReferenceFrame.J2000, TimeSystem.UTC, header(), "X", fmt) is None
    text = path.read_text()
    assert text.startswith('<?xml version="1.0" encoding="UTF-8"?>\n') == prolog
    back, = Ephemeris.from_oem_file(path)
    assert back.number_of_states == 3
    assert OEM.from_file(str(path)).segments[0].metadata.reference_frame == ReferenceFrame.J2000


@pytest.mark.parametrize("fmt, exception, text", [
    ("json", ValueError, 'unknown OEM format "json"; expected "kvn" or "xml"'),
    ("JSON", ValueError, 'unknown OEM format "json"; expected "kvn" or "xml"'),
    (3, TypeError, 'OEM format must be an OEMFormat or one of the strings "kvn" / "xml"'),
])
def test_to_oem_file_refuses_other_formats(tmp_path, fmt, exception, text):
    path = tmp_path / "out.oem"
    with pytest.raises(exception) as raised:
        ephemeris().to_oem_file(path, ReferenceFrame.TEME, TimeSystem.UTC, header(), "X", fmt)
    assert str(raised.value) == text
    assert not path.exists()


def test_oem_file_failures(tmp_path):
    with pytest.raises(ValueError) as raised:
        ephemeris().to_oem_file(tmp_path / "no" / "out.oem", ReferenceFrame.TEME, TimeSystem.UTC, header(), "X",
                                "kvn")
    assert str(raised.value) == f'cannot write "{tmp_path / "no" / "out.oem"}": No such file or directory'
    with pytest.raises(ValueError) as raised:
        Ephemeris.from_oem_file(tmp_path / "missing.oem")
    assert str(raised.value) == f'cannot read "{tmp_path / "missing.oem"}": No such file or directory'
    with pytest.raises(ValueError) as raised:
        Ephemeris.from_oem_file(DATA / "OEMExample2.txt")
    assert str(raised.value) == 'unsupported time system "MRT"'


# ---- real files, and what the writers refuse -------------------------------------------------

@pytest.mark.parametrize("name, error", [
    ("OEMExample1.txt", None),
    ("OEMExample2.txt", 'unsupported time system "MRT"'),  # and REF_FRAME TOD: no model for either
    ("OEMExample3.txt", None),
    ("OEMExample4.txt", None),
    ("OEMExample5.txt", None),
])
def test_real_files(name, error):
    if error is not None:
        with pytest.raises(ValueError) as raised:
            OEM.from_file(str(DATA / name))
        assert str(raised.value) == error
        return
    oem = OEM.from_file(str(DATA / name))
    for text in (oem.to_kvn(), oem.to_xml()):
        assert OEM.from_str_any(text).to_kvn() == oem.to_kvn()


def test_covariance_rows_of_a_real_file():
    oem = OEM.from_file(str(DATA / "OEMExample1.txt"))
    assert oem.header.classification == "public, test-data"
    record, = oem.segments[1].covariance_records
    assert record.covariance.covariance_type == CovarianceType.Inertial(ReferenceFrame.J2000)
    matrix = record.covariance.matrix
    assert (matrix[0][0], matrix[5][0], matrix[0][5], matrix[5][5]) == (3.3313494e-04, -3.0413460e-07,
                                                                        -3.0413460e-07, 6.2244443e-10)
    kvn = oem.to_kvn()
    # The file's eight digits are written back whole (seven would be another covariance).
    assert "COV_REF_FRAME = EME2000\n3.3313494E-4\n4.6189273E-4 6.7824216E-4\n" in kvn
    with pytest.raises(ValueError) as raised:
        OEM.from_kvn(kvn.replace("\n4.6189273E-4 6.7824216E-4\n", "\n4.6189273E-4\n", 1))
    assert str(raised.value).endswith('covariance row 2 must have 2 values, got 1 (line: "4.6189273E-4")')


@pytest.mark.parametrize("encoding", ["to_kvn", "to_xml"])
def test_classification_is_written_and_read_back(encoding):
    mark = NDMHeader("3.0", ModifiedJulianDate(DAY, 0, TimeSystem.UTC), "ORIG", message_id="M-1",
                     classification="public, test-data")
    written = getattr(OEM.from_ephemeris(ephemeris(), ReferenceFrame.TEME, TimeSystem.UTC, mark, "X"), encoding)()
    back = OEM.from_str_any(written).header
    assert (back.message_id, back.classification) == ("M-1", "public, test-data")
    # KVN puts it after MESSAGE_ID; XML where the schema puts it, before CREATION_DATE.
    if encoding == "to_kvn":
        assert "MESSAGE_ID = M-1\nCLASSIFICATION = public, test-data\n" in written
    else:
        assert "<header>\n    <CLASSIFICATION>public, test-data</CLASSIFICATION>\n    <CREATION_DATE>" in written


FORGED = 'invalid value "ME\\nMESSAGE_ID = FORGED" for ORIGINATOR: KVN values must be single-line'


@pytest.mark.parametrize("header_fields, satellite_id, object_id, error", [
    (dict(originator="ME\nMESSAGE_ID = FORGED"), "SAT", "X", FORGED),
    (dict(comments=["one\ntwo"]), "SAT", "X",
     'invalid value "one\\ntwo" for COMMENT: KVN values must be single-line'),
    (dict(), "SA\rT", "X", 'invalid value "SA\\rT" for OBJECT_NAME: KVN values must be single-line'),
    (dict(), "SAT", "X\nY", 'invalid value "X\\nY" for OBJECT_ID: KVN values must be single-line'),
    # A year the NDM epoch form cannot hold is refused as well, in both encodings.
    (dict(creation_date=ModifiedJulianDate(2_973_484, 0, TimeSystem.UTC)), "SAT", "X",
     'invalid value "10000-01-01T00:00:00.000" for CREATION_DATE: NDM epochs have a four-digit year, 0000 to 9999'),
])
def test_kvn_writers_refuse_multi_line_texts(tmp_path, header_fields, satellite_id, object_id, error):
    fields = dict(originator="ORIG", creation_date=ModifiedJulianDate(DAY, 0, TimeSystem.UTC)) | header_fields
    mark = NDMHeader("2.0", **fields)
    source = ephemeris(satellite_id=satellite_id)
    oem = OEM.from_ephemeris(source, ReferenceFrame.TEME, TimeSystem.UTC, mark, object_id)
    with pytest.raises(ValueError) as raised:
        oem.to_kvn()
    assert str(raised.value) == error
    path = tmp_path / "out.oem"
    with pytest.raises(ValueError) as raised:
        source.to_oem_file(path, ReferenceFrame.TEME, TimeSystem.UTC, mark, object_id, "kvn")
    assert str(raised.value) == error
    assert not path.exists()
    if "single-line" in error:
        # XML carries the text as it is, and reads its line break back as white space, one blank.
        text = error.split('"')[1].replace("\\n", "\n").replace("\\r", "\r")
        read = OEM.from_kvn(OEM.from_xml(oem.to_xml()).to_kvn())
        assert text.replace("\n", " ").replace("\r", " ") in read.to_kvn()
    else:
        with pytest.raises(ValueError) as raised:
            oem.to_xml()
        assert str(raised.value) == error
        with pytest.raises(ValueError):
            source.to_oem_file(path, ReferenceFrame.TEME, TimeSystem.UTC, mark, object_id, "xml")
        assert not path.exists()


# ---- the peer `oem` package (PyPI, test-only) --------------------------------------------------
#
# oem 0.4.5 models less than the standard: its header knows only CCSDS_OEM_VERS, CREATION_DATE and
# ORIGINATOR (a MESSAGE_ID or CLASSIFICATION there fails "Invalid header key"), a segment's rows
# must share one length and have increasing epochs, and the segments one object and time system,
# without overlap. The messages here stay inside that model. Its XML reader puts every covariance
# in the segment's REF_FRAME (`entry.find("COV_REF_FRAME") or ref_frame` tests the truth of a
# childless element, which is false), so the covariance frames it reads are compared through KVN.

PEER_MESSAGE = """CCSDS_OEM_VERS = 2.0
CREATION_DATE = 2017-01-01T00:00:00
ORIGINATOR = TEST

META_START
OBJECT_NAME = SAT
OBJECT_ID = 2017-001A
CENTER_NAME = EARTH
REF_FRAME = EME2000
TIME_SYSTEM = UTC
START_TIME = 2017-01-01T00:00:00
STOP_TIME = 2017-01-01T00:02:00.5
INTERPOLATION = LAGRANGE
INTERPOLATION_DEGREE = 1
META_STOP

2017-01-01T00:00:00 7000.1234567 -0.5 12.25 0.001 7.5 1.0000000004
2017-01-01T00:01:00.123456789 6999.9 450.5 60.0 -0.5 7.49 1.0
2017-01-01T00:02:00.5 -6999.9 -450.5 -60.0 0.5 -7.49 -1.0

COVARIANCE_START
EPOCH = 2017-01-01T00:00:00
COV_REF_FRAME = RTN
1.0e-3
2.5e-5 4.0e-3
-3.125e-6 1.5e-6 9.0e-4
1.2345678e-7 -2.0e-8 3.0e-9 4.0e-6
5.0e-9 6.0e-9 -7.0e-9 8.0e-10 9.0e-6
1.0e-9 2.0e-9 3.0e-9 4.0e-10 5.0e-10 6.0e-6
EPOCH = 2017-01-01T00:01:00
1.5e-7
-3.0e-7 4.5e-7
-6.0e-7 7.5e-7 9.0e-7
1.05e-6 -1.2e-6 1.35e-6 1.5e-6
1.65e-6 -1.8e-6 1.95e-6 -2.1e-6 2.25e-6
-2.4e-6 2.55e-6 -2.7e-6 2.85e-6 -3.0e-6 3.15e-6
COVARIANCE_STOP

META_START
OBJECT_NAME = SAT
OBJECT_ID = 2017-001A
CENTER_NAME = EARTH
REF_FRAME = GCRF
TIME_SYSTEM = UTC
START_TIME = 2017-01-01T00:03:00
STOP_TIME = 2017-01-01T00:04:00
META_STOP

2017-01-01T00:03:00 7000 0 0 0 7.5 1 -0.0081 0.000000000001 0
2017-01-01T00:04:00 6999 450 60 -0.5 7.5 1 -0.0080 0 0.0012345678901
"""

PEER_SOURCES = ["OEMExample4.txt", "OEMExample5.txt", "two segments, covariances"]
PEER_FRAMES = {"EME2000": ReferenceFrame.J2000, "GCRF": ReferenceFrame.GCRS, "TEME": ReferenceFrame.TEME}
PEER_COVARIANCE_FRAMES = {"RTN": CovarianceType.Relative, "EME2000": CovarianceType.Inertial(ReferenceFrame.J2000)}


@pytest.fixture
def peer():
    return pytest.importorskip("oem")


def peer_source(tmp_path, source):
    if source in PEER_SOURCES[:2]:
        return DATA / source
    path = tmp_path / "source.oem"
    path.write_text(PEER_MESSAGE)
    return path


def assert_same_as_peer(ours, theirs, frames):
    from astropy.time import Time

    segments = list(theirs)
    assert len(segments) == len(ours.segments)

    def seconds_apart(epoch, peer_epoch):
        assert epoch.time_system == TimeSystem.UTC and peer_epoch.scale == "utc"
        mine = Time(epoch.days, epoch.nanoseconds / 86_400e9, format="mjd", scale="utc")
        return abs((peer_epoch - mine).to_value("s"))

    for mine, their in zip(ours.segments, segments):
        assert PEER_FRAMES[their.metadata["REF_FRAME"]] == mine.metadata.reference_frame
        assert their.metadata["OBJECT_NAME"] == mine.metadata.object_name
        states = list(their.states)
        assert len(states) == len(mine.states)
        for a, b in zip(mine.states, states):
            assert seconds_apart(a.epoch, b.epoch) < 1e-6
            assert [a.position.x, a.position.y, a.position.z] == pytest.approx(list(b.position), rel=0, abs=1e-6)
            assert [a.velocity.x, a.velocity.y, a.velocity.z] == pytest.approx(list(b.velocity), rel=0, abs=1e-9)
            assert (a.acceleration is None) == (b.acceleration is None)
            if b.acceleration is not None:
                assert [a.acceleration.x, a.acceleration.y, a.acceleration.z] == pytest.approx(
                    list(b.acceleration), rel=0, abs=1e-12)
        covariances = list(their.covariances)
        assert len(covariances) == len(mine.covariance_records)
        for a, b in zip(mine.covariance_records, covariances):
            assert seconds_apart(a.epoch, b.epoch) < 1e-6
            if frames:
                assert PEER_COVARIANCE_FRAMES[b.frame] == a.covariance.covariance_type
            # Seven significant digits: the exponent form keeps them.
            for row, peer_row in zip(a.covariance.matrix, b.matrix):
                assert row == pytest.approx(list(peer_row), rel=5e-7, abs=0)


@pytest.mark.parametrize("source", PEER_SOURCES)
@pytest.mark.parametrize("encoding", ["kvn", "xml"])
def test_peer_reads_what_we_write(tmp_path, peer, source, encoding):
    ours = OEM.from_file(str(peer_source(tmp_path, source)))
    path = tmp_path / f"ours.{encoding}"
    path.write_text(ours.to_kvn() if encoding == "kvn" else ours.to_xml())
    assert_same_as_peer(ours, peer.OrbitEphemerisMessage.open(path), frames=encoding == "kvn")


@pytest.mark.parametrize("source", PEER_SOURCES)
@pytest.mark.parametrize("encoding", ["kvn", "xml"])
def test_we_read_what_the_peer_writes(tmp_path, peer, source, encoding):
    # The peer writes COV_REF_FRAME only when it differs from REF_FRAME: its EME2000 record reads in
    # the segment's frame by default.
    theirs = peer.OrbitEphemerisMessage.open(peer_source(tmp_path, source))
    path = tmp_path / f"peer.{encoding}"
    theirs.save_as(path, file_format=encoding)
    # oem 0.4.1, the newest release published as a wheel, writes state epochs at astropy's default
    # precision of 3 decimals (and STOP_TIME at 12): a source with finer epochs comes back from the
    # peer's own file moved, the last OEMExample5.txt state past STOP_TIME. There is then no faithful
    # peer file to read.
    again = peer.OrbitEphemerisMessage.open(path)
    moved = max((abs((a.epoch - b.epoch).to_value("s")) for mine, their in zip(theirs, again)
                 for a, b in zip(mine.states, their.states)), default=0.0)
    if moved > 1e-6:
        pytest.skip(f"the peer's own file moves its state epochs by up to {moved:.6f} s")
    assert_same_as_peer(OEM.from_file(str(path)), theirs, frames=True)


def oem5_with(edit):
    """The real Orekit ISS ephemeris (OEMExample5.txt) with `edit` applied to its list of lines."""
    lines = (DATA / "OEMExample5.txt").read_text(encoding="utf-8").split("\n")
    edit(lines)
    return "\n".join(lines)


def swap(lines, a, b):
    lines[a - 1], lines[b - 1] = lines[b - 1], lines[a - 1]


def redate(line_number, epoch_text):
    def edit(lines):
        lines[line_number - 1] = epoch_text + lines[line_number - 1][lines[line_number - 1].index(" "):]
    return edit


# Each of these used to be read as given: two swapped states sent the ephemeris about 10,000 km
# off 30 s into the arc, and a state outside START_TIME/STOP_TIME (year 0 in a 2017 segment) was
# interpolated across.
@pytest.mark.parametrize("edit, line, reason", [
    (lambda lines: swap(lines, 23, 24), 24,
     "state epoch 2017-04-11T23:01:43.121856000Z is before the previous state's 2017-04-11T23:31:43.121856000Z "
     "(states must be in time order)"),
    (redate(22, "2017-04-11T22:31:43.0"), 22,
     "state epoch 2017-04-11T22:31:43.000000000Z is before START_TIME 2017-04-11T22:31:43.121856000Z"),
    (redate(30, "0000-04-12T02:31:43.121856"), 30,
     "state epoch 0000-04-12T02:31:43.121856000Z is before START_TIME 2017-04-11T22:31:43.121856000Z"),
    (redate(70, "2017-04-12T23:00:00"), 70,
     "state epoch 2017-04-12T23:00:00.000000000Z is after STOP_TIME 2017-04-12T22:31:43.121856000Z"),
])
def test_states_out_of_order_or_outside_the_segment_are_refused(edit, line, reason):
    text = oem5_with(edit)
    with pytest.raises(ValueError) as raised:
        OEM.from_kvn(text)
    assert str(raised.value).startswith(f"KVN syntax error on line {line}: {reason} (line: ")
    assert len(OEM.from_kvn(oem5_with(lambda lines: None)).segments[0].states) == 49


def test_swapped_xml_states_are_refused_naming_the_epoch():
    text = (DATA / "OEMExample3.xml").read_text(encoding="utf-8").replace("ITRF1997", "EME2000")
    blocks = re.findall(r"<stateVector>.*?</stateVector>", text, re.S)
    swapped = text.replace(blocks[1], "@").replace(blocks[2], blocks[1]).replace("@", blocks[2])
    with pytest.raises(ValueError) as raised:
        OEM.from_xml(swapped)
    assert str(raised.value) == (
        'invalid value "1996-12-18T12:01:00.331" for EPOCH: stateVector 3 of its segment: state epoch '
        "1996-12-18T12:01:00.331000000Z is before the previous state's 1996-12-18T12:02:00.331000000Z (states must "
        "be in time order)")
    assert len(OEM.from_xml(text).segments[0].states) == 4


def test_an_xml_state_dated_year_0_is_refused_naming_its_place():
    text = (DATA / "OEMExample3.xml").read_text(encoding="utf-8").replace("ITRF1997", "EME2000")
    epochs = re.findall(r"<EPOCH>(.*?)</EPOCH>", text)
    damaged = text.replace(f"<EPOCH>{epochs[1]}</EPOCH>", "<EPOCH>0000" + epochs[1][4:] + "</EPOCH>", 1)
    with pytest.raises(ValueError) as raised:
        OEM.from_xml(damaged)
    assert str(raised.value).startswith(f'invalid value "0000{epochs[1][4:]}" for EPOCH: stateVector 2 of its '
                                        "segment: state epoch 0000-")


def test_a_bare_carriage_return_in_a_comment_is_refused_on_reading():
    # It used to be read, and then no KVN writer could write the comment back.
    def edit(lines):
        lines[6] = "COMMENT generated from TLE\rusing Orekit"
    with pytest.raises(ValueError) as raised:
        OEM.from_kvn(oem5_with(edit))
    assert str(raised.value) == ('KVN syntax error on line 7: carriage return inside a line (a line ends at a line '
                                 'feed) (line: "COMMENT generated from TLE\\rusing Orekit")')


@pytest.mark.parametrize("path", sorted(DATA.glob("OEMExample*")), ids=lambda p: p.name)
def test_the_real_examples_read_as_before(path):
    if path.name == "OEMExample2.txt":
        return  # its MRT time system was never supported
    oem = OEM.from_str_any(path.read_text(encoding="utf-8"))
    for segment in oem.segments:
        epochs = [s.epoch for s in segment.states]
        assert all(segment.metadata.start_time <= e <= segment.metadata.stop_time for e in epochs)
