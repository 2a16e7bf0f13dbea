// LaunchWindow and WindowSweepConfig of `velunor.events`. The window checks its epochs when it is
// made; the configuration is a value whose builders return modified copies, refusing a number
// outside its meaning with the bound the sweep applies when it runs.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/elements/ascent_classes.hpp"
#include "bindings/elements/injection_classes.hpp"
#include "bindings/enums/launch_intercept_mode.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/events/launch/checked_builders.hpp"
#include "bindings/events/launch/launch_screen_classes.hpp"
#include "bindings/events/launch/window_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_launch_window_local {

using events::launch::LaunchInterceptMode;
using events::launch::LaunchWindow;
using events::launch::WindowSweepConfig;

// Stands behind the Python constructor. LaunchWindow::make does the ordering check, with the start
// carried into the end's time system, so epochs from two time systems are compared on one scale.
// Equal epochs pass and give a window of zero length.
Result<LaunchWindow, PythonError> make_window(const time::ModifiedJulianDate& start,
                                              const time::ModifiedJulianDate& end) {
    auto window = LaunchWindow::make(start, end);
    if (!window) {
        // The exception has to be set before the return. PythonError{} carries no text and only
        // signals that an exception is pending in the interpreter; returning it without this call
        // would report a failure with no reason attached.
        raise(PyExc_ValueError, window.error().display());
        return Err(PythonError{});
    }
    // The inner result has a different error type from this function's, so it cannot be returned
    // as it is; the window is copied out and wrapped as a success.
    return *window;
}

// Returns a new vector on each call, so changing the Python list does not touch the window. For a
// window of 3600 s, Precision gives 9 epochs 450 s apart, Balanced 5 epochs 900 s apart and Speed
// 3 epochs 1800 s apart, both ends included.
std::vector<time::ModifiedJulianDate> window_epochs(const LaunchWindow& window, frames::PerformancePriority priority) {
    return window.epochs(priority);
}

using LW = Bind<LaunchWindow>;
// Apart from the constructor the rows only read, so the order of the epochs checked in make_window
// holds for as long as the Python object exists. Code that uses a window can therefore count on a
// duration that is not negative.
const ClassItem kWindowItems[] = {
    LW::constructor<&make_window, "(start, end)">(),
    LW::getter<&LaunchWindow::start>("start", "The earliest liftoff epoch, as given."),
    LW::getter<&LaunchWindow::end>("end", "The latest liftoff epoch, as given."),
    LW::getter<&LaunchWindow::duration_seconds>(
        "duration_seconds", "end - start [s], with start carried into end's time system."),
    LW::method<&window_epochs, "epochs($self, priority)">(R"doc(Returns the launch epochs swept at a priority.

A window without positive duration gives its start alone; otherwise 9 (Precision), 5 (Balanced) or 3 (Speed) epochs evenly spaced from start to end inclusive, each offset rounded to the nanosecond, all in the start's time system.

Args:
    priority (PerformancePriority): epoch-grid density.

Returns:
    list[ModifiedJulianDate]: the epochs, earliest first.)doc"),
};

// An azimuth wraps, so any finite one is a heading.
Result<WindowSweepConfig, std::string> make_config(double launch_azimuth, const elements::GravityTurnSteering& steering) {
    // Only NaN and the infinities are refused. A heading of 7.0 rad passes and is stored as 7.0,
    // not wrapped into one turn, so the getter returns exactly what the caller gave.
    if (auto ok = check_value<ValueRule::Finite>("launch_azimuth", launch_azimuth); !ok) {
        return Err{std::move(ok).error()};
    }
    // Every setting not assigned below keeps the default of the struct itself. The defaults listed
    // in the class text further down are prose and have to be edited together with the struct.
    WindowSweepConfig config;
    config.launch_azimuth = launch_azimuth;
    config.steering = steering;
    return config;
}

// One body serves the settings that need no range check here, priority and modes. Field is a
// pointer to the member to replace, and the table rows spell out Value because taking the
// function's address gives nothing to deduce it from. An empty mode list passes through and is
// refused only when the sweep runs.
template <auto Field, class Value>
WindowSweepConfig with_field(const WindowSweepConfig& config, Value value) {
    // The source may be shared by several Python references, so it is never written to; the change
    // goes into a full copy.
    WindowSweepConfig copy = config;
    // The argument is already this function's own copy, so moving it hands over the mode list's
    // storage instead of copying the elements again.
    copy.*Field = std::move(value);
    return copy;
}

