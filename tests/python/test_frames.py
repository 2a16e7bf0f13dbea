"""velunor.frames: the frame classes, the per-epoch transforms and the frame functions.

The Earth-orientation data are the real excerpts of tests/data/eop (finals.1980 and finals.2000 for
MJD 57730..57780, see its README); the numbers of the GCRS chain are checked against pyerfa.
"""

import json
import math
import os
import subprocess
import sys
import textwrap

import erfa
import numpy as np
import pytest

import velunor.frames as frames
from velunor.data import VeluNorData
from velunor.enums import PerformancePriority, ReferenceFrame, TimeSystem
from velunor.frames import GCRS, ITRF, J2000, PEF, TEME, ITRFToTEMERotation, TEMEFrameTransform
from velunor.time import ModifiedJulianDate

NS_PER_DAY = 86_400_000_000_000
PRECISION, BALANCED, SPEED = PerformancePriority.Precision, PerformancePriority.Balanced, PerformancePriority.Speed


def utc(days, nanoseconds=0):
    return ModifiedJulianDate(days, nanoseconds, TimeSystem.UTC)


EPOCH = utc(57745, 25_000_000_000_000)  # inside both finals excerpts
AFTER = utc(57800)  # after the last day of both excerpts; leap seconds still known
R = (6524.834, 6862.875, 6448.296)  # km
V = (4.901327, 5.533756, -1.976341)  # km/s
STATES = [(R, V), ((42164.0, 0.0, 0.0), (0.0, 3.0746, 0.0)), ((-2000.5, 6500.25, -1500.0), (-7.1, -1.2, 0.4))]
POSITIONS = [r for r, _ in STATES]
VELOCITIES = [v for _, v in STATES]


def flat(vectors):
    return [x for v in vectors for x in v]


def close(a, b, tolerance):
    return np.max(np.abs(np.asarray(a, dtype=float) - np.asarray(b, dtype=float))) <= tolerance


# ---- the Python surface ------------------------------------------------------------------------

EPR = "epoch, position, velocity"
EPRP = "epoch, position, velocity, priority"
EB = "epoch, positions, velocities"
EBP = "epoch, positions, velocities, priority"
METHODS = {
    GCRS: {"to_itrf": EPRP, "from_itrf": EPRP, "to_teme": EPRP, "from_teme": EPRP, "to_j2000": "position, velocity",
           "from_j2000": "position, velocity", "to_itrf_batch": EBP, "to_itrf_batch_flat": EBP,
           "from_itrf_batch": EBP, "from_itrf_batch_flat": EBP, "gcrs_to_itrs_matrix": "epoch, priority"},
    J2000: {"to_gcrs": "position, velocity", "from_gcrs": "position, velocity", "to_itrf": EPRP, "from_itrf": EPRP,
            "to_teme": EPR, "from_teme": EPR, "to_itrf_batch": EBP, "to_itrf_batch_flat": EBP,
            "from_itrf_batch": EBP, "from_itrf_batch_flat": EBP},
    ITRF: {"to_pef": EPR, "from_pef": EPR},
    TEME: {"to_pef": EPR, "from_pef": EPR, "to_itrf": EPR, "from_itrf": EPR, "to_pef_batch": EB,
           "to_pef_batch_flat": EB, "from_pef_batch": EB, "from_pef_batch_flat": EB, "to_itrf_batch": EB,
           "to_itrf_batch_flat": EB, "from_itrf_batch": EB, "from_itrf_batch_flat": EB},
    PEF: {"to_teme": EPR, "from_teme": EPR},
}
CLASS_DOCS = {
    PEF: "Pseudo-Earth-Fixed (PEF) frame.",
    GCRS: "Geocentric Celestial Reference System (GCRS).",
    ITRF: "International Terrestrial Reference Frame (ITRF).",
    TEME: "True Equator, Mean Equinox (TEME) frame.",
    J2000: "J2000 mean-equatorial inertial frame (EME2000).",
}


def summary_of(cls, name):
    if name == "gcrs_to_itrs_matrix":
        return "Returns the rotation matrix mapping GCRS coordinates to ITRS at the epoch."
    if name.endswith("_batch_flat"):
        return f"Flat columnar twin of `{name[:-5]}` (stride-3 `list[float]` I/O)."
    if name.endswith("_batch"):
        return f"Batch variant of `{name[:-6]}` sharing one matrix build across all inputs."
    direction, other = name.split("_", 1)
    own, other = cls.__name__, other.upper()
    source, target = (own, other) if direction == "to" else (other, own)
    return f"Transforms a position (and optionally velocity) from {source} to {target}."


def test_frame_classes_are_namespaces_of_the_listed_static_methods():
    assert sum(len(methods) for methods in METHODS.values()) == 37
    for cls, methods in METHODS.items():
        assert cls.__doc__.splitlines()[0] == CLASS_DOCS[cls]
        assert [name for name in vars(cls) if not name.startswith("__")] == list(methods)
        for name, arguments in methods.items():
            method = getattr(cls, name)
            assert isinstance(vars(cls)[name], staticmethod), name
            assert method.__text_signature__ == f"({arguments})", (cls, name)
            assert method.__doc__.splitlines()[0] == summary_of(cls, name), (cls, name)
            assert "\nArgs:\n" in method.__doc__ and "\nReturns:\n" in method.__doc__, (cls, name)


def test_transform_classes_signatures():
    assert ITRFToTEMERotation.__text_signature__ == "(epoch)"
    assert TEMEFrameTransform.__text_signature__ == "(epoch, target)"
    shown = {(cls.__name__, name): getattr(cls, name).__text_signature__
             for cls in (ITRFToTEMERotation, TEMEFrameTransform) for name in vars(cls) if not name.startswith("__")}
    assert shown == {
        ("ITRFToTEMERotation", "apply"): "($self, position)",
        ("ITRFToTEMERotation", "apply_with_velocity"): "($self, position, velocity)",
        ("ITRFToTEMERotation", "apply_batch"): "($self, positions, velocities)",
        ("ITRFToTEMERotation", "apply_batch_flat"): "($self, positions, velocities)",
        ("TEMEFrameTransform", "apply"): "($self, position, velocity)",
        ("TEMEFrameTransform", "apply_position"): "($self, position)",
        ("TEMEFrameTransform", "apply_batch"): "($self, positions, velocities)",
        ("TEMEFrameTransform", "apply_batch_flat"): "($self, positions, velocities)",
    }


FUNCTIONS = {
    "get_x_rotation_matrix": "psi", "get_y_rotation_matrix": "theta", "get_z_rotation_matrix": "psi",
    "get_pef_to_itrf_matrix": "polar_x, polar_y", "get_teme_to_pef_matrix": "epoch",
    "get_teme_to_itrf_matrix": "epoch, polar_x, polar_y", "get_j2000_to_teme_matrix": "epoch, delta_epsilon, delta_psi",
    "get_gcrs_to_j2000_bias_matrix": "", "get_j2000_to_gcrs_bias_matrix": "", "get_1976_precession_matrix": "epoch",
    "get_2006_precession_matrix": "epoch", "get_2006_precession_angles": "epoch", "get_2006_mean_obliquity": "epoch",
    "fw2m": "gamb, phib, psi, eps", "get_1980_nutation_matrix": "epoch, delta_epsilon, delta_psi",
    "get_nutation": "epoch, priority", "get_era": "epoch", "fw2xy": "gamb, phib, psi, eps",
    "get_cio_locator_s06": "epoch, x, y", "get_tio_locator_sp00": "epoch", "c2ixys": "x, y, s",
    "get_polar_motion_matrix": "xp, yp, sp", "get_xy_06": "epoch",
    "get_gcrs_to_itrs_matrix": "epoch, xp, yp, dx, dy",
    "get_gcrs_to_itrs_matrix_with_model": "epoch, xp, yp, dx, dy, priority",
    "get_itrs_to_gcrs_matrix": "epoch, xp, yp, dx, dy",
    "get_itrs_to_gcrs_matrix_with_model": "epoch, xp, yp, dx, dy, priority",
    "ric_rotation_from_inertial": "reference_state", "ric_rotation_from_inertial_6": "reference_state",
    "ric_rotation_to_inertial_6": "reference_state",
}


