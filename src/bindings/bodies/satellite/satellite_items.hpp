// The item functions of the Python class `Satellite`: one `ClassItem name()` per line of
// satellite_items.def, each defined in the .cpp file of the member's group. Include this header
// in such a file and define the functions in namespace velunor::bindings::satellite_items.
#pragma once

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings::satellite_items {

using B = Bind<bodies::Satellite>;

#define VELUNOR_SATELLITE_ITEM(name) ClassItem name();
#include "bindings/bodies/satellite/satellite_items.def"
#undef VELUNOR_SATELLITE_ITEM

}  // namespace velunor::bindings::satellite_items
