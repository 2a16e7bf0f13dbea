"""CovarianceMatrix and Covariance of velunor.estimation: construction, getters, conversions and
their error texts (the numerics of the conversions are checked in tests/cpp)."""

import math

import pytest

from velunor.elements import CartesianState, CartesianVector
from velunor.enums import CovarianceType, PerformancePriority, ReferenceFrame, TimeSystem
from velunor.estimation import Covariance, CovarianceMatrix
from velunor.time import ModifiedJulianDate

EPOCH = ModifiedJulianDate(60000, 0, TimeSystem.TT)
TEME = CovarianceType.Inertial(ReferenceFrame.TEME)
SIGMAS = [1.0, 2.0, 3.0, 0.1, 0.2, 0.3]


def state(frame=ReferenceFrame.TEME, r=(7000.0, 100.0, 50.0), v=(0.1, 7.4, 1.0)):
    return CartesianState(EPOCH, frame, CartesianVector(*r), None if v is None else CartesianVector(*v))


def test_sigma_constructor_and_getters():
    c = CovarianceMatrix(SIGMAS, CovarianceType.Relative)
    assert c.dimension == 6
    assert [c.matrix[i][i] for i in range(6)] == pytest.approx([1, 4, 9, 0.01, 0.04, 0.09], rel=1e-15)
    assert c.matrix[0][1] == 0.0
    assert c.sigmas == pytest.approx(SIGMAS, rel=1e-15)
    assert c.position_sigma == pytest.approx(math.sqrt(14.0), rel=1e-15)
    assert c.velocity_sigma == pytest.approx(math.sqrt(0.14), rel=1e-15)
    assert c.covariance_type == CovarianceType.Relative
    # Getters hand out copies.
    rows = c.matrix
    rows[0][0] = 99.0
    assert c.matrix[0][0] == 1.0


def test_from_matrix_reads_rows():
    c = CovarianceMatrix.from_matrix([[1.0, 0.5], [0.5, 4.0]], CovarianceType.Equinoctial)
    assert c.matrix == [[1.0, 0.5], [0.5, 4.0]]
    assert c.dimension == 2
    # Mirrored entries that differ by rounding (a relative 1e-12 here) are one covariance.
    near = CovarianceMatrix.from_matrix([[1.0, 0.5], [0.5 * (1 + 1e-12), 4.0]], TEME)
    assert near.matrix[1][0] == 0.5 * (1 + 1e-12)
    # Correlations beyond +-1 are a matter for the methods that use the covariance.
    assert CovarianceMatrix.from_matrix([[1.0, 2.0], [2.0, 1.0]], TEME).matrix[0][1] == 2.0


# Entries that make no covariance, refused where the covariance is built, each naming the entry.
@pytest.mark.parametrize("call, text", [
    (lambda: CovarianceMatrix([1.0, -2.0], TEME), "sigmas[1] must be a finite non-negative number; got -2.0"),
    (lambda: CovarianceMatrix([math.nan], TEME), "sigmas[0] must be a finite non-negative number; got NaN"),
    (lambda: CovarianceMatrix([1.0, math.inf], TEME), "sigmas[1] must be a finite non-negative number; got inf"),
    (lambda: CovarianceMatrix([1e200], TEME), "sigmas[0] must be a finite non-negative number; got 1e200"),
    (lambda: CovarianceMatrix.from_matrix([[1.0, 0.0], [0.0, -4.0]], TEME),
     "rows[1][1] is a variance and must not be negative; got -4.0"),
    (lambda: CovarianceMatrix.from_matrix([[1.0, 0.5], [0.3, 4.0]], TEME),
     "rows must be symmetric; rows[0][1] = 0.5 but rows[1][0] = 0.3"),
    # Beyond rounding: a relative 1e-8 apart.
    (lambda: CovarianceMatrix.from_matrix([[1.0, 0.5], [0.5 * (1 + 1e-8), 4.0]], TEME),
     "rows must be symmetric; rows[0][1] = 0.5 but rows[1][0] = 0.500000005"),
    # One side zero and the other not, however small: no rounding makes them differ so.
    (lambda: CovarianceMatrix.from_matrix([[0.0, 1e-300], [0.0, 0.0]], TEME),
     "rows must be symmetric; rows[0][1] = 1e-300 but rows[1][0] = 0.0"),
    (lambda: CovarianceMatrix.from_matrix([[1.0, math.nan], [math.nan, 1.0]], TEME),
     "rows[0][1] must be finite; got NaN"),
    (lambda: CovarianceMatrix.from_matrix([[1.0, 0.0], [0.0, -math.inf]], TEME), "rows[1][1] must be finite; got -inf"),
])
def test_entries_that_make_no_covariance_are_refused(call, text):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == text


