"""velunor.elements: CartesianVector, CartesianState, KeplerianElements and KeplerianState.

The frame round trip reads the real Earth-orientation excerpts of tests/data/eop (MJD 57730..57780,
see its README). The Keplerian check uses Vallado's Example 2-5 (Fundamentals of Astrodynamics and
Applications, 4th ed.), the same case the core's tests check more tightly.
"""

import math

import pytest
from carried_vectors import carried_vector

from velunor.elements import CartesianState, CartesianVector, KeplerianElements, KeplerianState
from velunor.enums import PerformancePriority, ReferenceFrame, RelativeFrame, TimeSystem
from velunor.time import ModifiedJulianDate

TEME, ITRF, RIC = ReferenceFrame.TEME, ReferenceFrame.ITRF, ReferenceFrame.RIC
EPOCH = ModifiedJulianDate(57745, 25_000_000_000_000, TimeSystem.UTC)  # inside the finals excerpts
MU = 398600.4418  # the Earth mu of Vallado's examples [km³/s²]
R = (6524.834, 6862.875, 6448.296)  # km, Vallado Example 2-5
V = (4.901327, 5.533756, -1.976341)  # km/s


def vec(values):
    return CartesianVector(*values)


def state(frame=TEME, velocity=V):
    return CartesianState(EPOCH, frame, vec(R), None if velocity is None else vec(velocity))


def close(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b, strict=True))


# ---- CartesianVector --------------------------------------------------------------------------

@pytest.mark.parametrize("call, expected", [
    (lambda: vec((1, 2, 3))[-1], 3.0),
    (lambda: vec((1, 2, 3))[0], 1.0),
    (lambda: vec((1, 2, 3))[-3], 1.0),
    (lambda: len(vec((1, 2, 3))), 3),
    (lambda: list(vec((1, 2, 3))), [1.0, 2.0, 3.0]),
    (lambda: (vec((1, 2, 3)) - vec((1, 1, 1))).as_tuple(), (0.0, 1.0, 2.0)),
    (lambda: (vec((1, 2, 3)) + vec((1, 1, 1))).as_tuple(), (2.0, 3.0, 4.0)),
    (lambda: (-vec((1, 0.0, -3))).as_tuple(), (-1.0, -0.0, 3.0)),
    (lambda: vec((3, 4, 12)).magnitude, 13.0),
    (lambda: vec((1, 2, 3)).dot(vec((4, -5, 6))), 12.0),
    (lambda: vec((1, 1, 1)).distance(vec((4, 5, 1))), 5.0),
    (lambda: vec((1, 0, 0)).get_angle(vec((-1, 0, 0))), math.pi),
    (lambda: math.isnan(vec((0, 0, 0)).get_angle(vec((1, 0, 0)))), True),
    (lambda: math.isnan(carried_vector(math.nan, 0, 0).x), True),
    (lambda: vec((-7000, 0, 0)).in_earth_shadow(vec((1.5e8, 0, 0))), True),
    (lambda: vec((7000, 0, 0)).in_earth_shadow(vec((1.5e8, 0, 0))), False),
    (lambda: vec((0, 0, 0)) == vec((0, 0, 0)), False),
])
def test_vector_values(call, expected):
    assert call() == expected


@pytest.mark.parametrize("values, text", [
    ((1.0, 2.5, -3.0), "CartesianVector(x=1, y=2.5, z=-3)"),
    ((-0.0, 1e-7, 1e300), "CartesianVector(x=-0, y=0.0000001, z=1" + "0" * 300 + ")"),
    ((math.nan, math.inf, -math.inf), "CartesianVector(x=NaN, y=inf, z=-inf)"),
    ((0.1, 1 / 3, 6378.137), "CartesianVector(x=0.1, y=0.3333333333333333, z=6378.137)"),
])
def test_vector_repr(values, text):
    assert repr(carried_vector(*values)) == text
    assert str(carried_vector(*values)) == text


