// The contents of `velunor.catalogs`, in order.
#include "bindings/catalogs/catalogs_classes.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {
namespace catalogs_module_local {

constexpr ModuleItem kItems[] = {
    module_class<catalogs::TLECatalog>(),
};

}  // namespace catalogs_module_local
}  // namespace

std::span<const ModuleItem> catalogs_module_items() { return catalogs_module_local::kItems; }

}  // namespace velunor::bindings
