// One-way light time of a line of sight. The target is taken to move on a straight line with its
// reception-epoch velocity V while the light travels, so the retarded line of sight ρ = R − V·τ
// with |ρ| = c·τ has a closed-form root; nothing is iterated or interpolated. Besides ρ and its
// rate the solution carries the partial derivatives with respect to the target's position and
// velocity that the measurement models chain their angle gradients through.
//
// Every routine is a pure function, allocates nothing and returns fixed-size records: they run
// once per observation and iteration inside orbit determination, on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/topocentric_state/topocentric_elements.hpp"

namespace velunor::elements {

inline constexpr double SPEED_OF_LIGHT_KM_PER_S = 299792.458;

namespace light_time {

// c² as the solution uses it, km²/s².
inline constexpr double kSpeedOfLightSquared = 89875517873.68175;

inline constexpr std::string_view kNotFiniteMessage = "retarded satellite state is not finite";
inline constexpr std::string_view kCoincidentMessage = "observer and target positions coincide: there is no line of sight";

// The light-time geometry of one line of sight. Vectors in the caller's inertial frame.
struct RetardedLineOfSight {
    CartesianVector line_of_sight{};       // ρ = R − V·τ, km
    CartesianVector line_of_sight_rate{};  // ρ̇ = W − V·τ̇, km/s
    double light_time = 0.0;               // τ >= 0, s
    double light_time_rate = 0.0;          // τ̇ = dτ/dt
    // M = ∂ρ/∂r, column by column: element (i, j) at 3·j + i.
    std::array<double, 9> position_jacobian{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    CartesianVector light_time_rate_position_gradient{};  // ∂τ̇/∂r, 1/km
    CartesianVector light_time_rate_velocity_gradient{};  // ∂τ̇/∂v, s/km
    CartesianVector target_velocity{};                    // V, km/s

    bool operator==(const RetardedLineOfSight&) const = default;
};

enum class LightTimeOutcome : std::uint8_t {
    Solved,
    NoSolution,  // the target moves at or above the speed of light
    Failed,      // kNotFiniteMessage
    Coincident,  // kCoincidentMessage: R = 0, no direction to retard
};

// `geometry` is meaningful only when `outcome` is Solved.
struct LightTimeSolution {
    LightTimeOutcome outcome = LightTimeOutcome::Failed;
    RetardedLineOfSight geometry{};
};

// R: target − observer position at the reception epoch [km]; W: target − observer velocity
// [km/s]; V: target velocity [km/s]; one inertial frame. τ is the non-negative root of
// h·τ² + 2·l·τ − m = 0 with h = c² − |V|², l = R·V, m = |R|², taken in the form free of
// cancellation. A non-finite R or V fails; R = 0 (observer and target at one point) is reported
// as coincident; W is not tested, so a NaN there gives NaN rates.
[[nodiscard]] LightTimeSolution solve(const CartesianVector& R, const CartesianVector& W,
                                      const CartesianVector& V) noexcept;

// The reception-time geometry: ρ = R, ρ̇ = W, τ = τ̇ = 0, M = I, zero gradients.
[[nodiscard]] RetardedLineOfSight reception_geometry(const CartesianVector& R, const CartesianVector& W,
                                                     const CartesianVector& V) noexcept;

// With `enabled`, the solved geometry; a failure gives kNotFiniteMessage, coincident positions
// kCoincidentMessage, and a target at or above the speed of light falls back to the
// reception-time geometry without a message. Without
// `enabled`, always the reception-time geometry.
[[nodiscard]] Result<RetardedLineOfSight, std::string> retarded_line_of_sight(bool enabled, const CartesianVector& R,
                                                                              const CartesianVector& W,
                                                                              const CartesianVector& V);

// ∂f/∂r then ∂f/∂v for a measurement f of the line of sight alone, from g = ∂f/∂ρ:
// (Mᵀ·g, −τ·Mᵀ·g).
[[nodiscard]] std::array<double, 6> chain_position_gradient(const RetardedLineOfSight& geometry,
                                                            const CartesianVector& g) noexcept;

// ∂f/∂r then ∂f/∂v for a measurement of the line of sight and its rate, from g = ∂f/∂ρ and
// k = ∂f/∂ρ̇: with s = k·V, (Mᵀ·g − s·∂τ̇/∂r, (1 − τ̇)·k − τ·Mᵀ·g − s·∂τ̇/∂v).
[[nodiscard]] std::array<double, 6> chain_line_of_sight_gradient(const RetardedLineOfSight& geometry,
                                                                 const CartesianVector& g,
                                                                 const CartesianVector& k) noexcept;

// The angles of `elements` moved to the light-time-retarded target: right ascension (raw atan2)
// and declination from ρ, the angle rates (only those the input had) from ρ and ρ̇, range and
// range rate left at their reception-time values. Observer and target share one epoch and
// inertial frame; without a velocity on either, the elements come back unchanged. Texts:
// kNotFiniteMessage, kCoincidentMessage, and "target speed {} km/s is at or above the speed of light; no retarded
// solution exists".
[[nodiscard]] Result<TopocentricElements, std::string> correct_angles(const TopocentricElements& elements,
                                                                      const CartesianState& observer,
                                                                      const CartesianState& target);

}  // namespace light_time
}  // namespace velunor::elements
