/*
 * Turns one epoch, a chief state and a chaser offset into a Sun angle and two shadow margins. The
 * work that depends on the epoch alone comes first: LightingFrame::at_epoch puts the chief, its
 * RIC axes and the Sun into shared axes, and it is the step that can give none.
 * RPOIllumination::from_lighting_frame then carries an offset into those axes and passes three
 * positions to from_geometry. RPOIllumination::at_epoch chains the two for a single offset; with
 * many offsets at one epoch, build the frame once and reuse it.
 */
#include "planning/rpo/illumination.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "elements/sun_moon.hpp"
#include "elements/ephemeris/access_margin.hpp"
#include "frames/model_fidelity.hpp"
#include "frames/transform.hpp"

namespace velunor::propagation::rpo {

using elements::CartesianState;
using elements::CartesianVector;

namespace {

double dot3(const CartesianVector& a, const CartesianVector& b) noexcept {
    return a.inner[0] * b.inner[0] + a.inner[1] * b.inner[1] + a.inner[2] * b.inner[2];
}

CartesianVector difference(const CartesianVector& a, const CartesianVector& b) noexcept {
    return CartesianVector{a.inner[0] - b.inner[0], a.inner[1] - b.inner[1], a.inner[2] - b.inner[2]};
}

}  // namespace

std::optional<LightingFrame> LightingFrame::at_epoch(const time::ModifiedJulianDate& epoch,
                                                     const CartesianState& chief) {
    // Lighting needs the chief in axes that do not turn with the Earth: the Sun series is of date.
    const CartesianState* inertial = &chief;
    // Declared outside the switch because `inertial` may point into it until the function returns.
    std::optional<CartesianState> rotated;
    switch (chief.reference_frame) {
        case core::ReferenceFrame::RIC: return std::nullopt;
        case core::ReferenceFrame::ITRF:
        case core::ReferenceFrame::PEF: {
            auto converted =
                elements::to_reference_frame(chief, core::ReferenceFrame::TEME, frames::PerformancePriority::Precision);
            if (!converted) return std::nullopt;
            rotated = std::move(converted).value();
            inertial = &*rotated;
            break;
        }
        default: break;
    }
    std::optional<frames::Vector3> velocity;
    if (inertial->velocity) velocity = inertial->velocity->inner;
    auto rows = frames::rotations::ric_rotation_from_state(inertial->position.inner, velocity);
    if (!rows) return std::nullopt;
    const auto sun = bodies::analytic_sun_position(epoch);
    if (!sun) return std::nullopt;
    LightingFrame frame;
    frame.chief_position = inertial->position;
    for (int i = 0; i < 3; ++i) {
        // The rotation's rows are the RIC axes, which takes inertial to RIC; the transpose stores
        // them as columns for the opposite direction.
        for (int j = 0; j < 3; ++j) frame.ric_to_inertial[i][j] = (*rows)[j][i];
    }
    frame.sun_position = *sun;
    return frame;
}

std::optional<RPOIllumination> RPOIllumination::at_epoch(const time::ModifiedJulianDate& epoch,
                                                         const CartesianState& chief,
                                                         const CartesianVector& relative_position) {
    const auto frame = LightingFrame::at_epoch(epoch, chief);
    if (!frame) return std::nullopt;
    return from_lighting_frame(*frame, relative_position);
}

RPOIllumination RPOIllumination::from_lighting_frame(const LightingFrame& frame,
                                                     const CartesianVector& relative_position) noexcept {
    CartesianVector chaser = frame.chief_position;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) chaser.inner[i] += frame.ric_to_inertial[i][j] * relative_position.inner[j];
    }
    return from_geometry(chaser, frame.chief_position, frame.sun_position);
}

// With the Sun far along +x and the target at x = 7000, a chaser at 7001 looks along -x, so the
// angle is pi and the face it sees is lit; at 6999 the angle is 0 and it sees the dark side.
RPOIllumination RPOIllumination::from_geometry(const CartesianVector& chaser, const CartesianVector& target,
                                               const CartesianVector& sun) noexcept {
    RPOIllumination out;
    const CartesianVector to_target = difference(target, chaser);
    const CartesianVector to_sun = difference(sun, chaser);
    const double p = std::sqrt(dot3(to_target, to_target)) * std::sqrt(dot3(to_sun, to_sun));
    // A zero product means the chaser sits on the target or the Sun, where no angle exists. The
    // clamp below keeps a cosine rounded just past 1 from turning a valid angle into NaN.
    if (std::isfinite(p) && p != 0.0) {
        out.sun_angle = std::acos(std::clamp(dot3(to_target, to_sun) / p, -1.0, 1.0));
    } else {
        out.sun_angle = std::numeric_limits<double>::quiet_NaN();
    }
    // The margins do not depend on the angle, so they are still filled in when it is NaN.
    out.target_eclipse_margin = elements::ephemeris::signed_shadow_distance(target, sun);
    out.sensor_eclipse_margin = elements::ephemeris::signed_shadow_distance(chaser, sun);
    return out;
}

}  // namespace velunor::propagation::rpo
