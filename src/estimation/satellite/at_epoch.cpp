// Body angles and covariance of a satellite at one epoch. Neither changes the satellite: states come
// from the read-only dispatcher and the covariance propagation works on its own copies.
#include "estimation/satellite/at_epoch.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "elements/sun_moon.hpp"
#include "estimation/covariance_propagation.hpp"

namespace velunor::bodies::satellite {
namespace {

using elements::CartesianVector;
using elements::dot;

// A direction is degenerate when its squared length is exactly zero or its length is not finite.
bool degenerate(const CartesianVector& v) noexcept {
    const double squared = dot(v, v);
    return squared == 0.0 || !std::isfinite(std::sqrt(squared));
}

// arccos of the normalised dot product, the cosine clamped to [-1, 1] against rounding.
double angle_between(const CartesianVector& a, const CartesianVector& b) noexcept {
    const double c = dot(a, b) / (std::sqrt(dot(a, a)) * std::sqrt(dot(b, b)));
    return std::acos(std::clamp(c, -1.0, 1.0));
}

}  // namespace

Result<std::optional<elements::BoreToBodyAngles>, CoreError> body_angles_at_epoch(
    const Satellite& self, const Satellite& other, const time::ModifiedJulianDate& epoch) {
    using Angles = std::optional<elements::BoreToBodyAngles>;
    // Propagation failures are part of the answer (no angles), not errors of the call.
    const auto own = self.state_at_epoch(epoch, core::ReferenceFrame::TEME);
    if (!own) return Angles{};
    const auto target = other.state_at_epoch(epoch, core::ReferenceFrame::TEME);
    if (!target) return Angles{};

    const CartesianVector& r_self = own->position;
    const CartesianVector boresight = target->position - r_self;
    if (degenerate(boresight)) return Angles{};
    const CartesianVector earth = -r_self;
    if (degenerate(earth)) return Angles{};

    // The tables give the Sun and Moon in TEME, the frame of the states.
    // A damaged table (its file present but refused) is named with the file and line.
    const auto sun = Sun::get_position_at_epoch(epoch, frames::PerformancePriority::Precision);
    if (!sun) {
        if (auto refusal = bodies::table_refusal(bodies::sun_table())) {
            return Err{CoreError::generic("failed to compute sun position: " + refusal->text)};
        }
        return Err{CoreError::generic("failed to compute sun position")};
    }
    const auto moon = Moon::get_position_at_epoch(epoch, frames::PerformancePriority::Precision);
    if (!moon) {
        if (auto refusal = bodies::table_refusal(bodies::moon_table())) {
            return Err{CoreError::generic("failed to compute moon position: " + refusal->text)};
        }
        return Err{CoreError::generic("failed to compute moon position")};
    }
    const CartesianVector sun_direction = *sun - r_self;
    const CartesianVector moon_direction = *moon - r_self;
    if (degenerate(sun_direction) || degenerate(moon_direction)) return Angles{};

    return Angles{elements::BoreToBodyAngles{angle_between(boresight, earth), angle_between(boresight, sun_direction),
                                             angle_between(boresight, moon_direction)}};
}

Result<estimation::CovarianceMatrix, CoreError> covariance_at_epoch(
    const Satellite& satellite, const time::ModifiedJulianDate& target_epoch,
    std::optional<frames::PerformancePriority> priority) {
    if (!satellite.covariance) {
        return Err{CoreError::generic("Satellite " + satellite.id +
                                      " has no covariance attached; use with_covariance() to set one")};
    }
    // A TLE, PPT3 set or cached ephemeris does not stand in: the covariance belongs to this state.
    if (!satellite.cartesian_state) {
        return Err{CoreError::generic("Satellite " + satellite.id +
                                      " has no cartesian_state; covariance propagation needs a known reference "
                                      "state at the source epoch — call with_cartesian_state() first")};
    }
    const elements::CartesianState reference = *satellite.cartesian_state;
    return estimation::covariance_propagation::propagate_covariance(
        satellite, reference, *satellite.covariance, target_epoch,
        priority.value_or(satellite.integrator.settings.performance_priority));
}

}  // namespace velunor::bodies::satellite
