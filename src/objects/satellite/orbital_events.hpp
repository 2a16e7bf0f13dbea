// The next apsis or node of an orbit: the first epoch after the orbit source's epoch at which an
// event function of the propagated state crosses zero in the required direction, found by stepping
// forward in thirty-sixths of the estimated period for at most two periods and refining the
// bracketed crossing to a root of the event function itself.
//
// The search is generic over the state function (epoch -> TEME state or CoreError) so that the
// satellite operation runs it on its state-at-epoch dispatcher and tests on a propagator.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <numbers>
#include <optional>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "math/root_refinement.hpp"
#include "objects/satellite/satellite.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {

// Earth's gravitational parameter of the search (the EGM96 field's), km³/s².
inline constexpr double kEventGravitationalParameter = 398600.4415;
inline constexpr int kEventSamplesPerOrbit = 36;
inline constexpr int kEventMaxSamples = 72;  // two estimated orbits
// Below this |specific energy| (km²/s²) the orbit counts as parabolic and the radius stands in for a.
inline constexpr double kEventParabolicEnergy = 1e-12;
inline constexpr double kEventMinimumOffset = 1e-6;  // s into the bracket

// Falling: p > 0 and c <= 0. Rising: p < 0 and c >= 0. SignChange: the signs differ, +0 counting as
// positive and -0 as negative, a NaN on either side counting as a change.
enum class CrossingRule { Falling, Rising, SignChange };

[[nodiscard]] bool crosses(CrossingRule rule, double previous, double current) noexcept;

// The event functions. Apsides: r·v, 0 without a velocity or for |r| below 1e-12 km. Nodes: z.
[[nodiscard]] double apsis_function(const elements::CartesianState& state) noexcept;
[[nodiscard]] double node_function(const elements::CartesianState& state) noexcept;

enum class OrbitalEventKind { Apogee, Perigee, Tangent, AscendingNode, DescendingNode, Node };

struct OrbitalEvent {
    double (*function)(const elements::CartesianState&) noexcept;
    CrossingRule rule;
};

[[nodiscard]] OrbitalEvent orbital_event(OrbitalEventKind kind) noexcept;

// The sampling step of a search from `source`: T/36 with T = 2π√(a³/mu), a from the specific
// energy (the radius when there is no velocity or the energy is within 1e-12 of zero); the zero
// span when T is not a number (hyperbolic source).
[[nodiscard]] time::TimeSpan event_search_step(const elements::CartesianState& source) noexcept;

template <class F>
concept EventStateFunction = requires(F& f, const time::ModifiedJulianDate& t) {
    { f(t) } -> std::same_as<Result<elements::CartesianState, CoreError>>;
};

// The search from the source state's epoch t0. The state function's failures end it unchanged; no
// crossing within 72 samples is InvalidManeuver "no orbital event found within 2 orbits". The
// answer lies in (t_prev, t] at least 1 µs after the sample before the crossing, in t0's time
// system. At most 137 state evaluations (1 + 72 samples + 64 in the bracket).
template <EventStateFunction StateAt>
[[nodiscard]] Result<time::ModifiedJulianDate, CoreError> next_event_epoch_from(const elements::CartesianState& source,
                                                                                const OrbitalEvent& event,
                                                                                StateAt&& state_at) {
    const time::TimeSpan step = event_search_step(source);
    time::ModifiedJulianDate previous_epoch = source.epoch;
    auto first = state_at(previous_epoch);
    if (!first) return Err{std::move(first).error()};
    double previous = event.function(*first);

    for (int sample = 0; sample < kEventMaxSamples; ++sample) {
        const time::ModifiedJulianDate t = time::add_span(previous_epoch, step);
        auto state = state_at(t);
        if (!state) return Err{std::move(state).error()};
        const double current = event.function(*state);
        if (!crosses(event.rule, previous, current)) {
            previous_epoch = t;
            previous = current;
            continue;
        }
        // The root of the event function itself inside [t_prev, t], by the safeguarded secant with
        // forced bisection: it keeps the sign-changing bracket, so it converges on any continuous
        // event function. A Newton step on a two-body rate does not: for r·v of a near-circular
        // orbit, v·v - mu/|r| is far from d(r·v)/dt once the propagator's perturbations are in the
        // states, and the iterates wander across the bracket.
        std::optional<CoreError> failure;
        const time::ModifiedJulianDate root = math::refine_epoch_root(
            previous_epoch, t, previous, current, [&](const time::ModifiedJulianDate& e) {
                if (failure) return std::numeric_limits<double>::quiet_NaN();
                auto trial = state_at(e);
                if (!trial) {
                    failure = std::move(trial).error();
                    return std::numeric_limits<double>::quiet_NaN();
                }
                return event.function(*trial);
            });
        if (failure) return Err{std::move(*failure)};
        // A zero exactly at t_prev (a signed zero under SignChange) still answers after it.
        const time::ModifiedJulianDate earliest =
            time::add_span(previous_epoch, time::TimeSpan::from_seconds(kEventMinimumOffset));
        return math::seconds_between(root, earliest) < 0.0 ? earliest : root;
    }
    return Err{CoreError::invalid_maneuver("no orbital event found within 2 orbits")};
}

// The orbit source of a search: the satellite's Cartesian state, else its element set's state at
// the set's epoch (a failure of that is dropped); MissingSatelliteState with the identifier when
// neither gives one. A cached ephemeris alone is no source.
[[nodiscard]] Result<elements::CartesianState, CoreError> event_source_state(const Satellite& satellite);

// The next event of the satellite after its orbit source's epoch, every state from the satellite's
// state-at-epoch dispatcher in TEME (which may update the satellite's propagation caches; its
// orbit source never changes).
[[nodiscard]] Result<time::ModifiedJulianDate, CoreError> next_event_epoch(Satellite& satellite,
                                                                           const OrbitalEvent& event);

}  // namespace velunor::bodies
