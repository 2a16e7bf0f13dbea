"""velunor.elements: EquinoctialElements, EquinoctialState, SphericalVector and the round trips
between the Cartesian, Keplerian and equinoctial forms.

The expected equinoctial elements are written out from their definitions (af = e·cos(Ω + ω),
ag = e·sin(Ω + ω), chi = tan(i/2)·sin Ω, psi = tan(i/2)·cos Ω, mean longitude Ω + ω + M) in this
file, not taken from the library.
"""

import math

import pytest

from velunor.elements import (CartesianVector, EquinoctialElements, EquinoctialState, KeplerianElements,
                              SphericalVector)
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.time import ModifiedJulianDate

TEME, J2000 = ReferenceFrame.TEME, ReferenceFrame.J2000
EPOCH = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
MU = 398600.4418
TWO_PI = 2 * math.pi

# (a [km], e, i, Ω, ω, M [rad]); circular orbits carry ω = 0 and equatorial ones Ω = 0, the forms
# the Cartesian conversion reports, so each row has exactly one Keplerian description.
ORBITS = {
    "LEO": (6778.137, 0.0007, 0.9, 0.5, 2.0, 4.2),
    "GEO": (42164.17, 0.0002, 0.0005, 1.2, 3.0, 0.7),
    "Molniya": (26560.0, 0.74, 1.1065, 4.0, 4.71, 0.3),
    "circular": (7000.0, 0.0, 0.8, 1.0, 0.0, 2.5),
    "equatorial": (8000.0, 0.1, 0.0, 0.0, 1.3, 5.0),
    "retrograde": (7200.0, 0.02, 2.5, 3.5, 0.4, 1.0),
}


def equinoctial_by_definition(a, e, i, node, periapsis, anomaly):
    return (a, e * math.cos(node + periapsis), e * math.sin(node + periapsis), math.tan(i / 2) * math.sin(node),
            math.tan(i / 2) * math.cos(node), (node + periapsis + anomaly) % TWO_PI)


def fields(q):
    return (q.semi_major_axis, q.af, q.ag, q.chi, q.psi, q.mean_longitude)


def angle_gap(x, y):
    gap = (x - y) % TWO_PI
    return min(gap, TWO_PI - gap)


def assert_same_state(a, b):
    # a few units of the last place of positions up to GEO radius and of their velocities
    assert all(abs(x - y) <= 1e-6 for x, y in zip(a.position, b.position, strict=True))
    assert all(abs(x - y) <= 1e-9 for x, y in zip(a.velocity, b.velocity, strict=True))


@pytest.mark.parametrize("orbit", ORBITS.values(), ids=ORBITS.keys())
def test_round_trips_through_all_three_forms(orbit):
    start = KeplerianElements(*orbit).to_cartesian(EPOCH, TEME, MU)
    keplerian = start.to_keplerian(MU)
    q = keplerian.to_equinoctial()

    expected = equinoctial_by_definition(*orbit)
    assert q.semi_major_axis == pytest.approx(expected[0], rel=1e-12)
    assert all(abs(x - y) <= 1e-10 for x, y in zip(fields(q)[1:5], expected[1:5], strict=True))
    assert angle_gap(q.mean_longitude, expected[5]) <= 1e-10

    # equinoctial → Cartesian directly and through the classical elements
    assert_same_state(q.to_cartesian(EPOCH, TEME, MU), start)
    back = q.to_keplerian()
    assert_same_state(back.to_cartesian(EPOCH, TEME, MU), start)
    assert back.eccentricity == pytest.approx(orbit[1], abs=1e-12)
    assert back.inclination == pytest.approx(orbit[2], abs=1e-12)
    for value in (back.ascending_node, back.argument_of_periapsis, back.mean_anomaly):
        assert 0.0 <= value < TWO_PI


def test_classical_elements_come_back():
    orbit = (7000.0, 0.01, 0.5, 1.0, 2.0, 3.0)
    q = EquinoctialElements(*equinoctial_by_definition(*orbit))
    k = q.to_keplerian()
    got = (k.semi_major_axis, k.eccentricity, k.inclination, k.ascending_node, k.argument_of_periapsis,
           k.mean_anomaly)
    assert got == pytest.approx(orbit, abs=1e-14)
    assert fields(KeplerianElements(*orbit).to_equinoctial()) == pytest.approx(equinoctial_by_definition(*orbit),
                                                                               abs=1e-15)


def test_to_cartesian_keeps_epoch_and_frame():
    s = EquinoctialElements(*equinoctial_by_definition(*ORBITS["LEO"])).to_cartesian(EPOCH, J2000, MU)
    assert s.reference_frame == J2000 and s.epoch.days == 60000 and s.acceleration is None
    assert s.position.magnitude == pytest.approx(6778.137, rel=1e-3)


