"""ProcessNoise and InnovationGateEscalation of velunor.estimation."""

import math

import pytest

from velunor.elements import CartesianState, CartesianVector
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.estimation import InnovationGateEscalation, ProcessNoise
from velunor.time import ModifiedJulianDate, TimeSpan

EPOCH = ModifiedJulianDate(60000, 0, TimeSystem.TT)


def leo(frame=ReferenceFrame.TEME, v=(0.0, 4.7, 6.0)):
    return CartesianState(EPOCH, frame, CartesianVector(6815.0, 0.0, 0.0), CartesianVector(*v))


# ---- ProcessNoise -----------------------------------------------------------------------------

def test_default_cartesian_q():
    q = ProcessNoise.default_cartesian().get_discrete_q(60.0)
    assert len(q) == 6
    assert q[0][0] == pytest.approx(7.2e-11, rel=1e-15)
    assert q[0][3] == q[3][0] == pytest.approx(1.8e-12, rel=1e-15)
    assert q[3][3] == pytest.approx(6e-14, rel=1e-15)
    assert q[0][1] == 0.0 and q[0][4] == 0.0
    assert ProcessNoise.default_cartesian().get_discrete_q(-60.0) == q


@pytest.mark.parametrize("noise, dimension, diagonal_at_10s", [
    (ProcessNoise.default_cartesian_with_drag(), 7, None),
    (ProcessNoise.default_cartesian_with_drag_srp(), 8, None),
    (ProcessNoise.default_equinoctial(), 6, [3.2e-8, 4.2e-16, 4.2e-16, 3.2e-17, 3.2e-17, 7e-16]),
    (ProcessNoise.default_equinoctial_with_drag(), 7, [3.2e-8, 4.2e-16, 4.2e-16, 3.2e-17, 3.2e-17, 7e-16, 1e-7]),
    (ProcessNoise.default_equinoctial_with_drag_srp(), 8,
     [3.2e-8, 4.2e-16, 4.2e-16, 3.2e-17, 3.2e-17, 7e-16, 1e-7, 1e-7]),
    (ProcessNoise([1.0, 2.0, 0.5]), 3, [10.0, 20.0, 5.0]),
])
def test_dimensions_and_diagonals(noise, dimension, diagonal_at_10s):
    assert noise.dimension == dimension
    q = noise.get_discrete_q(10.0)
    assert len(q) == dimension and all(len(row) == dimension for row in q)
    if diagonal_at_10s is not None:
        assert [q[i][i] for i in range(dimension)] == pytest.approx(diagonal_at_10s, rel=1e-15)
    else:
        assert q[6][6] == pytest.approx(1e-7, rel=1e-15) and q[-1][-1] == pytest.approx(1e-7, rel=1e-15)
    assert all(v == 0.0 for row in noise.get_discrete_q(0.0) for v in row)


def test_coupled_axes_pair_position_with_velocity():
    noise = ProcessNoise.cartesian([1e-12, 2e-12], [])
    assert noise.dimension == 4
    q = noise.get_discrete_q(2.0)
    assert q[0][2] == pytest.approx(2e-12, rel=1e-15)  # q·dt²/2
    assert q[1][3] == pytest.approx(4e-12, rel=1e-15)
    assert q[0][1] == 0.0 and q[0][3] == 0.0


def test_unmodeled_acceleration():
    noise = ProcessNoise.from_unmodeled_acceleration(1e-9, TimeSpan.from_seconds(-3600.0))
    q = noise.get_discrete_q(1.0)
    assert noise.dimension == 6
    assert [q[i][i] for i in range(3, 6)] == pytest.approx([1e-18 * 3600] * 3, rel=1e-15)


