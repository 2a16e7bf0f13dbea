/*
 * Describes apsis and node events as zeros of a scalar function of the state. orbital_event pairs
 * each kind with such a function, its time derivative and a crossing rule; crosses applies that
 * rule to two successive values, which tells apogee from perigee though both share one function.
 * event_search_step derives the sampling interval from the orbit's period.
 */
#include "bodies/satellite/orbital_events.hpp"

namespace velunor::bodies {
namespace {

// +1 for positive numbers and +0, -1 for negative numbers and -0, NaN for NaN.
double signum(double x) noexcept {
    if (std::isnan(x)) return x;
    return std::signbit(x) ? -1.0 : 1.0;
}

}  // namespace

// The directed rules need a previous value strictly off zero, so a sample exactly on the event
// counts once: with Falling, 5, 0, -3 fires from 5 to 0 but not from 0 to -3.
bool crosses(CrossingRule rule, double previous, double current) noexcept {
    switch (rule) {
        case CrossingRule::Falling: return previous > 0.0 && current <= 0.0;
        case CrossingRule::Rising: return previous < 0.0 && current >= 0.0;
        case CrossingRule::SignChange: {
            const double a = signum(previous);
            const double b = signum(current);
            // A NaN on either side counts as a crossing here, whereas the directed rules'
            // comparisons reject it.
            return std::isnan(a) || std::isnan(b) || a != b;
        }
    }
    return false;
}

double apsis_function(const elements::CartesianState& state) noexcept {
    const double r = elements::magnitude(state.position);
    if (!state.velocity || r < 1e-12) return 0.0;
    return elements::dot(state.position, *state.velocity);
}

// Derivative of r·v under two-body gravity: v·v + r·a, where r·a = -mu/r.
double apsis_rate(const elements::CartesianState& state) noexcept {
    const double r = elements::magnitude(state.position);
    if (!state.velocity || r < 1e-12) return 0.0;
    return elements::dot(*state.velocity, *state.velocity) - kEventGravitationalParameter / r;
}

double node_function(const elements::CartesianState& state) noexcept { return state.position.z(); }

double node_rate(const elements::CartesianState& state) noexcept {
    return state.velocity ? state.velocity->z() : 0.0;
}

OrbitalEvent orbital_event(OrbitalEventKind kind) noexcept {
    switch (kind) {
        case OrbitalEventKind::Apogee: return {&apsis_function, &apsis_rate, CrossingRule::Falling};
        case OrbitalEventKind::Perigee: return {&apsis_function, &apsis_rate, CrossingRule::Rising};
        case OrbitalEventKind::Tangent: return {&apsis_function, &apsis_rate, CrossingRule::SignChange};
        case OrbitalEventKind::AscendingNode: return {&node_function, &node_rate, CrossingRule::Rising};
        case OrbitalEventKind::DescendingNode: return {&node_function, &node_rate, CrossingRule::Falling};
        case OrbitalEventKind::Node: return {&node_function, &node_rate, CrossingRule::SignChange};
    }
    return {&node_function, &node_rate, CrossingRule::SignChange};
}

time::TimeSpan event_search_step(const elements::CartesianState& source) noexcept {
    const double r = elements::magnitude(source.position);
    double a = r;
    if (source.velocity) {
        const double energy =
            0.5 * elements::dot(*source.velocity, *source.velocity) - kEventGravitationalParameter / r;
        // A circular orbit has energy -mu/(2r), which gives a = r. Near zero energy this quotient
        // would blow up, so a stays at r.
        if (std::abs(energy) >= kEventParabolicEnergy) a = -kEventGravitationalParameter / (2.0 * energy);
    }
    const double period = 2.0 * std::numbers::pi * std::sqrt(a * a * a / kEventGravitationalParameter);
    return time::TimeSpan::from_seconds(period / kEventSamplesPerOrbit);
}

}  // namespace velunor::bodies
