// The records of the success model: the two dispersion sources, one requirement of an effect,
// the gates a requirement is judged by, one gate's worst standing, the scored effect and the
// four-part verdict on a plan.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planning/rpo/inspection.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// One-sigma relative position uncertainty at the reference epoch, chief RIC axes [km].
struct RPONavigationSigmas {
    double radial = 0.0;
    double in_track = 0.0;
    double cross_track = 0.0;
    bool operator==(const RPONavigationSigmas&) const = default;
};

// Navigation uncertainty and the fraction of every commanded delta-v delivered wrongly.
struct RPODispersion {
    std::optional<RPONavigationSigmas> navigation_sigmas;
    double execution_fraction = 0.0;  // >= 0 through `create`

    // The fraction is kept as its absolute value when finite, as 0 otherwise.
    [[nodiscard]] static RPODispersion create(std::optional<RPONavigationSigmas> sigmas, double fraction) noexcept;
    // No sigmas (or all exactly 0) and a fraction of exactly 0; a NaN anywhere is not.
    [[nodiscard]] bool is_deterministic() const noexcept;
    bool operator==(const RPODispersion&) const = default;
};

// A nominal span of which `required_duration` must hold end to end under dispersion; a
// waypoint adds its tolerance sphere as a gate.
struct RPORequirement {
    std::string label;
    time::ModifiedJulianDate start_epoch{};
    time::ModifiedJulianDate end_epoch{};
    time::TimeSpan required_duration{};
    std::optional<InspectionWaypoint> waypoint;
    bool operator==(const RPORequirement&) const = default;
};

enum class SuccessGate : std::uint8_t {
    MinimumRange = 0,
    MaximumRange = 1,
    MaximumRangeRate = 2,
    MinimumSunAngle = 3,
    TargetEclipse = 4,
    SensorEclipse = 5,
    VisitTolerance = 6,
};

inline constexpr std::string_view GATE_MINIMUM_RANGE = "minimum range";
inline constexpr std::string_view GATE_MAXIMUM_RANGE = "maximum range";
inline constexpr std::string_view GATE_MAXIMUM_RANGE_RATE = "maximum range rate";
inline constexpr std::string_view GATE_MINIMUM_SUN_ANGLE = "minimum sun angle";
inline constexpr std::string_view GATE_TARGET_ECLIPSE = "target eclipse";
inline constexpr std::string_view GATE_SENSOR_ECLIPSE = "sensor eclipse";
inline constexpr std::string_view GATE_VISIT_TOLERANCE = "visit tolerance";

[[nodiscard]] constexpr std::string_view gate_text(SuccessGate gate) noexcept {
    constexpr std::array<std::string_view, 7> texts = {
        GATE_MINIMUM_RANGE,    GATE_MAXIMUM_RANGE,  GATE_MAXIMUM_RANGE_RATE, GATE_MINIMUM_SUN_ANGLE,
        GATE_TARGET_ECLIPSE,   GATE_SENSOR_ECLIPSE, GATE_VISIT_TOLERANCE};
    return texts[static_cast<std::size_t>(gate)];
}

// One gate's standing at one epoch inside one requirement.
struct RPOGateMargin {
    std::string requirement;
    time::ModifiedJulianDate epoch{};
    std::string gate;
    double margin = 0.0;       // the gate's unit: km, km/s or rad
    double sigma = 0.0;        // same unit, >= 0
    double z_score = 0.0;      // margin / sigma; +-inf without dispersion
    double probability = 0.0;  // 0..1
    bool operator==(const RPOGateMargin&) const = default;
};

// The scored effect: one margin per requirement and enabled gate, ascending by z-score (the
// first binds), and the composed probability.
struct RPOSuccess {
    std::vector<RPOGateMargin> gates;
    double probability = 1.0;

    [[nodiscard]] const RPOGateMargin* binding_gate() const noexcept { return gates.empty() ? nullptr : &gates.front(); }
    bool operator==(const RPOSuccess&) const = default;
};

// Which of an effect's four requirements a plan met.
struct RPOEffectVerdict {
    bool window_satisfied = false;
    bool visits_satisfied = false;
    bool deadline_satisfied = false;
    bool success_floor_satisfied = false;

    [[nodiscard]] bool is_satisfied() const noexcept {
        return window_satisfied && visits_satisfied && deadline_satisfied && success_floor_satisfied;
    }
    // "effect achieved", or "effect not achieved: " and the unmet requirements joined by "; ".
    [[nodiscard]] std::string summary() const;
    bool operator==(const RPOEffectVerdict&) const = default;
};

}  // namespace velunor::propagation::rpo
