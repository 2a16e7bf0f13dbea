// The launch-window classes of `velunor.events`: the swept window and the sweep configuration.
#pragma once

#include "bindings/class_info.hpp"
#include "events/launch/window/launch_window.hpp"
#include "events/launch/window/window_sweep_config.hpp"

VELUNOR_CLASS_INFO(velunor::events::launch::LaunchWindow, "LaunchWindow");
VELUNOR_CLASS_INFO(velunor::events::launch::WindowSweepConfig, "WindowSweepConfig");
