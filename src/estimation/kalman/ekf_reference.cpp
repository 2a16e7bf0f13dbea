/*
 * Computes the element Jacobian at a point kept clear of circular and equatorial orbits, by
 * converting the state to Keplerian elements, raising those under a threshold and rebuilding the
 * Cartesian state.
 */
#include "estimation/kalman/ekf_reference.hpp"

#include <cmath>

#include "elements/keplerian.hpp"
#include "estimation/equinoctial_jacobian.hpp"

namespace velunor::estimation::extended_kalman_filter {
namespace {

constexpr double kMinimumEccentricity = 1e-4;
constexpr double kMinimumTanHalfInclination = 1e-4;
constexpr double kNudgedInclination = 0.00019999999933333334;  // 2·atan(1e-4)

}  // namespace

Result<elements::CartesianState, std::string> nudged_reference(const elements::CartesianState& state, double mu) {
    auto kepler = elements::to_keplerian(state, mu);
    if (!kepler) return Err{std::move(kepler.error())};
    elements::KeplerianElements k = *kepler;
    bool changed = false;
    // The two thresholds act independently: an eccentricity of 3e-5 at a moderate inclination
    // becomes 1e-4 and the inclination stays.
    if (k.eccentricity < kMinimumEccentricity) {
        k.eccentricity = kMinimumEccentricity;
        changed = true;
    }
    // Only inclinations near 0 are caught; near π the tangent is large and the value is kept.
    if (std::abs(std::tan(k.inclination / 2.0)) < kMinimumTanHalfInclination) {
        k.inclination = kNudgedInclination;
        changed = true;
    }
    // Returning the input spares an ordinary orbit the rounding of a conversion to Keplerian
    // elements and back.
    if (!changed) return state;
    return elements::to_cartesian(k, state.epoch, state.reference_frame, mu);
}

Result<kalman_common::Matrix6d, std::string> reference_jacobian(const elements::CartesianState& state, double mu) {
    auto reference = nudged_reference(state, mu);
    if (!reference) return Err{std::move(reference.error())};
    auto jacobian = equinoctial_jacobian::cartesian_to_equinoctial(*reference, mu);
    if (!jacobian) return Err{std::move(jacobian.error())};
    kalman_common::Matrix6d j;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) j(r, c) = jacobian->matrix[r][c];
    }
    return j;
}

}  // namespace velunor::estimation::extended_kalman_filter
