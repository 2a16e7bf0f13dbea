// The `velunor.math` submodule: the numeric foundations' functions and the HermiteEndpoint class.
//
// Every function is a direct call of the core operation of the same name. The core takes its
// sample lists as spans; Python hands over arbitrary sequences, so the adapters below receive
// the converted vectors and pass them on as spans.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/glue/bind.hpp"
#include "bindings/glue/module_ops.hpp"
#include "bindings/math/math_classes.hpp"
#include "bindings/registrars.hpp"
#include "core/float_text.hpp"
#include "math/angles.hpp"
#include "math/chebyshev.hpp"
#include "math/elementary.hpp"
#include "math/interpolation.hpp"
#include "math/statistics.hpp"

namespace velunor::bindings {
namespace {

using math::ChebyshevFitError;
using math::HermiteEndpoint;
using math::Vector3;

// ---- adapters ------------------------------------------------------------------------------------

std::optional<double> mean_of(std::vector<double> values) { return math::mean(values); }
// As with the other list adapters, the parameter is taken by value, so the converted samples
// belong to this call and stay alive while the core reads them.
std::optional<double> median_of(std::vector<double> values) { return math::median(values); }
// For samples 3 and 4 the result is sqrt((9 + 16) / 2), about 3.5355. An empty list comes back as
// an empty optional instead of an error.
std::optional<double> rms_of(std::vector<double> values) { return math::rms(values); }

// The two lists are converted independently and may differ in length. Nothing is checked here: the
// core answers a mismatch with an empty optional, which Python sees as None.
std::optional<std::pair<double, double>> linear_regression_of(std::vector<double> t, std::vector<double> y) {
    return math::linear_regression(t, y);
}

// The degree is unsigned, so a negative value cannot be represented and never reaches the core. A
// failed fit travels back inside the Result, not as a C++ exception.
Result<std::vector<double>, ChebyshevFitError> fit_chebyshev_of(std::vector<double> xs, std::vector<double> ys,
                                                                 std::uint64_t degree) {
    // The vectors turn into spans for the length of this call. The returned coefficients are an
    // owning vector, so nothing refers to xs or ys after they are destroyed.
    return math::fit_chebyshev(xs, ys, degree);
}

// The core fit wants at least one column; with none there is nothing to fit, and the Python face
// answers [] before looking at xs or degree (both have been converted by then).
Result<std::vector<std::vector<double>>, ChebyshevFitError> fit_chebyshev_multi_of(
    std::vector<double> xs, std::vector<std::vector<double>> ys_columns, std::uint64_t degree) {
    // This guard keeps the core's need for at least one column. It returns a success value, so xs
    // = [], ys_columns = [] and degree = 3 gives [] although three-degree fits otherwise need four
    // samples.
    if (ys_columns.empty()) return std::vector<std::vector<double>>{};
    // Column lengths are not compared with xs here; that check and its error belong to the core.
    return math::fit_chebyshev_multi(xs, ys_columns, degree);
}

// The order of the coefficients matters: index k multiplies T_k. An empty list is valid input and
// evaluates to 0.0.
double eval_chebyshev_of(std::vector<double> coefficients, double x) { return math::eval_chebyshev(coefficients, x); }

// ---- HermiteEndpoint ---------------------------------------------------------------------------

HermiteEndpoint make_hermite_endpoint(Vector3 position, Vector3 velocity, Vector3 acceleration) {
    // The braces fill the endpoint by position, and the three arguments share one type. Swapping
    // two of them would still compile and would silently exchange, say, velocity and acceleration.
    return HermiteEndpoint{position, velocity, acceleration};
}

// Appends to whatever out already holds and never clears it, which lets hermite_endpoint_text
// build the whole text in one string.
void append_vector(std::string& out, const Vector3& v) {
    out += '(';
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The separator goes before each component except the first, so there is no trailing
        // comma: 1, 2, 3 becomes (1.0, 2.0, 3.0).
        if (i > 0) out += ", ";
        core::append_float_debug(out, v[i]);
    }
    out += ')';
}

// repr and str alike; the debug float form keeps "1.0" distinguishable from an integer and
// shows tiny accelerations as 1e-5 rather than a run of zeros.
std::string hermite_endpoint_text(const HermiteEndpoint& endpoint) {
    // The labels repeat the constructor's parameter names in the same order, so the text reads
    // like a constructor call. Renaming a parameter in kHermiteEndpointItems means changing the
    // label here too.
    std::string out = "HermiteEndpoint(position=";
    append_vector(out, endpoint.position);
    out += ", velocity=";
    append_vector(out, endpoint.velocity);
    out += ", acceleration=";
    append_vector(out, endpoint.acceleration);
    out += ')';
    return out;
}

// This literal and several below contain non-ASCII characters such as ² and π. CPython decodes doc
// strings as UTF-8, so the file has to be saved and compiled with that encoding.
constexpr const char* kHermiteEndpointDoc =
    "Position, velocity and acceleration at a single grid endpoint, the input to ``quintic_hermite``.\n"
    "\n"
    "The three vectors form a time-derivative chain: velocity is the rate of change of position and\n"
    "acceleration that of velocity. Their units are not enforced.\n"
    "\n"
    "Attributes:\n"
    "    position: Position at the endpoint [any spatial unit].\n"
    "    velocity: Velocity at the endpoint [position unit / s].\n"
    "    acceleration: Acceleration at the endpoint [position unit / s²].";

using BH = Bind<HermiteEndpoint>;
// A readable and writable attribute takes two entries, a getter and a setter, which must agree in
// both the name string and the member pointer. A setter replaces the whole vector, so changing one
// component means assigning all three. The table sits at namespace scope and therefore outlives
// the spec built from it below.
const ClassItem kHermiteEndpointItems[] = {
    BH::constructor<&make_hermite_endpoint, "(position, velocity, acceleration)">(),
    BH::getter<&HermiteEndpoint::position>("position", "Position at the endpoint [any spatial unit]."),
    BH::getter<&HermiteEndpoint::velocity>("velocity", "Velocity at the endpoint [position unit / s]."),
    BH::getter<&HermiteEndpoint::acceleration>("acceleration",
                                               "Acceleration at the endpoint [position unit / s²]."),
    BH::setter<&HermiteEndpoint::position>("position",
                                           "Sets the position at the endpoint.\n\n"
                                           "Takes a tuple of three floats [any spatial unit]."),
    BH::setter<&HermiteEndpoint::velocity>("velocity",
                                           "Sets the velocity at the endpoint.\n\n"
                                           "Takes a tuple of three floats [position unit / s]."),
    BH::setter<&HermiteEndpoint::acceleration>("acceleration",
                                               "Sets the acceleration at the endpoint.\n\n"
                                               "Takes a tuple of three floats [position unit / s²]."),
    BH::repr<&hermite_endpoint_text>(),
    BH::str<&hermite_endpoint_text>(),
};

// ---- doc strings -------------------------------------------------------------------------------

constexpr const char* kGetFractionalModuloDoc =
    "Returns the truncated-division remainder ``a − trunc(a / b) × b``.\n"
    "\n"
    "The remainder keeps the sign of ``a`` (a floored modulo would follow ``b``), so\n"
    "``get_fractional_modulo(-7, 3)`` is ``-1``.\n"
    "\n"
    "Args:\n"
    "    a: Dividend.\n"
    "    b: Divisor.\n"
    "\n"
    "Returns:\n"
    "    The remainder, with the sign of ``a``; NaN when ``b`` is zero.";

// For example, -π/2 becomes 3π/2 and 5π/2 becomes π/2. The 2π exception comes from rounding:
// adding -1e-20 to 2π changes nothing in a double, so code that uses the result to pick a bin must
// allow for the upper end.
constexpr const char* kWrapAngleDoc =
    "Wraps an angle into ``[0, 2π)``.\n"
    "\n"
    "Args:\n"
    "    angle: Angle [rad].\n"
    "\n"
    "Returns:\n"
    "    The same direction as an angle in ``[0, 2π)`` [rad]. A negative angle so small that the\n"
    "    wrapped value rounds up to 2π returns 2π itself.";

// A difference of 3π/2 becomes -π/2, the shorter way round. At exactly half a turn the sign of the
// input is lost, so it cannot tell the direction of rotation there.
constexpr const char* kWrapDeltaAngleDoc =
    "Wraps an angle difference into ``[-π, π)``.\n"
    "\n"
    "Args:\n"
    "    delta: Angle difference [rad].\n"
    "\n"
    "Returns:\n"
    "    The same difference in ``[-π, π)`` [rad]; both π and -π give -π.";

// The degree counterpart of wrap_angle: -90 becomes 270 and 725 becomes 5.
constexpr const char* kWrapDegreesDoc =
    "Wraps an angle in degrees into ``[0, 360)``.\n"
    "\n"
    "Args:\n"
    "    angle: Angle [deg].\n"
    "\n"
    "Returns:\n"
    "    The same direction as an angle in ``[0, 360)`` [deg].";

// The ordinate comes first, as in atan2. For y = -1 and x = 0, atan2 gives -π/2, and adding 2π
// gives 3π/2, about 4.712.
constexpr const char* kActanDoc =
    "Four-quadrant arctangent wrapped into ``[0, 2π)``.\n"
    "\n"
    "Negative results of ``atan2`` are moved up by 2π, as the SGP4 family of theories keeps its\n"
    "angles.\n"
    "\n"
    "Args:\n"
    "    y: Ordinate (sine side).\n"
    "    x: Abscissa (cosine side).\n"
    "\n"
    "Returns:\n"
    "    The angle of ``(x, y)`` in ``[0, 2π)`` [rad].";

// The substitute value is -300 · ln 10. A caller gets a large negative number where the plain
// logarithm would give minus infinity or NaN, so sums that include it stay finite.
constexpr const char* kSafeLnDoc =
    "Natural logarithm with a finite floor for non-positive arguments.\n"
    "\n"
    "Args:\n"
    "    x: Argument.\n"
    "\n"
    "Returns:\n"
    "    ``ln(x)`` for positive ``x``; ``ln(1e-300)`` = -690.7755278982137 for ``x <= 0``; NaN stays\n"
    "    NaN.";

// An argument of 1.0000000000000002 gives 0 instead of NaN. The clamp does not look at how far out
// the argument is: 1.5 also gives 0, so a grossly wrong cosine goes unnoticed.
constexpr const char* kSafeAcosDoc =
    "Clamps ``x`` to ``[-1, 1]`` then takes ``acos``.\n"
    "\n"
    "Rounding can push the cosine of nearly parallel unit vectors just past 1; the clamp keeps\n"
    "such arguments in the domain. NaN passes through.\n"
    "\n"
    "Args:\n"
    "    x: Cosine of the angle.\n"
    "\n"
    "Returns:\n"
    "    The angle in ``[0, π]`` [rad].";

// The clamp works as for safe_acos, with the ends at ±π/2: an argument of -1.0000000000000002
// gives -π/2.
constexpr const char* kSafeAsinDoc =
    "Clamps ``x`` to ``[-1, 1]`` then takes ``asin``.\n"
    "\n"
    "Rounding can push a sine just past ±1; the clamp keeps such arguments in the domain. NaN\n"
    "passes through.\n"
    "\n"
    "Args:\n"
    "    x: Sine of the angle.\n"
    "\n"
    "Returns:\n"
    "    The angle in ``[-π/2, π/2]`` [rad].";

// An empty sequence is not an error, so Python callers have to test for None before doing
// arithmetic with the result.
constexpr const char* kMeanDoc =
    "Arithmetic mean of a sequence of samples.\n"
    "\n"
    "Args:\n"
    "    values: The samples (any sequence of floats).\n"
    "\n"
    "Returns:\n"
    "    The mean, or ``None`` when there are no samples.";

// For 4, 1, 3, 2 the middle samples in sorted order are 2 and 3, so the median is 2.5, a value
// that need not occur among the samples.
constexpr const char* kMedianDoc =
    "Median of a sequence of samples.\n"
    "\n"
    "For an even count the result is the mean of the two middle samples. NaN samples make the\n"
    "result some sample near the middle; filter them out first.\n"
    "\n"
    "Args:\n"
    "    values: The samples (any sequence of floats).\n"
    "\n"
    "Returns:\n"
    "    The median, or ``None`` when there are no samples.";

// The mean is not subtracted first, so a constant offset counts: samples 5, 5, 5 give 5, where a
// standard deviation would give 0.
constexpr const char* kRmsDoc =
    "Root-mean-square of a sequence of samples.\n"
    "\n"
    "Args:\n"
    "    values: The samples (any sequence of floats).\n"
    "\n"
    "Returns:\n"
    "    ``sqrt(sum(x * x) / n)``, or ``None`` when there are no samples.";

// The intercept comes before the slope, and callers unpack by position. For t = 0, 1, 2 and y = 1,
// 3, 5 the result is (1, 2).
constexpr const char* kLinearRegressionDoc =
    "Ordinary least-squares fit of ``y = intercept + slope · t``.\n"
    "\n"
    "Args:\n"
    "    t: The abscissae.\n"
    "    y: The ordinates, one per abscissa.\n"
    "\n"
    "Returns:\n"
    "    ``(intercept, slope)``, or ``None`` when there are fewer than two samples, the lists differ\n"
    "    in length, or the abscissae are (nearly) all equal so that no slope is determined.";

// A domain [a, b] maps onto the basis interval by u = (2x - a - b) / (b - a): with a = 0 and b =
// 10, x = 7.5 gives u = 0.5. The same mapping must be applied to the point later passed to
// eval_chebyshev, because the coefficients carry no record of it.
constexpr const char* kFitChebyshevDoc =
    "Least-squares fits a Chebyshev polynomial of the first kind to sampled data.\n"
    "\n"
    "The abscissae are used as given. The basis is well conditioned on ``[-1, 1]``, so map a\n"
    "physical domain onto that interval before fitting.\n"
    "\n"
    "Args:\n"
    "    xs: The sample abscissae.\n"
    "    ys: The sample ordinates, one per abscissa.\n"
    "    degree: The degree of the series, a non-negative integer.\n"
    "\n"
    "Returns:\n"
    "    The ``degree + 1`` coefficients ``c_0 .. c_degree`` of ``Σ c_k · T_k(x)``, ``c_0`` first.\n"
    "\n"
    "Raises:\n"
    "    ValueError: The lengths of ``xs`` and ``ys`` differ, there are fewer than ``degree + 1``\n"
    "        samples, or the abscissae do not span enough distinct points (rank-deficient design).";

// Sharing the decomposition is the reason to prefer this over repeated single fits, for instance
// for the x, y and z of one trajectory sampled at common times.
constexpr const char* kFitChebyshevMultiDoc =
    "Least-squares fits a Chebyshev series to several ordinate columns at once.\n"
    "\n"
    "The design matrix of ``xs`` is decomposed once and shared by every column; each column gets\n"
    "the coefficients [`fit_chebyshev`][velunor.math.fit_chebyshev] would give it alone.\n"
    "\n"
    "Args:\n"
    "    xs: The sample abscissae shared by all columns.\n"
    "    ys_columns: The ordinate columns, each with one value per abscissa.\n"
    "    degree: The degree of the series, a non-negative integer.\n"
    "\n"
    "Returns:\n"
    "    One list of ``degree + 1`` coefficients per column, in column order; ``[]`` when\n"
    "    ``ys_columns`` is empty.\n"
    "\n"
    "Raises:\n"
    "    ValueError: As for [`fit_chebyshev`][velunor.math.fit_chebyshev]; the first column whose\n"
    "        length differs from ``xs`` is the one reported.";

// For coefficients 1, 2, 3 at x = 0.5 the recurrence runs from the top: b2 = 3, b1 = 2 + 2 · 0.5 ·
// 3 = 5, and the result is 1 + 0.5 · 5 - 3 = 0.5. The direct sum 1 + 2 · 0.5 + 3 · (-0.5) agrees.
constexpr const char* kEvalChebyshevDoc =
    "Evaluates a Chebyshev series at a point via the Clenshaw recurrence.\n"
    "\n"
    "Args:\n"
    "    coefficients: The coefficients ``c_0 .. c_N``, ``c_0`` first, as\n"
    "        [`fit_chebyshev`][velunor.math.fit_chebyshev] returns them.\n"
    "    x: The point, in the abscissa scale of the fit.\n"
    "\n"
    "Returns:\n"
    "    ``Σ c_k · T_k(x)``; 0.0 when there are no coefficients.";

// The query time is given as a fraction, not in seconds: with h = 60 and tau = 0.25 the result is
// for 15 s after the start. The derivatives in both endpoints must use the same time unit as h.
constexpr const char* kQuinticHermiteDoc =
    "Quintic Hermite interpolation using position, velocity, and acceleration at\n"
    "both endpoints.\n"
    "\n"
    "The interpolant matches all three at both ends of the step, so its position error is of\n"
    "order h⁶ and its velocity error of order h⁵.\n"
    "\n"
    "Args:\n"
    "    start: The endpoint at the start of the step (``tau = 0``).\n"
    "    end: The endpoint at the end of the step (``tau = 1``).\n"
    "    h: The step duration [s].\n"
    "    tau: The elapsed fraction of the step; values outside ``[0, 1]`` extrapolate.\n"
    "\n"
    "Returns:\n"
    "    ``(position, velocity)``, two tuples of three floats [position unit, position unit / s].";

// Takes bare vectors because no acceleration is needed. The order is position then velocity for
// each end, not both positions first, and a mix-up goes undetected since the four have the same
// shape.
constexpr const char* kCubicHermiteDoc =
    "Cubic Hermite interpolation using position and velocity at both endpoints.\n"
    "\n"
    "Args:\n"
    "    p0: The position at the start of the step [any spatial unit].\n"
    "    v0: The velocity at the start of the step [position unit / s].\n"
    "    p1: The position at the end of the step [position unit].\n"
    "    v1: The velocity at the end of the step [position unit / s].\n"
    "    h: The step duration [s].\n"
    "    tau: The elapsed fraction of the step; values outside ``[0, 1]`` extrapolate.\n"
    "\n"
    "Returns:\n"
    "    ``(position, velocity)``, two tuples of three floats [position unit, position unit / s].";

// For nodes 0, 1, 2, 3 the weights are -1/6, 1/2, -1/2, 1/6. They depend on the nodes alone, which
// is why they can be reused across query points.
constexpr const char* kBarycentricWeightsDoc =
    "Computes the four barycentric weights for a set of four interpolation nodes.\n"
    "\n"
    "Compute them once per node set and reuse them for every query point.\n"
    "\n"
    "Args:\n"
    "    xs: The nodes ``(x0, x1, x2, x3)``.\n"
    "\n"
    "Returns:\n"
    "    ``(w0, w1, w2, w3)`` with ``w_i = 1 / Π_{j≠i} (x_i − x_j)``; coincident nodes give\n"
    "    infinite weights.";

// With nodes 0, 1, 2, 3 and x = 1.5, the terms w_i / (x - x_i) are -1/9, 1, 1, -1/9. Dividing by
// their sum 16/9 gives -1/16, 9/16, 9/16, -1/16. The exact-node case is separate because x - x_i
// would be a zero divisor.
constexpr const char* kBarycentricCoefficientsDoc =
    "Computes the four normalized barycentric interpolation coefficients at ``x``.\n"
    "\n"
    "Args:\n"
    "    x: The query point.\n"
    "    xs: The nodes ``(x0, x1, x2, x3)``.\n"
    "    weights: The weights of these nodes from ``get_4pt_barycentric_weights``.\n"
    "\n"
    "Returns:\n"
    "    ``(c0, c1, c2, c3)``, summing to 1 up to rounding. When ``x`` equals a node exactly the\n"
    "    result is that node's unit coefficient (the first equal node wins).";

// Continuing with those coefficients, the values 0, 1, 4, 9 give (9 + 36 - 9) / 16 = 2.25, which
// is 1.5 squared. One coefficient set serves any number of value sets on the same nodes.
constexpr const char* kApplyCoefficientsDoc =
    "Applies four barycentric coefficients to four function values.\n"
    "\n"
    "Args:\n"
    "    coeffs: The coefficients ``(c0, c1, c2, c3)`` at the query point.\n"
    "    ys: The function values at the four nodes.\n"
    "\n"
    "Returns:\n"
    "    The interpolated value ``c0·y0 + c1·y1 + c2·y2 + c3·y3``.";

// Adds the definitions in list order. The list holds pointers, and CPython function objects keep
// pointing at their PyMethodDef, so each definition must live as long as the functions made from
// it, never as a local.
bool add_functions(PyObject* module, std::initializer_list<PyMethodDef*> defs) {
    for (PyMethodDef* def : defs) {
        // Stops at the first failure. Functions added before it are not removed here; the caller
        // learns of the failure through the false result.
        if (!add_method_def(module, def)) return false;
    }
    return true;
}

// The scalar and list functions, then the class, then the interpolation kernels that use it.
bool fill_math_module(PyObject* module) {
    // The && chain fixes the order and skips the remaining steps once one fails. Each signature
    // string names the Python parameters in the order of the C++ ones, so the two must be changed
    // together. Functions taking lists go through the adapters above, while the scalar and
    // fixed-size ones bind the core directly.
    return add_functions(
               module,
               {
                   function_def<&math::get_fractional_modulo, "get_fractional_modulo(a, b)">(kGetFractionalModuloDoc),
                   function_def<&math::wrap_angle, "wrap_angle(angle)">(kWrapAngleDoc),
                   function_def<&math::wrap_delta_angle, "wrap_delta_angle(delta)">(kWrapDeltaAngleDoc),
                   function_def<&math::wrap_degrees, "wrap_degrees(angle)">(kWrapDegreesDoc),
                   function_def<&math::actan, "actan(y, x)">(kActanDoc),
                   function_def<&math::safe_ln, "safe_ln(x)">(kSafeLnDoc),
                   function_def<&math::safe_acos, "safe_acos(x)">(kSafeAcosDoc),
                   function_def<&math::safe_asin, "safe_asin(x)">(kSafeAsinDoc),
                   function_def<&mean_of, "mean(values)">(kMeanDoc),
                   function_def<&median_of, "median(values)">(kMedianDoc),
                   function_def<&rms_of, "rms(values)">(kRmsDoc),
                   function_def<&linear_regression_of, "linear_regression(t, y)">(kLinearRegressionDoc),
                   function_def<&fit_chebyshev_of, "fit_chebyshev(xs, ys, degree)">(kFitChebyshevDoc),
                   function_def<&fit_chebyshev_multi_of, "fit_chebyshev_multi(xs, ys_columns, degree)">(
                       kFitChebyshevMultiDoc),
                   function_def<&eval_chebyshev_of, "eval_chebyshev(coefficients, x)">(kEvalChebyshevDoc),
               }) &&
           register_class<HermiteEndpoint>(module) &&
           add_functions(
               module,
               {
                   function_def<&math::quintic_hermite, "quintic_hermite(start, end, h, tau)">(kQuinticHermiteDoc),
                   function_def<&math::cubic_hermite, "cubic_hermite(p0, v0, p1, v1, h, tau)">(kCubicHermiteDoc),
                   function_def<&math::get_4pt_barycentric_weights, "get_4pt_barycentric_weights(xs)">(
                       kBarycentricWeightsDoc),
                   function_def<&math::get_4pt_barycentric_coefficients,
                                "get_4pt_barycentric_coefficients(x, xs, weights)">(kBarycentricCoefficientsDoc),
                   function_def<&math::apply_4pt_coefficients, "apply_4pt_coefficients(coeffs, ys)">(
                       kApplyCoefficientsDoc),
               });
}

}  // namespace

// The spec is built on the first call and shared by later ones, so the returned reference stays
// valid. C++ guarantees that concurrent first calls initialise a local static once.
const ClassTypeSpec& ClassInfo<math::HermiteEndpoint>::spec() {
    static const ClassTypeSpec spec = Bind<math::HermiteEndpoint>::spec(kHermiteEndpointDoc, kHermiteEndpointItems);
    return spec;
}

// Passes fill_math_module as a callback to populate the submodule and hands the success flag to
// the caller, which must check it.
bool register_math_module(PyObject* root) { return register_submodule(root, "math", fill_math_module); }

}  // namespace velunor::bindings
