// The contents of each submodule of the package, one function per submodule, defined in
// `src/bindings/<submodule>/module.cpp` as the ordered list of its classes and functions.
#pragma once

#include <span>

#include "bindings/glue/module_items.hpp"

namespace velunor::bindings {

std::span<const ModuleItem> bodies_module_items();
std::span<const ModuleItem> catalogs_module_items();
std::span<const ModuleItem> constants_module_items();
std::span<const ModuleItem> data_module_items();
std::span<const ModuleItem> elements_module_items();
std::span<const ModuleItem> enums_module_items();
std::span<const ModuleItem> estimation_module_items();
std::span<const ModuleItem> events_module_items();
std::span<const ModuleItem> frames_module_items();
std::span<const ModuleItem> time_module_items();
std::span<const ModuleItem> math_module_items();
std::span<const ModuleItem> propagation_module_items();
std::span<const ModuleItem> schemas_module_items();
std::span<const ModuleItem> signatures_module_items();

// The root module's own functions, added after the submodules.
std::span<const ModuleItem> root_module_items();

}  // namespace velunor::bindings
