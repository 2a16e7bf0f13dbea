/*
 * Supplies the parts the templated event search is built from: the crossing test, the two event
 * functions, the table pairing each kind of event with a function and a rule, and the sampling
 * step. The satellite overload at the end joins them, picking an orbit source and passing the
 * dispatcher to the search as its state function.
 */
#include "objects/satellite/orbital_events.hpp"

#include "propagation/tle_state.hpp"

namespace velunor::bodies {
namespace {

// +1 for positive numbers and +0, -1 for negative numbers and -0, NaN for NaN.
double signum(double x) noexcept {
    // NaN has a sign bit too, so without this test it would pass for an ordinary +1 or -1.
    if (std::isnan(x)) return x;
    return std::signbit(x) ? -1.0 : 1.0;
}

}  // namespace

bool crosses(CrossingRule rule, double previous, double current) noexcept {
    switch (rule) {
        // Strict on the earlier sample and inclusive on the later one, so a sample landing on zero
        // counts once: 5, 0, -5 fires on the first pair and not on the second.
        case CrossingRule::Falling: return previous > 0.0 && current <= 0.0;
        case CrossingRule::Rising: return previous < 0.0 && current >= 0.0;
        case CrossingRule::SignChange: {
            const double a = signum(previous);
            const double b = signum(current);
            return std::isnan(a) || std::isnan(b) || a != b;
        }
    }
    return false;
}

double apsis_function(const elements::CartesianState& state) noexcept {
    return satellite::position_velocity_product(state);
}

double node_function(const elements::CartesianState& state) noexcept { return state.position.z(); }

OrbitalEvent orbital_event(OrbitalEventKind kind) noexcept {
    switch (kind) {
        case OrbitalEventKind::Apogee: return {&apsis_function, CrossingRule::Falling};
        case OrbitalEventKind::Perigee: return {&apsis_function, CrossingRule::Rising};
        case OrbitalEventKind::Tangent: return {&apsis_function, CrossingRule::SignChange};
        case OrbitalEventKind::AscendingNode: return {&node_function, CrossingRule::Rising};
        case OrbitalEventKind::DescendingNode: return {&node_function, CrossingRule::Falling};
        case OrbitalEventKind::Node: return {&node_function, CrossingRule::SignChange};
    }
    return {&node_function, CrossingRule::SignChange};
}

time::TimeSpan event_search_step(const elements::CartesianState& source) noexcept {
    const double r = elements::magnitude(source.position);
    double a = r;
    if (source.velocity) {
        const double energy =
            0.5 * elements::dot(*source.velocity, *source.velocity) - kEventGravitationalParameter / r;
        // A bound orbit has negative energy and gives a positive a; positive energy gives a
        // negative a, whose cube makes the square root below NaN.
        if (std::abs(energy) >= kEventParabolicEnergy) a = -kEventGravitationalParameter / (2.0 * energy);
    }
    // For a circular orbit at r = 7000 km, a is also 7000 km, the period about 5828 s and the step
    // about 162 s.
    const double period = 2.0 * std::numbers::pi * std::sqrt(a * a * a / kEventGravitationalParameter);
    return time::TimeSpan::from_seconds(period / kEventSamplesPerOrbit);
}

Result<elements::CartesianState, CoreError> event_source_state(const Satellite& satellite) {
    if (satellite.cartesian_state) return *satellite.cartesian_state;
    if (satellite.tle) {
        if (auto state = propagation::tle_cartesian_state(*satellite.tle)) return std::move(*state);
    }
    return Err{CoreError::missing_satellite_state(satellite.id)};
}

Result<time::ModifiedJulianDate, CoreError> next_event_epoch(Satellite& satellite, const OrbitalEvent& event) {
    auto source = event_source_state(satellite);
    if (!source) return Err{std::move(source).error()};
    // The source sets only the start epoch and the step. Even the state at that epoch is read
    // again through the dispatcher, so node crossings are judged on TEME z whatever the source's
    // frame.
    return next_event_epoch_from(*source, event, [&](const time::ModifiedJulianDate& t) {
        return satellite.get_state_at_epoch(t, core::ReferenceFrame::TEME);
    });
}

}  // namespace velunor::bodies