def test_module_contents_in_order_with_their_signatures():
    classes = ["GCRS", "J2000", "ITRF", "TEME", "PEF", "TEMEFrameTransform", "ITRFToTEMERotation"]
    assert frames.__all__ == classes + list(FUNCTIONS)
    for name, arguments in FUNCTIONS.items():
        function = getattr(frames, name)
        assert function.__text_signature__ == f"({arguments})", name
        assert function.__doc__.strip(), name


def test_no_instances_of_the_frame_classes():
    for cls in METHODS:
        with pytest.raises(TypeError, match=f"^cannot create 'velunor.frames.{cls.__name__}' instances$"):
            cls()


# ---- argument, shape and data failures ---------------------------------------------------------

ROTATION = ITRFToTEMERotation(EPOCH)
TO_ITRF = TEMEFrameTransform(EPOCH, ReferenceFrame.ITRF)
P3, V3 = [R] * 3, [V] * 3
NOT_MULTIPLE = "positions length (7) must be a multiple of 3 (flattened [x, y, z] triples)"
# The refusal of an epoch past the finals excerpts, by the table the path reads.
FINALS_BOUNDS = " cannot support 57800. MJD must be between 57731 and 57779, or exactly 57730 or 57780."
FINALS_1980_AFTER = "Stale or limited finals data in finals.1980" + FINALS_BOUNDS
FINALS_2000_AFTER = "Stale or limited finals data in finals.2000" + FINALS_BOUNDS

