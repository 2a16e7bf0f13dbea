/*
 * Builds topocentric states, re-expresses them in another frame, and derives range, angles and
 * rates from Cartesian vectors. The rule that ties them together is that a state's observer is
 * held in the state's own reference frame and at its epoch: make establishes it, and to_frame
 * relies on it and keeps it. to_frame turns angles into a point in space, converts point and
 * observer alike, and reads the angles back from their difference, with line_of_sight_rates giving
 * the rates.
 */
#include "elements/keplerian.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"

#include <cmath>
#include <utility>

namespace velunor::elements::topocentric_state {
namespace {

using core::ReferenceFrame;
using frames::PerformancePriority;

// The unit line of sight of right ascension α and declination δ.
CartesianVector unit_direction(double alpha, double delta) noexcept {
    const double cd = std::cos(delta);
    return CartesianVector{{cd * std::cos(alpha), cd * std::sin(alpha), std::sin(delta)}};
}

// d/dt of d · u(α, δ) at fixed d: d · (α̇ ∂u/∂α + δ̇ ∂u/∂δ).
CartesianVector direction_velocity(double d, double alpha, double delta, double alpha_rate,
                                   double delta_rate) noexcept {
    // The right ascension rate is a plain coordinate rate, not scaled by cos δ, so its terms carry
    // the factor cd and vanish at the poles. It has no part in the third component.
    const double ca = std::cos(alpha);
    const double sa = std::sin(alpha);
    const double cd = std::cos(delta);
    const double sd = std::sin(delta);
    return CartesianVector{{d * (-alpha_rate * cd * sa - delta_rate * sd * ca),
                            d * (alpha_rate * cd * ca - delta_rate * sd * sa), d * delta_rate * cd}};
}

CartesianVector scaled(const CartesianVector& v, double s) noexcept {
    return CartesianVector{{v.inner[0] * s, v.inner[1] * s, v.inner[2] * s}};
}

}  // namespace

Result<TopocentricState, ObservationStateError> make(const time::ModifiedJulianDate& epoch,
                                                     const TopocentricElements& elements,
                                                     ReferenceFrame reference_frame,
                                                     const CartesianState& origin_state) {
    // The epochs must be equal; the observer is not propagated to the other instant.
    if (epoch != origin_state.epoch) {
        return Err{ObservationStateError(EpochMismatch{"topocentric epoch must match origin_state epoch"})};
    }
    auto origin = to_reference_frame(origin_state, reference_frame, PerformancePriority::Balanced);
    if (!origin) return Err{ObservationStateError(Conversion{std::move(origin).error()})};
    return TopocentricState{epoch, elements, reference_frame, std::move(*origin)};
}

Result<TopocentricState, std::string> to_frame(const TopocentricState& state, ReferenceFrame target) {
    // Returns the state untouched, so a right ascension of -0.1 stays -0.1 here, while a
    // conversion would wrap it to about 6.183.
    if (target == state.reference_frame) return state;
    auto observer = to_reference_frame(state.origin_state, target, PerformancePriority::Balanced);
    if (!observer) return Err{std::move(observer).error()};

    // Starting from a copy carries range_rate over as it is: the rate of a distance does not
    // depend on how the axes turn.
    TopocentricElements elements = state.elements;
    // One angle alone gives no direction to turn, so in that case only the observer and the frame
    // change.
    if (elements.right_ascension && elements.declination) {
        const double alpha = *elements.right_ascension;
        const double delta = *elements.declination;
        // Without a range any positive length will do, because it cancels out of the angles and
        // their rates; 1 km is used and is not written back as a range.
        const double d = elements.range.value_or(1.0);
        const bool rates = elements.right_ascension_rate && elements.declination_rate;

        // A point on the line of sight. When the direction moves, the point moves with it relative
        // to the observer; frame changes are linear in (position, velocity), so the converted
        // velocity difference is the direction's rate in the new frame, Earth-rotation term
        // included.
        const CartesianVector zero{};
        const CartesianVector observer_velocity = state.origin_state.velocity.value_or(zero);
        CartesianState point{state.epoch, state.origin_state.position + scaled(unit_direction(alpha, delta), d),
                             std::nullopt, std::nullopt, state.reference_frame};
        if (rates) {
            point.velocity = observer_velocity +
                             direction_velocity(d, alpha, delta, *elements.right_ascension_rate,
                                                *elements.declination_rate);
        }
        auto converted = to_reference_frame(point, target, PerformancePriority::Balanced);
        if (!converted) return Err{std::move(converted).error()};

        // Subtracting the converted observer leaves the line of sight in the new axes.
        const CartesianVector rho = converted->position - observer->position;
        const double horizontal = std::sqrt(rho.x() * rho.x() + rho.y() * rho.y());
        elements.right_ascension = wrap_two_pi(std::atan2(rho.y(), rho.x()));
        // The horizontal part is never negative, so the result stays within -π/2 to π/2, and atan2
        // keeps its precision near the poles, where an arcsine loses it.
        elements.declination = std::atan2(rho.z(), horizontal);
        if (elements.range) elements.range = magnitude(rho);

        if (rates) {
            // The observer's converted velocity, or the frame velocity of a motionless observer
            // when it has none.
            CartesianVector observer_converted = observer->velocity.value_or(zero);
            // The point was given its velocity as if the observer stood still in the old frame, so
            // the observer must be converted on that same assumption. Otherwise, going from
            // Earth-fixed axes to TEME, the site's own motion would stay in the difference: 0.465
            // km/s at the equator, which at d = 1 km reads as up to 0.465 rad/s.
            if (!state.origin_state.velocity) {
                CartesianState still = state.origin_state;
                still.velocity = zero;
                still.acceleration.reset();
                auto moved = to_reference_frame(still, target, PerformancePriority::Balanced);
                if (!moved) return Err{std::move(moved).error()};
                observer_converted = moved->velocity.value_or(zero);
            }
            // The range rate in los is not used: the point moves at fixed d, so it is zero up to
            // rounding and would overwrite the measured one.
            const LineOfSightRates los = line_of_sight_rates(rho, *converted->velocity - observer_converted);
            elements.right_ascension_rate = los.right_ascension_rate;
            elements.declination_rate = los.declination_rate;
        }
    }
    return TopocentricState{state.epoch, elements, target, std::move(*observer)};
}

// Plain subtraction with no conversion or check: both states must already share axes and epoch.
// Angle rates are left unset.
TopocentricElements look_elements(const CartesianState& origin, const CartesianState& target) noexcept {
    const CartesianVector r = target.position - origin.position;
    const auto [x, y, z] = r.inner;
    TopocentricElements elements;
    elements.range = magnitude(r);
    // Not wrapped, unlike in to_frame: the value lies between -π and π.
    elements.right_ascension = std::atan2(y, x);
    elements.declination = std::atan2(z, std::sqrt(x * x + y * y));
    if (origin.velocity && target.velocity) {
        // Projects the relative velocity on the line of sight: for r = (3, 4, 0) km and a velocity
        // difference of (1, 0, 0) km/s this gives 3 / 5 = 0.6 km/s, receding.
        elements.range_rate = dot(r, *target.velocity - *origin.velocity) / *elements.range;
    }
    return elements;
}

LineOfSightRates line_of_sight_rates(const CartesianVector& relative_position,
                                     const CartesianVector& relative_velocity) noexcept {
    const double x = relative_position.x();
    const double y = relative_position.y();
    const double z = relative_position.z();
    const double u = relative_velocity.x();
    const double v = relative_velocity.y();
    const double s = relative_velocity.z();
    const double h = x * x + y * y;
    const double r2 = h + z * z;
    const double sqrt_h = std::sqrt(h);

    LineOfSightRates rates;
    rates.range_rate = r2 > 0.0 ? (x * u + y * v + z * s) / std::sqrt(r2) : 0.0;
    // Right ascension has no defined rate along the z axis. The limit is on a square, so it is
    // reached at a horizontal distance of about 3.2e-5 km; below that the field keeps its initial
    // value.
    if (h > 1e-9) rates.right_ascension_rate = (x * v - y * u) / h;
    // For position (1, 0, 1) and velocity (0, 0, 1), sqrt_h is 1 and r2 is 2, which gives 0.5
    // rad/s.
    if (r2 > 1e-9 && sqrt_h > 1e-9) rates.declination_rate = (sqrt_h * s - (x * u + y * v) * z / sqrt_h) / r2;
    return rates;
}

}  // namespace velunor::elements::topocentric_state
