"""The velunor.math submodule: its functions, their argument handling and the HermiteEndpoint class."""

import collections
import math
import sys

import numpy as np
import pytest
from numpy.polynomial import chebyshev as npcheb

import velunor.math as vm
from velunor.math import HermiteEndpoint

PI = math.pi
TWO_PI = 2.0 * math.pi
LN_FLOOR = -690.7755278982137  # ln(1e-300)
NAN = float("nan")
INF = float("inf")


def check(actual, expected, tol):
    """Same structure and types (tuple vs list vs float vs None), NaN matching NaN, values within tol."""
    assert type(actual) is type(expected), (actual, expected)
    if isinstance(expected, (tuple, list)):
        assert len(actual) == len(expected), (actual, expected)
        for a, e in zip(actual, expected):
            check(a, e, tol)
    elif expected is None:
        pass
    elif math.isnan(expected):
        assert math.isnan(actual)
    elif tol == 0.0:
        assert actual == expected
    else:
        assert actual == pytest.approx(expected, rel=tol, abs=tol)


class Indexable:
    """An int-like object: float and integer conversions go through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Floatish:
    def __float__(self):
        return 0.25


Triple = collections.namedtuple("Triple", "x y z")


# ---- the module's layout and texts ---------------------------------------------------------------

FUNCTIONS = [
    ("get_fractional_modulo", "(a, b)", "Returns the truncated-division remainder ``a − trunc(a / b) × b``."),
    ("wrap_angle", "(angle)", "Wraps an angle into ``[0, 2π)``."),
    ("wrap_delta_angle", "(delta)", "Wraps an angle difference into ``[-π, π)``."),
    ("wrap_degrees", "(angle)", "Wraps an angle in degrees into ``[0, 360)``."),
    ("actan", "(y, x)", "Four-quadrant arctangent wrapped into ``[0, 2π)``."),
    ("safe_ln", "(x)", "Natural logarithm with a finite floor for non-positive arguments."),
    ("safe_acos", "(x)", "Clamps ``x`` to ``[-1, 1]`` then takes ``acos``."),
    ("safe_asin", "(x)", "Clamps ``x`` to ``[-1, 1]`` then takes ``asin``."),
    ("mean", "(values)", "Arithmetic mean of a sequence of samples."),
    ("median", "(values)", "Median of a sequence of samples."),
    ("rms", "(values)", "Root-mean-square of a sequence of samples."),
    ("linear_regression", "(t, y)", "Ordinary least-squares fit of ``y = intercept + slope · t``."),
    ("fit_chebyshev", "(xs, ys, degree)",
     "Least-squares fits a Chebyshev polynomial of the first kind to sampled data."),
    ("fit_chebyshev_multi", "(xs, ys_columns, degree)",
     "Least-squares fits a Chebyshev series to several ordinate columns at once."),
    ("eval_chebyshev", "(coefficients, x)", "Evaluates a Chebyshev series at a point via the Clenshaw recurrence."),
    ("quintic_hermite", "(start, end, h, tau)",
     "Quintic Hermite interpolation using position, velocity, and acceleration at\nboth endpoints."),
    ("cubic_hermite", "(p0, v0, p1, v1, h, tau)",
     "Cubic Hermite interpolation using position and velocity at both endpoints."),
    ("get_4pt_barycentric_weights", "(xs)",
     "Computes the four barycentric weights for a set of four interpolation nodes."),
    ("get_4pt_barycentric_coefficients", "(x, xs, weights)",
     "Computes the four normalized barycentric interpolation coefficients at ``x``."),
    ("apply_4pt_coefficients", "(coeffs, ys)", "Applies four barycentric coefficients to four function values."),
]


def test_all_lists_fifteen_functions_the_class_then_five_functions():
    names = [name for name, _, _ in FUNCTIONS]
    assert vm.__all__ == names[:15] + ["HermiteEndpoint"] + names[15:]
    assert all(getattr(vm, name) is not None for name in vm.__all__)


@pytest.mark.parametrize("name, signature, summary", FUNCTIONS, ids=[row[0] for row in FUNCTIONS])
def test_function_signature_and_summary(name, signature, summary):
    function = getattr(vm, name)
    assert function.__name__ == name
    assert function.__text_signature__ == signature
    assert function.__doc__.split("\n\n")[0] == summary


@pytest.mark.parametrize("name", ["fit_chebyshev_multi", "eval_chebyshev"])
def test_docs_cross_reference_fit_chebyshev(name):
    assert "[`fit_chebyshev`][velunor.math.fit_chebyshev]" in getattr(vm, name).__doc__


# ---- values --------------------------------------------------------------------------------------

# (function, arguments, expected, tolerance); tolerance 0 means bit-exact. The closed forms follow
# from the definitions; rounding tolerances are a few ulps of the result.
VALUES = [
    ("get_fractional_modulo", (-7, 3), -1.0, 0.0),  # truncated, not floored (2)
    ("get_fractional_modulo", (7.5, 2.0), 1.5, 0.0),
    ("get_fractional_modulo", (7.0, 0.0), NAN, 0.0),
    ("wrap_angle", (-PI / 2,), 1.5 * PI, 1e-15),
    ("wrap_angle", (4 * PI,), 0.0, 0.0),
    ("wrap_angle", (-1e-17,), 6.283185307179586, 0.0),  # rounds up to 2π itself
    ("wrap_angle", (NAN,), NAN, 0.0),
    ("wrap_delta_angle", (PI,), -PI, 0.0),
    ("wrap_delta_angle", (-PI,), -PI, 0.0),
    ("wrap_delta_angle", (1.5 * PI,), -PI / 2, 1e-15),
    ("wrap_degrees", (-90,), 270.0, 0.0),
    ("wrap_degrees", (720,), 0.0, 0.0),
    ("wrap_degrees", (361.5,), 1.5, 0.0),
    ("actan", (-1, 0), 4.71238898038469, 1e-15),
    ("actan", (0, -1), PI, 0.0),
    ("actan", (1, 1), PI / 4, 0.0),
    ("safe_ln", (0,), LN_FLOOR, 0.0),
    ("safe_ln", (-5,), LN_FLOOR, 0.0),
    ("safe_ln", (math.e,), 1.0, 1e-15),
    ("safe_ln", (NAN,), NAN, 0.0),
    ("safe_acos", (1.0000001,), 0.0, 0.0),
    ("safe_acos", (-3,), PI, 0.0),
    ("safe_acos", (0.5,), PI / 3, 1e-15),
    ("safe_asin", (-2,), -PI / 2, 0.0),
    ("safe_asin", (0.5,), PI / 6, 1e-15),
    ("safe_asin", (NAN,), NAN, 0.0),
    ("mean", ([1, 2, 3, 4],), 2.5, 0.0),
    ("mean", ((0.5,),), 0.5, 0.0),
    ("mean", (range(5),), 2.0, 0.0),  # any sequence
    ("mean", ([],), None, 0.0),
    ("median", ([3, 1, 2],), 2.0, 0.0),
    ("median", ([4, 1, 3, 2],), 2.5, 0.0),
    ("median", ([],), None, 0.0),
    ("rms", ([3, 4],), math.sqrt(12.5), 0.0),
    ("rms", ([],), None, 0.0),
    ("linear_regression", ([0, 1, 2], [1, 3, 5]), (1.0, 2.0), 1e-15),
    ("linear_regression", ([1, 1], [0, 1]), None, 0.0),  # slope undetermined
    ("linear_regression", ([1], [2]), None, 0.0),
    ("linear_regression", ([0, 1, 2], [1, 3]), None, 0.0),
    ("fit_chebyshev", ([-1, 0, 1], [1, 0, 1], 2), [0.5, 0.0, 0.5], 1e-15),  # x² = (T0 + T2) / 2
    ("fit_chebyshev", ([0.1, 0.4, 0.9], [2, 4, 9], 0), [5.0], 1e-15),  # degree 0: the mean
    ("fit_chebyshev_multi", ([], [], 3), [], 0.0),
    ("fit_chebyshev_multi", ([0.0], [], 3), [], 0.0),  # no columns: xs and degree are not checked
    ("fit_chebyshev_multi", ([-1, 0, 1], [[1, 0, 1], [0, 1, 2]], 2), [[0.5, 0.0, 0.5], [1.0, 1.0, 0.0]], 1e-15),
    ("eval_chebyshev", ([], 0.3), 0.0, 0.0),
    ("eval_chebyshev", ([2.5], 1e9), 2.5, 0.0),
    ("eval_chebyshev", ([1, 2], 0.5), 2.0, 0.0),
    ("eval_chebyshev", ([0.5, 0, 0.5], 0.3), 0.09, 1e-15),
    ("cubic_hermite", ((0, 0, 0), (1, 0, 0), (1, 0, 0), (1, 0, 0), 1.0, 0.5), ((0.5, 0.0, 0.0), (1.0, 0.0, 0.0)), 0.0),
    ("cubic_hermite", ((1, 2, 3), (4, 5, 6), (7, 8, 9), (1, 1, 1), 2.0, 0.0),
     ((1.0, 2.0, 3.0), (4.0, 5.0, 6.0)), 1e-15),
    ("get_4pt_barycentric_weights", ((0, 1, 2, 3),), (-1 / 6, 0.5, -0.5, 1 / 6), 1e-15),
    ("get_4pt_barycentric_coefficients", (1.5, (0, 1, 2, 3), (-1 / 6, 0.5, -0.5, 1 / 6)),
     (-0.0625, 0.5625, 0.5625, -0.0625), 0.0),
    ("get_4pt_barycentric_coefficients", (2.0, (0, 1, 2, 3), (INF, INF, INF, INF)), (0.0, 0.0, 1.0, 0.0), 0.0),
    ("get_4pt_barycentric_coefficients", (1.0, (0, 1, 1, 3), (1, 1, 1, 1)), (0.0, 1.0, 0.0, 0.0), 0.0),
    ("apply_4pt_coefficients", ((0.25, 0.25, 0.25, 0.25), (1, 2, 3, 4)), 2.5, 0.0),
]


@pytest.mark.parametrize("name, args, expected, tol", VALUES,
                         ids=[f"{row[0]}-{i}" for i, row in enumerate(VALUES)])
def test_values(name, args, expected, tol):
    check(getattr(vm, name)(*args), expected, tol)


def test_degenerate_steps_give_finite_positions_and_non_finite_velocities():
    position, velocity = vm.cubic_hermite((0, 0, 0), (1, 1, 1), (1, 2, 3), (1, 1, 1), 0.0, 0.5)
    assert all(math.isfinite(c) for c in position)
    assert not any(math.isfinite(c) for c in velocity)
    a = HermiteEndpoint((0, 0, 0), (1, 1, 1), (0, 0, 0))
    b = HermiteEndpoint((1, 2, 3), (1, 1, 1), (0, 0, 0))
    position, velocity = vm.quintic_hermite(a, b, 0.0, 0.5)
    assert position == (0.5, 1.0, 1.5)
    assert not any(math.isfinite(c) for c in velocity)
    weights = vm.get_4pt_barycentric_weights((0, 1, 1, 3))
    assert math.isinf(weights[1]) and math.isinf(weights[2])


# Polynomials of degree 5 (quintic) and 3 (cubic) in time are reproduced exactly by the Hermite
# interpolants; the tolerance covers rounding of the blends at these magnitudes.
QUINTIC = [np.array(c, dtype=float) for c in ([1.0, -2.0, 0.5, 0.3, -0.1, 0.02],
                                               [-3.0, 0.0, 1.0, 0.0, 0.25, -0.05],
                                               [0.5, 1.5, -0.75, 0.2, 0.0, 0.01])]


def poly_state(coefficient_rows, t, derivative):
    return tuple(float(np.polynomial.polynomial.polyval(t, np.polynomial.polynomial.polyder(c, derivative)))
                 for c in coefficient_rows)


@pytest.mark.parametrize("h, tau", [(2.0, 0.3), (0.5, 0.9), (3.0, -0.2), (1.0, 1.4)])
def test_hermite_interpolants_reproduce_polynomials(h, tau):
    start = HermiteEndpoint(*(poly_state(QUINTIC, 0.0, d) for d in range(3)))
    end = HermiteEndpoint(*(poly_state(QUINTIC, h, d) for d in range(3)))
    position, velocity = vm.quintic_hermite(start, end, h, tau)
    check(position, poly_state(QUINTIC, tau * h, 0), 1e-12)
    check(velocity, poly_state(QUINTIC, tau * h, 1), 1e-12)

    cubic = [c[:4] for c in QUINTIC]
    p0, v0 = poly_state(cubic, 0.0, 0), poly_state(cubic, 0.0, 1)
    p1, v1 = poly_state(cubic, h, 0), poly_state(cubic, h, 1)
    position, velocity = vm.cubic_hermite(p0, v0, p1, v1, h, tau)
    check(position, poly_state(cubic, tau * h, 0), 1e-12)
    check(velocity, poly_state(cubic, tau * h, 1), 1e-12)


@pytest.mark.parametrize("x", [-0.7, 0.4, 1.25, 2.9, 4.0])
def test_barycentric_stages_reproduce_a_cubic(x):
    nodes = (-1.0, 0.5, 2.0, 3.5)
    cubic = np.array([0.3, -1.2, 0.7, 0.15])
    values = tuple(float(np.polynomial.polynomial.polyval(n, cubic)) for n in nodes)
    weights = vm.get_4pt_barycentric_weights(nodes)
    coefficients = vm.get_4pt_barycentric_coefficients(x, nodes, weights)
    assert sum(coefficients) == pytest.approx(1.0, abs=1e-14)
    assert vm.apply_4pt_coefficients(coefficients, values) == pytest.approx(
        float(np.polynomial.polynomial.polyval(x, cubic)), rel=1e-13, abs=1e-13)


def test_statistics_agree_with_numpy():
    rng = np.random.default_rng(7)
    for count in (1, 2, 7, 50):
        samples = rng.normal(3.0, 2.0, count)
        assert vm.mean(samples) == pytest.approx(float(np.mean(samples)), rel=1e-14)
        assert vm.median(samples.tolist()) == pytest.approx(float(np.median(samples)), rel=1e-14)
        assert vm.rms(tuple(samples)) == pytest.approx(float(np.sqrt(np.mean(samples * samples))), rel=1e-14)
    t = np.linspace(0.0, 10.0, 30)
    y = 1.5 - 0.25 * t + rng.normal(0.0, 0.1, t.size)
    slope, intercept = np.polyfit(t, y, 1)
    check(vm.linear_regression(t, y), (float(intercept), float(slope)), 1e-12)


def test_chebyshev_fit_and_evaluation_agree_with_numpy():
    rng = np.random.default_rng(11)
    xs = np.sort(rng.uniform(-1.0, 1.0, 40))
    columns = [np.sin(3.0 * xs), np.exp(xs), rng.normal(0.0, 1.0, xs.size)]
    for degree in (0, 3, 8):
        fitted = vm.fit_chebyshev_multi(xs, columns, degree)
        assert len(fitted) == len(columns)
        for ys, coefficients in zip(columns, fitted):
            reference = npcheb.chebfit(xs, ys, degree)
            check(coefficients, [float(c) for c in reference], 1e-12)
            check(vm.fit_chebyshev(xs, ys, degree), coefficients, 1e-13)
            for x in (-1.0, -0.3, 0.0, 0.77, 1.5):
                assert vm.eval_chebyshev(coefficients, x) == pytest.approx(
                    float(npcheb.chebval(x, reference)), rel=1e-12, abs=1e-12)


def test_exactly_determined_fit_interpolates_abscissae_outside_the_unit_interval():
    xs = [-3.0, -1.0, 0.5, 2.0]
    ys = [4.0, -1.0, 2.0, 0.5]
    coefficients = vm.fit_chebyshev(xs, ys, 3)
    for x, y in zip(xs, ys):
        assert vm.eval_chebyshev(coefficients, x) == pytest.approx(y, abs=1e-12)


# ---- argument conversion ---------------------------------------------------------------------------

# Arguments of every accepted kind: ints and objects with __index__ or __float__ for floats, any
# sequence (not str) for float lists, tuple subclasses for fixed-length tuples, keywords anywhere.
ACCEPTED = [
    (lambda: vm.wrap_degrees(Indexable(-90)), 270.0),
    (lambda: vm.safe_acos(Floatish()), math.acos(0.25)),
    (lambda: vm.actan(x=-1, y=0.0), PI),
    (lambda: vm.get_fractional_modulo(b=3, a=-7), -1.0),
    (lambda: vm.mean(values=np.array([1.0, 2.0])), 1.5),
    (lambda: vm.median(collections.deque([5.0, 1.0, 3.0])), 3.0),
    (lambda: vm.fit_chebyshev(xs=(-1, 1), ys=[2, 2], degree=Indexable(0)), [2.0]),
    (lambda: vm.fit_chebyshev([-1, 1], [2, 2], np.int64(0)), [2.0]),
    (lambda: vm.fit_chebyshev_multi([-1, 1], ((2, 2),), 0), [[2.0]]),
    (lambda: vm.cubic_hermite(Triple(0, 0, 0), (1, 0, 0), (1, 0, 0), (1, 0, 0), h=1, tau=1),
     ((1.0, 0.0, 0.0), (1.0, 0.0, 0.0))),
    (lambda: vm.apply_4pt_coefficients(ys=(1, 2, 3, 4), coeffs=(0, 0, 0, 1)), 4.0),
]


@pytest.mark.parametrize("call, expected", ACCEPTED)
def test_accepted_argument_kinds(call, expected):
    check(call(), expected, 1e-15)


ZERO3 = (0.0, 0.0, 0.0)
NODES = (0.0, 1.0, 2.0, 3.0)

# (call, exception type, exact text). Wrong types name their argument; tuple lengths and fit
# failures keep their own ValueError; the first bad argument from the left wins.
ERRORS = [
    (lambda: vm.cubic_hermite([0, 0, 0], ZERO3, ZERO3, ZERO3, 1.0, 0.5),
     TypeError, "argument 'p0': 'list' object cannot be cast as 'tuple'"),
    (lambda: vm.cubic_hermite((0, 0, 0, 0), ZERO3, ZERO3, ZERO3, 1.0, 0.5),
     ValueError, "expected tuple of length 3, but got tuple of length 4"),
    (lambda: vm.cubic_hermite(ZERO3, ZERO3, ZERO3, v1=ZERO3, h="1", tau=0.5),
     TypeError, "argument 'h': must be real number, not str"),
    (lambda: vm.cubic_hermite(ZERO3, [0, 0], ZERO3, ZERO3, "1", 0.5),
     TypeError, "argument 'v0': 'list' object cannot be cast as 'tuple'"),
    (lambda: vm.cubic_hermite(ZERO3),
     TypeError, "cubic_hermite() missing 5 required positional arguments: 'v0', 'p1', 'v1', 'h', and 'tau'"),
    (lambda: vm.get_4pt_barycentric_weights((0, 1, 2)),
     ValueError, "expected tuple of length 4, but got tuple of length 3"),
    (lambda: vm.get_4pt_barycentric_weights([0, 1, 2, 3]),
     TypeError, "argument 'xs': 'list' object cannot be cast as 'tuple'"),
    (lambda: vm.get_4pt_barycentric_coefficients(0.5, NODES, (1, 2, 3, 4, 5)),
     ValueError, "expected tuple of length 4, but got tuple of length 5"),
    (lambda: vm.apply_4pt_coefficients(NODES, (1, 2, "a", 3)),
     TypeError, "argument 'ys': must be real number, not str"),
    (lambda: vm.wrap_angle("x"), TypeError, "argument 'angle': must be real number, not str"),
    (lambda: vm.safe_ln(None), TypeError, "argument 'x': must be real number, not NoneType"),
    (lambda: vm.mean("abc"), TypeError, "argument 'values': Can't extract `str` to `Vec`"),
    (lambda: vm.rms(5), TypeError, "argument 'values': 'int' object cannot be cast as 'Sequence'"),
    (lambda: vm.median([1.0, "a"]), TypeError, "argument 'values': must be real number, not str"),
    (lambda: vm.linear_regression([0, 1], "ab"), TypeError, "argument 'y': Can't extract `str` to `Vec`"),
    (lambda: vm.fit_chebyshev("abc", [1.0], 1), TypeError, "argument 'xs': Can't extract `str` to `Vec`"),
    (lambda: vm.fit_chebyshev([0.0, 1.0], [1.0], 1.5),
     TypeError, "argument 'degree': 'float' object cannot be interpreted as an integer"),
    (lambda: vm.fit_chebyshev([0.0, 1.0], [1.0], "3"),
     TypeError, "argument 'degree': 'str' object cannot be interpreted as an integer"),
    (lambda: vm.fit_chebyshev_multi([0.0], ["ab"], 0),
     TypeError, "argument 'ys_columns': Can't extract `str` to `Vec`"),
    (lambda: vm.fit_chebyshev_multi("abc", [], 3), TypeError, "argument 'xs': Can't extract `str` to `Vec`"),
    (lambda: vm.fit_chebyshev([0.0, 1.0], [1.0], 1),
     ValueError, "Chebyshev fit requires equal-length samples but got 2 abscissae and 1 ordinates"),
    (lambda: vm.fit_chebyshev([0.0, 1.0, 2.0], [1.0, 2.0], 5),
     ValueError, "Chebyshev fit requires equal-length samples but got 3 abscissae and 2 ordinates"),
    (lambda: vm.fit_chebyshev([0.0, 1.0, 2.0], [1.0, 2.0, 3.0], 3),
     ValueError, "Chebyshev fit of degree 3 needs at least 4 samples but only 3 were supplied"),
    (lambda: vm.fit_chebyshev([0.0, 0.0, 1.0, 1.0], [1.0, 2.0, 3.0, 4.0], 2),
     ValueError, "Chebyshev fit of degree 2 is rank-deficient (design-matrix rank 2 < 3 required); "
                 "the abscissae do not span enough distinct points"),
    (lambda: vm.fit_chebyshev_multi([0.0], [[1.0]], 3),
     ValueError, "Chebyshev fit of degree 3 needs at least 4 samples but only 1 were supplied"),
    (lambda: vm.fit_chebyshev_multi([0.0, 1.0, 2.0], [[1, 2, 3], [1, 2]], 1),
     ValueError, "Chebyshev fit requires equal-length samples but got 3 abscissae and 2 ordinates"),
    (lambda: vm.quintic_hermite(1, HermiteEndpoint(ZERO3, ZERO3, ZERO3), 1.0, 0.5),
     TypeError, "argument 'start': 'int' object cannot be cast as 'HermiteEndpoint'"),
    (lambda: vm.quintic_hermite(HermiteEndpoint(ZERO3, ZERO3, ZERO3), end=(ZERO3, ZERO3, ZERO3), h=1.0, tau=0.5),
     TypeError, "argument 'end': 'tuple' object cannot be cast as 'HermiteEndpoint'"),
]


@pytest.mark.parametrize("call, error, message", ERRORS, ids=[f"error-{i}" for i in range(len(ERRORS))])
def test_argument_and_fit_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    assert str(info.value) == message


# A degree that does not fit an unsigned 64-bit integer is refused naming the argument; the
# conversion happens even when there are no columns to fit.
@pytest.mark.parametrize("call, text", [
    (lambda: vm.fit_chebyshev([0.0, 1.0], [1.0, 2.0], -1), "degree must be a non-negative integer, got -1"),
    (lambda: vm.fit_chebyshev([0.0, 1.0], [1.0, 2.0], 2**64),
     "degree must be at most 18446744073709551615, got 18446744073709551616"),
    (lambda: vm.fit_chebyshev_multi([], [], -1), "degree must be a non-negative integer, got -1"),
    (lambda: vm.fit_chebyshev(xs=[0.0, 1.0], ys=[1.0, 2.0], degree=Indexable(-3)),
     "degree must be a non-negative integer, got -3"),
])
def test_degree_out_of_range_is_refused_by_name(call, text):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == text


# ---- HermiteEndpoint ---------------------------------------------------------------------------------

ATTRIBUTE_DOCS = {
    "position": "Position at the endpoint [any spatial unit].",
    "velocity": "Velocity at the endpoint [position unit / s].",
    "acceleration": "Acceleration at the endpoint [position unit / s²].",
}


def test_hermite_endpoint_class_texts():
    assert HermiteEndpoint.__module__ == "velunor.math"
    assert HermiteEndpoint.__qualname__ == "HermiteEndpoint"
    if sys.version_info >= (3, 10):
        assert HermiteEndpoint.__text_signature__ == "(position, velocity, acceleration)"
    doc = HermiteEndpoint.__doc__
    assert "quintic_hermite" in doc
    for name, text in ATTRIBUTE_DOCS.items():
        assert getattr(HermiteEndpoint, name).__doc__ == text
        assert text in doc


REPRS = [
    (((1, 2, 3), (0, 0, 0), (0, 0, 1e-5)),
     "HermiteEndpoint(position=(1.0, 2.0, 3.0), velocity=(0.0, 0.0, 0.0), acceleration=(0.0, 0.0, 1e-5))"),
    (((-0.5, 1e16, 2.5e-7), (1e16, -2.5e-7, -0.5), (0.1, -0.0, 123456.789)),
     "HermiteEndpoint(position=(-0.5, 1e16, 2.5e-7), velocity=(1e16, -2.5e-7, -0.5), "
     "acceleration=(0.1, -0.0, 123456.789))"),
    (((1e-4, 9.999e15, -3e-300), (1.0 / 3.0, 0, 0), (0, 0, 0)),
     "HermiteEndpoint(position=(0.0001, 9999000000000000.0, -3e-300), velocity=(0.3333333333333333, 0.0, 0.0), "
     "acceleration=(0.0, 0.0, 0.0))"),
]


@pytest.mark.parametrize("vectors, text", REPRS)
def test_hermite_endpoint_repr_and_str(vectors, text):
    endpoint = HermiteEndpoint(*vectors)
    assert repr(endpoint) == text
    assert str(endpoint) == text


def test_hermite_endpoint_construction_by_keyword_and_getters():
    endpoint = HermiteEndpoint(acceleration=(7, 8, 9), position=(1, 2, 3), velocity=Triple(4, 5, 6))
    check(endpoint.position, (1.0, 2.0, 3.0), 0.0)
    check(endpoint.velocity, (4.0, 5.0, 6.0), 0.0)
    check(endpoint.acceleration, (7.0, 8.0, 9.0), 0.0)
    for name in ATTRIBUTE_DOCS:
        first, second = getattr(endpoint, name), getattr(endpoint, name)
        assert first == second and first is not second  # a new tuple on every read


@pytest.mark.parametrize("args, kwargs, error, message", [
    (([1, 2, 3], ZERO3, ZERO3), {}, TypeError, "argument 'position': 'list' object cannot be cast as 'tuple'"),
    ((ZERO3, (1, 2), ZERO3), {}, ValueError, "expected tuple of length 3, but got tuple of length 2"),
    ((ZERO3, ZERO3, (0, 0, "z")), {}, TypeError, "argument 'acceleration': must be real number, not str"),
    ((ZERO3, ZERO3), {}, TypeError,
     "HermiteEndpoint.__new__() missing 1 required positional argument: 'acceleration'"),
    ((ZERO3, ZERO3, ZERO3), {"jerk": ZERO3}, TypeError,
     "HermiteEndpoint.__new__() got an unexpected keyword argument 'jerk'"),
])
def test_hermite_endpoint_constructor_errors(args, kwargs, error, message):
    with pytest.raises(error) as info:
        HermiteEndpoint(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize("name", list(ATTRIBUTE_DOCS))
def test_hermite_endpoint_setters(name):
    endpoint = HermiteEndpoint((9, 9, 9), (9, 9, 9), (9, 9, 9))
    setattr(endpoint, name, (1, 2, 3))
    check(getattr(endpoint, name), (1.0, 2.0, 3.0), 0.0)
    others = [other for other in ATTRIBUTE_DOCS if other != name]
    assert all(getattr(endpoint, other) == (9.0, 9.0, 9.0) for other in others)

    failures = [
        ([1, 2, 3], TypeError, "argument 'value': 'list' object cannot be cast as 'tuple'"),
        ((1, 2), ValueError, "expected tuple of length 3, but got tuple of length 2"),
        ((1, 2, None), TypeError, "argument 'value': must be real number, not NoneType"),
    ]
    for value, error, message in failures:
        with pytest.raises(error) as info:
            setattr(endpoint, name, value)
        assert str(info.value) == message
    with pytest.raises(AttributeError) as info:
        delattr(endpoint, name)
    assert str(info.value) == "can't delete attribute"
    check(getattr(endpoint, name), (1.0, 2.0, 3.0), 0.0)  # failed assignments changed nothing


def test_quintic_hermite_reads_the_endpoints_current_values():
    start = HermiteEndpoint((0, 0, 0), ZERO3, ZERO3)
    end = HermiteEndpoint((2, 4, 6), ZERO3, ZERO3)
    # With zero rates the blend weights at tau = 0.5 are exactly one half each.
    check(vm.quintic_hermite(start, end, 10.0, 0.5)[0], (1.0, 2.0, 3.0), 0.0)
    end.position = (4, 8, 12)
    check(vm.quintic_hermite(start=start, end=end, h=10.0, tau=0.5)[0], (2.0, 4.0, 6.0), 0.0)
    check(vm.quintic_hermite(start, start, 10.0, 0.5), (ZERO3, ZERO3), 0.0)  # one object as both ends
    check(end.position, (4.0, 8.0, 12.0), 0.0)


def test_hermite_endpoint_has_no_value_comparison_or_subclassing():
    a = HermiteEndpoint((1, 2, 3), ZERO3, ZERO3)
    b = HermiteEndpoint((1, 2, 3), ZERO3, ZERO3)
    assert a == a and a != b  # identity, as for object
    for dunder in ("__eq__", "__lt__", "__hash__", "__copy__", "__deepcopy__", "__reduce__"):
        assert getattr(HermiteEndpoint, dunder, None) is getattr(object, dunder, None)
    with pytest.raises(TypeError):
        a < b  # noqa: B015
    with pytest.raises(AttributeError):
        a.jerk = ZERO3
    with pytest.raises(TypeError):
        type("Sub", (HermiteEndpoint,), {})
