// The Python classes TruthObject and ScenarioArtifact of `velunor.elements`.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "objects/truth_object/truth_object.hpp"

VELUNOR_CLASS_INFO(velunor::elements::TruthObject, "TruthObject");
VELUNOR_CLASS_INFO(velunor::elements::ScenarioArtifact, "ScenarioArtifact");
