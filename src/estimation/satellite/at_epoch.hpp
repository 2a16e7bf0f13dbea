// Views of a satellite at one chosen epoch that leave it unchanged: the angles between the line of
// sight to another satellite and the directions to the Earth, the Sun and the Moon, and the attached
// state covariance carried to the epoch.
#pragma once

#include <optional>

#include "objects/satellite/satellite.hpp"
#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/bore_to_body_angles.hpp"
#include "elements/covariance_matrix.hpp"
#include "frames/model_fidelity.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies::satellite {

// The boresight is the line from `self` to `other` (both in TEME by the read-only dispatcher);
// the angles are taken from it to the Earth's centre, the tabulated Sun and the tabulated Moon, all
// seen from `self`. None when either state fails or a direction is degenerate (zero, or of a
// non-finite length); the Sun and Moon tables are consulted only when both states and the
// boresight and Earth directions are sound. Texts: "failed to compute sun position", "failed to
// compute moon position".
[[nodiscard]] Result<std::optional<elements::BoreToBodyAngles>, CoreError> body_angles_at_epoch(
    const Satellite& self, const Satellite& other, const time::ModifiedJulianDate& epoch);

// The attached covariance carried from the epoch of the Cartesian state to `target_epoch` by the
// algorithm of `priority` (the integrator settings' priority when none), in its own covariance type.
// Texts: "Satellite {id} has no covariance attached; use with_covariance() to set one",
// "Satellite {id} has no cartesian_state; covariance propagation needs a known reference state at
// the source epoch — call with_cartesian_state() first", and those of the propagation.
[[nodiscard]] Result<estimation::CovarianceMatrix, CoreError> covariance_at_epoch(
    const Satellite& satellite, const time::ModifiedJulianDate& target_epoch,
    std::optional<frames::PerformancePriority> priority);

}  // namespace velunor::bodies::satellite
