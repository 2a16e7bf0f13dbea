"""CDM and its block classes: construction, copies in and out, type checks, building a message from
a conjunction, reading and writing through the class, and the texts of its refusals."""

import math
from pathlib import Path

import pytest
from carried_vectors import carried_vector

from velunor.elements import CartesianState, CartesianVector
from velunor.enums import CDMCovarianceMethod, CDMManeuverable, CovarianceType, ReferenceFrame, TimeSystem
from velunor.estimation import CovarianceMatrix
from velunor.schemas import (CDM, CDMAdditionalParameters, CDMHeader, CDMObjectData, CDMODParameters,
                             CDMRelativeMetadata)
from velunor.time import ModifiedJulianDate

DATA = Path(__file__).resolve().parent.parent / "data" / "ccsds"
EPOCH = ModifiedJulianDate(60370, 43_200_000_000_000, TimeSystem.UTC)
R1, V1 = (7000.0, 100.0, -50.0), (0.1, 7.5, 1.0)
R2, V2 = (7000.3, 100.4, -49.2), (-0.2, -7.4, 1.3)


def header():
    return CDMHeader("1.0", EPOCH, "ME", "M-1")


def state(r, v, frame=ReferenceFrame.J2000, epoch=EPOCH):
    return CartesianState(epoch, frame, carried_vector(*r), carried_vector(*v) if v is not None else None)


def after_tca(nanoseconds):
    return ModifiedJulianDate(EPOCH.days, EPOCH.nanoseconds + nanoseconds, TimeSystem.UTC)


def inertial(frame=ReferenceFrame.J2000, sigmas=(1.0, 2.0, 3.0, 0.01, 0.02, 0.03)):
    return CovarianceMatrix(list(sigmas), CovarianceType.Inertial(frame))


def relative():
    return CovarianceMatrix([1.0, 2.0, 3.0, 0.01, 0.02, 0.03], CovarianceType.Relative)


def named(cdm):
    """The message with its objects named, in the working form of records that are copies."""
    for label, number, name, designator in (("object1", "45001", "ONE", "2020-001A"),
                                            ("object2", "45002", "TWO", "2020-002B")):
        o = getattr(cdm, label)
        o.object_designator, o.object_name, o.international_designator = number, name, designator
        setattr(cdm, label, o)
    return cdm


def conjunction(name_objects=True, **changes):
    args = dict(header=header(), tca=EPOCH, state1=state(R1, V1), state2=state(R2, V2), covariance1=inertial(),
                covariance2=inertial(), collision_probability=None)
    args.update(changes)
    cdm = CDM.from_conjunction(**args)
    return named(cdm) if name_objects else cdm


