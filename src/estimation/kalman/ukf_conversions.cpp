/*
 * Converts the filter's state vector between equinoctial elements, TEME Cartesian coordinates and
 * a satellite object. The equinoctial order is a, e cos ϖ, e sin ϖ, tan(i/2) sin Ω, tan(i/2) cos Ω
 * and mean longitude, with ϖ = Ω + ω, and both directions pass through Keplerian elements. Entries
 * past the sixth are estimated coefficients, drag before SRP, which the element conversions carry
 * through unchanged. satellite_from_vector and satellite_vector_at rely on the same trailing
 * order, so a change to one has to be matched in the other.
 */
#include "estimation/kalman/ukf_conversions.hpp"

#include <cmath>
#include <numbers>

#include "bodies/satellite/satellite.hpp"
#include "elements/keplerian.hpp"
#include "estimation/kalman/ukf_time_update.hpp"

namespace velunor::estimation::unscented_kalman_filter {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// fmod keeps the sign of its argument, so a negative remainder gets one turn added: -0.5 becomes
// about 5.783.
double reduce(double angle) {
    double r = std::fmod(angle, kTwoPi);
    if (r < 0.0) r += kTwoPi;
    return r;
}

}  // namespace

elements::CartesianState cartesian_state_of(const StateVector& cartesian, const time::ModifiedJulianDate& epoch) {
    return elements::CartesianState{epoch,
                                    elements::CartesianVector{{cartesian[0], cartesian[1], cartesian[2]}},
                                    elements::CartesianVector{{cartesian[3], cartesian[4], cartesian[5]}},
                                    std::nullopt, core::ReferenceFrame::TEME};
}

Result<StateVector, std::string> cartesian_to_equinoctial(const StateVector& x, const time::ModifiedJulianDate& epoch) {
    auto k = elements::to_keplerian(cartesian_state_of(x, epoch), kMu);
    if (!k) return Err(std::move(k).error());
    // Starting from a copy keeps the vector's size and the coefficients after index 5; the six
    // elements are then overwritten.
    StateVector out = x;
    const double node = k->ascending_node;
    const double periapsis = node + k->argument_of_periapsis;
    const double t = std::tan(k->inclination / 2.0);
    out[0] = k->semi_major_axis;
    out[1] = k->eccentricity * std::cos(periapsis);
    out[2] = k->eccentricity * std::sin(periapsis);
    out[3] = t * std::sin(node);
    out[4] = t * std::cos(node);
    out[5] = reduce(node + k->argument_of_periapsis + k->mean_anomaly);
    return out;
}

Result<StateVector, std::string> equinoctial_to_cartesian(const StateVector& x, const time::ModifiedJulianDate& epoch) {
    elements::KeplerianElements k;
    k.semi_major_axis = x[0];
    k.eccentricity = std::hypot(x[1], x[2]);
    k.inclination = 2.0 * std::atan(std::hypot(x[3], x[4]));
    // atan2 of two zeros is 0, so an equatorial orbit gets node 0 and a circular one periapsis 0.
    // The angles below are differences that still add up to L, modulo whole turns, so the position
    // on the orbit survives the arbitrary choice.
    const double node = std::atan2(x[3], x[4]);
    const double periapsis = std::atan2(x[2], x[1]);
    k.ascending_node = reduce(node);
    // The difference of two atan2 results can be negative: periapsis -3.0 and node 3.0 give -6.0,
    // reduced to about 0.283.
    k.argument_of_periapsis = reduce(periapsis - node);
    k.mean_anomaly = reduce(x[5] - periapsis);
    auto state = elements::to_cartesian(k, epoch, core::ReferenceFrame::TEME, kMu);
    if (!state) return Err(std::move(state).error());
    if (!state->velocity) return Err(std::string("equinoctial state produced no velocity"));
    StateVector out = x;
    for (int i = 0; i < 3; ++i) {
        out[i] = state->position.inner[static_cast<std::size_t>(i)];
        out[3 + i] = state->velocity->inner[static_cast<std::size_t>(i)];
    }
    return out;
}

Result<bodies::Satellite, std::string> satellite_from_vector(const StateVector& cartesian,
                                                             const time::ModifiedJulianDate& epoch,
                                                             const bodies::Satellite& a_priori, bool estimate_drag,
                                                             bool estimate_srp) {
    bodies::Satellite satellite = a_priori.clone();
    const auto n = cartesian.size();
    Eigen::Index j = 6;
    // Asking for drag from a six-element vector ends the reading of coefficients, and both keep
    // their a priori values.
    bool stopped = false;
    if (estimate_drag) {
        if (n == 6) {
            stopped = true;
        } else {
            satellite.drag_coefficient = cartesian[6];
            j = 7;
        }
    }
    // j is 7 after a drag entry and 6 without one. With both flags and seven elements, index 6
    // sets drag, 7 < 7 fails and SRP keeps its a priori value.
    if (estimate_srp && !stopped && j < n) satellite.srp_coefficient = cartesian[j];
    satellite.set_cartesian_state(cartesian_state_of(cartesian, epoch));
    return satellite;
}

Result<StateVector, std::string> satellite_vector_at(bodies::Satellite& satellite, const time::ModifiedJulianDate& epoch,
                                                     bool estimate_drag, bool estimate_srp) {
    auto state = satellite.get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
    if (!state) return Err(state.error().display());
    if (!state->velocity) return Err(std::string("state is missing velocity"));
    // Each flag adds one entry, so the size is 6, 7 or 8 and matches the writes below.
    StateVector out(6 + (estimate_drag ? 1 : 0) + (estimate_srp ? 1 : 0));
    for (int i = 0; i < 3; ++i) {
        out[i] = state->position.inner[static_cast<std::size_t>(i)];
        out[3 + i] = state->velocity->inner[static_cast<std::size_t>(i)];
    }
    Eigen::Index j = 6;
    if (estimate_drag) out[j++] = satellite.drag_coefficient;
    if (estimate_srp) out[j] = satellite.srp_coefficient;
    return out;
}

}  // namespace velunor::estimation::unscented_kalman_filter
