"""ccsds-ndm (PyPI; xsdata models of the NDM/XML schemas, KVN and XML both ways) as a peer.

It reads the CDMs we write, in KVN and XML, to the values of the message they came from (states to
1e-6 km and 1e-9 km/s, covariances and the other numbers to seven digits, texts, codes, units and
epochs exactly), and we read what it writes of the same messages to what we read of the
originals. The sample messages its sources ship (tests/data/ccsds/peer_ccsds_ndm, see
tests/data/README.md) are read here too, CDM, OEM and OMM.
"""

import dataclasses
import math
from datetime import datetime
from enum import Enum
from pathlib import Path

import pytest

pytest.importorskip("ccsds_ndm")
from ccsds_ndm.mapping import NDMFileFormats  # noqa: E402
from ccsds_ndm.ndm_io import NdmIo  # noqa: E402

from velunor.enums import ReferenceFrame, TimeSystem  # noqa: E402
from velunor.schemas import CDM, OEM, OMM  # noqa: E402
from velunor.time import ModifiedJulianDate  # noqa: E402

DATA = Path(__file__).resolve().parents[1] / "data" / "ccsds"
PEER = DATA / "peer_ccsds_ndm"

# CSpOC's nil-marked XML (cdm_orekit/CDMExample_issue1319.xml) is the one real message the peer
# cannot read itself (its models want a value in every nil element): checked on its own below.
CSPOC_NIL = DATA / "cdm_orekit" / "CDMExample_issue1319.xml"
CDMS = sorted([*(DATA / "cdm_cara").glob("*.cdm"), *(DATA / "cdm_cara" / "oblique").glob("*.cdm"),
               *(p for p in (DATA / "cdm_orekit").iterdir() if p != CSPOC_NIL), DATA / "CDMExample1.txt",
               DATA / "CDMExample1.xml", PEER / "cdm_example_section4.kvn", PEER / "cdm_example_section4.xml"])

# Every field of the CDM schema is kept and written back: contacts, ORBIT_CENTER, the drag and SRP
# areas, the mass and the covariance rows beyond the 6x6 (CDRG_*, CSRP_*, CTHR_*) included.
NOT_KEPT = set()
NOT_KEPT_PREFIXES = ()
EPOCHS = {"creation_date", "tca", "start_screen_period", "stop_screen_period", "screen_entry_time",
          "screen_exit_time", "time_lastob_start", "time_lastob_end"}
POSITIONS, VELOCITIES = {"x", "y", "z"}, {"x_dot", "y_dot", "z_dot"}


def peer_read(text):
    return NdmIo().from_string(text)


def peer_write(message, encoding):
    return NdmIo().to_string(message, encoding)


def leaves(node, path=()):
    if dataclasses.is_dataclass(node):
        for field in dataclasses.fields(node):
            yield from leaves(getattr(node, field.name), path + (field.name,))
    elif isinstance(node, list):
        for index, item in enumerate(node):
            yield from leaves(item, path + (index,))
    elif node is not None:
        yield path, node.value if isinstance(node, Enum) else node


def peer_fields(message):
    """The peer's CDM as {path: value}; the comments of a header, the relative metadata or an object
    (all its sections) as one list each, in document order, trimmed as XML element texts are read."""
    out = {}
    for path, value in leaves(message):
        names = [part for part in path if isinstance(part, str)]
        if any(name in NOT_KEPT or name.startswith(NOT_KEPT_PREFIXES) for name in names):
            continue
        if "comment" in names:
            owner = path[:path.index("segment") + 2] if "segment" in path else path[:2]
            # Space-Track's "COMMENT    =text" layout: the peer drops the "=" in KVN, we keep it.
            out.setdefault(("comments",) + owner, []).append(value.strip().removeprefix("=").strip())
        elif names[-1] not in ("id", "version"):
            out[path] = value
    return out


def epoch(text):
    return datetime.fromisoformat(text.strip().rstrip("Z"))


def assert_same_fields(written, original, where):
    """The peer's reading of what we wrote against its reading of the original message."""
    # A unit the original leaves out is written as the message unit.
    for path in [p for p, v in original.items() if p[-1] == "units"]:
        assert written.get(path) == original[path], (where, path)
    written = {p: v for p, v in written.items() if p[-1] != "units"}
    original = {p: v for p, v in original.items() if p[-1] != "units"}
    assert written.keys() == original.keys(), (where, written.keys() ^ original.keys())
    for path, expected in original.items():
        got = written[path]
        name = next(part for part in reversed(path) if isinstance(part, str) and part != "value")
        if isinstance(expected, float):
            tolerance = (1e-6 if name in POSITIONS else 1e-9 if name in VELOCITIES
                         else 5e-7 * abs(expected))
            assert math.isclose(got, expected, rel_tol=0, abs_tol=tolerance + 1e-300), (where, path, got, expected)
        elif name in EPOCHS:
            assert epoch(got) == epoch(expected), (where, path, got, expected)
        else:
            assert got == expected, (where, path, got, expected)