@pytest.mark.parametrize("call, error, text", [
    (lambda: vec((1, 2, 3))[3], IndexError, "index out of range"),
    (lambda: vec((1, 2, 3))[-4], IndexError, "index out of range"),
    (lambda: vec((1, 2, 3))[2**70], IndexError, "index out of range"),
    (lambda: vec((1, 2, 3))[0:2], TypeError, "argument 'index': 'slice' object cannot be interpreted as an integer"),
    (lambda: vec((1, 2, 3))[1.0], TypeError, "argument 'index': 'float' object cannot be interpreted as an integer"),
    (lambda: vec((1, 2, 3)) + 1, TypeError, "unsupported operand type(s) for +"),
    (lambda: 1 - vec((1, 2, 3)), TypeError, "unsupported operand type(s) for -"),
    (lambda: vec((1, 2, 3)) * 2, TypeError, "unsupported operand type(s) for *"),
    (lambda: CartesianVector("a", 2, 3), TypeError, "argument 'x': must be real number, not str"),
    (lambda: CartesianVector(1, 2), TypeError, None),
    (lambda: vec((1, 2, 3)).dot((1, 2, 3)), TypeError,
     "argument 'other': 'tuple' object cannot be cast as 'CartesianVector'"),
])
def test_vector_errors(call, error, text):
    with pytest.raises(error) as caught:
        call()
    if text is not None:
        assert str(caught.value).startswith(text)


# ---- CartesianState ---------------------------------------------------------------------------

def test_state_getters():
    s = state()
    assert s.epoch.days == 57745 and s.reference_frame == TEME
    assert s.position.as_tuple() == R and s.velocity.as_tuple() == V
    assert s.acceleration is None
    assert s.to_cartesian_vector().as_tuple() == R
    assert state(velocity=None).velocity is None
    assert state() != state()


@pytest.mark.parametrize("make, text", [
    (lambda: state(velocity=None),
     "CartesianState(epoch=2016-12-23T06:56:40.000000000Z, reference_frame=TEME, position=(6524.834, 6862.875, 6448.296), "
     "velocity=None)"),
    (lambda: CartesianState(EPOCH, ITRF, vec((1e300, -0.0, 0.5)), vec((1, 2, 3))),
     "CartesianState(epoch=2016-12-23T06:56:40.000000000Z, reference_frame=ITRF, position=(1" + "0" * 300 + ", -0, 0.5), "
     "velocity=(1, 2, 3))"),
])
def test_state_repr(make, text):
    assert repr(make()) == text
    assert str(make()) == text


def test_acceleration_is_dropped_by_a_change_of_frame():
    accelerated = state().with_acceleration(vec((1e-6, 2e-6, 3e-6)))
    assert accelerated.acceleration.as_tuple() == (1e-6, 2e-6, 3e-6)
    assert accelerated.to_reference_frame(ITRF, PerformancePriority.Precision).acceleration is None


@pytest.mark.parametrize("priority", [PerformancePriority.Precision, PerformancePriority.Speed])
def test_frame_round_trip(priority):
    itrf = state().to_reference_frame(ITRF, priority)
    assert itrf.reference_frame == ITRF
    assert not close(itrf.position.as_tuple(), R, 1.0)  # the Earth turned the position away
    back = itrf.to_reference_frame(TEME, priority)
    assert back.reference_frame == TEME and back.epoch.days == EPOCH.days
    # rotations are orthogonal to ~1e-15; the round trip keeps positions to micrometres
    assert close(back.position.as_tuple(), R, 1e-9)
    assert close(back.velocity.as_tuple(), V, 1e-12)
    assert itrf.position.magnitude == pytest.approx(vec(R).magnitude, rel=1e-14)


def test_relative_state():
    origin = state()
    chaser = CartesianState(EPOCH, TEME, vec(R) + vec((1, 0, 0)), vec(V))
    rel = chaser.relative_to(origin, RelativeFrame.Inertial)
    assert rel.reference_frame == RIC
    assert close(rel.position.as_tuple(), (1, 0, 0), 1e-9)
    assert close(rel.velocity.as_tuple(), (0, 0, 0), 1e-15)
    rotated = chaser.relative_to(origin, RelativeFrame.Rotating)
    assert rotated.position.magnitude == pytest.approx(1.0, rel=1e-9)


