// The doc strings of the `velunor.math` functions.
#pragma once

namespace velunor::bindings::math_docs {

// Holds the Python help texts of the math functions as plain constants, with no logic of its own.
// The raw strings keep line breaks and indentation exactly as typed, so the source layout is the
// layout a reader of the help sees. Each text also records results for edge cases such as NaN,
// empty or mismatched input, so a change to a function's behaviour there needs the same change
// here.
inline constexpr const char* kGetFractionalModuloDoc =
    R"doc(Returns the truncated-division remainder ``a − trunc(a / b) × b``.

The remainder keeps the sign of ``a`` (a floored modulo would follow ``b``), so
``get_fractional_modulo(-7, 3)`` is ``-1``.

Args:
    a (float): Dividend.
    b (float): Divisor.

Returns:
    The remainder, with the sign of ``a``; NaN when ``b`` is zero or an argument is NaN.)doc";

// For example, -π/2 becomes 3π/2. Adding 2π to -1e-20 changes nothing a double can hold, hence the
// exception: callers cannot rely on a result strictly below 2π.
inline constexpr const char* kWrapAngleDoc =
    R"doc(Wraps an angle into ``[0, 2π)``.

A NaN argument gives NaN in the result.

Args:
    angle (float): Angle [rad].

Returns:
    The same direction as an angle in ``[0, 2π)`` [rad]. A negative angle so small that the
    wrapped value rounds up to 2π returns 2π itself.)doc";

// For example, 3π/2 becomes -π/2. Leaving π out of the range gives a half turn a single
// representation.
inline constexpr const char* kWrapDeltaAngleDoc =
    R"doc(Wraps an angle difference into ``[-π, π)``.

A NaN argument gives NaN in the result.

Args:
    delta (float): Angle difference [rad].

Returns:
    The same difference in ``[-π, π)`` [rad]; both π and -π give -π.)doc";

// For example, -90 becomes 270 and 360 becomes 0.
inline constexpr const char* kWrapDegreesDoc =
    R"doc(Wraps an angle in degrees into ``[0, 360)``.

A NaN argument gives NaN in the result.

Args:
    angle (float): Angle [deg].

Returns:
    The same direction as an angle in ``[0, 360)`` [deg].)doc";

// The ordinate comes first, as in atan2: y = -1, x = 0 gives -π/2, moved up to 3π/2. Swapped
// arguments would give π.
inline constexpr const char* kActanDoc =
    R"doc(Four-quadrant arctangent wrapped into ``[0, 2π)``.

Negative results of ``atan2`` are moved up by 2π, as the SGP4 family of theories keeps its
angles.

A NaN argument gives NaN in the result.

Args:
    y (float): Ordinate (sine side).
    x (float): Abscissa (cosine side).

Returns:
    The angle of ``(x, y)`` in ``[0, 2π)`` [rad].)doc";

// The floor is -300 · ln 10. It keeps the minus infinity of ln(0) and the NaN of a negative
// argument out of later sums.
inline constexpr const char* kSafeLnDoc =
    R"doc(Natural logarithm with a finite floor for non-positive arguments.

Args:
    x (float): Argument.

Returns:
    ``ln(x)`` for positive ``x``; ``ln(1e-300)`` = -690.7755278982137 for ``x <= 0``; NaN stays
    NaN.)doc";

// For example, 1.0000000000000002 gives 0 instead of NaN. The clamp cannot tell rounding from a
// wrong input: 5 gives 0 as well.
inline constexpr const char* kSafeAcosDoc =
    R"doc(Clamps ``x`` to ``[-1, 1]`` then takes ``acos``.

Rounding can push the cosine of nearly parallel unit vectors just past 1; the clamp keeps
such arguments in the domain. NaN passes through.

Args:
    x (float): Cosine of the angle.

Returns:
    The angle in ``[0, π]`` [rad].)doc";

// For example, 1.0000000000000002 gives π/2, and so does 3, so a grossly wrong sine goes unnoticed
// too.
inline constexpr const char* kSafeAsinDoc =
    R"doc(Clamps ``x`` to ``[-1, 1]`` then takes ``asin``.

Rounding can push a sine just past ±1; the clamp keeps such arguments in the domain. NaN
passes through.

Args:
    x (float): Sine of the angle.

Returns:
    The angle in ``[-π/2, π/2]`` [rad].)doc";

