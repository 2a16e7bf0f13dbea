// The per-epoch rotation from TEME (the output frame of the SGP4 family) to a target frame, built
// once per epoch and applied to every satellite of that epoch; and the static RIC axes of a
// reference state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/debug_text.hpp"
#include "core/error_family.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "frames/matrix3.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::frames::rotations {

// Identity: TEME. Inertial: J2000, (M r, M v). EarthFixed: ITRF and PEF, (A r, A (v − ω × r)).
// TwoStage: GCRS, through ITRF with A and then the GCRS → ITRS matrix C transposed, the Earth rate
// taken out at the TEME/ITRF boundary and put back at the ITRF/GCRS one.
enum class TransformKind : std::uint8_t { Identity, Inertial, EarthFixed, TwoStage };

// Plain data: holds everything its application needs, no reference to any table; copy and share
// freely between threads.
struct TEMEFrameTransform {
    TransformKind kind = TransformKind::Identity;
    Matrix3 first = kIdentity3;   // M (Inertial) or A: TEME → target / TEME → ITRF
    Matrix3 second = kIdentity3;  // C: GCRS → ITRS (TwoStage only)
    // TwoStage: the Earth rotation vector in ITRS, along the CIP that polar motion tilts from the
    // ITRS z axis, as the GCRS conversions take it (rad/s).
    Vector3 earth_rate{0.0, 0.0, kEarthRotationRate};
    bool operator==(const TEMEFrameTransform&) const = default;
};

struct UnsupportedTarget {
    static constexpr std::string_view kind_name = "UnsupportedTarget";
    core::ReferenceFrame frame = core::ReferenceFrame::RIC;
    void append_display(std::string& out) const;  // "TEMEFrameTransform does not support target frame RIC"
    void debug_fields(core::DebugTuple& fields) const { fields.field(frame); }
    bool operator==(const UnsupportedTarget&) const = default;
};
struct MissingEop {
    static constexpr std::string_view kind_name = "MissingEop";
    std::string text;
    void append_display(std::string& out) const;  // "TEMEFrameTransform missing EOP data: {text}"
    void debug_fields(core::DebugTuple& fields) const { fields.field(text); }
    bool operator==(const MissingEop&) const = default;
};

enum class TEMEFrameTransformErrorKind : std::uint8_t { UnsupportedTarget, MissingEop };

class TEMEFrameTransformError
    : public core::ErrorFamily<TEMEFrameTransformErrorKind, UnsupportedTarget, MissingEop> {
public:
    using ErrorFamily::ErrorFamily;
};

// The transform at `epoch` (any time system) to `target`. ITRF: A = W·Rz(GMST) with finals.1980
// UT1 and polar motion; PEF: A = Rz(GMST) with the finals.1980 UT1; J2000: the transpose of the
// J2000 → TEME matrix; GCRS: A as for ITRF and C from the IAU 2006/2000B chain with the same
// finals.1980 UT1 and pole (which then cancel) and the finals.2000 dX, dY. RIC has no fixed
// relation to TEME and is refused before any data is read.
// A failed time conversion gives MissingEop with the EopError's debug text; an unavailable table
// or an epoch outside it gives MissingEop with its display text.
[[nodiscard]] Result<TEMEFrameTransform, TEMEFrameTransformError> rotation_between(
    const time::ModifiedJulianDate& epoch, core::ReferenceFrame target);

// The target-frame position of a TEME position (no velocity term).
[[nodiscard]] inline Vector3 apply_rotation_position(const TEMEFrameTransform& transform,
                                                     const Vector3& position) noexcept {
    switch (transform.kind) {
        case TransformKind::Identity: return position;
        case TransformKind::Inertial:
        case TransformKind::EarthFixed: return multiply(transform.first, position);
        case TransformKind::TwoStage: return multiply_transposed(transform.second, multiply(transform.first, position));
    }
    return position;
}

// The target-frame position and velocity of a TEME position and velocity; cannot fail. A caller
// without a velocity passes zeros and keeps the position.
[[nodiscard]] inline std::pair<Vector3, Vector3> apply_rotation(const TEMEFrameTransform& transform,
                                                                const Vector3& position,
                                                                const Vector3& velocity) noexcept {
    const auto minus_rate = [](const Vector3& v, const Vector3& r) {
        const Vector3 w = earth_rate_cross(r);
        return Vector3{v[0] - w[0], v[1] - w[1], v[2] - w[2]};
    };
    switch (transform.kind) {
        case TransformKind::Identity: return {position, velocity};
        case TransformKind::Inertial: return {multiply(transform.first, position), multiply(transform.first, velocity)};
        case TransformKind::EarthFixed:
            return {multiply(transform.first, position), multiply(transform.first, minus_rate(velocity, position))};
        case TransformKind::TwoStage: {
            const Vector3 r_itrf = multiply(transform.first, position);
            const Vector3 v_itrf = multiply(transform.first, minus_rate(velocity, position));
            const Vector3 w = cross(transform.earth_rate, r_itrf);
            const Vector3 v_rotating{v_itrf[0] + w[0], v_itrf[1] + w[1], v_itrf[2] + w[2]};
            return {multiply_transposed(transform.second, r_itrf), multiply_transposed(transform.second, v_rotating)};
        }
    }
    return {position, velocity};
}

// The static RIC matrix of a reference state: rows R̂ = r/|r|, Î = Ĉ × R̂, Ĉ = h/|h| with h = r × v,
// expressed in whatever frame the state is in (v_ric = Q v). Texts: "reference state must carry a
// velocity to define RIC axes"; "reference state position magnitude {} km is below singularity
// tolerance"; "reference state angular momentum magnitude {} km²/s is below singularity tolerance
// (r and v are nearly parallel)", the magnitudes as in 1.234e-13 (tolerance 1e-12, strict).
// Takes the position and velocity of the state directly: the state record is not needed here.
[[nodiscard]] Result<Matrix3, std::string> ric_rotation_from_state(const Vector3& position,
                                                                   const std::optional<Vector3>& velocity);

}  // namespace velunor::frames::rotations
