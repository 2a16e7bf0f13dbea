// The classes of `velunor.bodies` built so far: `Earth`, a namespace of class attributes, and
// `EarthModel`, a view of one process-wide Earth model record (it holds the record's address and
// copies nothing).
#pragma once

#include "bindings/class_info.hpp"
#include "bodies/earth_gravity_model.hpp"

namespace velunor::bindings::bodies_classes {

struct EarthNamespace {};

struct EarthModelView {
    const bodies::EarthModel* model = nullptr;
};

}  // namespace velunor::bindings::bodies_classes

VELUNOR_CLASS_INFO(velunor::bindings::bodies_classes::EarthNamespace, "Earth");
VELUNOR_CLASS_INFO(velunor::bindings::bodies_classes::EarthModelView, "EarthModel");