// None keeps "no samples" apart from NaN, which a bad sample produces. Callers must test for None
// before doing arithmetic.
inline constexpr const char* kMeanDoc =
    R"doc(Arithmetic mean of a sequence of samples.

A NaN sample gives NaN in the result.

Args:
    values (Sequence[float]): The samples.

Returns:
    The mean, or ``None`` when there are no samples.)doc";

// For example, [4, 1, 3, 2] gives (2 + 3) / 2 = 2.5. NaN has no place in an ordering, so its
// effect has to be stated separately.
inline constexpr const char* kMedianDoc =
    R"doc(Median of a sequence of samples.

For an even count the result is the mean of the two middle samples. A NaN sample gives NaN.

Args:
    values (Sequence[float]): The samples.

Returns:
    The median, or ``None`` when there are no samples.)doc";

// The mean is not subtracted, so this is not a standard deviation: [3, 4] gives sqrt(25 / 2),
// about 3.54.
inline constexpr const char* kRmsDoc =
    R"doc(Root-mean-square of a sequence of samples.

A NaN sample gives NaN in the result.

Args:
    values (Sequence[float]): The samples.

Returns:
    ``sqrt(sum(x * x) / n)``, or ``None`` when there are no samples.)doc";

// The intercept comes first: t = [0, 1, 2] with y = [1, 3, 5] gives (1, 2). Unlike fit_chebyshev,
// mismatched lengths yield None, not an exception.
inline constexpr const char* kLinearRegressionDoc =
    R"doc(Ordinary least-squares fit of ``y = intercept + slope · t``.

A NaN sample gives NaN in the result.

Args:
    t (Sequence[float]): The abscissae.
    y (Sequence[float]): The ordinates, one per abscissa.

Returns:
    ``(intercept, slope)``, or ``None`` when there are fewer than two samples, the lists differ
    in length, or the abscissae are (nearly) all equal so that no slope is determined.)doc";

// For example, xs = [-1, 0, 1], ys = [1, 0, 1] and degree 2 give [0.5, 0, 0.5], since x² = (T_0 +
// T_2) / 2. Repeating one of those three abscissae leaves two distinct points for three
// coefficients, which raises ValueError.
inline constexpr const char* kFitChebyshevDoc =
    R"doc(Least-squares fits a Chebyshev polynomial of the first kind to sampled data.

The abscissae are used as given. The basis is well conditioned on ``[-1, 1]``, so map a
physical domain onto that interval before fitting.

Args:
    xs (Sequence[float]): The sample abscissae.
    ys (Sequence[float]): The sample ordinates, one per abscissa.
    degree (int): The degree of the series, a non-negative integer.

Returns:
    The ``degree + 1`` coefficients ``c_0 .. c_degree`` of ``Σ c_k · T_k(x)``, ``c_0`` first;
    all NaN when an abscissa is NaN (at every degree), and NaN ordinates give NaN coefficients.

Raises:
    ValueError: The lengths of ``xs`` and ``ys`` differ, there are fewer than ``degree + 1``
        samples, or the abscissae do not span enough distinct points (rank-deficient design).)doc";

// Decomposing once pays off when many columns share abscissae. One column of the wrong length
// fails the whole call, so no partial list comes back.
inline constexpr const char* kFitChebyshevMultiDoc =
    R"doc(Least-squares fits a Chebyshev series to several ordinate columns at once.

The design matrix of ``xs`` is decomposed once and shared by every column; each column gets
the coefficients [`fit_chebyshev`][velunor.math.fit_chebyshev] would give it alone.

Args:
    xs (Sequence[float]): The sample abscissae shared by all columns.
    ys_columns (Sequence[Sequence[float]]): The ordinate columns, each with one value per abscissa.
    degree (int): The degree of the series, a non-negative integer.

Returns:
    One list of ``degree + 1`` coefficients per column, in column order; ``[]`` when
    ``ys_columns`` is empty.

Raises:
    ValueError: As for [`fit_chebyshev`][velunor.math.fit_chebyshev]; the first column whose
        length differs from ``xs`` is the one reported.)doc";

// If the abscissae were mapped onto [-1, 1] for the fit, x needs the same mapping. For example,
// [0.5, 0, 0.5] at x = 0.5 gives 0.5 - 0.25 = 0.25.
inline constexpr const char* kEvalChebyshevDoc =
    R"doc(Evaluates a Chebyshev series at a point via the Clenshaw recurrence.

