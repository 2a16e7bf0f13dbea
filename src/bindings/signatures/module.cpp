// The contents of `velunor.signatures`, in order.
#include "bindings/glue/module_items.hpp"
#include "bindings/signatures/signatures_classes.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {
namespace signatures_module_local {

constexpr ModuleItem kItems[] = {
    module_class<signatures::AttitudeCharacterization>(),
};

}  // namespace signatures_module_local
}  // namespace

std::span<const ModuleItem> signatures_module_items() { return signatures_module_local::kItems; }

}  // namespace velunor::bindings
