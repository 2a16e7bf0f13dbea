// The Python class ObservationCollection of `velunor.estimation`.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/observation_collection.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::ObservationCollection, "ObservationCollection");
