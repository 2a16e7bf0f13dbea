// The propulsion model: propellant tanks, a thruster's draw on its tanks, thrusters with fixed
// thrust and specific impulse, and the per-burn budgets a manoeuvre plan is judged against. Plain
// values: nothing here refuses a value; the operations that fly burns check what they need.
#pragma once

#include <limits>
#include <string>
#include <vector>

namespace velunor::bodies {

// Standard gravity in the two forms the derived quantities use (never converted into each other).
inline constexpr double kG0MetresPerSecond2 = 9.80665;
inline constexpr double kG0KilometresPerSecond2 = 0.00980665;

struct Tank {
    std::string id;     // the key a TankConnection refers to
    double mass = 0.0;  // kg of propellant, documented as >= 0

    bool operator==(const Tank&) const = default;
};

struct TankConnection {
    std::string tank_id;
    double fraction = 0.0;  // share of the thruster's mass flow, documented as 0..1

    bool operator==(const TankConnection&) const = default;
};

struct Thruster {
    std::string id;                           // the key by which burns name the thruster
    std::vector<TankConnection> connections;  // in the order they were added
    double thrust = 0.0;                      // N
    double isp = 0.0;                         // s

    bool operator==(const Thruster&) const = default;

    // thrust / (isp × 9.80665) [kg/s].
    [[nodiscard]] double mass_flow_rate() const noexcept { return thrust / (isp * kG0MetresPerSecond2); }
    // isp × 0.00980665 [km/s].
    [[nodiscard]] double exhaust_velocity() const noexcept { return isp * kG0KilometresPerSecond2; }
    // thrust / (mass × 1000) [km/s²] for a vehicle of `mass` kg.
    [[nodiscard]] double acceleration(double mass) const noexcept { return thrust / (mass * 1000.0); }
    // This thruster with a copy of `connection` appended; no duplicate or fraction-sum check.
    [[nodiscard]] Thruster with_connection(TankConnection connection) const {
        Thruster copy = *this;
        copy.connections.push_back(std::move(connection));
        return copy;
    }
};

// Budgets of a single burn; the "no limit" values are +inf, +inf and 0.
struct ManeuverLimits {
    double max_delta_v_per_burn = std::numeric_limits<double>::infinity();  // km/s
    double max_burn_duration = std::numeric_limits<double>::infinity();     // s
    double minimum_burn_spacing = 0.0;  // s, burn end to next burn start

    // Field-wise floating-point equality: NaN is unequal to everything, 0.0 equals -0.0.
    bool operator==(const ManeuverLimits&) const = default;

    [[nodiscard]] static ManeuverLimits unlimited() noexcept { return {}; }
};

}  // namespace velunor::bodies
