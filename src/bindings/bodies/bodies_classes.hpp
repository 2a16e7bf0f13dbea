// The classes of `velunor.bodies` built so far: `Sun` and `Moon`, namespaces of static methods;
// `Earth`, a namespace of class attributes; `EarthModel`, a view of one process-wide Earth model
// record, and `AtmosphereModel`, a view of one process-wide atmosphere model record (the views hold
// the record's address and copy nothing).
#pragma once

#include "bindings/class_info.hpp"
#include "environment/atmosphere/atmosphere_model.hpp"
#include "environment/earth_gravity_model.hpp"

namespace velunor::bindings::bodies_classes {

struct EarthNamespace {};

// `Sun` and `Moon`: namespaces of static methods over the process-wide tables and the series.
struct SunNamespace {};
struct MoonNamespace {};

struct EarthModelView {
    const bodies::EarthModel* model = nullptr;
};

struct AtmosphereModelView {
    const bodies::atmosphere::AtmosphereModel* model = nullptr;
};

}  // namespace velunor::bindings::bodies_classes

VELUNOR_CLASS_INFO(velunor::bindings::bodies_classes::SunNamespace, "Sun");
VELUNOR_CLASS_INFO(velunor::bindings::bodies_classes::MoonNamespace, "Moon");
VELUNOR_CLASS_INFO(velunor::bindings::bodies_classes::EarthNamespace, "Earth");
VELUNOR_CLASS_INFO(velunor::bindings::bodies_classes::EarthModelView, "EarthModel");
VELUNOR_CLASS_INFO(velunor::bindings::bodies_classes::AtmosphereModelView, "AtmosphereModel");
