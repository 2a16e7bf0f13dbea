// AttitudeCharacterization: the result of a light-curve stability characterisation. Its getters
// come from the record's field list; the library makes its instances.
#include "bindings/glue/bind.hpp"
#include "bindings/signatures/signatures_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {

const ClassTypeSpec& ClassInfo<signatures::AttitudeCharacterization>::spec() {
    static const ClassTypeSpec spec = Bind<signatures::AttitudeCharacterization>::spec(
        "Result of a satellite-stability characterization run.", {});
    return spec;
}

}  // namespace velunor::bindings
