// The contents of `velunor.math`, in order: the scalar and list functions, the HermiteEndpoint
// class, then the interpolation kernels that use it. Every function is the core operation of the
// same name; sample lists arrive as spans over the converted sequence.
#include <span>
#include <vector>

#include "bindings/glue/module_items.hpp"
#include "bindings/math/math_classes.hpp"
#include "bindings/math/math_docs.hpp"
#include "bindings/submodules.hpp"
#include "math/angles.hpp"
#include "math/chebyshev.hpp"
#include "math/elementary.hpp"
#include "math/interpolation.hpp"
#include "math/statistics.hpp"

namespace velunor::bindings {
namespace {
namespace math_module_local {

using namespace math_docs;

// With no columns there is nothing to fit: the answer is [] before xs or degree is looked at
// (both have been converted by then).
Result<std::vector<std::vector<double>>, math::ChebyshevFitError> fit_chebyshev_multi(
    std::span<const double> xs, std::span<const std::vector<double>> ys_columns, std::uint64_t degree) {
    if (ys_columns.empty()) return std::vector<std::vector<double>>{};
    return math::fit_chebyshev_multi(xs, ys_columns, degree);
}

constexpr ModuleItem kItems[] = {
    module_function<&math::get_fractional_modulo, "get_fractional_modulo(a, b)">(kGetFractionalModuloDoc),
    module_function<&math::wrap_angle, "wrap_angle(angle)">(kWrapAngleDoc),
    module_function<&math::wrap_delta_angle, "wrap_delta_angle(delta)">(kWrapDeltaAngleDoc),
    module_function<&math::wrap_degrees, "wrap_degrees(angle)">(kWrapDegreesDoc),
    module_function<&math::actan, "actan(y, x)">(kActanDoc),
    module_function<&math::safe_ln, "safe_ln(x)">(kSafeLnDoc),
    module_function<&math::safe_acos, "safe_acos(x)">(kSafeAcosDoc),
    module_function<&math::safe_asin, "safe_asin(x)">(kSafeAsinDoc),
    module_function<&math::mean, "mean(values)">(kMeanDoc),
    module_function<&math::median, "median(values)">(kMedianDoc),
    module_function<&math::rms, "rms(values)">(kRmsDoc),
    module_function<&math::linear_regression, "linear_regression(t, y)">(kLinearRegressionDoc),
    module_function<&math::fit_chebyshev, "fit_chebyshev(xs, ys, degree)">(kFitChebyshevDoc),
    module_function<&fit_chebyshev_multi, "fit_chebyshev_multi(xs, ys_columns, degree)">(kFitChebyshevMultiDoc),
    module_function<&math::eval_chebyshev, "eval_chebyshev(coefficients, x)">(kEvalChebyshevDoc),
    module_class<math::HermiteEndpoint>(),
    module_function<&math::quintic_hermite, "quintic_hermite(start, end, h, tau)">(kQuinticHermiteDoc),
    module_function<&math::cubic_hermite, "cubic_hermite(p0, v0, p1, v1, h, tau)">(kCubicHermiteDoc),
    module_function<&math::get_4pt_barycentric_weights, "get_4pt_barycentric_weights(xs)">(kBarycentricWeightsDoc),
    module_function<&math::get_4pt_barycentric_coefficients, "get_4pt_barycentric_coefficients(x, xs, weights)">(
        kBarycentricCoefficientsDoc),
    module_function<&math::apply_4pt_coefficients, "apply_4pt_coefficients(coeffs, ys)">(kApplyCoefficientsDoc),
};

}  // namespace math_module_local
}  // namespace

std::span<const ModuleItem> math_module_items() { return math_module_local::kItems; }

}  // namespace velunor::bindings
