// The contents of `velunor.elements`, in order.
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {

constexpr ModuleItem kItems[] = {
    module_class<elements::CartesianState>(),
    module_class<elements::CartesianVector>(),
    module_class<EphemerisObject>(),
    module_class<elements::KeplerianElements>(),
    module_class<elements::KeplerianState>(),
    module_class<elements::TLEForceTerms>(),
    module_class<elements::TLE>(),
};

}  // namespace

std::span<const ModuleItem> elements_module_items() { return kItems; }

}  // namespace velunor::bindings
