/*
 * Evaluates Clohessy-Wiltshire motion in closed form and finds the next relative node or tangent.
 * Callers supply static velocities, which are converted to the rotating convention before the
 * equations are applied; propagate_state converts its result back. Event search runs in three
 * steps: check the state, form the numerator and denominator of tan(n t), then solve for the first
 * root after the epoch. Nearly all of the formulas divide by the mean motion, so the factories
 * refuse one that is not finite and positive.
 */
#include "planning/targeting/clohessy_wiltshire.hpp"

#include <cmath>

#include "core/float_text.hpp"
#include "core/sip_hash.hpp"

namespace velunor::propagation::targeting {

using elements::CartesianState;
using elements::CartesianVector;

Result<ClohessyWiltshireModel, TargetingError> ClohessyWiltshireModel::create(double mean_motion) {
    if (!(std::isfinite(mean_motion) && mean_motion > 0.0)) return Err{TargetingError(InvalidMeanMotion{mean_motion})};
    return ClohessyWiltshireModel{mean_motion};
}

Result<ClohessyWiltshireModel, TargetingError> ClohessyWiltshireModel::from_semi_major_axis(double semi_major_axis,
                                                                                           double mu) {
    // A zero, negative or NaN axis becomes NaN here and is refused by create, which keeps the
    // validation in one place. An infinite axis gives n = 0 and is refused there as well.
    const double n = semi_major_axis > 0.0 ? std::sqrt(mu / (semi_major_axis * semi_major_axis * semi_major_axis))
                                           : std::nan("");
    return create(n);
}

Result<ClohessyWiltshireModel, TargetingError> ClohessyWiltshireModel::from_chief_state(const CartesianState& chief,
                                                                                       double mu) {
    if (!chief.velocity) return Err{TargetingError(MissingVelocity{})};
    const double r = elements::magnitude(chief.position);
    const double v = elements::magnitude(*chief.velocity);
    // Specific orbital energy fixes the semi-major axis. With mu = 398600, r = 7000 and v = 7.546,
    // the energy is about -28.47, a is about 7000 and n about 0.001078 rad/s.
    const double energy = v * v / 2.0 - mu / r;
    if (energy < 0.0) {
        const double a = -mu / (2.0 * energy);
        // A zero radius makes the energy minus infinity and a zero, so it passes the energy test
        // and is caught here.
        const double n = a > 0.0 ? std::sqrt(mu / (a * a * a)) : std::nan("");
        return create(n);
    }
    // Reached for parabolic, hyperbolic and NaN energies. The value carried is 1/a, which is zero
    // or negative for an open orbit.
    return Err{TargetingError(InvalidMeanMotion{-2.0 * energy / mu})};
}

double ClohessyWiltshireModel::relative_period() const noexcept { return elements::kTwoPi / mean_motion; }

// The lower three rows are the time derivatives of the upper three, and at elapsed = 0 the matrix
// is the identity. propagate_state writes out the same coefficients by hand, so a change to one
// must be made in the other.
Matrix6 ClohessyWiltshireModel::state_transition_matrix(double elapsed) const noexcept {
    const double n = mean_motion;
    const double t = n * elapsed;
    const double s = std::sin(t);
    const double c = std::cos(t);
    return {{
        {4.0 - 3.0 * c, 0.0, 0.0, s / n, 2.0 * (1.0 - c) / n, 0.0},
        {6.0 * (s - t), 1.0, 0.0, -2.0 * (1.0 - c) / n, (4.0 * s - 3.0 * t) / n, 0.0},
        {0.0, 0.0, c, 0.0, 0.0, s / n},
        {3.0 * n * s, 0.0, 0.0, c, 2.0 * s, 0.0},
        {-6.0 * n * (1.0 - c), 0.0, 0.0, -2.0 * s, 4.0 * c - 3.0, 0.0},
        {0.0, 0.0, -n * s, 0.0, 0.0, c},
    }};
}

double ClohessyWiltshireModel::in_plane_determinant(double elapsed) const noexcept {
    const double n = mean_motion;
    const double t = n * elapsed;
    // Zero at elapsed = 0 and at each whole relative period, where the in-plane block cannot be
    // inverted; at half a period it is 16 / n^2.
    return (8.0 - 8.0 * std::cos(t) - 3.0 * t * std::sin(t)) / (n * n);
}

double ClohessyWiltshireModel::cross_track_term(double elapsed) const noexcept {
    // Vanishes at every whole half period, when a cross-track impulse has no effect on the
    // cross-track position.
    return std::sin(mean_motion * elapsed) / mean_motion;
}

CartesianState ClohessyWiltshireModel::propagate_state(double n, const HillState& h, double elapsed,
                                                       const time::ModifiedJulianDate& epoch) noexcept {
    const double t = n * elapsed;
    const double s = std::sin(t);
    const double c = std::cos(t);
    const auto [x, y, z, u, v, w] = h;
    const double xf = (4.0 - 3.0 * c) * x + (s / n) * u + (2.0 * (1.0 - c) / n) * v;
    // The terms in t without a sine or cosine are the secular in-track drift; they grow with
    // elapsed time, while the rest stays bounded.
    const double yf = 6.0 * (s - t) * x + y - (2.0 * (1.0 - c) / n) * u + ((4.0 * s - 3.0 * t) / n) * v;
    const double zf = c * z + (s / n) * w;
    const double uf = 3.0 * n * s * x + c * u + 2.0 * s * v;
    const double vf = -6.0 * n * (1.0 - c) * x - 2.0 * s * u + (4.0 * c - 3.0) * v;
    const double wf = -n * s * z + c * w;
    CartesianState out;
    out.epoch = epoch;
    out.reference_frame = core::ReferenceFrame::RIC;
    out.position = {{xf, yf, zf}};
    // Adds omega x position using the propagated position, not the starting one, since the static
    // velocity must belong to the same instant as the position beside it.
    out.velocity = CartesianVector{{uf - n * yf, vf + n * xf, wf}};
    return out;
}

Result<time::ModifiedJulianDate, TargetingError> ClohessyWiltshireModel::next_event_epoch(
    double n, const time::ModifiedJulianDate& epoch, double numerator, double denominator, RelativeEvent event) {
    // A zero denominator alone is fine: the quotient is infinite and atan returns a quarter turn.
    // Only an undefined quotient is refused.
    const double q = numerator / denominator;
    if (std::isnan(q)) return Err{TargetingError(NoRelativeEvent{event})};
    const double half_period = (elements::kTwoPi / n) * 0.5;
    double t = std::atan(q) / n;
    // atan lies in (-pi/2, pi/2], so at most two steps reach the first root after the epoch; the
    // bound keeps a non-finite step from looping.
    for (int step = 0; t <= 0.0 && step < 4; ++step) t += half_period;
    return time::add_span(epoch, time::TimeSpan::from_seconds(t));
}

CartesianVector hill_velocity_from_ric(const CartesianVector& p, const CartesianVector& v,
                                       const CartesianVector& w) noexcept {
    const auto& r = p.inner;
    const auto& o = w.inner;
    const CartesianVector cross{{o[1] * r[2] - o[2] * r[1], o[2] * r[0] - o[0] * r[2], o[0] * r[1] - o[1] * r[0]}};
    // The exact counterpart of ric_velocity_from_hill, provided both are given the same position
    // and angular velocity.
    return v - cross;
}

CartesianVector ric_velocity_from_hill(const CartesianVector& p, const CartesianVector& v,
                                       const CartesianVector& w) noexcept {
    const auto& r = p.inner;
    const auto& o = w.inner;
    const CartesianVector cross{{o[1] * r[2] - o[2] * r[1], o[2] * r[0] - o[0] * r[2], o[0] * r[1] - o[1] * r[0]}};
    return v + cross;
}

HillState hill_state_from_static(double n, const CartesianVector& position, const CartesianVector& velocity) noexcept {
    const auto& p = position.inner;
    const auto& v = velocity.inner;
    // The same conversion with omega fixed at (0, 0, n), where omega x position reduces to (-n y,
    // n x, 0).
    return {p[0], p[1], p[2], v[0] + n * p[1], v[1] - n * p[0], v[2]};
}

std::pair<double, double> relative_event_terms(double n, const CartesianVector& position,
                                               const CartesianVector& velocity, RelativeEvent event) noexcept {
    const HillState h = hill_state_from_static(n, position, velocity);
    // Setting the propagated z, cos(n t) z + sin(n t) zdot / n, to zero gives this ratio.
    if (event == RelativeEvent::Node) return {-n * h[2], h[5]};
    // A tangent is where the radial velocity vanishes; setting the propagated xdot to zero gives
    // this ratio.
    return {-h[3], 3.0 * n * h[0] + 2.0 * h[4]};
}

Status<TargetingError> check_relative_state(const CartesianState& state) {
    // The frame is tested first, so a state wrong in both respects is reported as StateNotRic.
    if (state.reference_frame != core::ReferenceFrame::RIC) {
        return Err{TargetingError(StateNotRic{std::string(core::variant_name(state.reference_frame))})};
    }
    if (!state.velocity) return Err{TargetingError(MissingVelocity{})};
    return Unit{};
}

Result<time::ModifiedJulianDate, TargetingError> next_relative_event_epoch(const ClohessyWiltshireModel& model,
                                                                           const CartesianState& state,
                                                                           RelativeEvent event) {
    // Guards the velocity dereference below, as relative_event_terms takes a plain vector and
    // cannot report a missing one.
    if (auto checked = check_relative_state(state); !checked) return Err{std::move(checked).error()};
    const double n = model.mean_motion;
    const auto [numerator, denominator] = relative_event_terms(n, state.position, *state.velocity, event);
    return ClohessyWiltshireModel::next_event_epoch(n, state.epoch, numerator, denominator, event);
}

std::string repr(const ClohessyWiltshireModel& model) {
    std::string out = "ClohessyWiltshireModel(mean_motion=";
    core::append_float_display(out, model.mean_motion);
    out += ')';
    return out;
}

std::int64_t hash(const ClohessyWiltshireModel& model) noexcept {
    core::SipHasher13 hasher;
    hasher.write_f64(model.mean_motion);
    return hasher.finish_signed();
}

}  // namespace velunor::propagation::targeting
