// The Sun-target-observer phase angle of an observation, behind the phase angle of an observation
// and the photometric models.
#pragma once

#include <optional>

#include "elements/topocentric_state/topocentric_state.hpp"

namespace velunor::elements::topocentric_state {

// π minus the angle between the line of sight (right ascension, declination) and the
// observer-to-Sun direction, which stands in for the target-to-Sun direction; negative when the
// third component of (line of sight × observer-to-Sun) is negative, so in [−π, π]. The Sun comes
// from the analytic series (Balanced), whose axes are inertial: a state held in an Earth-fixed
// frame (ITRF, PEF) is first re-expressed in TEME. Absent without both angles, when that
// re-expression fails, or when the epoch cannot be carried into TT.
[[nodiscard]] std::optional<double> solar_phase_angle(const TopocentricState& state);

}  // namespace velunor::elements::topocentric_state
