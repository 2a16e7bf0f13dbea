// AttitudeCharacterization: the result of a light-curve stability characterisation. Its getters
// come from the record's field list; the library makes its instances.
#include "bindings/glue/bind.hpp"
#include "bindings/signatures/signatures_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {

const ClassTypeSpec& ClassInfo<signatures::AttitudeCharacterization>::spec() {
    static const ClassTypeSpec spec = Bind<signatures::AttitudeCharacterization>::spec(
        R"doc(Result of a satellite-stability characterization run.

Returned by the three light-curve methods of Satellite: characterize_stability (string length),
characterize_stability_gregory_loredo (Gregory-Loredo) and characterize_stability_quasi_periodic_gp
(quasi-periodic Gaussian process). A period is present exactly when the object is not stable; the
log-odds are absent for the string-length method and present for the two Bayesian ones.)doc",
        {});
    return spec;
}

}  // namespace velunor::bindings
