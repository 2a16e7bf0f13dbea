// The contents of `velunor.propagation`, in order.
#include "bindings/glue/module_items.hpp"
#include "bindings/propagation/burn_schedule_search_error.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {

constexpr ModuleItem kItems[] = {
    module_object("BurnScheduleSearchError", &burn_schedule_search_error_type),
};

}  // namespace

std::span<const ModuleItem> propagation_module_items() { return kItems; }

}  // namespace velunor::bindings
