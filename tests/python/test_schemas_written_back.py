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
