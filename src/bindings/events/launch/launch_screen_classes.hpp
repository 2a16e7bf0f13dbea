// The at-risk launch screen classes of `velunor.events` (its records and configurations, the Pc
// refinement's dispersion and configuration) and their module functions, for the bindings that
// take or return them.
#pragma once

#include <span>

#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/bodies/launch/launch_classes.hpp"
#include "bindings/class_info.hpp"
#include "bindings/enums/launch_intercept_mode.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/time/time_classes.hpp"
#include "objects/constellation/constellation.hpp"
#include "objects/launch/launch_site.hpp"
#include "objects/launch/launch_vehicle.hpp"
#include "core/result.hpp"
#include "events/launch/pc_refinement.hpp"
#include "events/launch/screen/launch_intercept.hpp"
#include "events/launch/screen/launch_screen.hpp"
#include "events/launch/screen/screen_config.hpp"

VELUNOR_CLASS_INFO(velunor::events::launch::LaunchIntercept, "LaunchIntercept");
VELUNOR_CLASS_INFO(velunor::events::launch::LaunchInterceptReport, "LaunchInterceptReport");
VELUNOR_CLASS_INFO(velunor::events::launch::CoOrbitalScreenConfig, "CoOrbitalScreenConfig");
VELUNOR_CLASS_INFO(velunor::events::launch::LaunchScreenConfig, "LaunchScreenConfig");
VELUNOR_CLASS_INFO(velunor::events::launch::LaunchDispersion, "LaunchDispersion");
VELUNOR_CLASS_INFO(velunor::events::launch::PcRefinementConfig, "PcRefinementConfig");

namespace velunor::bindings {

// screen_launch_intercepts of `velunor.events`, for the module's item table: the screen with the
// interpreter lock released.
extern const char kScreenLaunchInterceptsDoc[];
Result<events::launch::LaunchInterceptReport, events::launch::LaunchScreenError> screen_launch_intercepts_entry(
    const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
    double max_time_of_flight, std::span<const events::launch::LaunchInterceptMode> modes,
    const events::launch::LaunchScreenConfig& config, const bodies::Constellation& constellation);

// refine_launch_intercept_pc of `velunor.events`: the refinement with the interpreter lock
// released.
extern const char kRefineLaunchInterceptPcDoc[];
Result<events::launch::LaunchInterceptReport, events::launch::PcRefinementError> refine_launch_intercept_pc_entry(
    const events::launch::LaunchInterceptReport& report, const bodies::Constellation& constellation,
    const events::launch::PcRefinementConfig& config);

}  // namespace velunor::bindings
