/*
 * Runs a launch-window sweep in whole passes over one list of sampled epochs and folds the results
 * into a single ranked report. Index i means the same epoch in every list, so liftoff_states[i]
 * feeds both the envelope and the ascent, and ascents[i] feeds both the divert and the screen. The
 * screens' intercepts then merge through a hash map, whose iteration order is removed by a sort
 * before the optional Pc refinement. Any failure returns an error in place of the partly filled
 * result.
 */
#include "events/launch/window/window_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/float_text.hpp"
#include "events/launch/screen/screen_config.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::events::launch {

namespace window_sweep_error {

// The display methods here append to `out` without clearing it. Those that wrap another error
// write their own prefix and then let that error append its text, so one string shows both the
// failed stage and the cause.
void InvalidConfig::append_display(std::string& out) const {
    out += "invalid window-sweep configuration: ";
    out += message;
}
void NoModes::append_display(std::string& out) const { out += "window sweep requires at least one intercept mode"; }
void EnvelopeFailed::append_display(std::string& out) const {
    out += "injection-envelope sweep failed at a swept epoch: ";
    error.append_display(out);
}
void AscentFailed::append_display(std::string& out) const {
    out += "divert nominal ascent failed at a swept epoch: ";
    error.append_display(out);
}
void DivertFailed::append_display(std::string& out) const {
    out += "divert reachable set failed at a swept epoch: ";
    error.append_display(out);
}
void ScreenFailed::append_display(std::string& out) const {
    out += "at-risk screen failed at a swept epoch: ";
    error.append_display(out);
}
void PcRefinementFailed::append_display(std::string& out) const {
    out += "Pc refinement of the window at-risk report failed: ";
    error.append_display(out);
}

}  // namespace window_sweep_error

namespace {

using window_sweep_error::InvalidConfig;

// Unlike `<`, this orders NaN and puts -0.0 before +0.0. The sort predicate below needs that: a
// NaN under `<` would look equal to every number and break the strict ordering std::sort requires.
std::strong_ordering total_order(double a, double b) noexcept { return std::strong_order(a, b); }

// "<what> <value><rest>" with the value in its display form.
WindowSweepError invalid(std::string_view what, double value, std::string_view rest) {
    // Nothing is put between the value and `rest`, so callers start `rest` with its own space, as
    // in " s must be finite and > 0".
    std::string message(what);
    message += ' ';
    core::append_float_display(message, value);
    message += rest;
    return InvalidConfig{std::move(message)};
}

// The epoch `seconds` after `epoch`, rounded to the nanosecond.
time::ModifiedJulianDate after(const time::ModifiedJulianDate& epoch, double seconds) {
    return time::add_span(epoch, time::TimeSpan::from_seconds(seconds));
}

// last - first in seconds; both come from one flight, so one time system.
double seconds_between(const time::ModifiedJulianDate& last, const time::ModifiedJulianDate& first) {
    // Canonical pairs are subtracted directly; any other pair goes through the general difference,
    // which can fail. A failure comes back as NaN, not as an error.
    if (time::canonical_pair(last, first)) return time::in_seconds(time::canonical_difference(last, first));
    auto span = time::difference(last, first);
    return span ? time::in_seconds(*span) : std::nan("");
}

// Identity under which intercepts from different epochs are merged. The mode is part of it, so one
// target reached in two modes keeps two records.
struct InterceptKey {
    std::string target_id;
    LaunchInterceptMode mode;
    bool operator==(const InterceptKey&) const = default;
};
struct InterceptKeyHash {
    std::size_t operator()(const InterceptKey& key) const noexcept {
        // Multiplying by 3 before adding the mode keeps the keys of one target in different modes
        // on different hashes. Unrelated keys may still collide, which operator== settles.
        return std::hash<std::string>{}(key.target_id) * 3u + static_cast<std::size_t>(key.mode);
    }
};

}  // namespace

// Each field is consulted only when all earlier ones tie. Within one sweep report no two records
// share both target and mode, so the epoch comparison never decides there and the sorted order is
// unique, whatever order the records arrive in.
bool window_intercept_precedes(const WindowIntercept& a, const WindowIntercept& b) noexcept {
    const LaunchIntercept& x = a.intercept;
    const LaunchIntercept& y = b.intercept;
    if (auto c = total_order(x.min_delta_v, y.min_delta_v); c != 0) return c < 0;
    if (auto c = total_order(x.time_to_intercept, y.time_to_intercept); c != 0) return c < 0;
    // std::string compares as unsigned bytes through char_traits<char>.
    if (const int c = x.target_id.compare(y.target_id); c != 0) return c < 0;
    if (x.mode != y.mode) return x.mode < y.mode;
    return a.launch_epoch < b.launch_epoch;
}

