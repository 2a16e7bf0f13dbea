// Cartesian vectors and states: the common currency of the library. Propagators return states,
// estimators consume them, and every change of frame of a state goes through `to_reference_frame`,
// which routes each (source, target) pair to the frame operations of src/frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/debug_text.hpp"
#include "core/record_fields.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "frames/model_fidelity.hpp"
#include "frames/relative_frame.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// Twice π as the period formulas of the library write it.
inline constexpr double kTwoPi = 6.283185307179586;

// x, y, z in km (positions), km/s (velocities), km/s² (accelerations) or none (directions).
struct CartesianVector {
    std::array<double, 3> inner{};

    [[nodiscard]] constexpr double x() const noexcept { return inner[0]; }
    [[nodiscard]] constexpr double y() const noexcept { return inner[1]; }
    [[nodiscard]] constexpr double z() const noexcept { return inner[2]; }
    bool operator==(const CartesianVector&) const = default;
};

[[nodiscard]] constexpr CartesianVector operator+(const CartesianVector& a, const CartesianVector& b) noexcept {
    return {{a.inner[0] + b.inner[0], a.inner[1] + b.inner[1], a.inner[2] + b.inner[2]}};
}
[[nodiscard]] constexpr CartesianVector operator-(const CartesianVector& a, const CartesianVector& b) noexcept {
    return {{a.inner[0] - b.inner[0], a.inner[1] - b.inner[1], a.inner[2] - b.inner[2]}};
}
// Every component's sign flipped, zeros and NaNs included.
[[nodiscard]] constexpr CartesianVector operator-(const CartesianVector& a) noexcept {
    return {{-a.inner[0], -a.inner[1], -a.inner[2]}};
}

[[nodiscard]] constexpr double dot(const CartesianVector& a, const CartesianVector& b) noexcept {
    return a.inner[0] * b.inner[0] + a.inner[1] * b.inner[1] + a.inner[2] * b.inner[2];
}
[[nodiscard]] double magnitude(const CartesianVector& a) noexcept;
[[nodiscard]] double distance(const CartesianVector& a, const CartesianVector& b) noexcept;
// acos of the normalised scalar product clamped to [−1, 1], in [0, π]; NaN when either vector is zero.
[[nodiscard]] double angle_to(const CartesianVector& a, const CartesianVector& b) noexcept;
// Index 0, 1, 2 or −3, −2, −1 gives x, y, z; any other index gives nothing.
[[nodiscard]] std::optional<double> component(const CartesianVector& a, std::int64_t index) noexcept;

// Whether a body at `position` (km from Earth's centre) lies in the Earth's cylindrical shadow
// for the Sun at `sun_position` (km): behind the Earth and closer to the Earth–Sun line than the
// WGS-84 equatorial radius. A zero or non-finite Sun vector casts no shadow.
[[nodiscard]] bool in_earth_shadow(const CartesianVector& position, const CartesianVector& sun_position) noexcept;

// A position with optional velocity and acceleration, all in `reference_frame`. Nothing is
// validated. The acceleration only means something in the frame it was computed in, so every
// change of frame drops it.
struct CartesianState {
    time::ModifiedJulianDate epoch{};
    CartesianVector position{};
    std::optional<CartesianVector> velocity;
    std::optional<CartesianVector> acceleration;
    core::ReferenceFrame reference_frame = core::ReferenceFrame::TEME;

    bool operator==(const CartesianState&) const = default;
};

// The two-body period [s] of the state's orbit for mu [km³/s²]. Texts: "state is missing
// velocity"; "non-elliptic orbit" when the specific energy is not negative (a NaN energy passes
// and gives a NaN period).
[[nodiscard]] Result<double, std::string> get_period(const CartesianState& state, double mu);

// The state relative to `origin`, labelled RIC in both modes: Rotating rotates the position and
// velocity differences onto the origin's static RIC axes (no frame-rate term), Inertial leaves
// them as they are. Epochs must match field by field and frames exactly; both states need a
// velocity.
[[nodiscard]] Result<CartesianState, std::string> relative_to(const CartesianState& state,
                                                              const CartesianState& origin,
                                                              frames::RelativeFrame frame);

// The state in `target`, at the same epoch (same time system), without acceleration; the same
// frame returns an exact copy. Pairs outside the route table fail with "Unsupported reference
// frame transformation from {source} to {target}"; the epoch's UTC conversion with "UTC conversion
// failed: {}"; a frame operation with its own text (TEME legs: finals.1980 UT1 and pole throughout).
[[nodiscard]] Result<CartesianState, std::string> to_reference_frame(const CartesianState& state,
                                                                     core::ReferenceFrame target,
                                                                     frames::PerformancePriority priority);

// A copy of the state carrying `acceleration` (taken to be in the state's frame).
[[nodiscard]] CartesianState with_acceleration(const CartesianState& state, const CartesianVector& acceleration);

void write_debug_text(std::string& out, const CartesianVector& vector, const core::DebugOptions& options);
void write_debug_text(std::string& out, const CartesianState& state, const core::DebugOptions& options);

}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::CartesianVector> {
    using R = velunor::elements::CartesianVector;
    static constexpr std::string_view name = "CartesianVector";
    static constexpr std::tuple fields{
        field("inner", &R::inner, "Components x, y, z [km, km/s or km/s², by use]."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::elements::CartesianState> {
    using R = velunor::elements::CartesianState;
    static constexpr std::string_view name = "CartesianState";
    static constexpr std::tuple fields{
        field("epoch", &R::epoch, "Epoch of the state, in the time system it was given in."),
        field("position", &R::position, "Position in the reference frame [km]."),
        field("velocity", &R::velocity, "Velocity in the reference frame [km/s], if any."),
        field("acceleration", &R::acceleration,
              "Total force-model acceleration in the reference frame [km/s²], if any."),
        field("reference_frame", &R::reference_frame, "Reference frame of position, velocity and acceleration."),
    };
};
