/*
 * Builds the state at which a far-field leg should arrive and measures the hand-off to the near
 * field. A DriftOrbit describes the arrival by a radial offset and an in-track gap: arrival_state
 * passes these to the allocation-free arrival_vectors and translates its status into an error or a
 * full state. Handoff::make works from two inertial states instead, expressing the chaser relative
 * to the target and relating their separation to the target's radius.
 */
#include "planning/rpo/drift_orbit.hpp"

#include <cmath>

namespace velunor::propagation::rpo {
namespace {

using elements::CartesianState;
using elements::CartesianVector;

CartesianVector cross(const CartesianVector& a, const CartesianVector& b) noexcept {
    return CartesianVector{a.inner[1] * b.inner[2] - a.inner[2] * b.inner[1],
                           a.inner[2] * b.inner[0] - a.inner[0] * b.inner[2],
                           a.inner[0] * b.inner[1] - a.inner[1] * b.inner[0]};
}

CartesianVector scaled(const CartesianVector& a, double k) noexcept {
    return CartesianVector{a.inner[0] * k, a.inner[1] * k, a.inner[2] * k};
}

}  // namespace

// With a mean motion of 0.001 rad/s and an offset of 2 km the rate is -0.003 km/s, so the chaser
// falls back.
double DriftOrbit::drift_rate(double mean_motion) const noexcept { return -1.5 * mean_motion * semi_major_axis_offset; }

std::optional<time::TimeSpan> DriftOrbit::gap_closure_duration(double mean_motion) const noexcept {
    const double rate = drift_rate(mean_motion);
    if (rate == 0.0 || !std::isfinite(rate)) return std::nullopt;
    const double seconds = -in_track_gap / rate;
    // A gap of 3 km at -0.003 km/s closes in 1000 s. With the offset's sign flipped the result is
    // -1000 s and there is no closure; a zero gap gives none as well.
    if (!(seconds > 0.0)) return std::nullopt;
    return time::TimeSpan::from_seconds(seconds);
}

drift_orbit::ArrivalStatus drift_orbit::arrival_vectors(const CartesianVector& r, const CartesianVector& v,
                                                        const DriftOrbit& drift, double mu, CartesianVector& position,
                                                        CartesianVector& velocity, double& radius) noexcept {
    const CartesianVector h = cross(r, v);
    const double r2 = elements::dot(r, r);
    const double h2 = elements::dot(h, h);
    // The angular momentum vanishes when position and velocity are parallel, which leaves no orbit
    // plane to build in. The negated comparisons also turn away NaN.
    if (!(r2 > 0.0) || !(h2 > 0.0)) return ArrivalStatus::DegenerateTarget;
    const double r_norm = std::sqrt(r2);
    // Written before the sign test so that the caller can report the offending radius.
    radius = r_norm + drift.semi_major_axis_offset;
    if (!(radius > 0.0)) return ArrivalStatus::RadiusNotPositive;
    // The gap is an arc at the target's radius, not at the drift radius: 70 km at 7000 km gives
    // 0.01 rad.
    const double theta = drift.in_track_gap / r_norm;
    const CartesianVector r_hat = scaled(r, 1.0 / r_norm);
    const CartesianVector n_hat = scaled(h, 1.0 / std::sqrt(h2));
    // The normal and radial vectors are perpendicular unit vectors, so this one is a unit vector
    // too and points along the target's motion.
    const CartesianVector t_hat = cross(n_hat, r_hat);
    const double c = std::cos(theta), s = std::sin(theta);
    const CartesianVector direction{r_hat.inner[0] * c + t_hat.inner[0] * s, r_hat.inner[1] * c + t_hat.inner[1] * s,
                                    r_hat.inner[2] * c + t_hat.inner[2] * s};
    position = scaled(direction, radius);
    // The cross product is the unit tangent at the advanced position, and sqrt(mu / radius) is the
    // circular speed there.
    velocity = scaled(cross(n_hat, direction), std::sqrt(mu / radius));
    return ArrivalStatus::Built;
}

Result<CartesianState, FarFieldError> DriftOrbit::arrival_state(const CartesianState& target, double mu) const {
    if (!target.velocity) return Err{FarFieldError(targeting::MissingVelocity{})};
    CartesianVector position{}, velocity{};
    double radius = 0.0;
    switch (drift_orbit::arrival_vectors(target.position, *target.velocity, *this, mu, position, velocity, radius)) {
        case drift_orbit::ArrivalStatus::Built:
            break;
        case drift_orbit::ArrivalStatus::DegenerateTarget:
            return Err{FarFieldError(targeting::MissingVelocity{})};
        case drift_orbit::ArrivalStatus::RadiusNotPositive:
            return Err{FarFieldError(far_field::DriftRadiusNotPositive{radius})};
    }
    return CartesianState{target.epoch, position, velocity, std::nullopt, target.reference_frame};
}

Result<Handoff, FarFieldError> Handoff::make(const CartesianState& target, const CartesianState& chaser) {
    auto relative = elements::relative_to(chaser, target, frames::RelativeFrame::Rotating);
    // Tested before the target's radius, so when both checks would fail the caller sees the
    // relative-state error.
    if (!relative) return Err{FarFieldError(far_field::RelativeStateUnavailable{std::move(relative).error()})};
    const double r2 = elements::dot(target.position, target.position);
    if (!(r2 > 0.0)) return Err{FarFieldError(targeting::MissingVelocity{})};
    // Computed before the relative state is moved out below. A separation of 7 km at 7000 km gives
    // 0.001.
    const double ratio = elements::magnitude(relative->position) / std::sqrt(r2);
    return Handoff{target.epoch, *std::move(relative), ratio};
}

}  // namespace velunor::propagation::rpo
