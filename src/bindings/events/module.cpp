// The contents of `velunor.events`, in order: the classes built so far, in class-table order.
#include "bindings/events/collision_probability_classes.hpp"
#include "bindings/events/coverage_classes.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/events/launch/insertion_classes.hpp"
#include "bindings/events/launch/launch_screen_classes.hpp"
#include "bindings/events/launch/scenario_classes.hpp"
#include "bindings/events/launch/window_classes.hpp"
#include "bindings/events/launch/window_sweep_classes.hpp"
#include "bindings/events/sensor_schedule/scheduling_classes.hpp"
#include "bindings/events/sensor_schedule/sensor_schedule.hpp"
#include "bindings/events/uct_validity_report_class.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {
namespace events_module_local {

// Each entry ties a C++ type or function to what Python sees. A class entry names only the type,
// whose name and spec come from its ClassInfo, so that header must be included above. A function
// entry also gives a signature text and a documentation array defined elsewhere. The text holds
// the Python parameter names and defaults, and its order must match the C++ parameters:
// sweep_launch_window lists vehicle, site, window, max_time_of_flight, config, constellation, just
// as sweep_launch_window_entry takes them. Entries such as WindowInjectionEnvelopeRecord show the
// C++ type, while Python knows the class by its ClassInfo name.
constexpr ModuleItem kItems[] = {
    module_class<events::CloseApproach>(),
    module_class<events::CloseApproachReport>(),
    module_class<events::CoverageGrid>(),
    module_class<events::FieldOfViewCandidate>(),
    module_class<events::FieldOfViewReport>(),
    module_class<events::HorizonAccess>(),
    module_class<events::HorizonAccessReport>(),
    module_class<events::launch::LaunchIntercept>(),
    module_class<events::launch::LaunchInterceptReport>(),
    module_class<events::launch::CoOrbitalScreenConfig>(),
    module_class<events::launch::LaunchScreenConfig>(),
    module_class<events::launch::LaunchDispersion>(),
    module_class<events::launch::PcRefinementConfig>(),
    module_class<events::launch::LaunchWindow>(),
    module_class<events::launch::WindowSweepConfig>(),
    module_class<WindowInjectionEnvelopeRecord>(),
    module_class<WindowReachableSetRecord>(),
    module_class<events::launch::WindowIntercept>(),
    module_class<events::launch::LaunchWindowReport>(),
    module_class<LaunchWindowSweepRecord>(),
    module_function<&screen_launch_intercepts_entry,
                    "screen_launch_intercepts(vehicle, site, launch_epoch, max_time_of_flight, modes, config, "
                    "constellation)">(kScreenLaunchInterceptsDoc),
    module_function<&refine_launch_intercept_pc_entry, "refine_launch_intercept_pc(report, constellation, config)">(
        kRefineLaunchInterceptPcDoc),
    module_function<&sweep_launch_window_entry,
                    "sweep_launch_window(vehicle, site, window, max_time_of_flight, config, constellation)">(
        kSweepLaunchWindowDoc),
    module_class<events::launch::ScenarioConfig>(),
    module_class<events::launch::BurnDispersion>(),
    module_class<events::launch::NewLaunchConfig>(),
    module_class<events::launch::LaunchScenarioReport>(),
    module_class<LaunchScenarioRecord>(),
    module_class<NewLaunchScenarioRecord>(),
    module_class<events::launch::InsertionConfig>(),
    module_class<LaunchInsertionRecord>(),
    module_function<&co_orbital_intercept_entry,
                    "co_orbital_intercept(vehicle, site, launch_azimuth, steering, launch_epoch, target, "
                    "config=None)">(kCoOrbitalInterceptDoc),
    module_function<&high_velocity_intercept_entry, "high_velocity_intercept(site, launch_epoch, target, config=None)">(
        kHighVelocityInterceptDoc),
    module_function<&new_launch_into_suspected_orbit_entry,
                    "new_launch_into_suspected_orbit(site, vehicle, suspected, window, config=None)">(
        kNewLaunchIntoSuspectedOrbitDoc),
    module_function<&insert_onto_orbit_entry, "insert_onto_orbit(injection, target, config)">(kInsertOntoOrbitDoc),
    module_class<events::ManeuverEvent>(),
    module_class<events::ManeuverReport>(),
    module_class<events::MonteCarloPcSettings>(),
    module_class<events::MonteCarloPcResult>(),
    module_class<events::PcReport>(),
    module_class<events::PcSensitivitySettings>(),
    module_class<events::PcSensitivity>(),
    module_class<events::ProximityEvent>(),
    module_class<events::ProximityReport>(),
    module_class<events::SensorAccess>(),
    module_class<events::SensorAccessReport>(),
    module_class<events::SensorPlacementReport>(),
    module_class<events::SeparationEvent>(),
    module_class<events::sensor_schedule::SensorTask>(),
    module_class<events::sensor_schedule::SensorTaskRequest>(),
    module_class<events::sensor_schedule::SDAEffectRequest>(),
    module_class<events::sensor_schedule::ScheduledSensorTask>(),
    module_class<events::sensor_schedule::UnscheduledSensorTask>(),
    module_class<SensorScheduleRecord>(),
    module_class<events::sensor_schedule::SensorSchedulingOptions>(),
    module_class<events::sensor_schedule::AchievedEffect>(),
    module_class<events::UCTValidityReport>(),
};

}  // namespace events_module_local
}  // namespace

// The table is local to this source file, and this function is how other code reaches it. The span
// takes its length from the array type, so adding or removing an entry needs no separate count. It
// owns nothing, but the table has static storage, so the span can be kept for the life of the
// program. The entries are const and keep the order in which they are written above, so a caller
// that walks the span meets them in that order.
std::span<const ModuleItem> events_module_items() { return events_module_local::kItems; }

}  // namespace velunor::bindings
