// The contents of `velunor.signatures`, in order.
#include "bindings/glue/module_items.hpp"
#include "bindings/signatures/signatures_classes.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {

constexpr ModuleItem kItems[] = {
    module_class<signatures::AttitudeCharacterization>(),
};

}  // namespace

std::span<const ModuleItem> signatures_module_items() { return kItems; }

}  // namespace velunor::bindings