// The optional settings are set by value: None is not a configuration.
WindowSweepConfig with_envelope_config(const WindowSweepConfig& config,
                                       const elements::InjectionEnvelopeConfig& envelope) {
    WindowSweepConfig copy = config;
    // Assigning a value fills the optional setting, and no builder empties it again; going back to
    // the default takes a new configuration. The envelope keeps its own priority, so a later
    // with_priority(Speed) cuts the grid to 3 epochs and leaves the envelope as it was.
    copy.envelope = envelope;
    return copy;
}
Result<WindowSweepConfig, std::string> with_max_revs(const WindowSweepConfig& config, std::uint64_t max_revs) {
    // The check runs before the copy, so a refused value yields only the message. The argument is
    // unsigned, which leaves 0 as the value to refuse; 1 is the smallest accepted.
    if (auto ok = check_max_revs(max_revs); !ok) return Err{std::move(ok).error()};
    WindowSweepConfig copy = config;
    copy.max_revs = max_revs;
    return copy;
}
WindowSweepConfig with_pc_refinement(const WindowSweepConfig& config, const events::launch::PcRefinementConfig& pc) {
    WindowSweepConfig copy = config;
    // Once this is set, uses_pc_refinement reads True on the copy and on every copy made from it.
    // Python can read back only that flag, not the refinement settings.
    copy.pc = pc;
    return copy;
}

using WC = Bind<WindowSweepConfig>;
// Each builder replaces one setting and returns a new object, so calls can be chained in any
// order, and for a repeated setting the last call wins. The string given to checked_with is the
// argument name shown in the error, so it must match the signature beside it: "fraction" for
// divert_fraction, "half_angle" for divert_cone. The rules differ at zero: a reach tolerance of 0
// is refused, while a look-ahead, fraction or cone angle of 0 is accepted.
const ClassItem kConfigItems[] = {
    WC::constructor<&make_config, "(launch_azimuth, steering)">(),
    WC::getter<&WindowSweepConfig::launch_azimuth>("launch_azimuth",
                                                   "Heading of the nominal ascent, clockwise from north [rad]."),
    WC::getter<&WindowSweepConfig::steering>("steering", "The gravity-turn program of the nominal ascent."),
    WC::getter<&WindowSweepConfig::priority>("priority", "Epoch-grid density, passed to every per-epoch view."),
    WC::getter<&WindowSweepConfig::modes>("modes", "The intercept modes screened, in stored order."),
    WC::getter<&WindowSweepConfig::max_revs>("max_revs", "The co-orbital revolution bound."),
    WC::getter<&WindowSweepConfig::reach_tolerance>("reach_tolerance", "The lethal miss radius [km]."),
    WC::getter<&WindowSweepConfig::divert_fraction>(
        "divert_fraction", "Divert time as a fraction of each epoch's ascent duration."),
    WC::getter<&WindowSweepConfig::divert_lookahead>(
        "divert_lookahead", "How far past the divert time each divert cloud is propagated [s]."),
    WC::getter<&WindowSweepConfig::divert_cone>(
        "divert_cone", "Half-angle of the divert steering cone [rad], or None for a free-direction divert."),
    WC::getter<[](const WindowSweepConfig& c) { return c.pc.has_value(); }>(
        "uses_pc_refinement", "Whether the unioned at-risk report is refined with a probability of collision."),
    WC::method<&with_field<&WindowSweepConfig::priority, frames::PerformancePriority>,
               "with_priority($self, priority)">(R"doc(Returns a copy with the epoch-grid density set.

Args:
    priority (PerformancePriority): 9, 5 or 3 epochs for Precision, Balanced or Speed.)doc"),
    WC::method<&with_field<&WindowSweepConfig::modes, std::vector<LaunchInterceptMode>>,
               "with_modes($self, modes)">(R"doc(Returns a copy with the screened intercept modes set.

Args:
    modes (Sequence[LaunchInterceptMode]): the modes, copied in order; the sweep refuses an empty list.)doc"),
    WC::method<&with_max_revs, "with_max_revs($self, max_revs)">(
        R"doc(Returns a copy with the co-orbital revolution bound set.

Args:
    max_revs (int): revolutions the co-orbital screen searches, at least 1.

Raises:
    ValueError: if max_revs is 0.)doc"),
    WC::method<&checked_with<WindowSweepConfig, &WindowSweepConfig::reach_tolerance, "reach_tolerance",
                             ValueRule::Positive>,
               "with_reach_tolerance($self, reach_tolerance)">(R"doc(Returns a copy with the lethal miss radius set.

Args:
    reach_tolerance (float): miss distance counted as an intercept [km], finite and > 0.

Raises:
    ValueError: if reach_tolerance is not finite or not above zero, naming it.)doc"),
    WC::method<&with_envelope_config, "with_envelope_config($self, envelope)">(R"doc(Returns a copy with an explicit per-epoch injection-envelope configuration.

Args:
    envelope (InjectionEnvelopeConfig): used as given, with its own priority.)doc"),
    WC::method<&checked_with<WindowSweepConfig, &WindowSweepConfig::divert_fraction, "fraction", ValueRule::Fraction>,
               "with_divert_fraction($self, fraction)">(R"doc(Returns a copy with the divert time fraction set.

Args:
    fraction (float): divert time as a fraction of each epoch's ascent duration, within [0, 1].

Raises:
    ValueError: if fraction is not finite or outside [0, 1], naming it.)doc"),
    WC::method<&checked_with<WindowSweepConfig, &WindowSweepConfig::divert_lookahead, "lookahead",
                             ValueRule::NonNegative>,
               "with_divert_lookahead($self, lookahead)">(R"doc(Returns a copy with the divert look-ahead set.

Args:
    lookahead (float): how far past the divert time each cloud is propagated [s], finite and >= 0.

Raises:
    ValueError: if lookahead is not finite or below zero, naming it.)doc"),
    WC::method<&checked_with<WindowSweepConfig, &WindowSweepConfig::divert_cone, "half_angle", ValueRule::Pi>,
               "with_divert_cone($self, half_angle)">(R"doc(Returns a copy with a divert steering cone.

Args:
    half_angle (float): half-angle of the max-divert-angle cone [rad], within [0, pi].

Raises:
    ValueError: if half_angle is not finite or outside [0, pi], naming it.)doc"),
    WC::method<&with_pc_refinement, "with_pc_refinement($self, pc)">(R"doc(Returns a copy that refines the unioned at-risk report with a probability of collision.

Args:
    pc (PcRefinementConfig): the interceptor dispersion and the Pc estimator.)doc"),
};

}  // namespace events_launch_window_local
}  // namespace

