// The one predicate of sensor access: the signed access margin of an observer, a target and a
// boresight under a SensorConstraints, non-negative exactly when every gate holds; and the signed
// distance of a point from the Earth's cylindrical shadow that the eclipse gates use.
//
// The margin folds terms of different units (radians of angle, kilometres of range and shadow,
// square kilometres of bistatic range products) with a NaN-propagating min: only its sign and its
// continuity in time matter. -inf marks an instant where it cannot be evaluated. Both functions
// are pure, allocate nothing and call no service, so they run at every grid sample of every target
// and inside edge refinement on any thread.
#pragma once

#include <optional>
#include <span>

#include "elements/cartesian.hpp"
#include "elements/sensor_constraints.hpp"

namespace velunor::elements {

// The radius of the shadow cylinder: the WGS-84 equatorial radius, km.
inline constexpr double kShadowEarthRadius = 6378.137;

// Ground transmitters that illuminate targets for a bistatic receiver on the observer. The three
// lists correspond by index: each transmitter's elevation mask (rad), its largest admissible
// product of transmitter-to-target and target-to-receiver distances (km^2, from the caller's link
// budget), and its position at the instant in the observer's inertial frame (km).
struct BistaticIllumination {
    std::span<const double> minimum_elevations;
    std::span<const double> maximum_range_products;
    std::span<const CartesianVector> positions;
};

namespace ephemeris {

// Signed distance of `position` from the Earth's shadow cylinder for the Sun at `sun` (km):
// positive outside, negative inside (minus the depth to the nearer of the side wall and the
// terminator plane). A zero or non-finite Sun vector places no shadow: +inf.
[[nodiscard]] double signed_shadow_distance(const CartesianVector& position, const CartesianVector& sun) noexcept;

}  // namespace ephemeris

// The access margin at one instant: min over the boresight cone, range (without illumination),
// Sun, Moon and Earth-centre exclusion angles, the target's and the observer's shadow distances
// where eclipses are not allowed, and the best transmitter (with illumination). The bore may have
// any non-zero length. `observer_shadow`, when given, replaces the observer's shadow distance.
// -inf for a degenerate line of sight or bore and wherever the min is NaN. `gate_sun`, when given,
// is the Sun of the Sun exclusion angle in place of `sun` (which still casts the shadows).
[[nodiscard]] double sensor_access_margin(const CartesianVector& observer, const CartesianVector& target,
                                          const CartesianVector& sun, const CartesianVector& moon,
                                          const CartesianVector& bore, const bodies::SensorConstraints& constraints,
                                          const BistaticIllumination* illumination,
                                          std::optional<double> observer_shadow,
                                          const CartesianVector* gate_sun = nullptr) noexcept;

}  // namespace velunor::elements