def test_equinoctial_from_acceleration_psd():
    zero = ProcessNoise.equinoctial_from_acceleration_psd(0.0, leo(), [1e-8])
    assert [row[i] for i, row in enumerate(zero.get_discrete_q(1.0))] == [0.0] * 6 + [1e-8]
    model = ProcessNoise.equinoctial_from_acceleration_psd(1e-15, leo())
    d = [row[i] for i, row in enumerate(model.get_discrete_q(1.0))]
    assert model.dimension == 6
    assert d[1] == d[2] and d[3] == d[4]
    assert all(value > 0.0 for value in d)
    # The variance in a grows with the density (linear map of Q).
    doubled = ProcessNoise.equinoctial_from_acceleration_psd(2e-15, leo(), None)
    assert doubled.get_discrete_q(1.0)[0][0] == pytest.approx(2.0 * d[0], rel=1e-12)


@pytest.mark.parametrize("psd, state, prefix", [
    (-1e-15, leo(), "acceleration spectral density must be finite and non-negative, got -0.000000000000001"),
    (math.nan, leo(), "acceleration spectral density must be finite and non-negative, got NaN"),
    (math.inf, leo(), "acceleration spectral density must be finite and non-negative, got inf"),
    (1e-15, leo(v=(0.0, 12.0, 0.0)), "non-elliptic state is unsupported"),
    (1e-15, leo(ReferenceFrame.ITRF), "acceleration PSD has no equinoctial image at this orbit: "
                                      "reference_state must be in an inertial frame (TEME, J2000, GCRS); got ITRF"),
])
def test_equinoctial_from_acceleration_psd_errors(psd, state, prefix):
    with pytest.raises(ValueError) as info:
        ProcessNoise.equinoctial_from_acceleration_psd(psd, state)
    assert str(info.value) == prefix


def test_process_noise_argument_types():
    with pytest.raises(TypeError):
        ProcessNoise("abc")
    with pytest.raises(TypeError):
        ProcessNoise.cartesian([1e-15])
    with pytest.raises(TypeError):
        ProcessNoise.default_cartesian().get_discrete_q("60")
    with pytest.raises(TypeError):
        ProcessNoise.from_unmodeled_acceleration(1e-9, 3600.0)


# ---- InnovationGateEscalation -----------------------------------------------------------------

def test_defaults_and_text():
    g = InnovationGateEscalation()
    assert (g.window, g.trigger_fraction, g.inflation_factor, g.maximum_rungs) == (40, 0.8, 16.0, 4)
    assert repr(g) == ("InnovationGateEscalation(window=40, trigger_fraction=0.8, inflation_factor=16, "
                       "maximum_rungs=4)")
    assert InnovationGateEscalation.MIN_USEFUL_WINDOW == 4
    odd = InnovationGateEscalation(window=0, trigger_fraction=1.5, inflation_factor=0.25, maximum_rungs=7)
    assert (odd.window, odd.trigger_fraction, odd.inflation_factor, odd.maximum_rungs) == (0, 1.5, 0.25, 7)
    assert repr(odd) == ("InnovationGateEscalation(window=0, trigger_fraction=1.5, inflation_factor=0.25, "
                         "maximum_rungs=7)")


@pytest.mark.parametrize("n, window", [(0, 4), (16, 4), (19, 4), (20, 5), (100, 25), (159, 39), (160, 40), (161, 40),
                                       (10**12, 40)])
def test_for_short_arc(n, window):
    g = InnovationGateEscalation.for_short_arc(n)
    assert type(g) is InnovationGateEscalation
    assert (g.window, g.trigger_fraction, g.inflation_factor, g.maximum_rungs) == (window, 0.8, 16.0, 4)


@pytest.mark.parametrize("kwargs, exception, name", [
    ({"window": -1}, ValueError, "window must be a non-negative integer, got -1"),
    ({"window": 1.5}, TypeError, "window"),
    ({"trigger_fraction": "x"}, TypeError, "trigger_fraction"),
    ({"maximum_rungs": None}, TypeError, "maximum_rungs"),
])
def test_argument_conversion(kwargs, exception, name):
    with pytest.raises(exception) as info:
        InnovationGateEscalation(**kwargs)
    if name is not None:
        assert name in str(info.value)
    with pytest.raises(ValueError, match="^n_observations must be a non-negative integer, got -1$"):
        InnovationGateEscalation.for_short_arc(-1)
