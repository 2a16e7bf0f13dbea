// SigmaPointParameters: the Python face of the unscented transform's scaling.
#include "bindings/estimation/unscented_filter_classes.hpp"
#include <initializer_list>
#include <string>

#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_sigma_point_parameters_local {

using estimation::SigmaPointParameters;

// Each value is checked where it enters: the spread must be finite and > 0 (a zero spread puts
// every weight's denominator at zero), the two shape parameters finite. What a finite choice does to
// the weights is met by the filter.
Result<SigmaPointParameters, std::string> make(Omittable<double> alpha, Omittable<double> beta,
                                               Omittable<double> kappa) {
    for (auto ok : {check_value<ValueRule::Positive>("alpha", alpha.value),
                    check_value<ValueRule::Finite>("beta", beta.value),
                    check_value<ValueRule::Finite>("kappa", kappa.value)}) {
        if (!ok) return Err{std::move(ok).error()};
    }
    SigmaPointParameters parameters;
    if (alpha.value) parameters.alpha = *alpha.value;
    if (beta.value) parameters.beta = *beta.value;
    if (kappa.value) parameters.kappa = *kappa.value;
    return parameters;
}

using B = Bind<SigmaPointParameters>;
const ClassItem kItems[] = {
    B::constructor<&make, "(alpha=1e-3, beta=2.0, kappa=0.0)">(),
    B::getter<&SigmaPointParameters::alpha>("alpha", "Sigma-point spread parameter [dimensionless]."),
    B::getter<&SigmaPointParameters::beta>("beta", "Distribution-shape parameter [dimensionless]."),
    B::getter<&SigmaPointParameters::kappa>("kappa", "Secondary scaling parameter [dimensionless]."),
};

}  // namespace estimation_sigma_point_parameters_local
}  // namespace

const ClassTypeSpec& ClassInfo<estimation::SigmaPointParameters>::spec() {
    static const ClassTypeSpec spec = Bind<estimation::SigmaPointParameters>::spec(
        R"doc(Sigma-point scaling parameters for the Van der Merwe scaled UKF.

Attributes:
    alpha (float): spread of the sigma points about the mean, a small positive number; default 1e-3.
    beta (float): distribution-shape parameter, finite; 2.0 is optimal for Gaussian state distributions (the default).
    kappa (float): secondary scaling parameter, finite; 0.0, the default, is the standard choice for state estimation.

The constructor refuses (ValueError naming the argument) an alpha that is not finite and > 0, and a beta or kappa that is NaN or infinite.)doc",
        estimation_sigma_point_parameters_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