@pytest.mark.parametrize("call, exception, text", [
    (lambda: CovarianceMatrix.from_matrix([[1.0, 0.0], [0.0]], TEME), ValueError, "covariance matrix must be square"),
    (lambda: CovarianceMatrix.from_matrix([], TEME), ValueError, "covariance matrix must have at least one row"),
    (lambda: CovarianceMatrix.from_matrix([[1.0, 2.0, 3.0]], TEME), ValueError, "covariance matrix must be square"),
    (lambda: CovarianceMatrix([], TEME).position_sigma, ValueError,
     "position_sigma requires at least 6x6 covariance, got 0x0"),
    (lambda: CovarianceMatrix(SIGMAS, CovarianceType.Equinoctial).velocity_sigma, ValueError,
     "velocity_sigma requires a Cartesian covariance layout (Inertial or Relative); got Equinoctial. "
     "Convert with to_type first"),
    (lambda: CovarianceMatrix(SIGMAS[:5], TEME).to_type(TEME, state()), ValueError,
     "to_type requires at least a 6x6 covariance, got 5x5"),
    (lambda: CovarianceMatrix(SIGMAS, TEME).to_type(CovarianceType.Relative, state(ReferenceFrame.ITRF)), ValueError,
     "reference_state must be in an inertial frame (TEME, J2000, GCRS); got ITRF"),
    (lambda: CovarianceMatrix(SIGMAS, TEME).get_semi_major_axis_sigma(state(v=None)), ValueError,
     "state is missing velocity"),
    (lambda: CovarianceMatrix("abc", TEME), TypeError, None),
    (lambda: CovarianceMatrix(SIGMAS, ReferenceFrame.TEME), TypeError, None),
    (lambda: CovarianceMatrix(SIGMAS, TEME).to_type(TEME, "state"), TypeError, None),
])
def test_errors(call, exception, text):
    with pytest.raises(exception) as info:
        call()
    if text is not None:
        assert str(info.value) == text


def test_to_type_copies_and_round_trips():
    c = CovarianceMatrix(SIGMAS, TEME)
    # The same type is a copy, whatever the reference state.
    assert c.to_type(TEME, state(ReferenceFrame.ITRF, v=None)).matrix == c.matrix
    ric = c.to_type(CovarianceType.Relative, state())
    assert ric.covariance_type == CovarianceType.Relative
    assert ric.position_sigma == pytest.approx(c.position_sigma, rel=1e-14)
    back = ric.to_type(TEME, state())
    for row, expected in zip(back.matrix, c.matrix, strict=True):
        assert row == pytest.approx(expected, abs=1e-14)


def test_itrf_covariance_converts_about_an_inertial_state():
    # 2017-01-01T05:00 UTC lies inside the Earth-orientation excerpts the tests load.
    epoch = ModifiedJulianDate(57754, 5 * 3600 * 10**9, TimeSystem.UTC)
    itrf_state = CartesianState(epoch, ReferenceFrame.ITRF, CartesianVector(4100.0, -5200.0, 1900.0),
                                CartesianVector(3.1, 1.4, -6.2))
    gcrs_state = itrf_state.to_reference_frame(ReferenceFrame.GCRS, PerformancePriority.Balanced)
    itrf = CovarianceType.Inertial(ReferenceFrame.ITRF)
    c = CovarianceMatrix(SIGMAS, itrf)
    gcrs = c.to_type(CovarianceType.Inertial(ReferenceFrame.GCRS), gcrs_state)
    assert gcrs.position_sigma == pytest.approx(c.position_sigma, rel=1e-14)
    # The Earth's rate adds ω·σ_r to the velocity spread: ω²(σx² + σy²) with σx = 1 km, σy = 2 km.
    assert gcrs.velocity_sigma**2 - c.velocity_sigma**2 == pytest.approx(7.2921158553e-5**2 * 5.0, rel=1e-6)
    back = gcrs.to_type(itrf, gcrs_state)
    assert back.covariance_type == itrf
    for row, expected in zip(back.matrix, c.matrix, strict=True):
        assert row == pytest.approx(expected, abs=1e-13)
    with pytest.raises(ValueError, match="^an ITRF covariance cannot be rotated at the reference epoch: "):
        c.to_type(TEME, state())


def test_semi_major_axis_sigma():
    c = CovarianceMatrix(SIGMAS, TEME)
    sigma_a = c.get_semi_major_axis_sigma(state())
    assert sigma_a == pytest.approx(math.sqrt(c.to_type(CovarianceType.Equinoctial, state()).matrix[0][0]), rel=1e-15)
    # An Equinoctial matrix reads its own first sigma, whatever the reference state.
    eq = CovarianceMatrix([5.0, 1e-4, 1e-4, 1e-5, 1e-5, 1e-3], CovarianceType.Equinoctial)
    assert eq.get_semi_major_axis_sigma(state(ReferenceFrame.ITRF, v=None)) == 5.0


def test_covariance_description():
    empty = Covariance()
    assert empty.sigmas == []
    assert empty.covariance_type == CovarianceType.Relative
    c = Covariance([1.0, 2.0], CovarianceType.Equinoctial)
    assert c.sigmas == [1.0, 2.0]
    assert c.covariance_type == CovarianceType.Equinoctial
    assert Covariance(None, None).covariance_type == CovarianceType.Relative
    assert Covariance(covariance_type=TEME).covariance_type == TEME
    with pytest.raises(TypeError):
        Covariance(sigmas=3.0)