def rtn_axes(r, v):
    norm = lambda a: math.sqrt(sum(x * x for x in a))
    cross = lambda a, b: (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
    radial = tuple(x / norm(r) for x in r)
    h = cross(r, v)
    normal = tuple(x / norm(h) for x in h)
    return radial, cross(normal, radial), normal


def test_new_blocks_and_header_defaults():
    od, extra = CDMODParameters(), CDMAdditionalParameters()
    for name in ("time_lastob_start", "time_lastob_end", "recommended_od_span", "actual_od_span", "obs_available",
                 "obs_used", "tracks_available", "tracks_used", "residuals_accepted", "weighted_rms"):
        assert getattr(od, name) is None
    for name in ("area_pc", "cd_area_over_mass", "cr_area_over_mass", "thrust_acceleration", "sedr"):
        assert getattr(extra, name) is None
    h = header()
    assert (h.comments, h.message_for, h.message_version, h.originator, h.message_id) == ([], None, "1.0", "ME", "M-1")
    assert CDMHeader("1.0", EPOCH, "ME", "M", ("a", "b")).comments == ["a", "b"]
    tai = ModifiedJulianDate(60370, 0, TimeSystem.TAI)
    assert CDMHeader("9", tai, "", "").creation_date == tai
    # The text signatures are split off the docs by the interpreter.
    assert CDMODParameters.__text_signature__ == "()"
    assert CDMODParameters.__doc__.startswith("CDM orbit-determination parameters block (all optional).\n\n")
    assert CDMHeader.__text_signature__ == "(message_version, creation_date, originator, message_id, comments=..., " \
                                           "message_for=None)"
    assert CDMHeader.__doc__.split("\n")[:3] == ["CDM header block (all CDM epochs are UTC).", "", "Attributes:"]
    assert "    object_designator (str): ``OBJECT_DESIGNATOR``." in CDMObjectData.__doc__.split("\n")
    assert "    o = cdm.object1" in CDMObjectData.__doc__.split("\n")
    assert CDM.__doc__.endswith("    object2 (CDMObjectData): Object 2 data.")
    assert CDM.to_kvn.__text_signature__ == "($self)"
    assert CDM.to_kvn.__doc__.startswith("Serializes this CDM to its KVN text encoding.")
    assert CDMObjectData.covariance_method.__doc__ == \
        "``COVARIANCE_METHOD`` as a\n[`CDMCovarianceMethod`][velunor.enums.CDMCovarianceMethod]."


@pytest.mark.parametrize("call, message", [
    (lambda: CDMHeader("1.0", EPOCH, "ME", "M", None), "argument 'comments'"),
    (lambda: CDMHeader("1.0", EPOCH, "ME", "M", "ab"), "argument 'comments': Can't extract `str` to `Vec`"),
    (lambda: CDMHeader("1.0", 5, "ME", "M"), "argument 'creation_date'"),
    (lambda: CDMHeader("1.0", EPOCH, "ME", 7), "argument 'message_id'"),
    (lambda: CDMODParameters(1), "takes 0 positional arguments"),
    (lambda: CDMAdditionalParameters(area_pc=1.0), "unexpected keyword argument 'area_pc'"),
    (lambda: CDMObjectData(), "cannot create 'velunor.schemas.CDMObjectData' instances"),
    (lambda: CDMRelativeMetadata(), "cannot create 'velunor.schemas.CDMRelativeMetadata' instances"),
    (lambda: CDM(), "cannot create 'velunor.schemas.CDM' instances"),
])
def test_constructor_failures(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert message in str(info.value)


def test_comment_lists_are_copies_and_refuse_text():
    h = header()
    h.comments.append("x")
    assert h.comments == []
    h.comments = ("a", "b")
    assert h.comments == ["a", "b"]
    cdm = conjunction()
    for target, name in ((h, "comments"), (cdm.relative_metadata, "comments"), (cdm.object1, "value")):
        with pytest.raises(TypeError, match=f"^argument '{name}': Can't extract `str` to `Vec`$"):
            target.comments = "abc"
        with pytest.raises(TypeError):
            target.comments = None
    assert h.comments == ["a", "b"]
    h.message_for = ""
    assert h.message_for == ""
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del h.originator


@pytest.mark.parametrize("value, expected", [
    (4294967295, 4294967295), (0, 0), (None, None),
    (4294967296, ValueError("obs_used must be at most 4294967295, got 4294967296")),
    (-1, ValueError("obs_used must be a non-negative integer, got -1")), (3.0, TypeError),
])
def test_od_counts(value, expected):
    od = CDMODParameters()
    od.obs_used = 12
    if isinstance(expected, type) or isinstance(expected, Exception):
        kind = expected if isinstance(expected, type) else type(expected)
        with pytest.raises(kind) as info:
            od.obs_used = value
        if isinstance(expected, Exception):
            assert str(info.value) == str(expected)
        assert od.obs_used == 12
    else:
        od.obs_used = value
        assert od.obs_used == expected


def test_values_are_stored_within_their_meaning():
    od, rel = CDMODParameters(), conjunction().relative_metadata
    for value in (0.0, 100.0, 7):
        od.residuals_accepted = value
        assert od.residuals_accepted == value
    for value in (150.0, -3.0, float("inf")):
        with pytest.raises(ValueError, match=r"^residuals_accepted must be finite and within \[0, 100\] %; got "):
            od.residuals_accepted = value
        assert od.residuals_accepted == 7
    with pytest.raises(ValueError, match=r"^sedr must be finite and >= 0; got -1$"):
        CDMAdditionalParameters().sedr = -1.0
    rel.collision_probability = 1.0
    with pytest.raises(ValueError, match=r"^collision_probability must be finite and within \[0, 1\]; got 2$"):
        rel.collision_probability = 2.0
    assert rel.collision_probability == 1.0
    tai = ModifiedJulianDate(60000, 5, TimeSystem.TAI)
    od.time_lastob_start = tai
    assert od.time_lastob_start == tai and od.time_lastob_start.time_system == TimeSystem.TAI
    with pytest.raises(TypeError, match="^argument 'value'"):
        od.weighted_rms = "x"


@pytest.mark.parametrize("owner, name", [
    ("header", "message_version"), ("header", "creation_date"), ("relative_metadata", "tca"),
    ("relative_metadata", "miss_distance"), ("relative_metadata", "relative_speed"), ("object1", "reference_frame"),
    ("object1", "state"), ("object1", "covariance"), (None, "header"),
])
def test_read_only_attributes(owner, name):
    cdm = conjunction()
    target = cdm if owner is None else getattr(cdm, owner)
    before = getattr(target, name)
    with pytest.raises(AttributeError):
        setattr(target, name, before)
    with pytest.raises(AttributeError):
        delattr(target, name)


def test_blocks_are_copied_in_and_out():
    cdm = conjunction()
    cdm.object1.object_name = "LOST"
    assert cdm.object1.object_name == "ONE"
    obj = cdm.object1
    obj.object_name = "SAT A"
    obj.maneuverable = CDMManeuverable.Yes
    od = CDMODParameters()
    od.obs_used = 5
    obj.od_parameters = od
    od.obs_used = 6
    assert obj.od_parameters.obs_used == 5
    assert obj.od_parameters is not obj.od_parameters
    cdm.object1 = obj
    obj.object_name = "AFTER"
    assert cdm.object1.object_name == "SAT A"
    assert cdm.object1.maneuverable == CDMManeuverable.Yes
    cdm.object2 = cdm.object1
    assert cdm.object2.object_name == "SAT A"
    text = cdm.to_kvn()
    assert "OBJECT = OBJECT1\n" in text and "OBJECT = OBJECT2\n" in text and text.count("\nOBS_USED = 5\n") == 2
    with pytest.raises(TypeError, match="^argument 'value'"):
        cdm.object1 = cdm.relative_metadata
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del cdm.object2
    assert cdm.object1.object_name == "SAT A"
    h1, h2 = cdm.header, cdm.header
    assert h1 is not h2 and (h1.message_id, h1.creation_date) == (h2.message_id, h2.creation_date)


def test_from_conjunction_geometry():
    cdm = conjunction(collision_probability=0)
    rel = cdm.relative_metadata
    dr = [b - a for a, b in zip(R1, R2)]
    dv = [b - a for a, b in zip(V1, V2)]
    axes = rtn_axes(R1, V1)
    assert rel.tca == EPOCH
    assert rel.miss_distance == pytest.approx(math.sqrt(sum(x * x for x in dr)), rel=1e-14)
    assert rel.relative_speed == pytest.approx(math.sqrt(sum(x * x for x in dv)), rel=1e-14)
    assert rel.collision_probability == 0.0 and isinstance(rel.collision_probability, float)
    back = CDM.from_kvn(cdm.to_kvn()).relative_metadata
    text = cdm.to_kvn()
    for axis, letter in zip(axes, "RTN"):
        expected_r = sum(a * d for a, d in zip(axis, dr)) * 1000.0
        expected_v = sum(a * d for a, d in zip(axis, dv)) * 1000.0
        for key, expected in ((f"RELATIVE_POSITION_{letter}", expected_r), (f"RELATIVE_VELOCITY_{letter}", expected_v)):
            line = next(l for l in text.splitlines() if l.startswith(key + " = "))
            assert float(line.split("=")[1].split("[")[0]) == pytest.approx(expected, rel=1e-6, abs=1e-9)
    assert back.miss_distance == pytest.approx(rel.miss_distance, rel=1e-6)
    # Each covariance is in its own object's RTN axes: the radial variance is r̂ᵀ P r̂.
    for obj, (r, v) in ((cdm.object1, (R1, V1)), (cdm.object2, (R2, V2))):
        radial = rtn_axes(r, v)[0]
        sig2 = (1.0, 4.0, 9.0)
        assert obj.covariance.covariance_type == CovarianceType.Relative
        assert obj.covariance.matrix[0][0] == pytest.approx(sum(a * a * s for a, s in zip(radial, sig2)), rel=1e-12)
        assert obj.state.position.x == r[0] and obj.reference_frame == ReferenceFrame.J2000
    # Swapping the objects keeps the scalars but not the vectors.
    swapped = conjunction(state1=state(R2, V2), state2=state(R1, V1))
    assert swapped.relative_metadata.miss_distance == pytest.approx(rel.miss_distance, rel=1e-14)
    assert "RELATIVE_POSITION_T = " + text.split("RELATIVE_POSITION_T = ")[1].split("\n")[0] not in swapped.to_kvn()


def test_from_conjunction_defaults_and_identical_states():
    cdm = conjunction(name_objects=False, state2=state(R1, V1))
    assert cdm.relative_metadata.miss_distance == 0.0 and cdm.relative_metadata.relative_speed == 0.0
    assert (cdm.object1.object_designator, cdm.object1.object_name, cdm.object1.international_designator) == \
        ("", "", "")
    text = named(cdm).to_kvn()
    for line in ("OBJECT_DESIGNATOR = 45001", "CATALOG_NAME = SATCAT", "OBJECT_NAME = ONE",
                 "INTERNATIONAL_DESIGNATOR = 2020-001A",
                 "EPHEMERIS_NAME = NONE", "COVARIANCE_METHOD = CALCULATED", "MANEUVERABLE = N/A",
                 "RELATIVE_POSITION_R = 0.000000E0 [m]"):
        assert line in text.splitlines()
    assert "COLLISION_PROBABILITY" not in text
    obj = cdm.object2
    assert (obj.comments, obj.object_type, obj.operator_organization, obj.od_parameters,
            obj.additional_parameters) == ([], None, None, None, None)
    assert obj.covariance_method == CDMCovarianceMethod.Calculated
    assert cdm.relative_metadata.collision_probability_method is None


def test_from_conjunction_itrf_needs_relative_covariances():
    itrf = dict(state1=state(R1, V1, ReferenceFrame.ITRF), state2=state(R2, V2, ReferenceFrame.ITRF))
    cdm = conjunction(covariance1=relative(), covariance2=relative(), **itrf)
    assert "REF_FRAME = ITRF\n" in cdm.to_kvn()  # the CDM's own name of the frame
    assert cdm.object1.covariance.matrix[1][1] == 4.0
    with pytest.raises(ValueError, match="^frame transform failed: reference_state must be in an inertial frame"):
        conjunction(covariance2=relative(), **itrf)


@pytest.mark.parametrize("changes, message", [
    (dict(state2=state(R2, V2, ReferenceFrame.GCRS)),
     "frame transform failed: conjunction states must share a frame; got J2000 and GCRS"),
    (dict(state1=state(R1, None, ReferenceFrame.PEF), state2=state(R2, V2, ReferenceFrame.PEF)),
     'unsupported reference frame "PEF"'),
    (dict(state1=state(R1, None)), "frame transform failed: state1 has no velocity"),
    (dict(state2=state(R2, None)), "frame transform failed: state2 has no velocity"),
    (dict(state1=state((0.0, 0.0, 0.0), V1)),
     "frame transform failed: reference state position magnitude 0.000e0 km is below singularity tolerance"),
    (dict(state1=state(R1, (0.7, 0.01, -0.005))),
     "frame transform failed: reference state angular momentum magnitude"),
    (dict(covariance2=CovarianceMatrix([1.0, 1.0, 1.0], CovarianceType.Inertial(ReferenceFrame.J2000))),
     "frame transform failed: to_type requires at least a 6x6 covariance, got 3"),
    # Values the message cannot carry, refused with the reader's texts for them.
    (dict(state1=state((math.nan, 100.0, -50.0), V1)), 'invalid value "NaN" for state1 X: value must be finite'),
    (dict(state2=state(R2, (-0.2, -7.4, -math.inf))), 'invalid value "-inf" for state2 Z_DOT: value must be finite'),
    # (A covariance with a non-finite value cannot be built: test_estimation_covariance.py.)
    (dict(collision_probability=math.nan), 'invalid value "NaN" for COLLISION_PROBABILITY: value must be finite'),
    (dict(collision_probability=math.inf), 'invalid value "inf" for COLLISION_PROBABILITY: value must be finite'),
    (dict(collision_probability=1.5),
     'invalid value "1.5" for COLLISION_PROBABILITY: collision probability must be in [0, 1]'),
    (dict(collision_probability=-0.1),
     'invalid value "-0.1" for COLLISION_PROBABILITY: collision probability must be in [0, 1]'),
    (dict(state2=state(R2, V2, epoch=after_tca(86_400_000_000_000))),
     'invalid value "2024-03-02T12:00:00.000000000Z" for state2 epoch: '
     'conjunction states must be at TCA (2024-03-01T12:00:00.000000000Z) within 1 ms'),
    (dict(state1=state(R1, V1, epoch=after_tca(-1_000_001))),
     'invalid value "2024-03-01T11:59:59.998999999Z" for state1 epoch: '
     'conjunction states must be at TCA (2024-03-01T12:00:00.000000000Z) within 1 ms'),
])
def test_from_conjunction_failures(changes, message):
    with pytest.raises(ValueError) as info:
        conjunction(**changes)
    assert str(info.value).startswith(message)


def test_from_conjunction_edges_of_what_it_takes():
    # States within 1 ms of TCA either way, or at TCA in another time system, and a Pc of 0 or 1.
    tt = EPOCH.to_system(TimeSystem.TT)
    for changes in (dict(state1=state(R1, V1, epoch=after_tca(1_000_000)), collision_probability=1.0),
                    dict(state2=state(R2, V2, epoch=after_tca(-1_000_000)), collision_probability=0.0),
                    dict(state1=state(R1, V1, epoch=tt), state2=state(R2, V2, epoch=tt))):
        cdm = conjunction(**changes)
        assert CDM.from_kvn(cdm.to_kvn()).relative_metadata.tca == EPOCH


@pytest.mark.parametrize("name, value", [
    ("header", EPOCH), ("tca", "x"), ("state1", None), ("covariance2", [1.0]), ("collision_probability", "p"),
])
def test_from_conjunction_argument_types(name, value):
    with pytest.raises(TypeError, match=f"^argument '{name}'"):
        conjunction(**{name: value})


def test_reading_and_writing_through_the_class(tmp_path):
    xml_text = (DATA / "CDMExample1.xml").read_text(encoding="utf-8")
    cdm = CDM.from_file(str(DATA / "CDMExample1.xml"))
    assert cdm.to_kvn() == CDM.from_str_any(xml_text).to_kvn() == CDM.from_xml(xml_text).to_kvn()
    obj = cdm.object1
    assert (obj.object_name, obj.object_type, obj.od_parameters.obs_used) == ("SATELLITE A", "PAYLOAD", 59)
    assert obj.additional_parameters.area_pc == 5.2
    assert cdm.relative_metadata.miss_distance == pytest.approx(0.715)
    kvn = CDM.from_file(str(DATA / "CDMExample1.txt"))
    assert kvn.object2.state.position.x == 2569.5408
    assert CDM.from_kvn(kvn.to_kvn()).to_xml() == kvn.to_xml()
    assert kvn.to_xml().startswith('<?xml version="1.0" encoding="UTF-8"?>\n<cdm id="CCSDS_CDM_VERS" version="1.0">')
    with pytest.raises(ValueError) as raised:
        CDM.from_file(str(tmp_path / "missing.cdm"))
    assert str(raised.value) == f'cannot read "{tmp_path / "missing.cdm"}": No such file or directory'
    bad = tmp_path / "bad.cdm"
    bad.write_bytes(b"\xff\xfe")
    with pytest.raises(ValueError) as raised:
        CDM.from_file(str(bad))
    assert str(raised.value) == f'cannot read "{bad}": stream did not contain valid UTF-8'
    with pytest.raises(ValueError, match='^unsupported CDM version "2.0"$'):
        CDM.from_kvn(kvn.to_kvn().replace("CCSDS_CDM_VERS = 1.0", "CCSDS_CDM_VERS = 2.0"))
    with pytest.raises(TypeError, match="^argument 'text'"):
        CDM.from_kvn(b"x")


def test_setter_conversion_may_read_the_same_object():
    od = CDMODParameters()
    od.weighted_rms, od.obs_used = 1.0, 4

    class Real:
        def __float__(self):
            return od.weighted_rms + 1.0

    class Count:
        def __index__(self):
            return od.obs_used + 1

    od.weighted_rms, od.obs_used = Real(), Count()
    assert (od.weighted_rms, od.obs_used) == (2.0, 5)
    h = header()

    class Items:
        def __len__(self):
            return 1

        def __getitem__(self, index):
            if index:
                raise IndexError(index)
            return h.originator

    h.comments = Items()
    assert h.comments == ["ME"]


def test_forged_lines_are_refused_and_nothing_is_written():
    # A line break in a text would write a keyword line of its own.
    h = header()
    h.originator = "ME\nMESSAGE_ID = FORGED"
    with pytest.raises(ValueError) as info:
        conjunction(header=h).to_kvn()
    assert str(info.value) == 'invalid value "ME\\nMESSAGE_ID = FORGED" for ORIGINATOR: KVN values must be single-line'
    cdm = conjunction()
    obj = cdm.object2
    obj.comments = ["fine", "x\rREF_FRAME = ITRF"]
    cdm.object2 = obj
    with pytest.raises(ValueError) as info:
        cdm.to_kvn()
    assert str(info.value) == 'invalid value "x\\rREF_FRAME = ITRF" for COMMENT: KVN values must be single-line'
    # The message is unchanged; in XML the break starts no line, and reads back as one blank.
    assert cdm.object2.comments == ["fine", "x\rREF_FRAME = ITRF"]
    assert CDM.from_xml(cdm.to_xml()).object2.comments == ["fine", "x REF_FRAME = ITRF"]


def with_line(keyword, line):
    """CDMExample1.txt with the first line of `keyword` replaced."""
    lines = (DATA / "CDMExample1.txt").read_text(encoding="utf-8").split("\n")
    index = next(i for i, l in enumerate(lines) if l.split("=")[0].strip() == keyword)
    lines[index] = line
    return "\n".join(lines)


@pytest.mark.parametrize("keyword, line, note", [
    # A keyword has one unit: a label naming another is read in the keyword's, and named once.
    ("MISS_DISTANCE", "MISS_DISTANCE = 0.715 [km]", "line 6 MISS_DISTANCE [km] as m"),
    ("X", "X = 2570097.065 [m]", "line 16 X [m] as km"),
    ("CT_T", "CT_T = 2.1e-6 [km**2]", "line 24 CT_T [km**2] as m**2"),
    ("CR_R", "CR_R = 4.142E+01 [", 'line 22 CR_R "[" (an unclosed bracket) as m**2'),
])
def test_a_label_of_another_unit_is_read_in_the_keyword_s_unit(keyword, line, note, caplog):
    import logging
    import velunor
    unlabelled = CDM.from_kvn(with_line(keyword, line.split(" [")[0]))
    previous = velunor.get_native_log_level()
    velunor.set_native_log_level("warn")
    try:
        with caplog.at_level(logging.WARNING, logger="velunor.schemas.ccsds"):
            read = CDM.from_kvn(with_line(keyword, line))
    finally:
        velunor.set_native_log_level(previous)
    assert read.to_kvn() == unlabelled.to_kvn()
    assert [r.getMessage() for r in caplog.records if r.name == "velunor.schemas.ccsds"] == [
        "CDM unit labels read in their keyword's own unit: " + note]


@pytest.mark.parametrize("keyword, line, message", [
    ("TCA", "TCA = 2010-03-13 22:37:52.618",
     'invalid value "2010-03-13 22:37:52.618" for TCA: epoch must contain a date/time \'T\' separator'),
    ("REF_FRAME", "REF_FRAME = TOD", 'unsupported reference frame "TOD"'),
    # Positions about the Earth's centre beyond 1e7 km, speeds beyond light's: once read as given.
    ("X", "X = 1e308 [km]", 'invalid value "1e308" for X: must be within [-1e7, 1e7] km (line 16)'),
    ("Y", "Y = -1.5e7 [km]", 'invalid value "-1.5e7" for Y: must be within [-1e7, 1e7] km (line 17)'),
    ("Z_DOT", "Z_DOT = 3e5 [km/s]",
     'invalid value "3e5" for Z_DOT: must be within [-299792.458, 299792.458] km/s (line 21)'),
])
def test_refusals_name_the_field(keyword, line, message):
    with pytest.raises(ValueError) as info:
        CDM.from_kvn(with_line(keyword, line))
    assert str(info.value) == message


def test_cspoc_xml_and_ndm_wrapper():
    cspoc = CDM.from_file(str(DATA / "cdm_orekit" / "CDMExample_issue1319.xml"))
    rel = cspoc.relative_metadata
    assert (rel.collision_probability, rel.collision_probability_method) == (None, None)
    assert cspoc.object1.od_parameters is None and cspoc.object1.additional_parameters.area_pc == 10.0
    assert cspoc.object1.reference_frame == ReferenceFrame.ITRF
    inner = cspoc.to_xml().split("\n", 1)[1].replace(' version="1.0"', "")
    wrapped = CDM.from_xml(f"<ndm>{inner}</ndm>")
    assert wrapped.to_kvn() == cspoc.to_kvn()
    with pytest.raises(ValueError, match="^XML syntax error at offset 0: <ndm> holds more than one <cdm>$"):
        CDM.from_xml(f"<ndm>{inner}{inner}</ndm>")


def keyword_values(kvn):
    """Every keyword line of a KVN text as (keyword, value, unit), in order."""
    out = []
    for line in kvn.split("\n"):
        if "=" not in line or line.startswith("COMMENT"):
            continue
        keyword, value = (part.strip() for part in line.split("=", 1))
        unit = value[value.index("[") + 1:value.index("]")] if value.endswith("]") else None
        out.append((keyword, value.split("[")[0].strip(), unit))
    return out


def same_value(written, read):
    # Numbers held in km and km² are written in the fewest digits that read back to what is held;
    # a source text with more digits than a double carries can differ in its last places.
    try:
        return math.isclose(float(written), float(read), rel_tol=1e-14)
    except ValueError:
        return written == read


@pytest.mark.parametrize("name", ["cdm_orekit/CDMExample4.txt", "cdm_orekit/CDMExample2.txt",
                                  "cdm_orekit/CDMExample_issue1319.xml",
                                  "cdm_cara/000020580_conj_000002017_20230613_001923_20230608_063715.cdm"])
def test_every_keyword_read_is_written_back(name):
    # CDMExample4 carries the 9x9 covariance (CDRG_*, CSRP_*, CTHR_*), MASS, the operator's contact
    # and ORBIT_CENTER; each keyword comes back once per object, in the order it was read.
    path = DATA / name
    cdm = CDM.from_file(str(path))
    source = CDM.from_file(str(path)).to_kvn() if name.endswith(".xml") else path.read_text(encoding="utf-8")
    read = keyword_values(source)
    for text in (cdm.to_kvn(), CDM.from_xml(cdm.to_xml()).to_kvn()):
        written = keyword_values(text)
        assert [k for k, _, _ in written] == [k for k, _, _ in read]
        for (keyword, value, unit), (_, original, original_unit) in zip(written, read):
            assert same_value(value, original), (keyword, value, original)
            if original_unit is not None:
                assert unit == original_unit, keyword


def test_extended_covariance_rows_and_object_fields_read_back():
    cdm = CDM.from_file(str(DATA / "cdm_orekit" / "CDMExample4.txt"))
    kvn = cdm.to_kvn()
    for line in ("\nOPERATOR_CONTACT_POSITION = OSA\nOPERATOR_ORGANIZATION = EUMETSAT\nOPERATOR_PHONE = +49615130312\n"
                 "OPERATOR_EMAIL = JOHN.DOE@SOMEWHERE.NET\nEPHEMERIS_NAME",
                 "\nMANEUVERABLE = YES\nORBIT_CENTER = EARTH\nREF_FRAME = EME2000\n",
                 "\nAREA_PC = 5.200000E0 [m**2]\nMASS = 2.516000E2 [kg]\n",
                 "\nCNDOT_NDOT = ", "\nCDRG_R = -1.862000E0 [m**3/kg]\n",
                 "\nCDRG_DRG = 3.483000E-6 [m**4/kg**2]\nCSRP_R = -1.492000E2 [m**3/kg]\n",
                 "\nCTHR_DRG = -3.876000E0 [m**3/(kg*s**2)]\nCTHR_SRP = 6.876000E3 [m**3/(kg*s**2)]\n"
                 "CTHR_THR = -2.986000E-2 [m**2/s**4]\n"):
        assert line in kvn, line
    assert CDM.from_kvn(kvn).to_kvn() == kvn
    assert CDM.from_xml(cdm.to_xml()).to_kvn() == kvn
    # The record's 6x6 covariance is unchanged by the rows beyond it.
    assert len(cdm.object1.covariance.matrix) == 6


@pytest.mark.parametrize("line, message", [
    ("CDRG_R = -1.862E+00 [m**3/kg]", 'missing required field "CDRG_T" in cdm object covariance block'),
    # A label of another unit is read in the keyword's: the row is still partial.
    ("CDRG_R = -1.862E+00 [m**2]", 'missing required field "CDRG_T" in cdm object covariance block'),
])
def test_a_partial_covariance_row_is_refused_whatever_its_label(line, message):
    lines = (DATA / "CDMExample1.txt").read_text(encoding="utf-8").split("\n")
    index = next(i for i, l in enumerate(lines) if l.split("=")[0].strip() == "CNDOT_NDOT")
    lines.insert(index + 1, line)
    with pytest.raises(ValueError) as info:
        CDM.from_kvn("\n".join(lines))
    assert str(info.value) == message


def test_a_keyword_the_record_cannot_hold_is_named_once_at_warning(caplog):
    import logging
    import velunor
    lines = (DATA / "CDMExample1.txt").read_text(encoding="utf-8").split("\n")
    index = next(i for i, l in enumerate(lines) if l.split("=")[0].strip() == "EPHEMERIS_NAME")
    lines[index:index] = ["LOCAL_NOTE = kept nowhere"]
    previous = velunor.get_native_log_level()
    velunor.set_native_log_level("warn")
    try:
        with caplog.at_level(logging.WARNING, logger="velunor.schemas.ccsds"):
            CDM.from_kvn("\n".join(lines))
            CDM.from_file(str(DATA / "cdm_orekit" / "CDMExample4.txt"))
    finally:
        velunor.set_native_log_level(previous)
    assert [r.getMessage() for r in caplog.records if r.name == "velunor.schemas.ccsds"] == [
        "CDM keywords not kept and not written back: LOCAL_NOTE"]


COPY_FORM = "; set it on a copy and assign the copy back: o = cdm.{o}; o.{f} = ...; cdm.{o} = o"


@pytest.mark.parametrize("owner, field, keyword, block", [
    ("object1", "object_name", "OBJECT_NAME", "OBJECT1"),
    ("object2", "international_designator", "INTERNATIONAL_DESIGNATOR", "OBJECT2"),
    ("object1", "object_designator", "OBJECT_DESIGNATOR", "OBJECT1"),
    ("object2", "catalog_name", "CATALOG_NAME", "OBJECT2"),
    ("object1", "ephemeris_name", "EPHEMERIS_NAME", "OBJECT1"),
    ("header", "originator", "ORIGINATOR", "header"),
    ("header", "message_id", "MESSAGE_ID", "header"),
])
def test_required_values_left_empty_are_refused(owner, field, keyword, block):
    # The getters return copies: an assignment to a field of cdm.object1 changes nothing, and the
    # message used to be written with an empty OBJECT_NAME the peers refuse. The writers name the
    # field and, for an object, the working form.
    cdm = conjunction(name_objects=False)
    assert cdm.object1.object_name == ""
    cdm.object1.object_name = "SAT"
    assert cdm.object1.object_name == ""
    cdm = conjunction()
    if owner == "header":
        h = header()
        setattr(h, field, "  ")
        cdm = conjunction(header=h)
    else:
        o = getattr(cdm, owner)
        setattr(o, field, "")
        setattr(cdm, owner, o)
    value = "  " if owner == "header" else ""
    text = f'invalid value "{value}" for {keyword}: a required value must not be empty (in {block})'
    if owner != "header":
        text += COPY_FORM.format(o=owner, f=field)
    for write in (cdm.to_kvn, cdm.to_xml):
        with pytest.raises(ValueError) as info:
            write()
        assert str(info.value) == text


@pytest.mark.parametrize("owner, designator", [("object1", "0"), ("object2", "00000"), ("object1", " 0 ")])
def test_a_designator_of_catalogue_number_zero_is_refused(owner, designator):
    # No object has catalogue number 0; element sets refuse it, and so does a message.
    cdm = conjunction()
    o = getattr(cdm, owner)
    o.object_designator = designator
    setattr(cdm, owner, o)
    block = owner.upper()
    text = (f'invalid value "{designator}" for OBJECT_DESIGNATOR: catalogue number 0 names no object (in {block})'
            + COPY_FORM.format(o=owner, f="object_designator"))
    for write in (cdm.to_kvn, cdm.to_xml):
        with pytest.raises(ValueError) as info:
            write()
        assert str(info.value) == text
    # A message read with it is refused on writing too, and one built unnamed is refused as empty.
    with pytest.raises(ValueError, match="catalogue number 0 names no object"):
        CDM.from_kvn((DATA / "CDMExample1.txt").read_text().replace("= 12345", "= 0", 1)).to_kvn()
    with pytest.raises(ValueError, match='"" for OBJECT_DESIGNATOR: a required value must not be empty'):
        conjunction(name_objects=False).to_xml()


def test_a_teme_frame_is_refused_naming_it():
    # CDM 1.0 names EME2000, GCRF and ITRF only; a TEME state read from an older message is written
    # by no writer (from_conjunction converts TEME states, see the peer tests).
    text = conjunction().to_kvn()
    assert text.count("REF_FRAME = EME2000\n") == 2
    teme = CDM.from_kvn(text.replace("REF_FRAME = EME2000", "REF_FRAME = TEME"))
    assert teme.object1.reference_frame == ReferenceFrame.TEME
    for write in (teme.to_kvn, teme.to_xml):
        with pytest.raises(ValueError) as info:
            write()
        assert str(info.value) == ('invalid value "TEME" for REF_FRAME: CDM version 1.0 allows EME2000, GCRF and '
                                   'ITRF only (in OBJECT1); convert the state to one of them first')
    # Converting needs the Earth orientation of the epoch; without it the refusal says why.
    with pytest.raises(ValueError, match="^frame transform failed: TEME states are written in EME2000 \\(CDM 1.0 "
                                         "names EME2000, GCRF and ITRF only\\): IERS Finals 1980 EOP lookup failed"):
        conjunction(state1=state(R1, V1, ReferenceFrame.TEME), state2=state(R2, V2, ReferenceFrame.TEME))


def test_a_bare_carriage_return_is_refused_on_reading():
    # It was read into the name, which no KVN writer could then put on one line.
    text = with_line("OBJECT_NAME", "OBJECT_NAME = SATELLITE A\rREF_FRAME = ITRF")
    line = 1 + text.split("\n").index("OBJECT_NAME = SATELLITE A\rREF_FRAME = ITRF")
    with pytest.raises(ValueError) as info:
        CDM.from_kvn(text)
    assert str(info.value) == (f"KVN syntax error on line {line}: carriage return inside a line (a line ends at a "
                               'line feed) (line: "OBJECT_NAME = SATELLITE A\\rREF_FRAME = ITRF")')
    # CR LF line ends are line ends, as before.
    crlf = (DATA / "CDMExample1.txt").read_text(encoding="utf-8").replace("\n", "\r\n")
    assert CDM.from_kvn(crlf).to_kvn() == CDM.from_file(str(DATA / "CDMExample1.txt")).to_kvn()


@pytest.mark.parametrize("path", sorted((DATA / "cdm_cara").glob("*.cdm")) + sorted((DATA / "cdm_orekit").glob("*")),
                         ids=lambda p: p.name)
def test_every_real_cdm_still_reads(path):
    # The published CARA and Orekit samples lie well inside the bounds: no real state is refused.
    cdm = CDM.from_file(str(path))
    assert CDM.from_kvn(cdm.to_kvn()).to_kvn() == cdm.to_kvn()


@pytest.mark.parametrize("value", ["1.5", "-1e-4"])
def test_a_collision_probability_outside_zero_to_one_is_refused_naming_its_line(value):
    path = DATA / "cdm_cara" / "000025994_conj_000026980_20220928_223445_20220924_220647.cdm"
    lines = path.read_text(encoding="utf-8").split("\n")
    index = next(i for i, l in enumerate(lines) if l.split("=")[0].strip() == "COLLISION_PROBABILITY")
    lines[index] = f"COLLISION_PROBABILITY = {value}"
    with pytest.raises(ValueError) as info:
        CDM.from_kvn("\n".join(lines))
    assert str(info.value) == (f'invalid value "{value}" for COLLISION_PROBABILITY: '
                               f"collision probability must be in [0, 1] (line {index + 1})")


# ---- NASA CARA's own sample messages -------------------------------------------------------------

CARA_SAMPLES = DATA / "cdm_cara_samples"


def read_warnings(caplog, path):
    import logging
    import velunor
    previous = velunor.get_native_log_level()
    velunor.set_native_log_level("warn")
    try:
        with caplog.at_level(logging.WARNING, logger="velunor.schemas.ccsds"):
            cdm = CDM.from_file(str(path))
    finally:
        velunor.set_native_log_level(previous)
    return cdm, [r.getMessage() for r in caplog.records if r.name == "velunor.schemas.ccsds"]


def line_of(path, keyword):
    lines = path.read_text().splitlines()
    return next(k + 1 for k, line in enumerate(lines) if line.split("=")[0].strip() == keyword)


@pytest.mark.parametrize("path", sorted(CARA_SAMPLES.glob("*.cdm")), ids=lambda p: p.stem)
def test_cara_samples_read_with_their_labels_named_once(path, caplog):
    cdm, warnings = read_warnings(caplog, path)
    text = path.read_text()
    if "RELATIVE_VELOCITY_R                = " in text and "[m]\n" in text.split("RELATIVE_VELOCITY_R")[1][:60]:
        # The relative velocity is labelled [m]: read in m/s, as the state difference gives it.
        labels = [f"line {line_of(path, k)} {k} [m] as m/s" for k in
                  ("RELATIVE_VELOCITY_R", "RELATIVE_VELOCITY_T", "RELATIVE_VELOCITY_N")]
        assert warnings == ["CDM unit labels read in their keyword's own unit: " + "; ".join(labels)]
        written = {line.split(" = ")[0]: line.split(" = ")[1] for line in cdm.to_kvn().splitlines() if " = " in line}
        for keyword in ("RELATIVE_VELOCITY_R", "RELATIVE_VELOCITY_T", "RELATIVE_VELOCITY_N"):
            given = next(l for l in text.splitlines() if l.startswith(keyword)).split("=")[1].split("[")[0]
            value, unit = written[keyword].split(" [")
            assert (float(value), unit) == (pytest.approx(float(given), rel=1e-12), "m/s]")
        # These write NaN for every unknown OD value: kept as NaN where the record keeps it, and
        # absent for the fit's span and weighted RMS, as their setters hold an unknown one.
        for od in (cdm.object1.od_parameters, cdm.object2.od_parameters):
            assert math.isnan(od.recommended_od_span) and math.isnan(od.residuals_accepted)
            assert (od.actual_od_span, od.weighted_rms, od.obs_used) == (None, None, None)
    elif "SingleCov" in path.stem:
        lines = [k + 1 for k, line in enumerate(text.splitlines()) if line.startswith("RESIDUALS_ACCEPTED")]
        labels = [f'line {k} RESIDUALS_ACCEPTED "[" (an unclosed bracket) as %' for k in lines]
        assert warnings == ["CDM unit labels read in their keyword's own unit: " + "; ".join(labels)]
        assert 0 < cdm.object1.od_parameters.residuals_accepted <= 100
    else:
        assert warnings == []
    again = CDM.from_kvn(cdm.to_kvn())
    assert again.to_kvn() == cdm.to_kvn()
    assert CDM.from_xml(cdm.to_xml()).to_kvn() == cdm.to_kvn()


# CARA's Pc2D_Foster unit test: hard-body radius [m] and expected Pc of each Alfano case, relative
# tolerance 0.001 (UnitTests/Pc2D_Foster_UnitTest.m, AlfanoHBR and AlfanoExpSolution).
ALFANO = [
    ("01", 15, 1.46749549e-01), ("02", 4, 6.22226700e-03), ("03", 15, 1.00351176e-01),
    ("04", 15, 4.93234060e-02), ("05", 10, 4.44873860e-02), ("06", 10, 4.33545500e-03),
    ("07", 10, 1.58147000e-04), ("08", 4, 3.69480080e-02), ("09", 6, 2.90146291e-01),
    ("10", 6, 2.90146291e-01), ("11", 4, 2.67202600e-03),
]
# Two Omitron cases of CARA's unit tests, each with its test's radius [m], 2D Pc and tolerance
# (relative, absolute): Test08, whose 2D Pc lies 15 orders below its 3D Pc (UnitTests/
# Pc3D_Hall_UnitTest.m, test2D3DDisagreementCase), and Test07, whose covariance is not positive
# definite (UnitTests/Pc2D_Foster_UnitTest.m, testNonPositiveDefinite).
OMITRON = [
    ("OmitronTestCase_Test08_3DNc", 20, 2.2660816e-20, 1e-3, 0.0),
    ("OmitronTestCase_Test07_NonPDCovariance", 20, 0.0, 0.0, 1e-10),
]


@pytest.mark.parametrize("sample, hbr, expected, rel, abs_", [
    *((f"AlfanoTestCase{case}", hbr, expected, 1e-3, 0.0) for case, hbr, expected in ALFANO), *OMITRON])
def test_cara_samples_give_cara_s_2d_pc(sample, hbr, expected, rel, abs_):
    from velunor.events import CloseApproachReport
    cdm = CDM.from_file(str(CARA_SAMPLES / f"{sample}.cdm"))
    inertial_type = CovarianceType.Inertial(ReferenceFrame.J2000)
    objects = (cdm.object1, cdm.object2)
    covariances = [o.covariance.to_type(inertial_type, o.state) for o in objects]
    pc = CloseApproachReport.get_probability_of_collision(objects[0].state, objects[1].state, *covariances,
                                                          hbr / 2, hbr / 2)
    assert pc == pytest.approx(expected, rel=rel, abs=abs_)
