// The at-risk launch screen: which catalog objects an intercept-intent launch from a site, with a
// vehicle, at a liftoff epoch could reach within a horizon, and with how much Δv to spare. Direct
// ascent is screened on the vehicle's ideal total Δv with the ascent as an impulse at the pad;
// co-orbital on the Δv left in the active stage after one nominal ascent to injection. Targets are
// solved in parallel on the worker pool and gathered in entry order; the report's sort makes the
// result independent of the thread count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "objects/constellation/constellation.hpp"
#include "objects/launch/launch_site.hpp"
#include "objects/launch/launch_vehicle.hpp"
#include "core/debug_text.hpp"
#include "core/error_family.hpp"
#include "core/result.hpp"
#include "objects/ascent_profile/ascent_error.hpp"
#include "objects/ascent_profile/ascent_profile.hpp"
#include "objects/launch/launch_kinds.hpp"
#include "events/launch/screen/intercept_solvers.hpp"
#include "events/launch/screen/launch_intercept.hpp"
#include "events/launch/screen/screen_config.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::launch {

namespace screen_error {

struct InvalidScreenConfig {
    static constexpr std::string_view kind_name = "InvalidScreenConfig";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const InvalidScreenConfig&) const = default;
};
struct NoInterceptModes {
    static constexpr std::string_view kind_name = "NoInterceptModes";
    void append_display(std::string& out) const;
    bool operator==(const NoInterceptModes&) const = default;
};
struct MissingCoOrbitalConfig {
    static constexpr std::string_view kind_name = "MissingCoOrbitalConfig";
    void append_display(std::string& out) const;
    bool operator==(const MissingCoOrbitalConfig&) const = default;
};
struct NominalAscentFailed {
    static constexpr std::string_view kind_name = "NominalAscentFailed";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const NominalAscentFailed&) const = default;
};
struct SitePlacementFailed {
    static constexpr std::string_view kind_name = "SitePlacementFailed";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const SitePlacementFailed&) const = default;
};

}  // namespace screen_error

enum class LaunchScreenErrorKind : std::uint8_t {
    InvalidScreenConfig,
    NoInterceptModes,
    MissingCoOrbitalConfig,
    NominalAscentFailed,
    SitePlacementFailed,
    ArrivalGridTooLarge,
};

class LaunchScreenError
    : public core::ErrorFamily<LaunchScreenErrorKind, screen_error::InvalidScreenConfig,
                               screen_error::NoInterceptModes, screen_error::MissingCoOrbitalConfig,
                               screen_error::NominalAscentFailed, screen_error::SitePlacementFailed,
                               screen::ArrivalGridTooLarge> {
public:
    using ErrorFamily::ErrorFamily;
    // NominalAscentFailed carrying the ascent error's message.
    [[nodiscard]] static LaunchScreenError from_ascent_error(const elements::AscentError& error);
};

namespace screen {

// ArrivalGridTooLarge when a wanted mode's arrival grid holds more than kMaxArrivals times per
// target: direct ascent at the priority's crossing step over the horizon, co-orbital at max_revs ×
// the priority's transfers per revolution (a missing co-orbital part is not judged here).
[[nodiscard]] std::optional<LaunchScreenError> oversized_arrival_grid(double max_time_of_flight,
                                                                      std::span<const LaunchInterceptMode> modes,
                                                                      const LaunchScreenConfig& config);

// The screen. `ascent`, when given, is a nominal ascent already flown for this epoch (the window
// sweep's); without it the co-orbital mode flies its own from the configuration. Checks, in this
// order: reach tolerance, the co-orbital part (max_revs, azimuth), the horizon, the modes, then the
// arrival-grid size of each wanted mode (direct ascent first), before any target is solved.
[[nodiscard]] Result<LaunchInterceptReport, LaunchScreenError> screen_launch_intercepts(
    const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
    double max_time_of_flight, std::span<const LaunchInterceptMode> modes, const LaunchScreenConfig& config,
    const bodies::Constellation& constellation, const elements::AscentProfile* ascent = nullptr);

}  // namespace screen
}  // namespace velunor::events::launch
