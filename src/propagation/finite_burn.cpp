// Finite-burn thrust: the mass recomputed from the start of the burn at every call, so the
// acceleration rises as propellant is spent and nothing is carried between calls.
#include "propagation/finite_burn.hpp"

#include <algorithm>
#include <cmath>

#include "frames/matrix3.hpp"

namespace velunor::propagation {

double burn_mass(const FiniteBurn& burn, double elapsed) noexcept {
    // thrust_acceleration accepts times up to 1e-9 s outside the burn; the clamp keeps those from
    // giving more than the initial mass or spending extra propellant.
    const double tau = std::clamp(elapsed, 0.0, burn.duration);
    // The flow is thrust / (isp·g0): 980.665 N at 100 s burns 1 kg/s, so 500 kg becomes 440 kg
    // after 60 s.
    return std::max(burn.initial_mass - burn.thrust / (burn.isp * kStandardGravity) * tau, 0.0);
}

std::array<double, 3> burn_direction_inertial(const std::array<double, 3>& direction, core::ReferenceFrame frame,
                                              const std::array<double, 3>& position,
                                              const std::array<double, 3>& velocity) noexcept {
    const auto length = [](const std::array<double, 3>& v) {
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    };
    const double d = length(direction);
    const std::array<double, 3> u{direction[0] / d, direction[1] / d, direction[2] / d};
    if (frame != core::ReferenceFrame::RIC) return u;
    const std::array<double, 3> h = frames::cross(position, velocity);
    const double r = length(position);
    const double hn = length(h);
    // Checked before the divisions below; the negated comparisons also turn a NaN length into zero
    // thrust.
    if (!(r > 0.0) || !(hn > 0.0)) return {0.0, 0.0, 0.0};
    const std::array<double, 3> radial{position[0] / r, position[1] / r, position[2] / r};
    const std::array<double, 3> cross_track{h[0] / hn, h[1] / hn, h[2] / hn};
    // Cross-track × radial completes the right-handed triad: position along x and velocity along y
    // give in-track +y. On an eccentric orbit this differs from the velocity direction.
    const std::array<double, 3> in_track = frames::cross(cross_track, radial);
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) out[i] = u[0] * radial[i] + u[1] * in_track[i] + u[2] * cross_track[i];
    return out;
}

std::array<double, 3> thrust_acceleration(const FiniteBurn& burn, double elapsed, const std::array<double, 3>& position,
                                          const std::array<double, 3>& velocity) noexcept {
    // The tolerance keeps thrust on when rounding puts an integrator time just outside an end of
    // the burn.
    if (elapsed < -1e-9 || elapsed > burn.duration + 1e-9) return {0.0, 0.0, 0.0};
    const double mass = burn_mass(burn, elapsed);
    // burn_mass floors at 0, so spent mass ends the thrust here instead of dividing by zero.
    if (!(mass > 0.0)) return {0.0, 0.0, 0.0};
    const std::array<double, 3> u = burn_direction_inertial(burn.direction, burn.frame, position, velocity);
    // The 1000 turns m/s² into km/s²: 1000 N on 500 kg gives 0.002.
    const double scale = burn.thrust / (mass * 1000.0);
    return {scale * u[0], scale * u[1], scale * u[2]};
}

}  // namespace velunor::propagation