FAILURES = [
    # arguments, in signature order
    (lambda: TEME.to_itrf(EPOCH, list(R), None), TypeError, "argument 'position': 'list' object cannot be cast as 'tuple'"),
    (lambda: TEME.to_itrf(EPOCH, R[:2], None), ValueError, "expected tuple of length 3, but got tuple of length 2"),
    (lambda: TEME.to_itrf(EPOCH, (1.0, "2", 3.0), None), TypeError, "argument 'position': must be real number, not str"),
    (lambda: TEME.to_itrf(EPOCH, R, list(V)), TypeError, "argument 'velocity': 'list' object cannot be cast as 'tuple'"),
    (lambda: TEME.to_itrf(EPOCH, R), TypeError, "TEME.to_itrf() missing 1 required positional argument: 'velocity'"),
    (lambda: TEME.to_itrf(57745.0, R, None), TypeError,
     "argument 'epoch': 'float' object cannot be cast as 'ModifiedJulianDate'"),
    (lambda: GCRS.to_itrf(EPOCH, R, None, None), TypeError,
     "argument 'priority': 'NoneType' object cannot be cast as 'PerformancePriority'"),
    (lambda: TEME.to_itrf_batch(EPOCH, "abc", None), TypeError, "argument 'positions': Can't extract `str` to `Vec`"),
    (lambda: TEME.to_itrf_batch(EPOCH, [R], [list(V)]), TypeError,
     "argument 'velocities': 'list' object cannot be cast as 'tuple'"),
    (lambda: TEME.to_itrf_batch(EPOCH, [R[:2]], None), ValueError, "expected tuple of length 3, but got tuple of length 2"),
    (lambda: TEME.to_itrf_batch_flat(EPOCH, [1.0, "x", 3.0], None), TypeError,
     "argument 'positions': must be real number, not str"),
    (lambda: TEME.to_itrf_batch(AFTER, P3, "abc"), TypeError, "argument 'velocities': Can't extract `str` to `Vec`"),
    (lambda: TEMEFrameTransform(EPOCH, "GCRS"), TypeError,
     "argument 'target': 'str' object cannot be cast as 'ReferenceFrame'"),
    (lambda: ROTATION.apply_with_velocity(R, None), TypeError,
     "argument 'velocity': 'NoneType' object cannot be cast as 'tuple'"),
    (lambda: frames.get_y_rotation_matrix("1"), TypeError, "argument 'theta': must be real number, not str"),
    (lambda: frames.get_nutation(EPOCH, None), TypeError,
     "argument 'priority': 'NoneType' object cannot be cast as 'PerformancePriority'"),
    (lambda: frames.get_teme_to_itrf_matrix(EPOCH, 0.0, "y"), TypeError,
     "argument 'polar_y': must be real number, not str"),
    # batch shapes: before any data is read (AFTER has none)
    (lambda: TEME.to_itrf_batch(AFTER, P3, V3[:2]), ValueError, "velocities length (2) must match positions length (3)"),
    (lambda: GCRS.to_itrf_batch(AFTER, P3, V3[:2], SPEED), ValueError,
     "velocities length (2) must match positions length (3)"),
    (lambda: TEME.to_itrf_batch_flat(AFTER, [1.0] * 7, None), ValueError, NOT_MULTIPLE),
    (lambda: TEME.to_itrf_batch_flat(AFTER, [1.0] * 7, [1.0] * 5), ValueError, NOT_MULTIPLE),
    (lambda: J2000.from_itrf_batch_flat(AFTER, [1.0] * 6, [1.0] * 4, PRECISION), ValueError,
     "velocities length (4) must be a multiple of 3 (flattened [x, y, z] triples)"),
    (lambda: TEME.to_pef_batch_flat(AFTER, [1.0] * 6, [1.0] * 3), ValueError,
     "velocities triple count (1) must match positions triple count (2)"),
    (lambda: TEME.from_pef_batch_flat(AFTER, [1.0] * 6, [1.0] * 9), ValueError,
     "velocities triple count (3) must match positions triple count (2)"),
    (lambda: ROTATION.apply_batch(P3, V3[:2]), ValueError, "velocities length (2) must match positions length (3)"),
    (lambda: TO_ITRF.apply_batch_flat([1.0] * 7, [1.0] * 6), ValueError, NOT_MULTIPLE),
    (lambda: TO_ITRF.apply_batch_flat([1.0] * 6, [1.0] * 9), ValueError,
     "velocities triple count (3) must match positions triple count (2)"),
    # Earth-orientation data
    (lambda: TEME.to_itrf(AFTER, R, None), ValueError, FINALS_1980_AFTER),
    (lambda: TEME.to_itrf_batch(AFTER, P3, V3), ValueError, FINALS_1980_AFTER),
    (lambda: TEME.to_itrf_batch_flat(AFTER, [], None), ValueError, FINALS_1980_AFTER),
    (lambda: TEME.to_pef(AFTER, R, None), ValueError, FINALS_1980_AFTER),
    (lambda: GCRS.to_itrf(AFTER, R, None, SPEED), ValueError,
     "IERS Finals 2000A EOP lookup failed at MJD UTC 57800: " + FINALS_2000_AFTER),
    (lambda: GCRS.gcrs_to_itrs_matrix(AFTER, PRECISION), ValueError,
     "IERS Finals 2000A EOP lookup failed at MJD UTC 57800: " + FINALS_2000_AFTER),
    (lambda: J2000.to_teme(AFTER, R, None), ValueError,
     "IERS Finals 1980 EOP lookup failed at MJD UTC 57800: " + FINALS_1980_AFTER),
    (lambda: ITRFToTEMERotation(AFTER), ValueError, "IERS Finals 1980 EOP lookup failed at MJD UTC 57800: " + FINALS_1980_AFTER),
    # the epoch is converted to UTC first (37 s of TAI-UTC), and MJD UTC printed in its shortest form
    (lambda: ITRFToTEMERotation(ModifiedJulianDate(57800, NS_PER_DAY // 4 + 37_000_000_000, TimeSystem.TAI)),
     ValueError, "IERS Finals 1980 EOP lookup failed at MJD UTC 57800.25: "
     "Stale or limited finals data in finals.1980 cannot support 57800.25. MJD must be between 57731 and 57779, or exactly 57730 or 57780."),
    (lambda: ITRFToTEMERotation(ModifiedJulianDate(30000, 0, TimeSystem.TAI)), ValueError,
     "UTC conversion failed: Stale or limited leap seconds data cannot support 30000. Minimum MJD is 37300."),
    (lambda: TEMEFrameTransform(EPOCH, ReferenceFrame.RIC), ValueError,
     "TEMEFrameTransform does not support target frame RIC"),
    (lambda: TEMEFrameTransform(AFTER, ReferenceFrame.RIC), ValueError,
     "TEMEFrameTransform does not support target frame RIC"),
    (lambda: TEMEFrameTransform(AFTER, ReferenceFrame.ITRF), ValueError,
     "TEMEFrameTransform missing EOP data: " + FINALS_1980_AFTER),
    (lambda: frames.get_era(utc(30000)), ValueError, "Stale or limited finals data in finals.2000 cannot support 30000. "
     "MJD must be between 57731 and 57779, or exactly 57730 or 57780."),
    (lambda: frames.get_xy_06(utc(30000)), ValueError,
     "Stale or limited leap seconds data cannot support 30000. Minimum MJD is 37300."),
    (lambda: frames.get_gcrs_to_itrs_matrix(AFTER, 0.0, 0.0, 0.0, 0.0), ValueError, FINALS_2000_AFTER),
]


@pytest.mark.parametrize("call, error, text", FAILURES)
def test_failures_and_their_texts(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert type(raised.value) is error
    assert str(raised.value) == text


def test_bias_functions_take_no_arguments():
    for function in (frames.get_gcrs_to_j2000_bias_matrix, frames.get_j2000_to_gcrs_bias_matrix):
        with pytest.raises(TypeError):
            function(1)


# ---- results, forms and identities -------------------------------------------------------------

def test_result_shapes_and_accepted_forms():
    position, velocity = TEME.to_itrf(EPOCH, (7000.0, 0.0, 0.0), None)
    assert velocity is None and type(position) is tuple and len(position) == 3
    assert all(type(x) is float for x in position)

    class Triple(tuple):
        pass

    assert TEME.to_itrf(EPOCH, (7000, 0, 0), None) == (position, None)
    assert TEME.to_itrf(EPOCH, Triple((7000.0, 0.0, 0.0)), None) == (position, None)
    assert TEME.to_itrf(epoch=EPOCH, velocity=None, position=(7000.0, 0.0, 0.0)) == (position, None)
    pef, _ = TEME.to_pef(EPOCH, (7000.0, 0.0, 0.0), None)
    assert TEME.to_pef_batch(EPOCH, ((7000.0, 0.0, 0.0),), None) == ([pef], None)
    assert TEME.to_pef_batch_flat(EPOCH, (7000, 0, 0), None) == (list(pef), None)


# (batch method, single-state method, extra arguments, bit for bit)
BATCHES = [
    (TEME.to_pef_batch, TEME.to_pef, (), True),
    (TEME.from_pef_batch, TEME.from_pef, (), True),
    (TEME.to_itrf_batch, TEME.to_itrf, (), False),  # one fused matrix: equal to rounding
    (TEME.from_itrf_batch, TEME.from_itrf, (), False),
    (GCRS.to_itrf_batch, GCRS.to_itrf, (PRECISION,), False),
    (GCRS.from_itrf_batch, GCRS.from_itrf, (SPEED,), False),
    (J2000.to_itrf_batch, J2000.to_itrf, (BALANCED,), False),
    (J2000.from_itrf_batch, J2000.from_itrf, (PRECISION,), False),
]


@pytest.mark.parametrize("batch, single, extra, exact", BATCHES, ids=lambda x: getattr(x, "__name__", ""))
def test_batches_give_the_single_state_results(batch, single, extra, exact):
    for velocities in (VELOCITIES, None):
        positions_out, velocities_out = batch(EPOCH, POSITIONS, velocities, *extra)
        assert (velocities_out is None) == (velocities is None)
        for i, position in enumerate(POSITIONS):
            expected = single(EPOCH, position, None if velocities is None else velocities[i], *extra)
            got = (positions_out[i], None if velocities is None else velocities_out[i])
            if exact:
                assert got == expected
            else:
                assert close(got[0], expected[0], 1e-9)
                assert velocities is None or close(got[1], expected[1], 1e-12)


@pytest.mark.parametrize("batch, single, extra, exact", BATCHES, ids=lambda x: getattr(x, "__name__", ""))
def test_flat_batches_are_the_flattened_batches(batch, single, extra, exact):
    flat_batch = getattr(TEME if batch.__qualname__.startswith("TEME") else
                         GCRS if batch.__qualname__.startswith("GCRS") else J2000, batch.__name__ + "_flat")
    for velocities in (VELOCITIES, None):
        positions_out, velocities_out = batch(EPOCH, POSITIONS, velocities, *extra)
        flat_velocities = None if velocities is None else flat(velocities)
        expected = (flat(positions_out), None if velocities_out is None else flat(velocities_out))
        assert flat_batch(EPOCH, flat(POSITIONS), flat_velocities, *extra) == expected
    assert batch(EPOCH, [], [], *extra) == ([], [])
    assert batch(EPOCH, [], None, *extra) == ([], None)
    assert flat_batch(EPOCH, [], [], *extra) == ([], [])
    assert flat_batch(EPOCH, [], None, *extra) == ([], None)


def test_itrf_to_teme_rotation_is_teme_from_itrf_bit_for_bit():
    rotation = ITRFToTEMERotation(EPOCH)
    # The same instant in TT builds the same rotation.
    in_tt = ITRFToTEMERotation(EPOCH.to_system(TimeSystem.TT))
    positions, velocities = rotation.apply_batch(POSITIONS, VELOCITIES)
    for i, (r, v) in enumerate(STATES):
        expected = TEME.from_itrf(EPOCH, r, v)
        assert rotation.apply_with_velocity(r, v) == expected == in_tt.apply_with_velocity(r, v)
        assert rotation.apply(r) == expected[0]
        assert (positions[i], velocities[i]) == expected
    assert rotation.apply_batch_flat(flat(POSITIONS), flat(VELOCITIES)) == (flat(positions), flat(velocities))
    assert rotation.apply_batch([], []) == ([], [])
    assert rotation.apply_batch_flat([], []) == ([], [])


# Each target against the frame-class conversion that computes the same thing step by step.
TARGETS = [
    (ReferenceFrame.ITRF, lambda r, v: TEME.to_itrf(EPOCH, r, v)),
    (ReferenceFrame.PEF, lambda r, v: TEME.to_pef(EPOCH, r, v)),
    (ReferenceFrame.J2000, lambda r, v: J2000.from_teme(EPOCH, r, v)),
    (ReferenceFrame.GCRS, lambda r, v: GCRS.from_teme(EPOCH, r, v, SPEED)),
    (ReferenceFrame.TEME, lambda r, v: (r, v)),
]


@pytest.mark.parametrize("target, reference", TARGETS, ids=lambda x: str(x))
def test_teme_frame_transform_targets(target, reference):
    transform = TEMEFrameTransform(EPOCH, target)
    positions, velocities = transform.apply_batch(POSITIONS, VELOCITIES)
    for i, (r, v) in enumerate(STATES):
        position, velocity = transform.apply(r, v)
        assert transform.apply_position(r) == position == transform.apply(r, (0.0, 0.0, 0.0))[0]
        assert (positions[i], velocities[i]) == (position, velocity)
        expected = reference(r, v)
        assert close(position, expected[0], 1e-9) and close(velocity, expected[1], 1e-12)
    assert transform.apply_batch_flat(flat(POSITIONS), flat(VELOCITIES)) == (flat(positions), flat(velocities))
    assert transform.apply_batch([], []) == ([], [])
    if target == ReferenceFrame.TEME:
        assert transform.apply(R, V) == (R, V)


ROUND_TRIPS = [
    (lambda r, v: PEF.from_teme(EPOCH, r, v), lambda r, v: PEF.to_teme(EPOCH, r, v)),
    (lambda r, v: TEME.to_itrf(EPOCH, r, v), lambda r, v: TEME.from_itrf(EPOCH, r, v)),
    (lambda r, v: ITRF.to_pef(EPOCH, r, v), lambda r, v: ITRF.from_pef(EPOCH, r, v)),
    (lambda r, v: GCRS.to_itrf(EPOCH, r, v, PRECISION), lambda r, v: GCRS.from_itrf(EPOCH, r, v, PRECISION)),
    (lambda r, v: GCRS.to_teme(EPOCH, r, v, SPEED), lambda r, v: GCRS.from_teme(EPOCH, r, v, SPEED)),
    (lambda r, v: GCRS.to_j2000(r, v), lambda r, v: GCRS.from_j2000(r, v)),
    (lambda r, v: J2000.to_itrf(EPOCH, r, v, BALANCED), lambda r, v: J2000.from_itrf(EPOCH, r, v, BALANCED)),
    (lambda r, v: J2000.to_teme(EPOCH, r, v), lambda r, v: J2000.from_teme(EPOCH, r, v)),
]


@pytest.mark.parametrize("there, back", ROUND_TRIPS)
def test_round_trips(there, back):
    for r, v in STATES:
        position, velocity = back(*there(r, v))
        assert close(position, r, 1e-9) and close(velocity, v, 1e-12)
        assert back(*there(r, None))[1] is None


def test_j2000_bias_conversions():
    for r, v in STATES:
        assert GCRS.to_j2000(r, v) == J2000.from_gcrs(r, v)
        assert GCRS.from_j2000(r, v) == J2000.to_gcrs(r, v)
    b = np.array(frames.get_gcrs_to_j2000_bias_matrix())
    assert frames.get_j2000_to_gcrs_bias_matrix() == tuple(map(tuple, b.T.tolist()))
    # The IAU 2000 frame bias of ERFA's bias-precession routine.
    assert close(b, erfa.bp00(2451545.0, 0.0)[0], 1e-15)
    assert close(GCRS.to_j2000(R, V)[0], b @ R, 1e-12)
    # J2000 and ITRF go through GCRS with the bias.
    gcrs = J2000.to_gcrs(R, V)
    assert close(J2000.to_itrf(EPOCH, R, V, PRECISION)[0], GCRS.to_itrf(EPOCH, *gcrs, PRECISION)[0], 1e-9)


def test_gcrs_to_itrs_matrix_matches_to_itrf():
    assert GCRS.gcrs_to_itrs_matrix(EPOCH, BALANCED) == GCRS.gcrs_to_itrs_matrix(EPOCH, SPEED)
    assert not close(GCRS.gcrs_to_itrs_matrix(EPOCH, PRECISION), GCRS.gcrs_to_itrs_matrix(EPOCH, SPEED), 1e-12)
    for priority in (PRECISION, BALANCED, SPEED):
        m = np.array(GCRS.gcrs_to_itrs_matrix(EPOCH, priority))
        assert close(m @ m.T, np.eye(3), 1e-15)
        for r in POSITIONS:
            assert close(m @ r, GCRS.to_itrf(EPOCH, r, None, priority)[0], 1e-9)


# ---- GCRS to ITRF against pyerfa 2.0.1.5 --------------------------------------------------------

def erfa_gcrs_to_itrs(epoch, priority, ut1_shift=0.0, without_polar_motion=False):
    """The CIO-based matrix from ERFA routines, with the same finals.2000 values the library reads."""
    fields = VeluNorData.finals2000.at(epoch)
    utc1, utc2 = 2400000.5 + epoch.days, epoch.nanoseconds / NS_PER_DAY
    tt1, tt2 = erfa.taitt(*erfa.utctai(utc1, utc2))
    ut11, ut12 = erfa.utcut1(utc1, utc2 + ut1_shift / 86400.0, fields.ut1_utc)
    if priority == PRECISION:
        x, y = erfa.xy06(tt1, tt2)
    else:
        # IAU 2006 precession with IAU 2000B nutation, scaled as in ERFA's nut06a.
        t = (tt1 - 2451545.0 + tt2) / 36525.0
        gamb, phib, psib, epsa = erfa.pfw06(tt1, tt2)
        dpsi, deps = erfa.nut00b(tt1, tt2)
        fj2 = -2.7774e-6 * t
        x, y = erfa.fw2xy(gamb, phib, psib + dpsi * (1.0 + 0.4697e-6 + fj2), epsa + deps * (1.0 + fj2))
    rc2i = erfa.c2ixys(x + fields.dx, y + fields.dy, erfa.s06(tt1, tt2, x, y))
    rpom = erfa.pom00(fields.polar_x, fields.polar_y, erfa.sp00(tt1, tt2))
    if without_polar_motion:
        rpom = np.eye(3)
    return erfa.c2tcio(rc2i, erfa.era00(ut11, ut12), rpom)


EARTH_RATE = np.array([0.0, 0.0, 7.2921158553e-5])


@pytest.mark.parametrize("epoch", [utc(57731), EPOCH, utc(57760, 64_800_000_000_000)], ids=str)
@pytest.mark.parametrize("priority", [PRECISION, BALANCED, SPEED], ids=str)
def test_gcrs_to_itrf_against_erfa(epoch, priority):
    m = erfa_gcrs_to_itrs(epoch, priority)
    # Precision carries the velocity by the time derivative of the rotation (here a central
    # difference over ±1 s of UT1); the IAU 2000B models by the constant Earth rate.
    rate = (erfa_gcrs_to_itrs(epoch, priority, 1.0) - erfa_gcrs_to_itrs(epoch, priority, -1.0)) / 2.0
    for r, v in STATES:
        position, velocity = GCRS.to_itrf(epoch, r, v, priority)
        expected_r = m @ r
        # The IAU 2000B models turn the Earth at the constant rate about the CIP, which polar
        # motion places at the third column of ERFA's pom00 in ITRS (not the ITRS z axis).
        pole = erfa_gcrs_to_itrs(epoch, priority) @ np.linalg.inv(erfa_gcrs_to_itrs(epoch, priority, 0.0, True))
        expected_v = m @ v + rate @ r if priority == PRECISION else m @ v - np.cross(pole[:, 2] * EARTH_RATE[2],
                                                                                      expected_r)
        assert close(position, expected_r, 1e-6)  # 1 mm
        assert close(velocity, expected_v, 1e-9)  # 1 µm/s
        assert close(GCRS.from_itrf(epoch, position, None, priority)[0], r, 1e-6)


def astropy_with_excerpt():
    """astropy 8 with the polar motion and UT1-UTC of the same finals.2000 excerpt, read from its
    columns here (no download). astropy leaves out dX/dY (0.1-0.3 mas here): below 1 µm/s."""
    from astropy.table import QTable
    import astropy.units as u
    from astropy.utils import iers

    iers.conf.auto_download = False
    path = os.path.join(os.environ["VELUNOR_ASSET_DIRECTORY"], "finals.2000")
    with open(path) as f:
        rows = [line for line in f if len(line) > 78]
    table = QTable({"MJD": [float(r[7:15]) for r in rows] * u.d, "UT1_UTC": [float(r[58:68]) for r in rows] * u.s,
                    "PM_x": [float(r[18:27]) for r in rows] * u.arcsec,
                    "PM_y": [float(r[37:46]) for r in rows] * u.arcsec})
    iers.earth_orientation_table.set(iers.IERS(table))


# LEO, and a state 177,000 km out where ω × r is 13 km/s.
FAR = ((170_000.0, 47_000.0, 3_000.0), (0.1, 1.5, 0.2))


@pytest.mark.parametrize("priority", [PRECISION, BALANCED, SPEED], ids=str)
def test_gcrs_velocities_against_astropy(priority):
    # astropy differentiates its whole GCRS -> ITRS transform, precession-nutation included; the
    # IAU 2000B priorities take the Earth rate about the CIP alone, which leaves the precession
    # rate (about 50"/yr: 7.7e-12 rad/s x |r|, 1.4 mm/s at 177,000 km). Taken about the ITRS z axis
    # instead, the velocity was 1.0 mm/s off in LEO and 20 mm/s here.
    astropy_with_excerpt()
    import astropy.units as u
    from astropy.coordinates import GCRS as AstropyGCRS, ITRS, CartesianDifferential, CartesianRepresentation
    from astropy.time import Time

    t = Time(EPOCH.days + EPOCH.nanoseconds / NS_PER_DAY, format="mjd", scale="utc")
    for (r, v), tolerance in [((R, V), 1e-7), (FAR, 2e-6)]:  # 0.1 mm/s; 2 mm/s
        rep = CartesianRepresentation(r * u.km, differentials=CartesianDifferential(v * u.km / u.s))
        itrs = AstropyGCRS(rep, obstime=t).transform_to(ITRS(obstime=t))
        position, velocity = GCRS.to_itrf(EPOCH, r, v, priority)
        assert close(position, itrs.cartesian.xyz.to_value(u.km), 1e-3)  # 1 m: astropy leaves out dX/dY
        assert close(velocity, itrs.velocity.d_xyz.to_value(u.km / u.s), tolerance)
        back = GCRS.from_itrf(EPOCH, position, velocity, priority)[1]
        assert close(back, v, 1e-12 if priority != PRECISION else tolerance)


def test_frame_functions_against_erfa():
    tt = EPOCH.to_system(TimeSystem.TT)
    tt1, tt2 = 2400000.5 + tt.days, tt.nanoseconds / NS_PER_DAY
    angles = frames.get_2006_precession_angles(EPOCH)
    assert close(angles, erfa.pfw06(tt1, tt2), 1e-15)
    assert close(frames.get_2006_mean_obliquity(EPOCH), erfa.obl06(tt1, tt2), 1e-15)
    assert close(frames.get_xy_06(EPOCH), erfa.xy06(tt1, tt2), 1e-14)
    x, y = frames.get_xy_06(EPOCH)
    assert close(frames.get_cio_locator_s06(EPOCH, x, y), erfa.s06(tt1, tt2, x, y), 1e-15)
    assert close(frames.get_tio_locator_sp00(EPOCH), erfa.sp00(tt1, tt2), 1e-18)
    assert close(frames.get_nutation(EPOCH, PRECISION), erfa.nut06a(tt1, tt2), 1e-14)
    assert close(frames.get_1976_precession_matrix(EPOCH), erfa.pmat76(tt1, tt2), 1e-14)
    dpsi, deps = erfa.nut80(tt1, tt2)
    eps0 = erfa.obl80(tt1, tt2)
    nutation = erfa.numat(eps0, dpsi + 1e-7, deps + 2e-7)
    assert close(frames.get_1980_nutation_matrix(EPOCH, 2e-7, 1e-7), nutation, 1e-14)
    ut1 = EPOCH.to_system(TimeSystem.UT1)
    assert close(frames.get_era(EPOCH), erfa.era00(2400000.5 + ut1.days, ut1.nanoseconds / NS_PER_DAY), 1e-12)
    assert close(frames.c2ixys(x, y, 1e-8), erfa.c2ixys(x, y, 1e-8), 1e-15)
    assert close(frames.get_polar_motion_matrix(1e-6, 2e-6, 3e-9), erfa.pom00(1e-6, 2e-6, 3e-9), 1e-15)
    assert close(frames.fw2m(*angles), erfa.fw2m(*angles), 1e-15)


# ---- one TEME state as J2000 and as GCRS ---------------------------------------------------------

def erfa_j2000_to_teme(epoch):
    """IAU 1976/1980 from ERFA with the finals.1980 corrections in the nutation and in the equation
    of the equinoxes, entered from J2000 through the IAU 2000 frame bias (bp00's rb)."""
    f = VeluNorData.finals1980.at(epoch)
    tt1, tt2 = erfa.taitt(*erfa.utctai(2400000.5 + epoch.days, epoch.nanoseconds / NS_PER_DAY))
    dpsi, deps = erfa.nut80(tt1, tt2)
    eps0 = erfa.obl80(tt1, tt2)
    nutation = erfa.numat(eps0, dpsi + f.delta_psi, deps + f.delta_epsilon)
    equinoxes = erfa.eqeq94(tt1, tt2) + f.delta_psi * math.cos(eps0)
    return erfa.rz(equinoxes, nutation @ erfa.pmat76(tt1, tt2)) @ erfa.bp00(2451545.0, 0.0)[0].T


def mas_between(a, b):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return math.atan2(np.linalg.norm(np.cross(a, b)), a @ b) / erfa.DMAS2R


@pytest.mark.parametrize("epoch", [utc(57731), EPOCH, utc(57760, 64_800_000_000_000)], ids=str)
def test_one_teme_state_as_j2000_and_as_gcrs(epoch):
    # The finals.1980 dPsi and dEps are pole offsets in the GCRS, so the corrected 1976/1980 chain
    # ends in the GCRS, and its equinox moves with the corrected dPsi. Built so, J2000 from TEME and
    # the frame bias of GCRS from TEME (GMST, ITRF, the CIO-based chain) differ by the two models'
    # own 0.1-0.3 mas; with the model dPsi alone in the equation of the equinoxes they differed by
    # 90 mas, with no bias by 23 mas.
    bias = erfa.bp00(2451545.0, 0.0)[0]
    m = erfa_j2000_to_teme(epoch)
    for r, v in STATES:
        j2000 = J2000.from_teme(epoch, r, v)
        assert close(j2000[0], m.T @ r, 1e-7)  # 0.1 mm
        assert close(J2000.to_teme(epoch, r, v)[1], m @ v, 1e-10)
        assert mas_between(j2000[0], bias @ GCRS.from_teme(epoch, r, None, PRECISION)[0]) < 1.0


# ---- identities of the frame functions ----------------------------------------------------------

def test_elementary_rotations():
    assert frames.get_x_rotation_matrix(0.0) == ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))
    a = 0.3
    assert close(np.array(frames.get_z_rotation_matrix(a)) @ (1.0, 0.0, 0.0), (math.cos(a), -math.sin(a), 0.0), 0)
    assert close(np.array(frames.get_x_rotation_matrix(a)), erfa.rx(a, np.eye(3)), 0)
    assert close(np.array(frames.get_y_rotation_matrix(a)), erfa.ry(a, np.eye(3)), 0)
    assert frames.get_y_rotation_matrix(1) == frames.get_y_rotation_matrix(1.0)
    xp, yp = 1.2e-6, 2.5e-6
    assert close(frames.get_pef_to_itrf_matrix(xp, yp),
                 np.array(frames.get_y_rotation_matrix(-xp)) @ frames.get_x_rotation_matrix(-yp), 1e-16)


def test_composed_matrices():
    xp, yp = 1.2e-6, 2.5e-6
    fused = frames.get_teme_to_itrf_matrix(EPOCH, xp, yp)
    product = np.array(frames.get_pef_to_itrf_matrix(xp, yp)) @ frames.get_teme_to_pef_matrix(EPOCH)
    assert close(fused, product, 4e-16)
    angles = frames.get_2006_precession_angles(EPOCH)
    assert frames.get_2006_precession_matrix(EPOCH) == frames.fw2m(*angles)
    m = frames.fw2m(0.1, 0.2, 0.3, 0.4)
    assert frames.fw2xy(0.1, 0.2, 0.3, 0.4) == (m[2][0], m[2][1])
    assert frames.get_nutation(EPOCH, BALANCED) == frames.get_nutation(EPOCH, SPEED)
    assert frames.get_nutation(EPOCH, PRECISION) != frames.get_nutation(EPOCH, SPEED)
    # The chain with the finals.1980 corrections starts from the GCRS, so J2000.to_teme enters it
    # through the frame bias.
    f = VeluNorData.finals1980.at(EPOCH)
    j2000_to_teme = np.array(frames.get_j2000_to_teme_matrix(EPOCH, f.delta_epsilon, f.delta_psi))
    assert close(j2000_to_teme @ erfa.bp00(2451545.0, 0.0)[0].T @ R, J2000.to_teme(EPOCH, R, None)[0], 1e-9)


def test_teme_to_pef_angle_is_gmst82_to_a_microarcsecond():
    # 400 UT1 epochs over 1950-2050, each handed to erfa.gmst82 as the day count the library forms
    # (nanoseconds / 8.64e13 + days) on erfa's two-part date. A Julian date formed as one double
    # would be off by up to 0.3 mas.
    rng = np.random.default_rng(1982)
    worst = 0.0
    for days, nanoseconds in zip(rng.integers(33282, 69807, 400), rng.integers(0, NS_PER_DAY, 400)):
        m = frames.get_teme_to_pef_matrix(ModifiedJulianDate(int(days), int(nanoseconds), TimeSystem.UT1))
        expected = erfa.gmst82(2400000.5, int(nanoseconds) / NS_PER_DAY + int(days))
        worst = max(worst, abs(math.remainder(math.atan2(m[0][1], m[0][0]) - expected, 2.0 * math.pi)))
    assert worst < 1e-6 * math.pi / 648000.0  # 1 µas


def test_gcrs_itrs_matrix_functions():
    args = (EPOCH, 1.2e-6, 2.5e-6, 1e-10, -2e-10)
    for priority in (PRECISION, BALANCED, SPEED):
        forward = frames.get_gcrs_to_itrs_matrix_with_model(*args, priority)
        assert frames.get_itrs_to_gcrs_matrix_with_model(*args, priority) == tuple(zip(*forward))
    speed = frames.get_gcrs_to_itrs_matrix_with_model(*args, SPEED)
    assert frames.get_gcrs_to_itrs_matrix(*args) == speed
    assert frames.get_itrs_to_gcrs_matrix(*args) == tuple(zip(*speed))
    # With the table's own values it is the matrix of GCRS.to_itrf.
    f = VeluNorData.finals2000.at(EPOCH)
    with_table = frames.get_gcrs_to_itrs_matrix_with_model(EPOCH, f.polar_x, f.polar_y, f.dx, f.dy, PRECISION)
    assert close(with_table, GCRS.gcrs_to_itrs_matrix(EPOCH, PRECISION), 1e-15)


def test_epoch_values_at_their_time_scale():
    assert frames.get_tio_locator_sp00(ModifiedJulianDate(51544, NS_PER_DAY // 2, TimeSystem.TT)) == 0.0
    for days in (-10, -1, 0, 51544):
        era = frames.get_era(ModifiedJulianDate(days, 12_345_678_901, TimeSystem.UT1))
        assert 0.0 <= era < 2.0 * math.pi


# ---- without the data files ---------------------------------------------------------------------

CHILD = textwrap.dedent("""
    import json
    from velunor.frames import *
    from velunor.enums import PerformancePriority, ReferenceFrame, TimeSystem
    from velunor.time import ModifiedJulianDate
    e = ModifiedJulianDate(57745, 25_000_000_000_000, TimeSystem.UTC)
    r, v = (7000.0, 0.0, 0.0), (0.0, 7.5, 0.0)
    calls = {
        "to_j2000": lambda: GCRS.to_j2000(r, v) == J2000.from_gcrs(r, v),
        "teme_target": lambda: TEMEFrameTransform(e, ReferenceFrame.TEME).apply(r, v) == (r, v),
        "ric_target": lambda: TEMEFrameTransform(e, ReferenceFrame.RIC),
        "lengths": lambda: TEME.to_itrf_batch(e, [r] * 3, [v] * 2),
        "flat": lambda: TEME.to_itrf_batch_flat(e, [1.0] * 7, None),
        "rotation": lambda: get_z_rotation_matrix(0.0) == get_x_rotation_matrix(0.0),
        "to_pef": lambda: len(TEME.to_pef(e, r, v)) == 2,
        "to_itrf": lambda: TEME.to_itrf(e, r, v),
        "itrf_to_teme": lambda: ITRFToTEMERotation(e) is not None,
    }
    outcomes = {}
    for name, call in calls.items():
        try:
            outcomes[name] = ["ok", call()]
        except Exception as error:
            outcomes[name] = [type(error).__name__, str(error)]
    print(json.dumps(outcomes))
""")


def run_without(tmp_path, kept):
    for name in kept:
        with open(os.path.join(os.environ["VELUNOR_ASSET_DIRECTORY"], name), "rb") as source:
            (tmp_path / name).write_bytes(source.read())
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(tmp_path))
    result = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def unavailable(tmp_path, name):
    return (f"Data file {name} is not available at {tmp_path / name}: No such file or directory. Run "
            "velunor.data.load_data_files() first or configure VELUNOR_ASSET_DIRECTORY/VELUNOR_DATA_DIR.")


def test_shapes_and_epoch_free_calls_need_no_data(tmp_path):
    missing_1980 = unavailable(tmp_path, "finals.1980")
    mjd_utc = repr(57745 + 25_000_000_000_000 / NS_PER_DAY)
    assert run_without(tmp_path, []) == {
        "to_j2000": ["ok", True],
        "teme_target": ["ok", True],
        "ric_target": ["ValueError", "TEMEFrameTransform does not support target frame RIC"],
        "lengths": ["ValueError", "velocities length (2) must match positions length (3)"],
        "flat": ["ValueError", "positions length (7) must be a multiple of 3 (flattened [x, y, z] triples)"],
        "rotation": ["ok", True],
        "to_pef": ["ValueError", missing_1980],
        "to_itrf": ["ValueError", missing_1980],
        "itrf_to_teme": ["ValueError", f"IERS Finals 1980 EOP lookup failed at MJD UTC {mjd_utc}: {missing_1980}"],
    }


def test_teme_to_pef_takes_ut1_from_finals_1980_as_teme_to_itrf_does(tmp_path):
    without_1980, without_2000 = tmp_path / "without_1980", tmp_path / "without_2000"
    without_1980.mkdir()
    without_2000.mkdir()
    assert run_without(without_1980, ["tai-utc.dat", "finals.2000"])["to_pef"] == [
        "ValueError", unavailable(without_1980, "finals.1980")]
    outcomes = run_without(without_2000, ["tai-utc.dat", "finals.1980"])
    assert outcomes["to_pef"] == ["ok", True]
    assert outcomes["to_itrf"][0] == "ok"


# ---- RIC rotations of a reference state ----------------------------------------------------------

def ric_state(position, velocity):
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import ReferenceFrame
    from velunor.time import ModifiedJulianDate
    from velunor.enums import TimeSystem as TS
    return CartesianState(ModifiedJulianDate(57745, 0, TS.UTC), ReferenceFrame.TEME, CartesianVector(*position),
                          None if velocity is None else CartesianVector(*velocity))


def test_ric_axes_of_a_circular_equatorial_orbit_are_the_identity():
    import velunor.frames as vf
    state = ric_state((7000.0, 0.0, 0.0), (0.0, 7.5, 0.0))
    assert vf.ric_rotation_from_inertial(state) == ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))