// Stops at the first failed check, so an error names one setting even when several are bad. The
// range tests are written as negated comparisons, which NaN also fails; isfinite adds the
// rejection of infinity.
Status<WindowSweepError> validate_window_sweep(const WindowSweepConfig& config, double max_time_of_flight) {
    if (config.modes.empty()) return Err(WindowSweepError{window_sweep_error::NoModes{}});
    if (!std::isfinite(max_time_of_flight) || !(max_time_of_flight > 0.0)) {
        return Err(invalid("max time-of-flight", max_time_of_flight, " s must be finite and > 0"));
    }
    if (!std::isfinite(config.reach_tolerance) || !(config.reach_tolerance > 0.0)) {
        return Err(invalid("reach tolerance", config.reach_tolerance, " km must be finite and > 0"));
    }
    // Any finite azimuth passes, including negative ones and those beyond a full turn; the value
    // goes on to the ascent and the screen as given.
    if (!std::isfinite(config.launch_azimuth)) {
        return Err(invalid("launch azimuth", config.launch_azimuth, " rad must be finite"));
    }
    // Both ends are allowed: 0 diverts at the first state of the ascent and 1 at its last.
    if (!std::isfinite(config.divert_fraction) || !(config.divert_fraction >= 0.0 && config.divert_fraction <= 1.0)) {
        return Err(invalid("divert fraction", config.divert_fraction, " must be finite and within [0, 1]"));
    }
    // Zero is allowed and puts the query epoch on the divert epoch itself.
    if (!std::isfinite(config.divert_lookahead) || !(config.divert_lookahead >= 0.0)) {
        return Err(invalid("divert look-ahead", config.divert_lookahead, " s must be finite and >= 0"));
    }
    return Unit{};
}

