"""velunor.propagation: propagate_two_body, the B* conversions, Maneuver and ManeuverResult.

The two-body numerics are checked against Kepler's equation and the conic time relations in
tests/cpp/propagation/test_propagation_two_body.cpp; here the Python surface: conversions, errors, the result's
epoch, frame and time system. ManeuverResult objects are made only by the library's maneuver
execution; its record and text form are checked in tests/cpp/propagation/test_propagation_maneuver.cpp.
"""

import math

import pytest
from carried_vectors import carried_vector

from velunor import constants, propagation
from velunor.elements import CartesianState, CartesianVector
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.propagation import Maneuver, ManeuverResult, propagate_two_body
from velunor.time import ModifiedJulianDate

MU = 398600.4418
R0 = 7000.0
SPEED = math.sqrt(MU / R0)
PERIOD = 2 * math.pi * math.sqrt(R0**3 / MU)
EPOCH = ModifiedJulianDate(60000, 86_399_999_999_999, TimeSystem.TT)  # one nanosecond before midnight
NOT_CONVERGED = "two-body propagation: χ iteration failed to converge within {} iterations"


def circular(frame=ReferenceFrame.J2000, epoch=EPOCH, velocity=True):
    return CartesianState(epoch, frame, CartesianVector(R0, 0.0, 0.0),
                          CartesianVector(0.0, SPEED, 0.0) if velocity else None)


def close(vector, expected, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(vector.as_tuple(), expected, strict=True))


# ---- propagate_two_body ----------------------------------------------------------------------

def test_two_body_moves_around_a_circular_orbit():
    start = circular()
    full = propagate_two_body(start, PERIOD, MU, 50)
    half = propagate_two_body(state=start, dt=-PERIOD / 2, mu=MU, max_iterations=50)
    assert close(full.position, (R0, 0, 0), 1e-6) and close(full.velocity, (0, SPEED, 0), 1e-9)
    assert close(half.position, (-R0, 0, 0), 1e-6) and close(half.velocity, (0, -SPEED, 0), 1e-9)
    # The input is only read.
    assert start.epoch == EPOCH and start.position.as_tuple() == (R0, 0.0, 0.0)


def test_two_body_result_keeps_frame_and_time_system_and_drops_the_acceleration():
    start = circular(frame=ReferenceFrame.GCRS).with_acceleration(CartesianVector(1e-3, 0.0, 0.0))
    moved = propagate_two_body(start, 60, MU, 50)  # an int dt is accepted
    assert moved is not start
    assert moved.reference_frame == ReferenceFrame.GCRS
    assert moved.epoch.time_system == TimeSystem.TT
    assert moved.velocity is not None and moved.acceleration is None
    assert start.acceleration is not None


@pytest.mark.parametrize("dt, days, nanoseconds", [
    (0.0, 60000, 86_399_999_999_999),
    (1.5e-9, 60001, 1),                  # 1.5 ns rounds half away from zero to 2 ns, across midnight
    (-2.5e-9, 60000, 86_399_999_999_996),
    (60.0, 60001, 59_999_999_999),
    (-86400.0, 59999, 86_399_999_999_999),
])
def test_two_body_epoch_advances_by_dt_rounded_to_the_nanosecond(dt, days, nanoseconds):
    moved = propagate_two_body(circular(), dt, MU, 50)
    assert (moved.epoch.days, moved.epoch.nanoseconds, moved.epoch.time_system) == (days, nanoseconds, TimeSystem.TT)


def test_two_body_zero_interval_returns_the_input_whatever_the_cap():
    start = circular()
    same = propagate_two_body(start, 0.0, MU, 0)
    assert same.epoch == start.epoch
    assert same.position.as_tuple() == start.position.as_tuple()
    assert same.velocity.as_tuple() == start.velocity.as_tuple()


ZERO_RADIUS = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(1e-10, 0, 0), CartesianVector(0, 7, 0))