def test_ric_six_by_six_forms_are_block_diagonal_and_transposes():
    import velunor.frames as vf
    state = ric_state((6524.834, 6862.875, 6448.296), (4.901327, 5.533756, -1.976341))
    r = vf.ric_rotation_from_inertial(state)
    t = vf.ric_rotation_from_inertial_6(state)
    back = vf.ric_rotation_to_inertial_6(state)
    for i in range(6):
        for j in range(6):
            same_block = (i < 3) == (j < 3)
            assert t[i][j] == (r[i % 3][j % 3] if same_block else 0.0)
            assert back[i][j] == t[j][i]


@pytest.mark.parametrize("position, velocity, text", [
    ((7000.0, 0.0, 0.0), None, "reference state must carry a velocity to define RIC axes"),
    ((0.0, 0.0, 0.0), (0.0, 7.5, 0.0),
     "reference state position magnitude 0.000e0 km is below singularity tolerance"),
    ((7000.0, 0.0, 0.0), (1.0, 0.0, 0.0),
     "reference state angular momentum magnitude 0.000e0 km²/s is below singularity tolerance (r and v are "
     "nearly parallel)"),
])
def test_ric_axes_undefined(position, velocity, text):
    import velunor.frames as vf
    state = ric_state(position, velocity)
    for function in (vf.ric_rotation_from_inertial, vf.ric_rotation_from_inertial_6, vf.ric_rotation_to_inertial_6):
        with pytest.raises(ValueError) as error:
            function(state)
        assert str(error.value) == text
    with pytest.raises(TypeError, match="reference_state"):
        vf.ric_rotation_from_inertial((7000.0, 0.0, 0.0))


