// The item functions of the Python class `Constellation`: one `ClassItem name()` per line of
// constellation_items.def, each defined in the .cpp file of the member's group. Include this
// header in such a file and define the functions in namespace velunor::bindings::constellation_items.
#pragma once

#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings::constellation_items {

using B = Bind<bodies::Constellation>;

#define VELUNOR_CONSTELLATION_ITEM(name) ClassItem name();
#include "bindings/bodies/constellation/constellation_items.def"
#undef VELUNOR_CONSTELLATION_ITEM

}  // namespace velunor::bindings::constellation_items
