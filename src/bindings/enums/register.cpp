// The classes of `velunor.enums`, registered in their fixed order.
#include "bindings/enums/enums.hpp"
#include "bindings/glue/module_ops.hpp"
#include "bindings/registrars.hpp"

namespace velunor::bindings {

bool fill_enums_module(PyObject* module) {
    return register_class<core::ReferenceFrame>(module) && register_class<time::TimeSystem>(module);
}

}  // namespace velunor::bindings