Args:
    coefficients (Sequence[float]): The coefficients ``c_0 .. c_N``, ``c_0`` first, as
        [`fit_chebyshev`][velunor.math.fit_chebyshev] returns them.
    x (float): The point, in the abscissa scale of the fit.

Returns:
    ``Σ c_k · T_k(x)``; 0.0 when there are no coefficients; NaN when ``x`` is NaN.)doc";

// Six end conditions fix the six coefficients of a quintic. From rest at 0 with constant
// acceleration 2 and h = 2, the end state is position 4, velocity 4; tau = 0.5 gives position 1,
// velocity 2.
inline constexpr const char* kQuinticHermiteDoc =
    R"doc(Quintic Hermite interpolation using position, velocity, and acceleration at
both endpoints.

The interpolant matches all three at both ends of the step, so its position error is of
order h⁶ and its velocity error of order h⁵.

A NaN argument gives NaN in the result.

Args:
    start (HermiteEndpoint): The endpoint at the start of the step (``tau = 0``).
    end (HermiteEndpoint): The endpoint at the end of the step (``tau = 1``).
    h (float): The step duration [s].
    tau (float): The elapsed fraction of the step; values outside ``[0, 1]`` extrapolate.

Returns:
    ``(position, velocity)``, two tuples of three floats [position unit, position unit / s].)doc";

// tau is a fraction but velocity is per second, so h scales the slope: from 0 to 1 with zero end
// velocities, tau = 0.5 gives velocity 1.5 for h = 1 and 0.75 for h = 2.
inline constexpr const char* kCubicHermiteDoc =
    R"doc(Cubic Hermite interpolation using position and velocity at both endpoints.

A NaN argument gives NaN in the result.

Args:
    p0 (tuple[float, float, float]): The position at the start of the step [any spatial unit].
    v0 (tuple[float, float, float]): The velocity at the start of the step [position unit / s].
    p1 (tuple[float, float, float]): The position at the end of the step [position unit].
    v1 (tuple[float, float, float]): The velocity at the end of the step [position unit / s].
    h (float): The step duration [s].
    tau (float): The elapsed fraction of the step; values outside ``[0, 1]`` extrapolate.

Returns:
    ``(position, velocity)``, two tuples of three floats [position unit, position unit / s].)doc";

// The weights depend on the nodes alone, not on x or the function values. Nodes (0, 1, 2, 3) give
// (-1/6, 1/2, -1/2, 1/6).
inline constexpr const char* kBarycentricWeightsDoc =
    R"doc(Computes the four barycentric weights for a set of four interpolation nodes.

Compute them once per node set and reuse them for every query point.

A NaN argument gives NaN in the result.

Args:
    xs (tuple[float, float, float, float]): The nodes ``(x0, x1, x2, x3)``.

Returns:
    ``(w0, w1, w2, w3)`` with ``w_i = 1 / Π_{j≠i} (x_i − x_j)``; coincident nodes give
    infinite weights.)doc";

// An exact node needs its own case because w_i / (x − x_i) would divide by zero. For nodes (0, 1,
// 2, 3), x = 1.5 gives (-0.0625, 0.5625, 0.5625, -0.0625).
inline constexpr const char* kBarycentricCoefficientsDoc =
    R"doc(Computes the four normalized barycentric interpolation coefficients at ``x``.

Args:
    x (float): The query point.
    xs (tuple[float, float, float, float]): The nodes ``(x0, x1, x2, x3)``.
    weights (tuple[float, float, float, float]): The weights of these nodes from ``get_4pt_barycentric_weights``.

Returns:
    ``(c0, c1, c2, c3)``, summing to 1 up to rounding. When ``x`` equals a node exactly the
    result is that node's unit coefficient (the first equal node wins). A NaN in ``x``,
    ``xs`` or ``weights`` gives NaN coefficients.)doc";

// The values must follow the node order used for the coefficients. With those for x = 1.5 on nodes
// 0 to 3, the squares (0, 1, 4, 9) give 0.5625 + 2.25 - 0.5625 = 2.25.
inline constexpr const char* kApplyCoefficientsDoc =
    R"doc(Applies four barycentric coefficients to four function values.

A NaN argument gives NaN in the result.

Args:
    coeffs (tuple[float, float, float, float]): The coefficients ``(c0, c1, c2, c3)`` at the query point.
    ys (tuple[float, float, float, float]): The function values at the four nodes.

Returns:
    The interpolated value ``c0·y0 + c1·y1 + c2·y2 + c3·y3``.)doc";

}  // namespace velunor::bindings::math_docs
