// The result records of `velunor.elements` that carry computed values to Python: orbit plot
// snapshots and series, bore-to-body angles, injection targets and the advanced state bundle.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "elements/advanced_state_bundle.hpp"
#include "elements/bore_to_body_angles.hpp"
#include "elements/injection_target.hpp"
#include "elements/orbit_plot_data.hpp"

VELUNOR_CLASS_INFO(velunor::elements::BoreToBodyAngles, "BoreToBodyAngles");
VELUNOR_CLASS_INFO(velunor::elements::InjectionTarget, "InjectionTarget");
VELUNOR_CLASS_INFO(velunor::elements::OrbitPlotState, "OrbitPlotState");
VELUNOR_CLASS_INFO(velunor::elements::OrbitPlotData, "OrbitPlotData");
VELUNOR_CLASS_INFO(velunor::elements::AdvancedStateBundle, "AdvancedStateBundle");