// Ties the window's item table and class text to its type. The text states the ordering rule that
// LaunchWindow::make enforces, so the two have to change together.
const ClassTypeSpec& ClassInfo<events_launch_window_local::LaunchWindow>::spec() {
    static const ClassTypeSpec spec = Bind<events_launch_window_local::LaunchWindow>::spec(
        R"doc(The liftoff window [start, end] of a launch-window sweep.

Both epochs are kept as given. The end must not precede the start once the start is carried into the end's time system; a zero-length window sweeps its single epoch.

Args:
    start (ModifiedJulianDate): the first liftoff epoch.
    end (ModifiedJulianDate): the last liftoff epoch.)doc",
        events_launch_window_local::kWindowItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<events_launch_window_local::WindowSweepConfig>::spec() {
    // This spec is separate from the window's and is made on its own first use, so neither class
    // depends on the other having been set up before it.
    static const ClassTypeSpec spec = Bind<events_launch_window_local::WindowSweepConfig>::spec(
        R"doc(Configuration of a launch-window sweep.

Defaults: priority Balanced, modes [DirectAscent], max_revs 3, reach tolerance 1 km, divert fraction 0.5, divert look-ahead 300 s, no divert cone and the default injection-envelope configuration at the sweep's priority. The builders return modified copies; those of a number refuse a value outside its meaning, naming the argument (the sweep refuses an empty mode list when it runs).

Args:
    launch_azimuth (float): heading of the nominal ascent, clockwise from north [rad], any finite value.
    steering (GravityTurnSteering): the gravity-turn program of the nominal ascent.

Raises:
    ValueError: if launch_azimuth is not finite.)doc",
        events_launch_window_local::kConfigItems);
    return spec;
}

}  // namespace velunor::bindings
