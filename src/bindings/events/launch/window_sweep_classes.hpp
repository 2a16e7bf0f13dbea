// The launch-window sweep of `velunor.events`: its result and its three views, and the module
// function that runs it.
#pragma once

#include <vector>

#include "bindings/class_info.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/glue/python.hpp"
#include "objects/constellation/constellation.hpp"
#include "objects/launch/launch_site.hpp"
#include "objects/launch/launch_vehicle.hpp"
#include "core/result.hpp"
#include "events/launch/window/launch_window.hpp"
#include "events/launch/window/window_sweep.hpp"
#include "events/launch/window/window_sweep_config.hpp"
#include "events/launch/window/window_views.hpp"

namespace velunor::bindings {

// View 1: the per-epoch envelopes as one shared Python list, and the summaries folded from them
// before they were moved into it.
struct WindowInjectionEnvelopeRecord {
    PyRef envelopes;
    events::launch::WindowEnvelopeSummary summary;
};

// View 2: the per-epoch divert reachable sets, shared the same way.
struct WindowReachableSetRecord {
    PyRef sets;
    events::launch::WindowReachSummary summary;
};

struct LaunchWindowSweepRecord {
    std::vector<time::ModifiedJulianDate> epochs;
    events::launch::LaunchWindow window;
    PyRef injection_envelope;
    PyRef reachable_set;
    PyRef at_risk_report;
};

}  // namespace velunor::bindings

VELUNOR_CLASS_INFO(velunor::bindings::WindowInjectionEnvelopeRecord, "WindowInjectionEnvelope");
VELUNOR_CLASS_INFO(velunor::bindings::WindowReachableSetRecord, "WindowReachableSet");
VELUNOR_CLASS_INFO(velunor::events::launch::WindowIntercept, "WindowIntercept");
VELUNOR_CLASS_INFO(velunor::events::launch::LaunchWindowReport, "LaunchWindowReport");
VELUNOR_CLASS_INFO(velunor::bindings::LaunchWindowSweepRecord, "LaunchWindowSweep");

namespace velunor::bindings {

// sweep_launch_window of `velunor.events`, for the module's item table.
extern const char kSweepLaunchWindowDoc[];
Result<LaunchWindowSweepRecord, PythonError> sweep_launch_window_entry(
    const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site, const events::launch::LaunchWindow& window,
    double max_time_of_flight, const events::launch::WindowSweepConfig& config,
    const bodies::Constellation& constellation);

}  // namespace velunor::bindings
