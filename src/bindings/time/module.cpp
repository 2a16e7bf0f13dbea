// The contents of `velunor.time`, in order.
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {

constexpr ModuleItem kItems[] = {
    module_class<time::ModifiedJulianDate>(),
    module_class<time::TimeSpan>(),
    module_class<time::CalendarComponents>(),
};

}  // namespace

std::span<const ModuleItem> time_module_items() { return kItems; }

}  // namespace velunor::bindings