@pytest.mark.parametrize("path", CDMS, ids=lambda p: p.name)
def test_the_peer_reads_what_we_write(path):
    cdm = CDM.from_file(str(path))
    original = peer_fields(peer_read(path.read_text(encoding="utf-8")))
    assert ("body", "segment", 1, "data", "covariance_matrix", "cndot_ndot", "value") in original
    for encoding, text in (("KVN", cdm.to_kvn()), ("XML", cdm.to_xml())):
        written = peer_fields(peer_read(text))
        assert_same_fields(written, original, f"{path.name} {encoding}")


def comments_as_the_peer_reads_them(kvn):
    # Space-Track lays comments out as "COMMENT    =text"; the peer (and the same message in XML)
    # has no "=", our KVN reader keeps everything after the word COMMENT.
    return "\n".join("COMMENT " + line[7:].strip().removeprefix("=").strip() if line.startswith("COMMENT") else line
                     for line in kvn.split("\n"))


@pytest.mark.parametrize("path", CDMS, ids=lambda p: p.name)
def test_we_read_what_the_peer_writes(path):
    ours = comments_as_the_peer_reads_them(CDM.from_file(str(path)).to_kvn())
    message = peer_read(path.read_text(encoding="utf-8"))
    for encoding in (NDMFileFormats.KVN, NDMFileFormats.XML):
        theirs = CDM.from_str_any(peer_write(message, encoding))
        # The text we write holds every field of the record.
        assert comments_as_the_peer_reads_them(theirs.to_kvn()) == ours, (path.name, encoding)


def test_the_peer_reads_what_we_write_of_a_cspoc_nil_message():
    with pytest.raises(TypeError, match="missing 1 required keyword-only argument: 'value'"):
        peer_read(CSPOC_NIL.read_text(encoding="utf-8"))
    cdm = CDM.from_file(str(CSPOC_NIL))
    for text in (cdm.to_kvn(), cdm.to_xml()):
        fields = peer_fields(peer_read(text))
        relative = ("body", "relative_metadata_data")
        first, second = ("body", "segment", 0, "data"), ("body", "segment", 1, "data")
        assert fields[relative + ("miss_distance", "value")] == 14280.0
        assert fields[relative + ("relative_state_vector", "relative_velocity_t", "value")] == 14000.0
        absent = [p for p in fields if p[:2] == relative and p[2].startswith(("screen", "start", "stop", "coll"))]
        assert absent == []
        assert not any("od_parameters" in p for p in fields if p[:4] == first)
        assert fields[second + ("od_parameters", "obs_used")] == 20
        assert fields[first + ("additional_parameters", "area_pc", "value")] == 10.0
        assert fields[first + ("state_vector", "y", "value")] == 7000.0
        assert fields[second + ("covariance_matrix", "cndot_ndot", "units")] == "m**2/s**2"


# ---- the sample messages of the peer's sources ------------------------------------------------------

def test_cdm_samples_in_both_encodings():
    kvn = CDM.from_file(str(PEER / "cdm_example_section4.kvn"))
    xml = CDM.from_file(str(PEER / "cdm_example_section4.xml"))
    assert kvn.to_kvn() == xml.to_kvn()
    assert kvn.header.message_id == "20111371985"
    assert kvn.relative_metadata.comments == ["Relative Metadata/Data"]
    assert kvn.object1.comments[:3] == ["Object1 Metadata", "Object1 Data", "Object1 OD Parameters"]
    assert (kvn.object2.object_type, kvn.object2.od_parameters.obs_used) == ("DEBRIS", 58)
    assert kvn.object2.additional_parameters.sedr == 5.409e-3


def test_oem_sample_in_both_encodings():
    from_kvn = OEM.from_file(str(PEER / "502x0b2c1e2_fig5_1_oem.kvn"))
    from_xml = OEM.from_file(str(PEER / "502x0b2c1e2_fig5_1_oem.xml"))
    assert from_kvn.to_kvn() == from_xml.to_kvn()
    first, second = from_kvn.segments
    assert (first.metadata.object_name, first.metadata.center_name) == ("MARS GLOBAL SURVEYOR", "MARS BARYCENTER")
    assert first.metadata.reference_frame == ReferenceFrame.J2000
    assert (len(first.states), len(second.states)) == (3, 3)