@pytest.mark.parametrize("call, error, text", [
    (lambda: propagate_two_body(circular(velocity=False), 60.0, MU, 50), ValueError,
     "state must have velocity for two-body propagation"),
    (lambda: propagate_two_body(circular(), 60.0, MU, 0), ValueError, NOT_CONVERGED.format(0)),
    (lambda: propagate_two_body(circular(), 60.0, MU, 1), ValueError, NOT_CONVERGED.format(1)),
    (lambda: propagate_two_body(circular(), math.nan, MU, 9), ValueError, "dt must be finite; got NaN"),
    (lambda: propagate_two_body(ZERO_RADIUS, 0.0, MU, 50), ValueError,
     "two-body propagation requires non-zero initial radius"),
    (lambda: propagate_two_body(CartesianVector(1, 2, 3), 60.0, MU, 50), TypeError,
     "argument 'state': 'CartesianVector' object cannot be cast as 'CartesianState'"),
    (lambda: propagate_two_body(circular(), "60", MU, 50), TypeError, "argument 'dt': must be real number, not str"),
    (lambda: propagate_two_body(circular(), 60.0, None, 50), TypeError,
     "argument 'mu': must be real number, not NoneType"),
    (lambda: propagate_two_body(circular(), 60.0, MU, 50.0), TypeError,
     "argument 'max_iterations': 'float' object cannot be interpreted as an integer"),
    (lambda: propagate_two_body(circular(), 60.0, MU), TypeError,
     "propagate_two_body() missing 1 required positional argument: 'max_iterations'"),
    # The arguments convert in order, and the velocity is checked only once all four converted.
    (lambda: propagate_two_body(circular(velocity=False), "60", None, 50), TypeError,
     "argument 'dt': must be real number, not str"),
    (lambda: propagate_two_body(circular(velocity=False), 60.0, MU, "50"), TypeError,
     "argument 'max_iterations': 'str' object cannot be interpreted as an integer"),
])
def test_two_body_errors(call, error, text):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == text


def test_two_body_negative_cap_is_refused_by_name():
    with pytest.raises(ValueError, match="^max_iterations must be a non-negative integer, got -1$"):
        propagate_two_body(circular(), 60.0, MU, -1)


def test_two_body_doc_starts_with_its_signature():
    assert propagate_two_body.__text_signature__ == "(state, dt, mu, max_iterations)"
    assert propagate_two_body.__doc__.startswith("Propagates a state by `dt` seconds")


# ---- B* conversions --------------------------------------------------------------------------

@pytest.mark.parametrize("call, expected", [
    (lambda: propagation.b_star_to_drag_coefficient(1), 12.741621),
    (lambda: propagation.b_star_to_drag_coefficient(b_star=-2.5e-4), -2.5e-4 * 12.741621),
    (lambda: propagation.drag_coefficient_to_b_star(12.741621), 1.0),
    (lambda: propagation.drag_coefficient_to_b_star(drag_coefficient=3.0), 3.0 / 12.741621),
    (lambda: propagation.b_star_to_drag_coefficient(math.inf), math.inf),
    (lambda: propagation.drag_coefficient_to_b_star(-math.inf), -math.inf),
    (lambda: propagation.b_star_to_drag_coefficient(1.0) / constants.B_STAR_TO_B_TERM, 1.0),
])
def test_b_star_conversions(call, expected):
    got = call()
    assert type(got) is float and got == expected


def test_b_star_conversions_carry_nan_and_name_their_argument():
    assert math.isnan(propagation.b_star_to_drag_coefficient(math.nan))
    assert math.isnan(propagation.drag_coefficient_to_b_star(math.nan))
    with pytest.raises(TypeError, match=r"^argument 'b_star': must be real number, not str$"):
        propagation.b_star_to_drag_coefficient("1")
    with pytest.raises(TypeError, match=r"^argument 'drag_coefficient': must be real number, not list$"):
        propagation.drag_coefficient_to_b_star([1.0])
    assert propagation.b_star_to_drag_coefficient.__text_signature__ == "(b_star)"
    assert propagation.drag_coefficient_to_b_star.__text_signature__ == "(drag_coefficient)"


