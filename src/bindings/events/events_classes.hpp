// The classes of `velunor.events` built so far.
#pragma once

#include "bindings/class_info.hpp"
#include "objects/close_approach.hpp"
#include "objects/field_of_view.hpp"
#include "elements/horizon_access_records.hpp"
#include "events/launch/burn_execution.hpp"
#include "objects/maneuver_event.hpp"
#include "objects/proximity_event.hpp"
#include "elements/sensor_access.hpp"
#include "events/separation_event.hpp"

// Pairs each C++ event type with the string that names its Python class, one VELUNOR_CLASS_INFO
// line per type. Sources that bind these types include this header and then define
// ClassInfo<T>::spec() for them, as the field-of-view, horizon-access and burn-dispersion sources
// do. The lines stand at global scope, so each type is written with its full namespace;
// BurnDispersion is the one taken from the nested launch namespace.
VELUNOR_CLASS_INFO(velunor::events::CloseApproach, "CloseApproach");
VELUNOR_CLASS_INFO(velunor::events::CloseApproachReport, "CloseApproachReport");
VELUNOR_CLASS_INFO(velunor::events::FieldOfViewCandidate, "FieldOfViewCandidate");
VELUNOR_CLASS_INFO(velunor::events::FieldOfViewReport, "FieldOfViewReport");
VELUNOR_CLASS_INFO(velunor::events::HorizonAccess, "HorizonAccess");
VELUNOR_CLASS_INFO(velunor::events::HorizonAccessReport, "HorizonAccessReport");
VELUNOR_CLASS_INFO(velunor::events::launch::BurnDispersion, "BurnDispersion");
VELUNOR_CLASS_INFO(velunor::events::ManeuverEvent, "ManeuverEvent");
VELUNOR_CLASS_INFO(velunor::events::ManeuverReport, "ManeuverReport");
VELUNOR_CLASS_INFO(velunor::events::ProximityEvent, "ProximityEvent");
VELUNOR_CLASS_INFO(velunor::events::ProximityReport, "ProximityReport");
VELUNOR_CLASS_INFO(velunor::events::SensorAccess, "SensorAccess");
VELUNOR_CLASS_INFO(velunor::events::SensorAccessReport, "SensorAccessReport");
VELUNOR_CLASS_INFO(velunor::events::SeparationEvent, "SeparationEvent");