# ---- one UT1 along a chain --------------------------------------------------------------------------

CHAIN_CHILD = textwrap.dedent("""
    import json
    from velunor.frames import GCRS, ITRF, J2000, PEF, TEME, TEMEFrameTransform
    from velunor.enums import PerformancePriority, ReferenceFrame, TimeSystem
    from velunor.time import ModifiedJulianDate
    e = ModifiedJulianDate(61526, 0, TimeSystem.UTC)  # 2027-05-01 0h, a day of both tables
    out = []
    for r, v in json.loads(input()):
        r, v = tuple(r), tuple(v)
        out.append({
            "gcrs": {"Precision": GCRS.from_teme(e, r, v, PerformancePriority.Precision)[0],
                     "Balanced": GCRS.from_teme(e, r, v, PerformancePriority.Balanced)[0],
                     "transform": TEMEFrameTransform(e, ReferenceFrame.GCRS).apply(r, v)[0]},
            "itrf": [[TEME.to_itrf(e, r, v), ITRF.from_pef(e, *TEME.to_pef(e, r, v))],
                     [TEMEFrameTransform(e, ReferenceFrame.ITRF).apply(r, v),
                      ITRF.from_pef(e, *TEMEFrameTransform(e, ReferenceFrame.PEF).apply(r, v))]],
            "teme": [TEME.from_itrf(e, r, v), PEF.to_teme(e, *ITRF.to_pef(e, r, v))],
            "through_j2000": [J2000.to_gcrs(*J2000.from_teme(e, r, v))[0],
                              J2000.to_gcrs(*TEMEFrameTransform(e, ReferenceFrame.J2000).apply(r, v))[0]],
        })
    print(json.dumps(out))
""")


