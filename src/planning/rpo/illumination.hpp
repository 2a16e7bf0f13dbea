// Lighting of one chaser/target pair at one epoch: how well the face of the target the chaser
// sees is lit, and how far each body stands from the Earth's shadow. Every number is signed so
// that more is better. The shadow is a cylindrical umbra of the Earth's equatorial radius.
#pragma once

#include <optional>

#include "elements/cartesian.hpp"
#include "frames/matrix3.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// What one epoch contributes, prepared once for many chaser offsets at that epoch.
struct LightingFrame {
    elements::CartesianVector chief_position{};  // km, inertial
    frames::Matrix3 ric_to_inertial{};           // columns: unit radial, in-track, cross-track axes
    elements::CartesianVector sun_position{};    // km, geocentric, same axes as the chief

    // The frame of a chief state at `epoch`. Earth-fixed states (ITRF, PEF) are rotated into TEME
    // first, so the chief and the Sun of date share axes; none for a RIC state, a failed
    // rotation, a state whose RIC triad is degenerate or without velocity, or an epoch the Sun
    // series cannot date.
    [[nodiscard]] static std::optional<LightingFrame> at_epoch(const time::ModifiedJulianDate& epoch,
                                                               const elements::CartesianState& chief);
};

struct RPOIllumination {
    double sun_angle = 0.0;              // rad in [0, pi] at the chaser, target to Sun; NaN if degenerate
    double target_eclipse_margin = 0.0;  // km from the umbra, > 0 sunlit
    double sensor_eclipse_margin = 0.0;  // km, the same for the chaser

    // The lighting of a chaser at `relative_position` (km, the chief's RIC axes) at `epoch`; none
    // when LightingFrame::at_epoch gives none.
    [[nodiscard]] static std::optional<RPOIllumination> at_epoch(const time::ModifiedJulianDate& epoch,
                                                                 const elements::CartesianState& chief,
                                                                 const elements::CartesianVector& relative_position);
    [[nodiscard]] static RPOIllumination from_lighting_frame(const LightingFrame& frame,
                                                             const elements::CartesianVector& relative_position) noexcept;
    // Pure geometry: chaser, target and Sun positions in one inertial frame (km).
    [[nodiscard]] static RPOIllumination from_geometry(const elements::CartesianVector& chaser,
                                                       const elements::CartesianVector& target,
                                                       const elements::CartesianVector& sun) noexcept;

    // A margin of exactly zero is lit; NaN is not.
    [[nodiscard]] bool target_lit() const noexcept { return target_eclipse_margin >= 0.0; }
    [[nodiscard]] bool sensor_lit() const noexcept { return sensor_eclipse_margin >= 0.0; }

    bool operator==(const RPOIllumination&) const = default;
};

}  // namespace velunor::propagation::rpo
