// The launch scenario classes of `velunor.events`: the report, the intercept scenario's
// configuration, and the two results, which hold their satellites as Python objects made once when
// the scenario crosses into Python; with the module functions that build them.
#pragma once

#include "bindings/bodies/launch/launch_classes.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/class_info.hpp"
#include "bindings/elements/ascent_classes.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/events/launch/insertion_classes.hpp"
#include "bindings/events/launch/window_classes.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/glue/python.hpp"
#include "bindings/time/time_classes.hpp"
#include "objects/launch/launch_site.hpp"
#include "objects/launch/launch_vehicle.hpp"
#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "objects/ascent_profile/ascent_profile.hpp"
#include "elements/keplerian.hpp"
#include "events/launch/insertion.hpp"
#include "objects/launch/launch_scenario_report.hpp"
#include "events/launch/scenario/intercept_scenario.hpp"
#include "events/launch/window/launch_window.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bindings {

struct LaunchScenarioRecord {
    events::launch::LaunchScenarioReport report;
    PyRef interceptor;  // the Python Satellite the interceptor was moved into
    PyRef target;       // the Python Satellite the target copy was moved into
};

struct NewLaunchScenarioRecord {
    events::launch::LaunchScenarioReport report;
    PyRef satellite;  // the Python Satellite the launched object was moved into
};

}  // namespace velunor::bindings

VELUNOR_CLASS_INFO(velunor::events::launch::ScenarioConfig, "ScenarioConfig");
VELUNOR_CLASS_INFO(velunor::events::launch::LaunchScenarioReport, "LaunchScenarioReport");
VELUNOR_CLASS_INFO(velunor::bindings::LaunchScenarioRecord, "LaunchScenario");
VELUNOR_CLASS_INFO(velunor::bindings::NewLaunchScenarioRecord, "NewLaunchScenario");

namespace velunor::bindings {

// co_orbital_intercept, high_velocity_intercept and new_launch_into_suspected_orbit of
// `velunor.events`, for the module's item table: each copies its configuration, runs with the
// interpreter lock released, and makes the Python objects of its result with the lock held.
extern const char kCoOrbitalInterceptDoc[];
Result<LaunchScenarioRecord, PythonError> co_orbital_intercept_entry(
    const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site, double launch_azimuth,
    const elements::GravityTurnSteering& steering, const time::ModifiedJulianDate& launch_epoch,
    const bodies::Satellite& target, const events::launch::ScenarioConfig* config);

extern const char kHighVelocityInterceptDoc[];
Result<LaunchScenarioRecord, PythonError> high_velocity_intercept_entry(const bodies::LaunchSite& site,
                                                                        const time::ModifiedJulianDate& launch_epoch,
                                                                        const bodies::Satellite& target,
                                                                        const events::launch::ScenarioConfig* config);

extern const char kNewLaunchIntoSuspectedOrbitDoc[];
Result<NewLaunchScenarioRecord, PythonError> new_launch_into_suspected_orbit_entry(
    const bodies::LaunchSite& site, const bodies::LaunchVehicle& vehicle, const elements::KeplerianElements& suspected,
    const events::launch::LaunchWindow& window, const events::launch::NewLaunchConfig* config);

}  // namespace velunor::bindings
