// SigmaPointParameters: the Python face of the unscented transform's scaling.
#include "bindings/estimation/unscented_filter_classes.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_sigma_point_parameters_local {

using estimation::SigmaPointParameters;

// The values are stored as given: the filter, not the record, meets what they do to the weights.
SigmaPointParameters make(Omittable<double> alpha, Omittable<double> beta, Omittable<double> kappa) {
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
    beta (float): distribution-shape parameter; 2.0 is optimal for Gaussian state distributions (the default).
    kappa (float): secondary scaling parameter; 0.0, the default, is the standard choice for state estimation.)doc",
        estimation_sigma_point_parameters_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
