// The tracklet-formation classes of `velunor.estimation`.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "estimation/tracklet_formation_config.hpp"
#include "estimation/tracklet_formation_report.hpp"

// Pairs each C++ type with its Python class name; the matching spec() bodies are defined in each
// class's own source file.
VELUNOR_CLASS_INFO(velunor::estimation::TrackletFormationConfig, "TrackletFormationConfig");
VELUNOR_CLASS_INFO(velunor::estimation::TrackletFormationReport, "TrackletFormationReport");
