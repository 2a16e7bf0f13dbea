// The launch-window sweep: at every launch epoch sampled across a window, the injection envelope,
// the divert reachable set around one nominal ascent and the at-risk screen of a catalog, each
// unioned over the window. The best intercept per (target, mode) is kept, with the epoch that
// gave it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "objects/launch/launch_site.hpp"
#include "objects/launch/launch_vehicle.hpp"
#include "core/error_family.hpp"
#include "core/result.hpp"
#include "objects/ascent_profile/ascent_error.hpp"
#include "objects/injection_envelope.hpp"
#include "objects/launch_reachable_set.hpp"
#include "events/launch/pc_refinement.hpp"
#include "events/launch/screen/launch_intercept.hpp"
#include "events/launch/screen/launch_screen.hpp"
#include "events/launch/window/launch_window.hpp"
#include "events/launch/window/window_sweep_config.hpp"

namespace velunor::events::launch {

// A flagged intercept and the liftoff epoch that minimised its Δv over the window (the earliest
// such epoch on ties).
struct WindowIntercept {
    LaunchIntercept intercept;
    time::ModifiedJulianDate launch_epoch{};

    bool operator==(const WindowIntercept&) const = default;
};

// The most-threatened-first order of a window's intercepts: min_delta_v, time_to_intercept (IEEE
// total order), target_id (bytewise), mode (DirectAscent first), launch epoch. True when a
// strictly precedes b.
[[nodiscard]] bool window_intercept_precedes(const WindowIntercept& a, const WindowIntercept& b) noexcept;

// The at-risk view of a sweep.
struct LaunchWindowReport {
    std::vector<WindowIntercept> intercepts;  // one per (target, mode), most-threatened first
    LaunchWindow window;
    double max_time_of_flight = 0.0;  // s
    double budget = 0.0;              // km/s, the vehicle's ideal total Δv
    double reach_tolerance = 0.0;     // km

    bool operator==(const LaunchWindowReport&) const = default;
};

namespace window_sweep_error {

struct InvalidConfig {
    static constexpr std::string_view kind_name = "InvalidConfig";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const InvalidConfig&) const = default;
};
struct NoModes {
    static constexpr std::string_view kind_name = "NoModes";
    void append_display(std::string& out) const;
    bool operator==(const NoModes&) const = default;
};
struct EnvelopeFailed {
    static constexpr std::string_view kind_name = "EnvelopeFailed";
    elements::InjectionEnvelopeError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const EnvelopeFailed&) const = default;
};
struct AscentFailed {
    static constexpr std::string_view kind_name = "AscentFailed";
    elements::AscentError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const AscentFailed&) const = default;
};
struct DivertFailed {
    static constexpr std::string_view kind_name = "DivertFailed";
    elements::DivertError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const DivertFailed&) const = default;
};
struct ScreenFailed {
    static constexpr std::string_view kind_name = "ScreenFailed";
    LaunchScreenError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const ScreenFailed&) const = default;
};
struct PcRefinementFailed {
    static constexpr std::string_view kind_name = "PcRefinementFailed";
    PcRefinementError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const PcRefinementFailed&) const = default;
};

}  // namespace window_sweep_error

enum class WindowSweepErrorKind : std::uint8_t {
    InvalidConfig,
    NoModes,
    EnvelopeFailed,
    AscentFailed,
    DivertFailed,
    ScreenFailed,
    PcRefinementFailed,
};

class WindowSweepError
    : public core::ErrorFamily<WindowSweepErrorKind, window_sweep_error::InvalidConfig, window_sweep_error::NoModes,
                               window_sweep_error::EnvelopeFailed, window_sweep_error::AscentFailed,
                               window_sweep_error::DivertFailed, window_sweep_error::ScreenFailed,
                               window_sweep_error::PcRefinementFailed> {
public:
    using ErrorFamily::ErrorFamily;
};

// The sweep's own checks, in this order: a mode is listed, the horizon, the reach tolerance, the
// launch azimuth (finite only), the divert fraction, the divert look-ahead. max_revs and the cone
// are left to the screen and the divert.
[[nodiscard]] Status<WindowSweepError> validate_window_sweep(const WindowSweepConfig& config,
                                                             double max_time_of_flight);

// Everything a sweep computes, per-epoch lists in swept-epoch order.
struct WindowSweepResult {
    std::vector<time::ModifiedJulianDate> epochs;
    std::vector<elements::InjectionEnvelope> envelopes;
    std::vector<elements::LaunchReachableSet> reachable_sets;
    LaunchWindowReport report;
};

// The sweep. Each pass (liftoff states, envelopes, nominal ascents with their diverts, screens)
// completes over every epoch before the next starts; the first failure ends it. With a Pc
// refinement configured, the unioned intercepts are refined against the catalog, each keeping
// its launch epoch. The per-epoch
// operations run their own parallel maps; the result does not depend on the number of threads.
[[nodiscard]] Result<WindowSweepResult, WindowSweepError> sweep_launch_window(
    const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site, const LaunchWindow& window,
    double max_time_of_flight, const WindowSweepConfig& config, const bodies::Constellation& constellation);

}  // namespace velunor::events::launch
