// The contents of `velunor.time`, in order.
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace time_module_local {

constexpr ModuleItem kItems[] = {
    module_class<time::ModifiedJulianDate>(),
    module_class<time::TimeSpan>(),
    module_class<time::CalendarComponents>(),
};

}  // namespace time_module_local
}  // namespace

std::span<const ModuleItem> time_module_items() { return time_module_local::kItems; }

}  // namespace velunor::bindings
