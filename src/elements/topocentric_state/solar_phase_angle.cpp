#include "elements/topocentric_state/solar_phase_angle.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "elements/sun_moon.hpp"

namespace velunor::elements::topocentric_state {

std::optional<double> solar_phase_angle(const TopocentricState& state) {
    if (!state.elements.right_ascension || !state.elements.declination) return std::nullopt;

    // The Sun series is in mean equatorial axes; angles and an observer in Earth-fixed axes would
    // be off by the Earth's rotation angle, so those are brought into TEME first.
    const TopocentricState* inertial = &state;
    std::optional<TopocentricState> converted;
    if (state.reference_frame == core::ReferenceFrame::ITRF || state.reference_frame == core::ReferenceFrame::PEF) {
        auto teme = to_frame(state, core::ReferenceFrame::TEME);
        if (!teme) return std::nullopt;
        converted = std::move(teme).value();
        inertial = &*converted;
    }

    const auto sun = bodies::Sun::get_position_at_epoch(inertial->epoch, frames::PerformancePriority::Balanced);
    if (!sun) return std::nullopt;

    const double alpha = *inertial->elements.right_ascension;
    const double delta = *inertial->elements.declination;
    const CartesianVector l{{std::cos(delta) * std::cos(alpha), std::cos(delta) * std::sin(alpha), std::sin(delta)}};
    const CartesianVector s = *sun - inertial->origin_state.position;
    const double kappa = std::clamp(dot(l, s) / (magnitude(l) * magnitude(s)), -1.0, 1.0);
    const double phi = std::numbers::pi - std::acos(kappa);
    return l.x() * s.y() - l.y() * s.x() < 0.0 ? -phi : phi;
}

}  // namespace velunor::elements::topocentric_state