def test_module_functions_come_first():
    assert propagation.__all__[:3] == ["b_star_to_drag_coefficient", "drag_coefficient_to_b_star",
                                       "propagate_two_body"]


# ---- Maneuver --------------------------------------------------------------------------------

def maneuver(direction=(1.0, 0.0, 0.0), magnitude=0.01, frame=ReferenceFrame.TEME):
    return Maneuver(EPOCH, carried_vector(*direction), frame, magnitude)


@pytest.mark.parametrize("direction, magnitude, text", [
    ((1, 0, 0), 0.01, "Maneuver(magnitude=0.01, direction=[1, 0, 0])"),
    ((3, 4, 0), 2, "Maneuver(magnitude=2, direction=[3, 4, 0])"),
    ((0, 0, 0), 3, "Maneuver(magnitude=3, direction=[0, 0, 0])"),
    ((1e-7, -0.0, math.inf), 0.5, "Maneuver(magnitude=0.5, direction=[0.0000001, -0, inf])"),
])
def test_maneuver_stores_its_values_as_given(direction, magnitude, text):
    m = maneuver(direction, magnitude, ReferenceFrame.RIC)
    assert repr(m) == text
    assert m.direction.as_tuple() == tuple(float(x) for x in direction)
    assert m.magnitude == magnitude
    assert type(m.magnitude) is float
    assert m.reference_frame == ReferenceFrame.RIC
    assert m.epoch == EPOCH and m.epoch.time_system == TimeSystem.TT


def test_maneuver_getters_hand_out_new_objects():
    m = Maneuver(epoch=EPOCH, direction=CartesianVector(3, 4, 0), reference_frame=ReferenceFrame.TEME, magnitude=1)
    assert m.epoch is not m.epoch and m.direction is not m.direction
    assert type(m.epoch) is ModifiedJulianDate and type(m.direction) is CartesianVector
    assert type(m.reference_frame) is ReferenceFrame


@pytest.mark.parametrize("call, text", [
    (lambda: Maneuver(60000, CartesianVector(1, 0, 0), ReferenceFrame.TEME, 1.0),
     "argument 'epoch': 'int' object cannot be cast as 'ModifiedJulianDate'"),
    (lambda: Maneuver(EPOCH, (1, 0, 0), ReferenceFrame.TEME, 1.0),
     "argument 'direction': 'tuple' object cannot be cast as 'CartesianVector'"),
    (lambda: Maneuver(EPOCH, CartesianVector(1, 0, 0), "TEME", 1.0),
     "argument 'reference_frame': 'str' object cannot be cast as 'ReferenceFrame'"),
    (lambda: Maneuver(EPOCH, CartesianVector(1, 0, 0), ReferenceFrame.TEME, "1"),
     "argument 'magnitude': must be real number, not str"),
    # The first argument that fails is the one named.
    (lambda: Maneuver(EPOCH, None, None, None),
     "argument 'direction': 'NoneType' object cannot be cast as 'CartesianVector'"),
    (lambda: Maneuver(EPOCH, CartesianVector(1, 0, 0), ReferenceFrame.TEME),
     "Maneuver.__new__() missing 1 required positional argument: 'magnitude'"),
])
def test_maneuver_argument_errors(call, text):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == text


def test_maneuver_classes_docs():
    assert Maneuver.__text_signature__ == "(epoch, direction, reference_frame, magnitude)"
    assert Maneuver.__doc__.startswith("A delta-v-driven maneuver specification")
    for attribute in ("epoch (ModifiedJulianDate)", "direction (CartesianVector)", "reference_frame (ReferenceFrame)",
                      "magnitude (float)"):
        assert attribute in Maneuver.__doc__
    assert ManeuverResult.__doc__.startswith("The result of executing a maneuver")
    listed = ManeuverResult.__doc__.split("Attributes:")[1].strip().splitlines()
    assert [line.split(" (")[0].strip() for line in listed] == ["state", "fuel_consumed", "duration"]
    assert "burn_states" in ManeuverResult.__dict__