@pytest.mark.parametrize("kvn, xml, creation_date, mean_motion, user_defined", [
    ("omm1_st.kvn", "omm1_st.xml", "2020-12-29T06:26:10", 15.27989249, 12),
    # CelesTrak's form: empty CREATION_DATE and ORIGINATOR.
    ("omm1_ct.kvn", "omm1_ct.xml", None, 15.27990594, 0),
])
def test_omm_samples_in_both_encodings(kvn, xml, creation_date, mean_motion, user_defined):
    from_kvn, from_xml = OMM.from_file(str(PEER / kvn)), OMM.from_file(str(PEER / xml))
    assert comments_as_the_peer_reads_them(from_kvn.to_kvn()) == from_xml.to_kvn()
    header = from_kvn.header
    assert header.creation_date == (None if creation_date is None else ModifiedJulianDate.from_iso(creation_date))
    assert (from_kvn.metadata.object_name, from_kvn.tle_parameters.norad_cat_id) == ("NUSAT-8 (MARIE)", 45018)
    assert from_kvn.mean_elements.mean_motion == mean_motion
    assert len(from_kvn.user_defined) == user_defined


def test_omm_sample_in_an_ndm_root():
    omm = OMM.from_file(str(PEER / "omm_single_ndm.xml"))
    assert omm.header.creation_date is None and omm.header.originator == ""
    assert (omm.tle_parameters.rev_at_epoch, omm.mean_elements.mean_motion) == (4827, 15.27818638)


@pytest.mark.parametrize("read, name, message", [
    (OEM.from_file, "ndmxml-1.0-oem-2.0-single.xml", 'unsupported reference frame "IAU-Saturn"'),
    # An <ndm> of two OPMs and one OEM: the OEM is read.
    (OEM.from_file, "ndmxml-1.0-odm.xml", 'unsupported reference frame "IAU-Saturn"'),
    (OMM.from_file, "ndmxml-1.0-omm-2.0.xml", 'unsupported mean-element theory "TLE" (expected SGP4 or SGP4-XP)'),
])
def test_samples_with_a_frame_or_theory_the_library_has_no_model_for(read, name, message):
    with pytest.raises(ValueError) as info:
        read(str(PEER / name))
    assert str(info.value) == message


def test_the_peer_reads_a_message_built_from_sgp4_states():
    # SGP4 gives TEME states; CDM 1.0 names EME2000, GCRF and ITRF only, and the peer refused
    # "REF_FRAME = TEME" ("'TEME' is not a valid ReferenceFrameType"). The states are written in
    # EME2000, the geometry unchanged. (An epoch the tests' Earth-orientation table covers.)
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import CovarianceType
    from velunor.estimation import CovarianceMatrix
    from velunor.schemas import CDMHeader

    tca = ModifiedJulianDate(57750, 3_600 * 10**9, TimeSystem.UTC)
    sa = CartesianState(tca, ReferenceFrame.TEME, CartesianVector(6778.0, 120.0, -40.0), CartesianVector(0.1, 7.6, 1.0))
    sb = CartesianState(tca, ReferenceFrame.TEME, CartesianVector(6778.4, 120.3, -39.5),
                        CartesianVector(-0.2, -7.5, 1.4))
    rtn = CovarianceMatrix([0.1, 0.4, 0.1, 1e-6, 1e-6, 1e-6], CovarianceType.Relative)
    cdm = CDM.from_conjunction(CDMHeader("1.0", tca, "ME", "M-1"), tca, sa, sb, rtn, rtn, 1e-5)
    for label, number, name, designator in (("object1", "41001", "ONE", "2016-001A"),
                                            ("object2", "41002", "TWO", "2016-002A")):
        o = getattr(cdm, label)
        o.object_designator, o.object_name, o.international_designator = number, name, designator
        setattr(cdm, label, o)
    teme_miss = math.dist(list(sa.position), list(sb.position))
    assert cdm.relative_metadata.miss_distance == pytest.approx(teme_miss, rel=1e-12)
    for text in (cdm.to_kvn(), cdm.to_xml()):
        assert "TEME" not in text
        fields = peer_fields(peer_read(text))
        frames = [v for k, v in fields.items() if "ref_frame" in k]
        assert len(frames) == 2 and all(str(getattr(f, "value", f)).endswith("EME2000") for f in frames), frames
    back = CDM.from_kvn(cdm.to_kvn())
    assert back.object1.reference_frame == ReferenceFrame.J2000
    assert math.dist(list(back.object1.state.position), list(back.object2.state.position)) == \
        pytest.approx(teme_miss, rel=1e-6)
    assert math.hypot(*back.object1.state.position) == pytest.approx(math.hypot(*sa.position), rel=1e-9)
