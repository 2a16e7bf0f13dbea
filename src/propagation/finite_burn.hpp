// A finite burn as the integrator sees it: constant thrust along a direction for a duration, the
// mass falling with the propellant flow, and the acceleration it adds to the equations of motion.
#pragma once

#include <array>

#include "core/reference_frame.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation {

inline constexpr double kStandardGravity = 9.80665;  // m/s²

struct FiniteBurn {
    std::array<double, 3> direction{1.0, 0.0, 0.0};  // normalised when used
    double thrust = 0.0;                              // N
    double isp = 0.0;                                 // s
    double initial_mass = 0.0;                        // kg, at the start of the burn
    double duration = 0.0;                            // s, finite and ≥ 0 (the builder's duty)
    time::ModifiedJulianDate start{};
    core::ReferenceFrame frame = core::ReferenceFrame::TEME;  // RIC or an inertial frame

    bool operator==(const FiniteBurn&) const = default;
};

// The mass (kg) `elapsed` seconds after the start: the initial mass less the flow over the elapsed
// time clamped to [0, duration], floored at 0.
[[nodiscard]] double burn_mass(const FiniteBurn& burn, double elapsed) noexcept;

// The unit thrust direction in the integration frame: for RIC the radial, in-track and cross-track
// triad of the state being integrated (zero for a rectilinear state, which has no cross-track
// axis); for any other frame the normalised components as they are.
[[nodiscard]] std::array<double, 3> burn_direction_inertial(const std::array<double, 3>& direction,
                                                            core::ReferenceFrame frame,
                                                            const std::array<double, 3>& position,
                                                            const std::array<double, 3>& velocity) noexcept;

// The thrust acceleration (km/s²) `elapsed` seconds after the burn's start: thrust / (m·1000) along
// the direction while −1e-9 ≤ elapsed ≤ duration + 1e-9 and the mass is positive, else zero.
[[nodiscard]] std::array<double, 3> thrust_acceleration(const FiniteBurn& burn, double elapsed,
                                                        const std::array<double, 3>& position,
                                                        const std::array<double, 3>& velocity) noexcept;

}  // namespace velunor::propagation
