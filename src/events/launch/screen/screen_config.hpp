// The settings of the at-risk launch screen. Nothing is validated here: the screen checks the
// values when it runs.
#pragma once

#include <cstdint>
#include <optional>

#include "objects/ascent_profile/ascent_profile.hpp"
#include "frames/model_fidelity.hpp"

namespace velunor::events::launch {

// How the co-orbital interceptor reaches orbit and how long its chase may last.
struct CoOrbitalScreenConfig {
    double launch_azimuth = 0.0;              // rad clockwise from north
    elements::GravityTurnSteering steering;   // the program flown to injection
    std::uint64_t max_revs = 1;               // target revolutions the chase may span (>= 1)

    bool operator==(const CoOrbitalScreenConfig&) const = default;
};

struct LaunchScreenConfig {
    frames::PerformancePriority priority = frames::PerformancePriority::Balanced;
    double reach_tolerance = 1.0;                     // km, lethal miss radius (> 0)
    std::optional<CoOrbitalScreenConfig> co_orbital;  // required to screen the co-orbital mode

    bool operator==(const LaunchScreenConfig&) const = default;
};

// The direct-ascent arrival spacing of a priority: 10 s, 30 s, 60 s.
[[nodiscard]] constexpr double crossing_step(frames::PerformancePriority priority) noexcept {
    switch (priority) {
        case frames::PerformancePriority::Precision: return 10.0;
        case frames::PerformancePriority::Balanced: return 30.0;
        case frames::PerformancePriority::Speed: return 60.0;
    }
    return 30.0;
}

// The co-orbital arrivals per target revolution of a priority: 32, 16, 8.
[[nodiscard]] constexpr std::uint64_t transfers_per_revolution(frames::PerformancePriority priority) noexcept {
    switch (priority) {
        case frames::PerformancePriority::Precision: return 32;
        case frames::PerformancePriority::Balanced: return 16;
        case frames::PerformancePriority::Speed: return 8;
    }
    return 16;
}

}  // namespace velunor::events::launch