def test_teme_conversions_take_one_ut1_along_their_chain(tmp_path):
    # tests/data/downloads holds the tails of finals.all and finals2000A.all, whose predictions of
    # UT1-UTC a year ahead differ by 30 ms (15 m of Earth rotation in LEO) and of the pole by 8 mas.
    # TEME -> GCRS through ITRF turns by GMST and back by the Earth rotation angle: with one UT1 and
    # one pole on both legs it is erfa's chain at either table's values, the UT1 and the pole
    # cancelling. TEME -> PEF -> ITRF is TEME -> ITRF.
    downloads = os.path.join(os.path.dirname(__file__), "..", "data", "downloads")
    values = {}
    for name in ("finals.1980", "finals.2000"):
        with open(os.path.join(downloads, name), "rb") as source:
            text = source.read()
        (tmp_path / name).write_bytes(text)
        line = next(line for line in text.decode().splitlines() if line[7:15] == "61526.00")
        assert line[97:125].strip() == ""  # past the nutation columns: dX = dY = 0
        values[name] = (float(line[58:68]), float(line[18:27]) * erfa.DAS2R, float(line[37:46]) * erfa.DAS2R)
    assert abs(values["finals.1980"][0] - values["finals.2000"][0]) > 0.025
    with open(os.path.join(os.environ["VELUNOR_ASSET_DIRECTORY"], "tai-utc.dat"), "rb") as source:
        (tmp_path / "tai-utc.dat").write_bytes(source.read())
    states = [[(6524.834, 6862.875, 6448.296), (4.901327, 5.533756, -1.976341)],
              [(-300000.0, 200000.0, 100000.0), (-0.5, -0.7, 0.1)]]  # LEO, lunar distance
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(tmp_path))
    result = subprocess.run([sys.executable, "-c", CHAIN_CHILD], input=json.dumps(states), capture_output=True,
                            text=True, env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    out = json.loads(result.stdout)

    tt1, tt2 = 2400000.5 + 61526, 69.184 / 86400.0  # TAI-UTC 37 s

    def erfa_gcrs(r, dut1, xp, yp):
        ut1 = 61526 + dut1 / 86400.0
        r_itrf = erfa.pom00(xp, yp, 0.0) @ erfa.rz(erfa.gmst82(2400000.5, ut1), np.eye(3)) @ r
        x, y = erfa.xys06a(tt1, tt2)[:2]
        rc2t = erfa.c2tcio(erfa.c2ixys(x, y, erfa.s06(tt1, tt2, x, y)), erfa.era00(2400000.5, ut1),
                           erfa.pom00(xp, yp, erfa.sp00(tt1, tt2)))
        return rc2t.T @ r_itrf

    for (r, _), got in zip(states, out):
        for dut1, xp, yp in values.values():
            expected = erfa_gcrs(np.array(r), dut1, xp, yp)
            # The IAU 2006/2000A chain to 8 µas, 2000B (Balanced, the transform's model) to 0.55 mas.
            assert mas_between(got["gcrs"]["Precision"], expected) < 0.02, r  # 0.9 mm at 9,500 km
            assert mas_between(got["gcrs"]["Balanced"], expected) < 1.0, r
            assert mas_between(got["gcrs"]["transform"], expected) < 1.0, r
        for direct, chained in got["itrf"] + [got["teme"]]:
            assert close(direct[0], chained[0], 1e-9) and close(direct[1], chained[1], 1e-12), (r, direct, chained)
        # TEME -> J2000 -> GCRS is the IAU 1976/1980 chain. Past the tables' nutation corrections
        # it takes the 2006/2000A pole, so it stays on the road through ITRF (1 mm in LEO here);
        # with zero corrections it was 0.1" (2.4 m) away.
        for chained in got["through_j2000"]:
            assert mas_between(chained, got["gcrs"]["Precision"]) < 0.05, (r, chained)


# ---- epochs past the nutation columns of the finals -----------------------------------------------

LATE_CHILD = textwrap.dedent("""
    import json, logging, sys
    logging.basicConfig(level=logging.INFO, stream=sys.stderr, format="%(name)s %(message)s")
    from velunor.frames import GCRS, J2000, TEME
    from velunor.enums import PerformancePriority, TimeSystem
    from velunor.time import ModifiedJulianDate
    e = ModifiedJulianDate(61335, 0, TimeSystem.UTC)  # 2026-10-22 00:00, a whole day of the table
    out = {}
    for name, (r, v) in {"leo": ((6524.834, 6862.875, 6448.296), (4.901327, 5.533756, -1.976341)),
                         "geo": ((42164.0, 100.0, -20.0), (-0.007, 3.0746, 0.001))}.items():
        out[name] = {"itrf": TEME.to_itrf(e, r, v), "gcrs": GCRS.from_teme(e, r, v, PerformancePriority.Precision),
                     "j2000": J2000.from_teme(e, r, v), "again": TEME.to_itrf(e, r, v)}
    print(json.dumps(out))
""")


def excerpt_table(path):
    """An astropy IERS table of the polar motion and UT1-UTC columns of a finals excerpt."""
    from astropy.table import QTable
    import astropy.units as u
    from astropy.utils import iers

    with open(path) as f:
        rows = [line for line in f if len(line.strip()) > 68]
    return iers.IERS(QTable({"MJD": [float(r[7:15]) for r in rows] * u.d,
                             "UT1_UTC": [float(r[58:68]) for r in rows] * u.s,
                             "PM_x": [float(r[18:27]) for r in rows] * u.arcsec,
                             "PM_y": [float(r[37:46]) for r in rows] * u.arcsec}))


def test_teme_conversions_past_the_nutation_columns(tmp_path):
    # tests/data/eop_late: finals.all carries dPsi/dEps to MJD 61328 (2026-10-15) and polar motion
    # and UT1-UTC beyond; TEME -> PEF -> ITRF needs no nutation corrections, so the epoch is served,
    # and so is everything built on it, with the IAU 2006/2000A pole where they are needed (IERS
    # assumes zero offsets against that model past its series), said once at INFO.
    import astropy.units as u
    from astropy.coordinates import GCRS as AstropyGCRS, ITRS, TEME as AstropyTEME
    from astropy.coordinates import CartesianDifferential, CartesianRepresentation
    from astropy.time import Time
    from astropy.utils import iers

    late = os.path.join(os.path.dirname(__file__), "..", "data", "eop_late")
    for name in ("finals.1980", "finals.2000"):
        with open(os.path.join(late, name), "rb") as source:
            (tmp_path / name).write_bytes(source.read())
    with open(os.path.join(os.environ["VELUNOR_ASSET_DIRECTORY"], "tai-utc.dat"), "rb") as source:
        (tmp_path / "tai-utc.dat").write_bytes(source.read())
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(tmp_path))
    result = subprocess.run([sys.executable, "-c", LATE_CHILD], capture_output=True, text=True, env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    out = json.loads(result.stdout)
    notes = [line for line in result.stderr.splitlines() if "no dPsi/dEps after MJD 61328" in line]
    assert notes == ["velunor.eop finals.1980 has no dPsi/dEps after MJD 61328; the IAU 2006/2000A pole stands in for "
                     "them from there on (polar motion and UT1-UTC run to MJD 61340)"]

    # astropy 8 (TEME by GMST82 and polar motion; the CIO chain without dX/dY) with the same columns:
    # finals.1980 for the TEME leg and, for TEME -> GCRS, for the ITRS -> GCRS leg too (one UT1 and
    # one pole along the chain, as the library takes them; the tables' UT1-UTC differ by 10 ms here).
    iers.conf.auto_download = False
    t = Time(61335.0, format="mjd", scale="utc")  # a table day: astropy's linear and our cubic interpolation agree
    for name, (r, v) in {"leo": ((6524.834, 6862.875, 6448.296), (4.901327, 5.533756, -1.976341)),
                         "geo": ((42164.0, 100.0, -20.0), (-0.007, 3.0746, 0.001))}.items():
        got = out[name]
        iers.earth_orientation_table.set(excerpt_table(os.path.join(late, "finals.1980")))
        rep = CartesianRepresentation(r * u.km, differentials=CartesianDifferential(v * u.km / u.s))
        itrs = AstropyTEME(rep, obstime=t).transform_to(ITRS(obstime=t))
        # 4 mm apart in LEO, 0.1 mas: within 0.4 mas of |r| (1.8 cm in LEO, 8 cm at GEO).
        assert close(got["itrf"][0], itrs.cartesian.xyz.to_value(u.km), 2e-9 * np.linalg.norm(r))
        assert close(got["itrf"][1], itrs.velocity.d_xyz.to_value(u.km / u.s), 5e-8)  # 50 µm/s: GMST rate vs constant ω at GEO
        assert got["again"] == got["itrf"]
        t2 = Time(61335.0, format="mjd", scale="utc")  # a fresh Time: astropy caches UT1 on the instance
        gcrs = ITRS(itrs.cartesian, obstime=t2).transform_to(AstropyGCRS(obstime=t2))
        # astropy leaves out dX/dY (0.2-0.3 mas here: 0.06 m at GEO).
        assert close(got["gcrs"][0], gcrs.cartesian.xyz.to_value(u.km), 1e-4)  # 0.1 m
        assert close(got["gcrs"][1], gcrs.velocity.d_xyz.to_value(u.km / u.s), 2e-7)  # 0.2 mm/s
        # J2000 by the 1976/1980 chain with the 2006/2000A pole: on the GCRS road (bias applied) to
        # the celestial-pole offsets finals.2000 still carries here (0.3 mas); zero dPsi/dEps left
        # the 1980 theory's 0.1 arcsec.
        bias = erfa.bp00(2451545.0, 0.0)[0]
        assert mas_between(got["j2000"][0], bias @ got["gcrs"][0]) < 1.0