// Works into a local result that is handed out only at the end, so a caller gets either every
// per-epoch list filled or just the error.
Result<WindowSweepResult, WindowSweepError> sweep_launch_window(const bodies::LaunchVehicle& vehicle,
                                                                const bodies::LaunchSite& site,
                                                                const LaunchWindow& window, double max_time_of_flight,
                                                                const WindowSweepConfig& config,
                                                                const bodies::Constellation& constellation) {
    using window_sweep_error::AscentFailed;
    using window_sweep_error::DivertFailed;
    using window_sweep_error::EnvelopeFailed;
    using window_sweep_error::ScreenFailed;

    if (auto checked = validate_window_sweep(config, max_time_of_flight); !checked) {
        return Err(std::move(checked).error());
    }
    WindowSweepResult result;
    result.epochs = window.epochs(config.priority);
    // At least 1, since a window without positive duration still yields its start. Every per-epoch
    // list below ends with n entries.
    const std::size_t n = result.epochs.size();

    // Settings shared by every epoch.
    elements::InjectionEnvelopeConfig envelope_config;
    // A supplied envelope configuration is taken whole, its own priority included; the sweep's
    // priority reaches the envelopes only through the default one.
    if (config.envelope) {
        envelope_config = *config.envelope;
    } else {
        envelope_config.priority = config.priority;
    }
    LaunchScreenConfig screen_config;
    screen_config.priority = config.priority;
    screen_config.reach_tolerance = config.reach_tolerance;
    // The co-orbital settings are filled in only when that mode is listed; otherwise the field
    // keeps its default.
    if (std::find(config.modes.begin(), config.modes.end(), LaunchInterceptMode::CoOrbital) != config.modes.end()) {
        screen_config.co_orbital = CoOrbitalScreenConfig{config.launch_azimuth, config.steering, config.max_revs};
    }
    // An oversized screen grid is refused before any epoch is flown.
    if (auto oversized = screen::oversized_arrival_grid(max_time_of_flight, config.modes, screen_config)) {
        return Err(WindowSweepError{ScreenFailed{std::move(*oversized)}});
    }
    const double step = elements::ascent_step(config.priority);
    // Shared by all diverts except for query_epoch, which depends on the ascent and is set in pass
    // 3 before each call. The seed is a fixed constant, so it is the same at every epoch and
    // cannot be set through the configuration.
    elements::DivertConfig divert_config;
    divert_config.max_divert_angle = config.divert_cone;
    divert_config.seed = elements::kDefaultDivertSeed;
    divert_config.priority = config.priority;
    const elements::AscentSteering steering = config.steering;

    // Pass 1: the pad as a TEME state at every epoch, shared by the envelope and the ascent.
    std::vector<elements::CartesianState> liftoff_states;
    liftoff_states.reserve(n);
    for (const time::ModifiedJulianDate& epoch : result.epochs) {
        auto state = elements::ascent_liftoff_state(site, epoch);
        if (!state) return Err(WindowSweepError{AscentFailed{std::move(state).error()}});
        liftoff_states.push_back(std::move(*state));
    }

    // Pass 2: the injection envelopes.
    result.envelopes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto envelope =
            elements::InjectionEnvelope::sweep(vehicle, site, result.epochs[i], envelope_config, liftoff_states[i]);
        if (!envelope) return Err(WindowSweepError{EnvelopeFailed{std::move(envelope).error()}});
        result.envelopes.push_back(std::move(*envelope));
    }

    // Pass 3: the nominal ascent, flown once per epoch, and its divert cloud.
    std::vector<elements::AscentProfile> ascents;
    ascents.reserve(n);
    result.reachable_sets.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto ascent = elements::AscentProfile::fly(vehicle, site, config.launch_azimuth, result.epochs[i], step, {},
                                                   steering, liftoff_states[i]);
        if (!ascent) return Err(WindowSweepError{AscentFailed{std::move(ascent).error()}});
        // These references point into the ascent's own state list, so they must be used before the
        // ascent is moved into `ascents` below.
        const time::ModifiedJulianDate& first = ascent->states.front().epoch;
        const time::ModifiedJulianDate& last = ascent->states.back().epoch;
        const double flown = seconds_between(last, first);
        // With a fraction of 0.5, a 500 s ascent and a look-ahead of 300 s, the divert happens 250
        // s after the first state and the query 550 s after it.
        const time::ModifiedJulianDate divert_epoch = after(first, config.divert_fraction * flown);
        divert_config.query_epoch = after(divert_epoch, config.divert_lookahead);
        auto cloud = elements::LaunchReachableSet::divert(*ascent, vehicle, divert_epoch, divert_config);
        if (!cloud) return Err(WindowSweepError{DivertFailed{std::move(cloud).error()}});
        // Kept because pass 4 screens against this same flight and does not fly it again. The move
        // has to follow the divert, which reads the ascent.
        ascents.push_back(std::move(*ascent));
        result.reachable_sets.push_back(std::move(*cloud));
    }

    const double budget = vehicle.total_delta_v();

    // Pass 4: the screens, keeping the best intercept per (target, mode).
    std::unordered_map<InterceptKey, WindowIntercept, InterceptKeyHash> best;
    for (std::size_t i = 0; i < n; ++i) {
        // The address of ascents[i] stays valid because the vector no longer grows once pass 3 is
        // done.
        auto report = screen::screen_launch_intercepts(vehicle, site, result.epochs[i], max_time_of_flight,
                                                       config.modes, screen_config, constellation, &ascents[i]);
        if (!report) return Err(WindowSweepError{ScreenFailed{std::move(report).error()}});
        for (LaunchIntercept& intercept : report->intercepts) {
            // The key copies the target id first; the intercept, and its id with it, may be moved
            // away just below.
            InterceptKey key{intercept.target_id, intercept.mode};
            auto found = best.find(key);
            if (found == best.end()) {
                best.emplace(std::move(key), WindowIntercept{std::move(intercept), result.epochs[i]});
                continue;
            }
            WindowIntercept& kept = found->second;
            // If a target needs 1.2, 1.2 and 0.9 km/s at three successive epochs, the second
            // leaves the first in place and the third replaces it. Both comparisons are strict, so
            // an equal record from the same epoch does not displace the one already kept.
            const auto order = total_order(intercept.min_delta_v, kept.intercept.min_delta_v);
            if (order < 0 || (order == 0 && result.epochs[i] < kept.launch_epoch)) {
                kept = WindowIntercept{std::move(intercept), result.epochs[i]};
            }
        }
    }

    LaunchWindowReport& out = result.report;
    out.intercepts.reserve(best.size());
    // The map yields its entries in no dependable order, so the sort that follows is what makes
    // the report reproducible.
    for (auto& entry : best) out.intercepts.push_back(std::move(entry.second));
    std::sort(out.intercepts.begin(), out.intercepts.end(), window_intercept_precedes);
    out.window = window;
    out.max_time_of_flight = max_time_of_flight;
    out.budget = budget;
    out.reach_tolerance = config.reach_tolerance;

    if (config.pc) {
        // The report's own stable order (min_delta_v, time_to_intercept, target_id) keeps the
        // order above, and the refinement keeps the report's order and count, so the refined
        // records pair with the launch epochs position by position.
        LaunchInterceptReport combined;
        // The combined report has room for one launch epoch only and gets the window's start; the
        // epoch of each intercept stays behind in out.intercepts.
        combined.launch_epoch = window.start;
        combined.max_time_of_flight = max_time_of_flight;
        combined.budget = budget;
        combined.reach_tolerance = config.reach_tolerance;
        std::vector<LaunchIntercept> records;
        records.reserve(out.intercepts.size());
        // Copied, not moved, so out.intercepts stays intact until the refined records replace its
        // entries.
        for (const WindowIntercept& entry : out.intercepts) records.push_back(entry.intercept);
        combined.replace_intercepts(std::move(records));
        auto refined = pc_refinement::refine_launch_intercept_pc(combined, constellation, *config.pc);
        // A failed refinement fails the whole sweep, although the envelopes, reachable sets and
        // screens are already complete.
        if (!refined) {
            return Err(WindowSweepError{window_sweep_error::PcRefinementFailed{std::move(refined).error()}});
        }
        // Only the intercept is overwritten, which leaves launch_epoch paired with it. The second
        // bound prevents reading past the end of a shorter refined list.
        for (std::size_t i = 0; i < out.intercepts.size() && i < refined->intercepts.size(); ++i) {
            out.intercepts[i].intercept = std::move(refined->intercepts[i]);
        }
    }
    return result;
}

}  // namespace velunor::events::launch