def test_equinoctial_state():
    q = EquinoctialElements(7000, 0.001, 0.002, 0.1, 0.2, 1.0)
    s = EquinoctialState(EPOCH, q, MU)
    assert (s.epoch.days, s.epoch.nanoseconds, s.mu) == (60000, 0, MU)
    assert fields(s.elements) == fields(q) and s.elements is not s.elements
    assert s.mean_motion == pytest.approx(math.sqrt(MU / 7000**3) * 86400 / TWO_PI, rel=1e-15)
    # a hyperbolic state has no mean motion
    hyperbolic = EquinoctialState(EPOCH, EquinoctialElements(-7000, 1.5, 0, 0, 0, 0), MU)
    with pytest.raises(ValueError, match="^Semi-major axis must be positive$"):
        hyperbolic.mean_motion


@pytest.mark.parametrize("call, error, text", [
    (lambda: EquinoctialElements(7000, 1, 0, 0, 0, 0), ValueError,
     "semi_major_axis and hypot(af, ag) must describe an orbit (semi_major_axis > 0 with eccentricity < 1, or "
     "semi_major_axis < 0 with eccentricity > 1); got semi_major_axis=7000, eccentricity=1"),
    (lambda: EquinoctialElements(-7000, 1.5, 0, 0, 0, 0).to_cartesian(EPOCH, TEME, MU), ValueError,
     "semi-major axis must be positive"),
    (lambda: EquinoctialElements(7000, 0, 0, 0, "0", 0), TypeError, "argument 'psi': must be real number, not str"),
    (lambda: EquinoctialElements(7000, 0, 0, 0, 0), TypeError, None),
    (lambda: EquinoctialElements(7000, 0, 0, 0, 0, 0).to_cartesian(60000, TEME, MU), TypeError,
     "argument 'epoch': 'int' object cannot be cast as 'ModifiedJulianDate'"),
    (lambda: EquinoctialElements(7000, 0, 0, 0, 0, 0).to_cartesian(EPOCH, 0, MU), TypeError,
     "argument 'frame': 'int' object cannot be cast as 'ReferenceFrame'"),
    (lambda: EquinoctialElements(7000, 0, 0, 0, 0, 0).to_cartesian(EPOCH, TEME, None), TypeError,
     "argument 'mu': must be real number, not NoneType"),
    (lambda: EquinoctialState(EPOCH, KeplerianElements(7000, 0, 0, 0, 0, 0), MU), TypeError,
     "argument 'elements': 'KeplerianElements' object cannot be cast as 'EquinoctialElements'"),
    (lambda: EquinoctialState(EPOCH.days, EquinoctialElements(7000, 0, 0, 0, 0, 0), MU), TypeError,
     "argument 'epoch': 'int' object cannot be cast as 'ModifiedJulianDate'"),
])
def test_equinoctial_errors(call, error, text):
    with pytest.raises(error) as caught:
        call()
    if text is not None:
        assert str(caught.value) == text


def test_equinoctial_classes_have_no_repr_or_equality():
    q = EquinoctialElements(7000, 0, 0, 0, 0, 0)
    assert repr(q).startswith("<velunor.elements.EquinoctialElements object at ")
    assert q != EquinoctialElements(7000, 0, 0, 0, 0, 0)


# ---- SphericalVector --------------------------------------------------------------------------

@pytest.mark.parametrize("vector, expected", [
    ((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)),
    ((0.0, 0.0, -5.0), (5.0, 0.0, -math.pi / 2)),
    ((-1.0, 0.0, 0.0), (1.0, math.pi, 0.0)),
    ((0.0, -2.0, 0.0), (2.0, -math.pi / 2, 0.0)),
    ((3.0, 4.0, 12.0), (13.0, math.atan2(4, 3), math.atan2(12, 5))),
])
def test_spherical_from_cartesian(vector, expected):
    s = SphericalVector.from_cartesian(CartesianVector(*vector))
    assert (s.range, s.right_ascension, s.declination) == pytest.approx(expected, abs=1e-15)


def test_spherical_to_cartesian_and_back():
    v = SphericalVector(1.0, math.pi, 0.0).to_cartesian()
    assert v.x == -1.0 and v.y == pytest.approx(1.2246467991473532e-16, rel=1e-15) and v.y != 0.0
    start = CartesianVector(-4200.5, 1234.25, -6000.0)
    back = SphericalVector.from_cartesian(start).to_cartesian()
    assert all(abs(x - y) <= 1e-11 for x, y in zip(back, start, strict=True))


@pytest.mark.parametrize("values, text", [
    ((1.0, math.pi, -0.0), "SphericalVector(range=1, right_ascension=3.141592653589793, declination=-0)"),
    ((1e-7, 2.5, -1.5), "SphericalVector(range=0.0000001, right_ascension=2.5, declination=-1.5)"),
])
def test_spherical_repr(values, text):
    assert repr(SphericalVector(*values)) == text


@pytest.mark.parametrize("call, text", [
    (lambda: SphericalVector.from_cartesian((1, 2, 3)),
     "argument 'vector': 'tuple' object cannot be cast as 'CartesianVector'"),
    (lambda: SphericalVector(1, "a", 0), "argument 'right_ascension': must be real number, not str"),
])
def test_spherical_errors(call, text):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == text