@pytest.mark.parametrize("call, error, text", [
    (lambda: state().to_reference_frame(RIC, PerformancePriority.Balanced), ValueError,
     "Unsupported reference frame transformation from TEME to RIC"),
    (lambda: state(velocity=None).to_keplerian(MU), ValueError, "state is missing velocity"),
    (lambda: state(velocity=None).get_period(MU), ValueError, "state is missing velocity"),
    (lambda: state(velocity=(20, 0, 0)).get_period(MU), ValueError, "non-elliptic orbit"),
    (lambda: state(velocity=(20, 0, 0)).to_keplerian(MU), ValueError, "non-elliptic state is unsupported"),
    (lambda: CartesianState(EPOCH, TEME, vec((0, 0, 0)), vec(V)).to_keplerian(MU), ValueError,
     "position magnitude must be positive"),
    (lambda: state().relative_to(state(ITRF), RelativeFrame.Inertial), ValueError,
     "Relative state requires matching reference frames"),
    (lambda: state().relative_to(state(velocity=None), RelativeFrame.Inertial), ValueError,
     "Relative state requires velocity in origin state"),
    (lambda: state().relative_to(CartesianState(ModifiedJulianDate(57745, 0, TimeSystem.UTC), TEME, vec(R), vec(V)),
                                 RelativeFrame.Rotating), ValueError, "Relative state requires matching epochs"),
    (lambda: CartesianState(EPOCH, TEME, vec(R)), TypeError, None),
    (lambda: CartesianState(57745, TEME, vec(R), None), TypeError,
     "argument 'epoch': 'int' object cannot be cast as 'ModifiedJulianDate'"),
    (lambda: CartesianState(EPOCH, TEME, R, None), TypeError,
     "argument 'position': 'tuple' object cannot be cast as 'CartesianVector'"),
    (lambda: state().with_acceleration(None), TypeError, "argument 'acceleration': 'NoneType' object cannot be cast as 'CartesianVector'"),
    (lambda: state().get_period("x"), TypeError, "argument 'mu': must be real number, not str"),
])
def test_state_errors(call, error, text):
    with pytest.raises(error) as caught:
        call()
    if text is not None:
        assert str(caught.value) == text


# ---- Keplerian forms --------------------------------------------------------------------------

def test_vallado_example():
    k = state().to_keplerian(MU)
    assert k.semi_major_axis == pytest.approx(36127.343, rel=1e-6)
    assert k.eccentricity == pytest.approx(0.832853, abs=5e-7)
    assert math.degrees(k.inclination) == pytest.approx(87.870, abs=0.002)
    assert k.periapsis == pytest.approx(k.semi_major_axis * (1 - k.eccentricity), rel=1e-15)
    assert k.apoapsis == pytest.approx(k.semi_major_axis * (1 + k.eccentricity), rel=1e-15)
    assert state().get_period(MU) == pytest.approx(2 * math.pi * math.sqrt(k.semi_major_axis**3 / MU), rel=1e-12)


def test_keplerian_round_trip():
    k = state().to_keplerian(MU)
    back = k.to_cartesian(EPOCH, ITRF, MU)
    assert back.reference_frame == ITRF and back.acceleration is None
    assert close(back.position.as_tuple(), R, 1e-7)
    assert close(back.velocity.as_tuple(), V, 1e-10)


def test_keplerian_elements_store_what_they_are_given():
    k = KeplerianElements(-7000, 2.5, 3.0, -1.0, 100.0, -20.0)
    assert (k.semi_major_axis, k.eccentricity, k.inclination, k.ascending_node, k.argument_of_periapsis,
            k.mean_anomaly) == (-7000.0, 2.5, 3.0, -1.0, 100.0, -20.0)
    assert repr(k).startswith("<velunor.elements.KeplerianElements object at ")


@pytest.mark.parametrize("call, error, text", [
    (lambda: KeplerianElements(-7000, 1.1, 0, 0, 0, 0).to_cartesian(EPOCH, TEME, MU), ValueError,
     "semi-major axis must be positive"),
    (lambda: KeplerianElements(7000, 1.0, 0, 0, 0, 0), ValueError,
     "semi_major_axis and eccentricity must describe an orbit (semi_major_axis > 0 with eccentricity < 1, or "
     "semi_major_axis < 0 with eccentricity > 1); got semi_major_axis=7000, eccentricity=1"),
    (lambda: KeplerianElements(7000, math.nan, 0, 0, 0, 0), ValueError,
     "eccentricity must be finite and >= 0; got NaN"),
    (lambda: KeplerianElements(7000, 0, 0, 0, 0), TypeError, None),
    (lambda: KeplerianElements(7000, 0, 0, 0, 0, "0"), TypeError,
     "argument 'mean_anomaly': must be real number, not str"),
    (lambda: KeplerianState(), TypeError, "cannot create 'velunor.elements.KeplerianState' instances"),
])
def test_keplerian_errors(call, error, text):
    with pytest.raises(error) as caught:
        call()
    if text is not None:
        assert str(caught.value) == text


def test_cartesian_vector_shows_its_components_not_its_record_field():
    from velunor.elements import CartesianVector
    assert not hasattr(CartesianVector(1.0, 2.0, 3.0), "inner")
    assert "inner" not in CartesianVector.__doc__
